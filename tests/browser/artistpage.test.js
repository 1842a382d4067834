// `tonaric --ui` in Debian's chromium against a real Subsonic server (supysonic from
// scripts/peer-server.sh): an album opens with its songs; the artist page opens on "Albums by
// year", its title menu switches to "Songs by name" and to "Similar Artists", which the peer
// (API 1.10.2) cannot answer: the requirement and the upgrade line stand in the footer. With
// "Granite" starred on the server, the Favourites tab lists it under "Starred Albums"; its
// sort button toggles the order, and the choice survives a restart.
//
//   node --test tests/browser/artistpage.test.js    (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { startPeerServer } = require("./peer");
const { waitUntil, listRows, assertLaidOut, menuRows, screenText, tapTab, tapLine, shootAllWays } = session;

const suite = session.browserSuite();

async function choose(page, count, kind) {
  const rows = await session.openListKinds(page, count);
  await tapLine(page, kind);
  await waitUntil(async () => (await menuRows(page)).length === 0, "the menu to close");
  return rows;
}

async function waitForRows(page, titles, what) {
  return waitUntil(async () => {
    const rows = await listRows(page);
    return titles.every(t => rows.some(r => r.texts.includes(t))) ? rows : null;
  }, what);
}

// Taps the list row showing that line, in the list on screen.
async function tapRow(page, text) {
  const rows = await waitUntil(async () => {
    const listed = await listRows(page);
    return listed.some(r => r.texts[0] === text) ? listed : null;
  }, `the row ${text}`);
  const row = rows.find(r => r.texts[0] === text);
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.click(screen.x + row.box[0] + row.box[2] / 2, screen.y + row.box[1] + row.box[3] / 2);
  await session.inputIdle(page);
}

// The favourites' sort button as the tree has it (selected: most recently starred first).
async function sortButton(tree) {
  return (await tree()).views.find(v => v.control && JSON.stringify(v).includes("Toggle sort order") &&
                              !JSON.stringify(v).includes("hidden"));
}

// The peer's own star request for the album of that name (what the client sends when the user
// stars it).
async function starAlbumOnPeer(peer, name) {
  const auth = `u=${encodeURIComponent(peer.user)}&p=${encodeURIComponent(peer.password)}&v=1.10.2&c=tonaric-test&f=json`;
  const found = await (await fetch(`${peer.url}/rest/search3?query=&${auth}`)).json();
  const albums = found["subsonic-response"].searchResult3.album || [];
  const album = albums.find(a => a.name === name || a.title === name);
  assert.ok(album, "the peer has no album " + name + ": " + JSON.stringify(found));
  const starred = await (await fetch(`${peer.url}/rest/star?albumId=${encodeURIComponent(album.id)}&${auth}`)).json();
  assert.equal(starred["subsonic-response"].status, "ok", JSON.stringify(starred));
}

const artistKinds = ["Albums by year", "Albums by name", "Songs by year", "Songs by name",
                     "Similar songs / Artist radio", "Similar Artists", "Top Songs"];
const favouriteKinds = ["Recently Starred", "Starred Songs", "Starred Albums", "Starred Artists", "Frequently played"];

test("the artist page's kinds and the starred albums of the Favourites, with their order kept", async () => {
  const { env } = suite.freshHome("tonaric-artistpage-");
  const { ask, tree } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    let player = await suite.startPlayer(env);
    try {
      const { page } = player;
      await session.onboard(page, peer, "Peer");

      // An album opens with its songs (which the artist's song lists need in the library).
      await tapTab(page, "Albums");
      await waitForRows(page, ["First Light"], "the albums");
      await tapRow(page, "First Light");
      await waitForRows(page, ["Dawn", "Morning", "Noon"], "the songs of First Light");
      await ask(["remote", "pause"]);

      // The artist page: its albums by year under the artist's header.
      await tapTab(page, "Artists");
      await waitForRows(page, ["Aurora Lane"], "the artists");
      await tapRow(page, "Aurora Lane");
      await ask(["remote", "pause"]);
      await waitForRows(page, ["First Light", "Second Wind"], "the artist's albums");
      const albums = await listRows(page);
      assert.ok(albums.findIndex(r => r.texts.includes("First Light")) <
                albums.findIndex(r => r.texts.includes("Second Wind")), "by year: 2021 before 2022");
      assertLaidOut(albums);
      await shootAllWays(page, "browse-artist-albums");

      // The title's menu: the seven kinds; "Songs by name" lists the songs of First Light.
      const kinds = await choose(page, 7, "Songs by name");
      assert.deepEqual(kinds.map(r => r.text), artistKinds);
      // By name, in sections by letter: the first rows on screen.
      const songs = await waitForRows(page, ["Breeze", "Dawn"], "the artist's songs by name");
      assert.ok(songs.findIndex(r => r.texts.includes("Breeze")) < songs.findIndex(r => r.texts.includes("Dawn")));
      assert.ok(!songs.some(r => r.texts.includes("Quarry")), "only the artist's songs");

      // "Similar Artists": the peer is too old; its requirement and the upgrade line, no rows.
      await choose(page, 7, "Similar Artists");
      await waitUntil(async () => {
        const text = await screenText(page);
        return text.includes("Similar Artists requires Subsonic 5.1 (API 1.11.0) or a compatible server.") &&
               text.includes("The server must be upgraded to use this feature.");
      }, "the requirement of similar artists");
      assert.equal((await listRows(page)).length, 0, "no rows");
      await shootAllWays(page, "browse-artist-similar");

      // Starred on the server: the Favourites tab lists "Granite" under "Starred Albums".
      await starAlbumOnPeer(peer, "Granite");
      await session.drawnSince(page, await tapTab(page, "Favourites"), "Recently Starred");
      const favourites = await choose(page, 5, "Starred Albums");
      assert.deepEqual(favourites.map(r => r.text), favouriteKinds);
      await waitForRows(page, ["Granite"], "the starred album");
      const before = await waitUntil(() => sortButton(tree), "the sort button");
      assert.equal(before.control.selected, false, JSON.stringify(before));
      await shootAllWays(page, "browse-favourites-albums");
      await page.locator('#screen [aria-label="Toggle sort order"]:visible').first().click();
      await session.inputIdle(page);
      await waitUntil(async () => (await sortButton(tree)).control.selected, "the sort button selected");
      await waitForRows(page, ["Granite"], "the starred album, most recent first");
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "artistpage-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }

    // After a restart the list and its order are as they were left.
    player = await suite.startPlayer(env);
    try {
      const { page } = player;
      await session.drawn(page, "Favourites");
      await tapTab(page, "Favourites");
      await waitForRows(page, ["Granite"], "the starred album after the restart");
      const after = await waitUntil(() => sortButton(tree), "the sort button after the restart");
      assert.equal(after.control.selected, true, "the order survived: " + JSON.stringify(after));
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "artistpage-restart-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
