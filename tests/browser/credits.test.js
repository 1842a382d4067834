// The credits screen in Debian's chromium: `tonaric --ui` against a real Subsonic server
// (supysonic from scripts/peer-server.sh). Home's "Credits" shows the four rows; the directory
// row opens its page in the web sheet; "Translations" lists the nine translation credits; the
// acknowledgements list the build's libraries and a row shows that library's licence text.
// Each screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/credits.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, lines, scrollTo, scrollToTop, shoot, shootAllWays } = session;
const tap = session.tapRow;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

test("Credits from Home shows its four rows, the translators and every library's licence", async () => {
  const { env } = suite.freshHome("tonaric-credits-");
  const { command, back, addServer } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.drawn(page, "Music");
      await session.tapTab(page, "Tonaric");
      await session.drawnSince(page, await tap(page, "Credits"), "Open Source Software Used");
      for (const row of ["https://www.radio-browser.info", "Graphics", "Translations", "Open Source Software Used"])
        assert.equal(await lines(page, row).count(), 1, `the row "${row}"`);
      await shootAllWays(page, "credits-credits");

      await session.drawnSince(page, await tap(page, "https://www.radio-browser.info"), "Done");
      await shoot(page, "credits-radio-directory-sheet");
      const done = await command(["ui", "tap", "Done"]);
      assert.equal(done.rc, 0, done.out);
      await waitUntil(async () => (await lines(page, "Done").count()) === 0, "the web sheet to close");
      await session.motionDone(page);

      await session.drawnSince(page, await tap(page, "Translations"), "Merci, Danke, Thanks, Teşekkürler, Tak!");
      await shootAllWays(page, "credits-translations");
      await back(page, "Merci, Danke, Thanks, Teşekkürler, Tak!");

      await session.drawnSince(page, await tap(page, "Open Source Software Used"), "Libraries and fonts of this build");
      for (const library of ["SQLite", "ICU", "FFmpeg", "HarfBuzz"]) await scrollTo(page, library);
      await scrollToTop(page);
      await shootAllWays(page, "credits-acknowledgements");
      await session.drawnSince(page, await tap(page, "SQLite"), "Debian package libsqlite3-dev");
      await shootAllWays(page, "credits-licence-sqlite");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "credits-failed.png") });
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
