// `tonaric --ui` in Debian's chromium against a real Subsonic server (supysonic from
// scripts/peer-server.sh): Music's search button opens the search on the device with its
// Local/Server control; "light" gives one row per category with its count, the empty ones
// greyed; Albums opens "First Light"; Server shows the server's counts. Music's Decades row
// lists the library's decades with their album counts; a decade opens on its artists, and its
// title menu turns it into its albums in sections by year.
//
//   node --test tests/browser/search.test.js      (TONARIC_PROGRAM: the tonaric program;
//                                                  TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { startPeerServer } = require("./peer");
const { waitUntil, settled, listRows, rowTexts, barTitle, tapTab, tapLine, shoot, shootAllWays } = session;

const suite = session.browserSuite();

test("search on the device and on the server, and the decades", async () => {
  const { env } = suite.freshHome("tonaric-search-");
  const { treeText, back } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, peer, "Peer");
      // The albums reach the library before they can be counted on the device.
      await tapTab(page, "Albums");
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("First Light")), "the albums");
      await tapTab(page, "Music");

      // Search: the bar opens at once, the control above the rows.
      await page.locator('#screen [data-class="NavigationBar"] [aria-label="Search"]').last().click();
      await session.inputIdle(page);
      await page.locator('#screen [data-class="SearchBar"]').last().waitFor();
      await page.locator('#screen [data-ax="searchTypeControl"]').last().waitFor();
      await page.keyboard.type("light");
      await session.inputIdle(page);
      const local = await waitUntil(async () => {
        const rows = await rowTexts(page);
        return rows.includes("Albums (1)") && rows.includes("Songs (0)") ? rows : null;
      }, "the local counts of light");
      assert.deepEqual(local.slice(0, 2), ["Songs (0)", "Albums (1)"]);
      // The rows under the keyboard are there too, in their order.
      for (const row of ["Artists (0)", "Folders (0)", "Playlists (0)"]) assert.ok(await treeText(row), row);
      const zero = await treeText("Songs (0)");
      const hit = await treeText("Albums (1)");
      assert.ok(zero && hit && zero !== hit.replace("Albums (1)", "Songs (0)"), "a zero row is coloured apart: " + zero + " " + hit);
      // Turned sideways, the search goes on: its bar stays, with the text.
      await shootAllWays(page, "browse-search-light", async look => {
        if (look !== "sideways") return;
        assert.ok(await page.evaluate(() => [...document.querySelectorAll('#screen [data-class="SearchBar"]')]
          .some(b => b.checkVisibility() && b.textContent.includes("light"))), "the search bar with light, sideways");
      });

      // A category opens its matches.
      await tapLine(page, "Albums (1)");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("First Light")), "First Light");
      // The matches open still searching for the text; Cancel, then back to the summary.
      await page.locator('#screen [data-class="SearchBar"] .line', { hasText: /^Cancel$/ }).last().click();
      await session.inputIdle(page);
      await back(page);
      await waitUntil(async () => (await rowTexts(page)).includes("Albums (1)"), "the summary again");

      // Server: the peer's own counts.
      const control = page.locator('#screen [data-ax="searchTypeControl"]').last();
      const box = await control.boundingBox();
      await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
      await session.inputIdle(page);
      const server = await waitUntil(async () => {
        const rows = await rowTexts(page);
        return rows.length === 3 && rows[1] === "Albums (1)" ? rows : null;
      }, "the server's three rows");
      assert.match(server[0], /^Songs \(\d+\)$/);
      assert.match(server[2], /^Artists \(\d+\)$/);
      await shoot(page, "browse-search-server");

      // The decades of the library, each with its albums.
      await page.locator('#screen [data-class="SearchBar"] .line', { hasText: /^Cancel$/ }).last().click({ timeout: 3000 }).catch(() => {});
      await session.inputIdle(page);
      await back(page);
      await tapTab(page, "Music");
      // Decades sits low in Music's rows: scroll it out from under the mini player.
      const screenBox = await page.locator("#screen").boundingBox();
      await page.mouse.move(screenBox.x + screenBox.width / 2, screenBox.y + screenBox.height / 2);
      await page.mouse.wheel(0, 400);
      await settled(page);
      await tapLine(page, "Decades");
      const decades = await waitUntil(async () => {
        const rows = await rowTexts(page);
        return rows.length >= 2 && rows.every(t => /^\d{4}s \/ \d+ Albums?$/.test(t)) ? rows : null;
      }, "the decades");
      assert.deepEqual(decades.map(t => t.slice(0, 5)), ["2010s", "2020s"]);
      assert.ok((await barTitle(page)).includes("Decades"));
      await shoot(page, "browse-decades-peer");

      await tapLine(page, "2010s");
      await waitUntil(async () => (await barTitle(page)).some(t => t.startsWith("All 2010s Artists")), "All 2010s Artists");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("Basalt Quartet")), "the decade's artists");
      await page.locator('#screen [aria-label="Choose List Type"]').last().click();
      await session.inputIdle(page);
      await tapLine(page, "All 2010s Albums");
      await waitUntil(async () => (await barTitle(page)).includes("All 2010s Albums"), "All 2010s Albums in the title, whole");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("Granite")), "the decade's albums");
      const sections = await page.evaluate(() => [...document.querySelectorAll('#screen .line')]
        .filter(l => l.checkVisibility()).map(l => l.textContent).filter(t => /^20[12]\d$/.test(t)));
      assert.ok(sections.includes("2019"), "a section per year: " + JSON.stringify(sections));
      await shootAllWays(page, "browse-decade-albums-peer");
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "search-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
