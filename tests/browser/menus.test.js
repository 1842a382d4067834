// What the options card's rows do, in Debian's chromium: `tonaric --ui` against a real Subsonic
// server (supysonic from scripts/peer-server.sh). From the album "First Light" in the Albums
// tab: "Add to playlist", "New playlist", whose name field suggests the artist's name with
// " Albums"; Save says "Created new playlist" and the peer lists the playlist with the album's
// tracks. Then "Show album" on the playing track's card opens the album in the Music tab.
//
//   node --test tests/browser/menus.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                              TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const session = require("./session");
const { waitUntil, shoot, card } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

// Taps the line of that text on the card's top page (the last one drawn).
async function tapCardLine(page, text) {
  const lines = page.locator("#screen .line", { hasText: new RegExp("^" + text + "$") });
  await waitUntil(async () => (await lines.count()) > 0, "the line " + text);
  const mark = await session.tap(page, lines.last());
  await session.motionDone(page);
  return mark;
}

// The views of the app's tree with that accessibility identifier.
async function treeViews(tree, id) {
  return (await tree()).views.filter(v => JSON.stringify(v).includes('"' + id + '"'));
}

// The peer's playlists as its own API lists them, with their songs.
function peerPlaylists(peer) {
  const auth = ["-G", "--data-urlencode", "u=" + peer.user, "--data-urlencode", "p=" + peer.password,
                "--data-urlencode", "v=1.10.2", "--data-urlencode", "c=tonaric-test", "--data-urlencode", "f=json"];
  const get = (view, extra = []) => JSON.parse(execFileSync("curl", ["-s", "--max-time", "10", ...auth, ...extra, `${peer.url}/rest/${view}`]).toString())["subsonic-response"];
  const lists = (get("getPlaylists").playlists || {}).playlist || [];
  return lists.map(p => ({ name: p.name, songs: ((get("getPlaylist", ["--data-urlencode", "id=" + p.id]).playlist || {}).entry || []).map(e => e.title) }));
}

test("a new playlist made from an album's card reaches the server, and Show album opens the album in the Music tab", async () => {
  const { env } = suite.freshHome("tonaric-menus-");
  const { ok, state, tree, play } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, peer, "Peer");
      await session.drawnSince(page, await session.tapTab(page, "Albums"), "First Light");

      // The album's card, then its add page, then the new-playlist page.
      await session.openAlbumCard(page, "First Light", "day", "Add to playlist");
      await tapCardLine(page, "Add to playlist");
      await waitUntil(async () => (await page.locator("#screen .line", { hasText: /^New playlist$/ }).count()) > 0,
                      "the add page's New playlist row");
      await tapCardLine(page, "New playlist");
      const nameField = page.locator('#screen [data-ax="playlistName"]').last();
      await nameField.waitFor();
      const suggested = await waitUntil(async () => {
        const t = (await nameField.textContent()) || "";
        return t.includes("Albums") ? t.trim() : null;
      }, "the suggested name");
      assert.equal(suggested, "Aurora Lane Albums");
      const done = await treeViews(tree, "doneButton");
      assert.ok(done.length > 0, "the Save button is in the tree");
      assert.ok(!JSON.stringify(done[done.length - 1]).includes('"enabled":false'), "Save is enabled: " + JSON.stringify(done));
      await shoot(page, "menus-new-playlist");

      // Save: the acknowledgement over the list, and the playlist on the server.
      await session.drawnSince(page, await session.tap(page, page.locator("#screen .line", { hasText: /^Save$/ }).last()),
                               "Created new playlist");
      await page.locator("#device").screenshot({ path: path.join(session.artifacts, "menus-created-playlist-toast.png") });
      const made = await waitUntil(() => {
        const found = peerPlaylists(peer).find(p => p.name === "Aurora Lane Albums");
        return found && found.songs.length > 0 ? found : null;
      }, "the playlist on the peer");
      assert.ok(made.songs.length >= 2, "the album's tracks are in it: " + JSON.stringify(made));

      // Play the album (paused at once: the peer's tracks last two seconds) and open the
      // playing track's card on the now-playing screen.
      await ok("open", "tonaricapp://set?repeat=on");
      await play("tonaricapp://play?album=First%20Light");
      await ok("open", "tonaricapp://pause");
      await waitUntil(async () => (await state()).currentItem, "a current track");
      await ok("ui", "present", "playerVC");
      await session.drawn(page, "Aurora Lane  \u2014  First Light");
      await session.openPlayingTrackCard(page, "Show album");
      const shown = await tapCardLine(page, "Show album");

      // The album's screen in the Music tab: its name over its cover and its tracks, nothing
      // presented over it.
      await waitUntil(async () => !(await card(page)), "the card closed");
      await session.drawnSince(page, shown, "First Light");
      await page.waitForFunction(() => [...document.querySelectorAll('#screen [data-class="TNStretchyHeaderView"] .line')]
        .some(l => l.checkVisibility() && l.textContent === "First Light"));
      const tracks = made.songs;
      await waitUntil(async () => {
        for (const t of tracks.slice(0, 2))
          if ((await page.locator("#screen .line", { hasText: t }).count()) === 0) return false;
        return true;
      }, "the album's tracks " + JSON.stringify(tracks));
      await shoot(page, "menus-show-album");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "menus-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
