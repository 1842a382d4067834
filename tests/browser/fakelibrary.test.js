// `tonaric --ui` in Debian's chromium against the tests' fake Subsonic server (the fake-subsonic
// program), whose library the peer server cannot hold: three music folders, where the filter
// pill's sheet narrows the Albums tab to one folder; albums from 1970 to 2019, which Music's
// Decades row lists as five decades, a decade opening on its artists and, through its title
// menu, on its albums in sections by year; and Home's feedback mail saved into the outbox.
//
//   node --test tests/browser/fakelibrary.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_FAKE_SUBSONIC: the fake server program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startFakeSubsonic } = require("./fakesubsonic");
const session = require("./session");
const { waitUntil, settled, listRows, rowTexts, barTitle, tableLines, tapTab, tapLine, shootAllWays } = session;

const suite = session.browserSuite();

test("three folders narrow the albums, fifty years give five decades, and the feedback mail is saved", async () => {
  const { home, env } = suite.freshHome("tonaric-fakelibrary-");
  const { state } = session.commandsFor(env);
  const fake = await startFakeSubsonic({ folders: 3, artists: 10, albums: 50, songsPerAlbum: 2 });
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, fake, "Fifty Years");
      // The whole library is in before the lists are read.
      await waitUntil(async () => (await state()).harvesting === false, "the harvest to end");
      await tapTab(page, "Albums");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("Album 1")), "the albums");

      // The pill's sheet lists the three folders; a tap on Folder 2 chooses it and closes the
      // sheet, which shows it chosen when it opens again.
      await tapTab(page, "Music");
      const openFilter = async () => {
        const mark = await session.tap(page, '[data-ax="mediaFilterPill"]');
        await session.drawnSince(page, mark, "Media Filter");
        return waitUntil(async () => {
          const lines = await tableLines(page, "mediaFilterTable");
          return lines.includes("Folder 2") ? lines : null;
        }, "the three folders in the filter sheet");
      };
      // The pill on screen names the folder chosen.
      const pillNames = name => waitUntil(async () => (await page.evaluate(() =>
        [...document.querySelectorAll('#screen [data-ax="mediaFilterPill"] .line')].filter(l => l.checkVisibility())
          .map(l => l.textContent))).includes(name), "the pill to name " + name);
      const folders = await openFilter();
      assert.deepEqual(folders.filter(t => /^(All Media|Folder \d)$/.test(t)), ["All Media", "Folder 0", "Folder 1", "Folder 2"]);
      await page.locator('#screen [data-ax="mediaFilterTable"] .line', { hasText: /^Folder 2$/ }).click();
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "mediaFilterTable")).length === 0, "the filter sheet to close");
      await pillNames("Folder 2");
      await openFilter();
      await shootAllWays(page, "browse-media-filter");
      const screenBox = await page.locator("#screen").boundingBox();
      await page.mouse.click(screenBox.x + 12, screenBox.y + 60);
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "mediaFilterTable")).length === 0, "the filter sheet to close");

      // Albums: only Folder 2's (every third album, from Album 2).
      await tapTab(page, "Albums");
      // The list may still be filling when its first rows show: looked at until Album 2 is among them.
      let albums = [];
      await waitUntil(async () => {
        albums = (await rowTexts(page)).map(t => t.split(" / ")[0]);
        return albums.length >= 3 && albums.every(t => /^Album \d+$/.test(t) && Number(t.slice(6)) % 3 === 2) &&
               albums.includes("Album 2");
      }, () => "only Folder 2's albums, Album 2 among them: " + JSON.stringify(albums));
      // The new rows start at the list's top, below the navigation bar.
      await settled(page);
      const top = await page.evaluate(() => {
        const screen = document.getElementById("screen").getBoundingClientRect();
        const bar = [...document.querySelectorAll('#screen [data-class="NavigationBar"]')].find(b => b.checkVisibility());
        return bar.getBoundingClientRect().bottom - screen.top;
      });
      const first = (await listRows(page))[0];
      assert.ok(first.box[1] >= top - 0.5, `the first row ${JSON.stringify(first.texts)} at ${first.box[1]}, the bar's bottom at ${top}`);
      await shootAllWays(page, "browse-albums-folder2");

      // Back to all folders for the decades.
      await tapTab(page, "Music");
      await openFilter();
      await page.locator('#screen [data-ax="mediaFilterTable"] .line', { hasText: /^All Media$/ }).click();
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "mediaFilterTable")).length === 0, "the filter sheet to close");
      await pillNames("All Media");

      // Decades sits low in Music's rows: scroll it out from under the mini player.
      await page.mouse.move(screenBox.x + screenBox.width / 2, screenBox.y + screenBox.height / 2);
      await page.mouse.wheel(0, 400);
      await settled(page);
      await tapLine(page, "Decades");
      const decades = await waitUntil(async () => {
        const rows = await rowTexts(page);
        return rows.length === 5 && rows.every(t => /^\d{4}s \/ \d+ Albums?$/.test(t)) ? rows : null;
      }, "the five decades");
      assert.deepEqual(decades, ["1970s / 10 Albums", "1980s / 10 Albums", "1990s / 10 Albums", "2000s / 10 Albums", "2010s / 10 Albums"]);
      await shootAllWays(page, "browse-decades");

      // 1980s: its artists (albums 10 to 19, one per artist), then its albums by year.
      await tapLine(page, "1980s");
      await waitUntil(async () => (await barTitle(page)).some(t => t.startsWith("All 1980s Artists")), "All 1980s Artists");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("Artist 0")), "the decade's artists");
      await session.tap(page, '[aria-label="Choose List Type"]');
      await tapLine(page, "All 1980s Albums");
      await waitUntil(async () => (await barTitle(page)).includes("All 1980s Albums"), "All 1980s Albums in the title, whole");
      // The title changes before the list does: until the albums come, the rows are still the
      // decade's artists. Looked at until every row is an album of the 1980s, under sections by year.
      let decadeAlbums = [], sections = [];
      await waitUntil(async () => {
        decadeAlbums = (await rowTexts(page)).map(t => t.split(" / ")[0]);
        sections = await page.evaluate(() => [...document.querySelectorAll('#screen .line')]
          .filter(l => l.checkVisibility()).map(l => l.textContent).filter(t => /^19[89]\d$/.test(t)));
        return decadeAlbums.length >= 3 && decadeAlbums.every(name => /^Album 1\d$/.test(name)) &&
               sections.length >= 2 && sections.every(s => s >= "1980" && s <= "1989");
      }, () => "only albums of the 1980s, in sections by year: " + JSON.stringify({ decadeAlbums, sections }));
      await shootAllWays(page, "browse-decade-albums");

      // Home's Feedback: the composer, whose Save writes the mail into the outbox.
      await session.drawnSince(page, await tapTab(page, "Tonaric"), "Feedback");
      const mark = await session.tap(page, page.locator('#screen [data-ax="homeTable"] .line', { hasText: /^Feedback$/ }));
      await session.drawnSince(page, mark, "Tonaric support");
      await page.locator('#screen [data-ax="MailContent"]').waitFor();
      await shootAllWays(page, "home-feedback-mail");
      await page.locator('#screen [data-ax="MailSave"]').click();
      await session.inputIdle(page);
      const outbox = path.join(home, "data", "Outbox");
      // The composer makes the outbox folder when it opens: an empty folder is no saved mail yet.
      const saved = await waitUntil(() => {
        const mails = fs.existsSync(outbox) ? fs.readdirSync(outbox).filter(n => n.endsWith(".eml")) : [];
        return mails.length ? mails : null;
      }, "the saved mail");
      assert.equal(saved.length, 1);
      const mail = fs.readFileSync(path.join(outbox, saved[0]), "utf8");
      assert.match(mail, /^Subject: Tonaric support\r$/m);
      assert.match(mail, /^Content-Type: multipart\/mixed; boundary=/m);
      await waitUntil(async () => !(await page.locator('#screen [data-ax="MailContent"]').count()), "the composer to close");
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "fakelibrary-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await fake.stop();
  }
});
