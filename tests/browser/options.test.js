// The options menus in Debian's chromium: `tonaric --ui` against a real Subsonic server
// (supysonic from scripts/peer-server.sh). A long press on "First Light" in the Albums tab
// opens the album's card: its cover and name on top, Play, Shuffle, Add to playlist and Star,
// and the cache row once the album is counted ("..." before, then "Download to cache"). The
// now-playing screen's options button opens the playing track's card with its parents and
// the radio rows. Screenshots in the day and the pure black theme, sideways and in the largest
// text size.
//
//   node --test tests/browser/options.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, deviceShown, shoot, assertCardLaidOut, headerShowsCover, closeCard } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

const openAlbumCard = (page, how, row = "Download to cache") => session.openAlbumCard(page, "First Light", how, row);

test("the options cards of an album in the Albums tab and of the playing track; day, pure black, sideways and large text", async () => {
  const { env } = suite.freshHome("tonaric-options-");
  const { ok, state, play } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, peer, "Peer");
      await session.drawnSince(page, await session.tapTab(page, "Albums"), "First Light");

      // The album's card: cover and name on top, the rows of an album in order.
      let c = await openAlbumCard(page, "day");
      assert.equal(c.title, "First Light");
      await waitUntil(() => headerShowsCover(page), "the album's cover in the card's header");
      const texts = c.rows.map(r => r.text);
      const order = ["Play", "Shuffle", "Add to playlist", "Star", "Download to cache"];
      let last = -1;
      for (const t of order) {
        const i = texts.indexOf(t);
        assert.ok(i > last, `"${t}" after the rows before it: ` + JSON.stringify(texts));
        last = i;
      }
      await shoot(page, "options-album-day");
      assertCardLaidOut(c, "album");
      const usualRow = c.rows[0];
      await closeCard(page);

      // The pure black theme, sideways and the largest text size.
      await ok("brightness", "0.1");
      await deviceShown(page, { brightness: 0.1 });
      c = await openAlbumCard(page, "again");
      await shoot(page, "options-album-black");
      await closeCard(page);
      await ok("rotate");
      await deviceShown(page, { orientation: "landscape" });
      c = await openAlbumCard(page, "sideways", "Star");
      assert.equal(c.rows.length, 4, "four rows fit sideways: " + JSON.stringify(c.rows.map(r => r.text)));
      assertCardLaidOut(c, "sideways");
      assert.ok(c.page.y >= 0 && c.page.y + c.page.h <= c.screenH + 0.5, "sideways: on screen " + JSON.stringify(c.page));
      await shoot(page, "options-album-sideways");
      await closeCard(page);
      await ok("rotate");
      await deviceShown(page, { orientation: "portrait" });
      await ok("brightness", "1");
      await ok("text-size", "accessibility-large");
      await deviceShown(page, { brightness: 1, textSize: "accessibility-large" });
      // Taller rows: fewer of them fit, the cache row lies below.
      c = await openAlbumCard(page, "large text", "Star");
      await shoot(page, "options-album-large-text");
      // The rows follow the text size: taller rows, every text whole, a short one in larger
      // letters (a long one is set a little smaller to stay whole).
      assertCardLaidOut(c, "large text");
      for (const r of c.rows)
        assert.ok(r.box.h > usualRow.box.h + 8, "a taller row at the largest size: " + r.text + " " + JSON.stringify(r.box));
      assert.equal(c.rows[0].text, usualRow.text);
      assert.ok(c.rows[0].textBox[0].h > usualRow.textBox[0].h + 3,
                "larger letters: " + JSON.stringify([usualRow.textBox, c.rows[0].textBox]));
      await closeCard(page);
      await ok("text-size", "large");

      // The playing track's card from the now-playing screen (paused at once: the peer's
      // tracks last two seconds).
      await ok("open", "tonaricapp://set?repeat=on");
      await play("tonaricapp://play?album=First%20Light");
      await ok("open", "tonaricapp://pause");
      const current = await waitUntil(async () => (await state()).currentItem, "a current track");
      await ok("ui", "present", "playerVC");
      await session.drawn(page, "Aurora Lane  \u2014  First Light");
      c = await session.openPlayingTrackCard(page, "Play something for me...");
      // The header's picture: the track's cover (its album's) once it came.
      await waitUntil(() => headerShowsCover(page), "the track's cover in the card's header");
      const trackRows = c.rows.map(r => r.text);
      for (const t of ["Add to playlist", "Star", "Show album", "Play more like this", "Play something for me..."])
        assert.ok(trackRows.includes(t), `"${t}" among ` + JSON.stringify(trackRows));
      assert.ok(trackRows.some(t => /^Show Aurora Lane$/.test(t)), "the artist's row: " + JSON.stringify(trackRows));
      assert.ok(c.title.length > 0 && JSON.stringify(current).includes(c.title),
                "the header names the track: " + c.title + " " + JSON.stringify(current));
      assertCardLaidOut(c, "playing track");
      await shoot(page, "options-playing-track-day");
      await closeCard(page);

      // Sideways the card is shorter than its rows: its list scrolls to the last of them.
      await ok("rotate");
      await deviceShown(page, { orientation: "landscape" });
      c = await session.openPlayingTrackCard(page, "Add to playlist");
      assert.ok(c.page.y >= 0 && c.page.y + c.page.h <= c.screenH + 0.5, "sideways: on screen " + JSON.stringify(c.page));
      assert.ok(!c.rows.some(r => r.text === "Play something for me..." && r.box.y + r.box.h <= c.table.y + c.table.h + 0.5),
                "the last row lies below the card at first: " + JSON.stringify(c.rows.map(r => r.text)));
      const within = r => r.box.y >= c.table.y - 0.5 && r.box.y + r.box.h <= c.table.y + c.table.h + 0.5;
      const screenBox = await page.locator("#screen").boundingBox();
      const scale = screenBox.width / c.screenW;
      await page.mouse.move(screenBox.x + (c.table.x + c.table.w / 2) * scale, screenBox.y + (c.table.y + c.table.h / 2) * scale);
      c = await waitUntil(async () => {
        await page.mouse.wheel(0, 120);
        await session.inputIdle(page);
        const now = await session.card(page);
        return now && now.rows.some(r => r.text === "Play something for me..." && within(r)) ? now : null;
      }, "the card's last row scrolled into it sideways");
      await shoot(page, "options-playing-track-sideways");
      await closeCard(page);
      await ok("rotate");
      await deviceShown(page, { orientation: "portrait" });
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "options-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
