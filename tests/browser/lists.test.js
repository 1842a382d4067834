// The playlists in Debian's chromium: `tonaric --ui` against a real Subsonic server (supysonic
// from scripts/peer-server.sh) that holds a playlist of two of its tracks, made through its
// own API. Music, Playlists lists it under All and Mine, not under Shared; it opens with its
// tracks in playlist order; a tap on the first plays it and marks its row, and
// `tonaric open tonaricapp://next` moves the mark to the second row. Screenshots by day, at
// night, sideways and in the largest text size.
//
//   node --test tests/browser/lists.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                              TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, listRows, barTitle, tapLine, chooseListKind, shoot, shootAllWays, pixelsNear } = session;
const { startPeerServer, peerCall } = require("./peer");

const suite = session.browserSuite();

test("the playlists over supysonic: All, Mine and Shared, the playlist in order, its playing mark moving with the player", async () => {
  const { env } = suite.freshHome("tonaric-lists-");
  const { ask, ok, state, addServer, online } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    // The playlist: Morning then Dawn (not the album's order), made on the peer.
    const albums = (await peerCall(peer, "getAlbumList2", [["type", "alphabeticalByName"], ["size", "10"]])).albumList2.album;
    const firstLight = albums.find(a => a.name === "First Light");
    assert.ok(firstLight, JSON.stringify(albums));
    const songs = (await peerCall(peer, "getAlbum", [["id", firstLight.id]])).album.song;
    const song = title => songs.find(s => s.title === title).id;
    const order = ["Morning", "Dawn"];
    await peerCall(peer, "createPlaylist", [["name", "Road Trip"], ...order.map(t => ["songId", song(t)])]);

    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();
      await ok("open", "tonaricapp://set?repeat=on");
      // The peer's two-second tracks at half speed: on a loaded machine a tapped track could
      // otherwise end before the pause that follows the tap lands.
      await ok("open", "tonaricapp://set?rate=0.5");

      // Music, Playlists: the playlist under All, with the kind as the title and a search.
      await session.drawn(page, "Playlists");
      await tapLine(page, "Playlists");
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("Road Trip")), "the playlist");
      assert.ok((await barTitle(page)).includes("All playlists"), JSON.stringify(await barTitle(page)));
      assert.ok(await page.locator('#screen [data-class="NavigationBar"] [aria-label="Search"]').last().isVisible()
                || await page.locator('#screen [aria-label="Search"]').count() > 0, "the list offers a search");
      // The server gives the playlist no picture: its row shows the cover of its first track
      // with one (First Light's red), not the grey placeholder.
      const firstLightRed = [180, 60, 40];
      const roadTripRow = page.locator('#screen [data-class$="Cell"]').filter({ hasText: "Road Trip" })
        .locator(".img:visible, img:visible");
      await waitUntil(async () => await pixelsNear(page, roadTripRow, firstLightRed, 24) > 400,
                      "the playlist's row showing its first track's cover");
      await shootAllWays(page, "browse-playlists");

      // Mine lists it (the peer's user made it), Shared does not; All again.
      await chooseListKind(page, "My playlists");
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("Road Trip")), "the playlist under Mine");
      await chooseListKind(page, "Shared playlists");
      await waitUntil(async () => !(await listRows(page)).some(r => r.texts.includes("Road Trip")), "no playlist under Shared");
      await chooseListKind(page, "All playlists");

      // The playlist opens with its tracks in playlist order.
      await tapLine(page, "Road Trip");
      const titleOf = r => r.texts.find(t => order.includes(t));
      await waitUntil(async () => {
        const rows = await listRows(page);
        return rows.length === 2 && rows.map(titleOf).join() === order.join() ? rows : null;
      }, "the playlist's two tracks in order");
      // Its page opens under the collage of its tracks' covers: one cover, shown whole.
      const header = page.locator('#screen [data-class="TNStretchyHeaderView"]:visible').last();
      await waitUntil(async () => {
        const box = await header.boundingBox();
        return box && await pixelsNear(page, header, firstLightRed, 24) > box.width * box.height / 4;
      }, "the playlist's header showing its tracks' cover");

      // A tap on the first row plays it (paused at once: the peer's tracks last two seconds)
      // and marks that row only. On a loaded machine the track can end before the pause
      // lands: the tap is then made again, at most three times.
      const markOn = async title => {
        const current = (await state()).currentItem || {};
        const rows = await listRows(page);
        const marked = rows.filter(r => r.marked).map(titleOf);
        return current.title === title && marked.length === 1 && marked[0] === title ? rows : null;
      };
      let playing = null;
      for (let attempt = 0; attempt < 3 && !playing; attempt++) {
        if (attempt > 0) {
          // Back to the top of the list: the player may have scrolled it to the track that
          // played on, with the first row under the mini player.
          const box = await page.locator("#screen").boundingBox();
          await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
          for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -400);
          await session.inputIdle(page);
          await session.motionDone(page);
        }
        await tapLine(page, order[0]);
        await ask(["open", "tonaricapp://pause"]);
        // A tapped track opens the full-screen player over the list: closed again.
        const dismiss = page.locator('#screen [aria-label="Dismiss Player Screen"]');
        // The player the tap opened reaches the page after the tap is answered: looked for once
        // the page shows what the player has made.
        await session.caughtUp(page);
        if (await dismiss.count()) {
          await dismiss.last().click();
          await session.inputIdle(page);
          await session.motionDone(page);
        }
        // The state tells the track first, the frame marking its row reaches the page later:
        // only another track playing (the tapped one ended before the pause) means a new tap.
        const other = async () => {
          const current = (await state()).currentItem;
          return current && current.title !== order[0] ? "other" : null;
        };
        playing = await waitUntil(async () => (await markOn(order[0])) || (await other()),
                                  "the first track to play, its row marked").then(r => (r === "other" ? null : r));
      }
      assert.ok(playing, "the first row's track plays, marked");
      await shoot(page, "browse-playlist-playing");

      // Next: the mark moves to the second row.
      await ok("open", "tonaricapp://next");
      await ask(["open", "tonaricapp://pause"]);
      await waitUntil(() => markOn(order[1]), "the mark on the second row");
      await shootAllWays(page, "browse-playlist-next");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "lists-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
