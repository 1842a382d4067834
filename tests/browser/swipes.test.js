// Row actions and the download queue in Debian's chromium: `tonaric --ui` against a real
// Subsonic server (supysonic from scripts/peer-server.sh). Music, Albums: a left swipe on
// "Granite" shows Star, Download and Play in the three position colours; "Download" fills
// Home's Downloads with the album's tracks, each with its state, until they are cached and
// leave. Music, Radio Stations: its add button opens the public directory (a loopback https
// directory, tests/browser/radiodirectory.js) in sections by name; a search for jazz keeps the
// stations tagged jazz; one swiped is added, listed back in Radio Stations and played from
// there. Screenshots by day, at night, sideways and in the largest text size.
//
//   node --test tests/browser/swipes.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                               TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const session = require("./session");
const { waitUntil, settled, listRows, barTitle, tapTab, tapLine, shoot, shootAllWays } = session;
const { startPeerServer } = require("./peer");
const { startRadioDirectory, mirrorHostSettings } = require("./radiodirectory");

const suite = session.browserSuite();

// The row actions a swipe showed, left to right: their titles and background colours.
function rowActions(page) {
  return page.evaluate(() => [...document.querySelectorAll('#screen [data-class="TableRowActionButton"]')]
    .filter(b => b.checkVisibility() && b.getBoundingClientRect().width > 0)
    .map(b => ({ x: b.getBoundingClientRect().left, title: [...b.querySelectorAll(".line")].map(l => l.textContent).join(""),
                 color: getComputedStyle(b).backgroundColor }))
    .sort((a, b) => a.x - b.x));
}

// A left drag across the row that shows the text; made again when the app did not take it.
async function swipeRow(page, text) {
  for (let attempt = 0; attempt < 3; attempt++) {
    // The swipe is aimed at the row where the player has it, and its actions looked for in the
    // frames the swipe brought, which reach the page after the swipe is answered.
    await session.caughtUp(page);
    const rows = await listRows(page);
    const row = rows.find(r => r.texts.includes(text));
    assert.ok(row, `the row "${text}" in ${JSON.stringify(rows.map(r => r.texts))}`);
    const screen = await page.locator("#screen").boundingBox();
    const y = screen.y + row.box[1] + row.box[3] / 2;
    const from = screen.x + row.box[0] + row.box[2] - 20, to = screen.x + row.box[0] + 30;
    await page.mouse.move(from, y);
    await page.mouse.down();
    for (let i = 1; i <= 12; i++) await page.mouse.move(from + ((to - from) * i) / 12, y);
    await page.mouse.up();
    await session.inputIdle(page);
    await session.caughtUp(page);
    const actions = await rowActions(page);
    if (actions.length) return actions;
  }
  throw new Error("the swipe on " + text + " showed no actions");
}

// The section titles of the list on screen, top to bottom, and the side index's letters.
function sectionsShown(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    const onScreen = el => {
      const b = el.getBoundingClientRect();
      return b.right > screen.left + 1 && b.left < screen.right - 1 && b.bottom > screen.top && b.top < screen.bottom;
    };
    const table = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].filter(t => visible(t) && onScreen(t)).pop();
    if (!table) return { headers: [], index: [] };
    const texts = el => [...el.querySelectorAll(".line")].filter(visible).map(l => l.textContent);
    const headers = [...table.querySelectorAll("[data-class]")].filter(el => /Header/.test(el.dataset.class) && visible(el) && onScreen(el))
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map(texts).map(t => t.join(" "));
    const index = [...table.querySelectorAll("[data-class]")].filter(el => /Index/.test(el.dataset.class) && visible(el))
      .map(texts).filter(t => t.length).pop() || [];
    return { headers, index };
  });
}

// The bar button with this accessibility label that a finger would reach, tapped (the bar of
// the screen underneath keeps its buttons, out of sight).
async function tapBarButton(page, label) {
  const point = () => page.evaluate(wanted => {
    for (const button of document.querySelectorAll(`#screen [data-class="NavigationBar"] [aria-label="${wanted}"]`)) {
      const r = button.getBoundingClientRect();
      if (!button.checkVisibility() || r.width < 1 || r.height < 1) continue;
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (hit && (button.contains(hit) || hit.contains(button))) return { x, y };
    }
    return null;
  }, label);
  const p = await waitUntil(async () => { await session.motionDone(page); return point(); }, `the bar's ${label} button`);
  await page.mouse.click(p.x, p.y);
  await session.inputIdle(page);
}

test("row actions and the download queue over supysonic: Granite's swipe, its download in Home's Downloads, the radio stations", async () => {
  const { home, env } = suite.freshHome("tonaric-swipes-");
  const peer = await startPeerServer(suite.folders);
  // The public directory: the loopback one, named in the settings, its root trusted.
  const directory = await startRadioDirectory(path.join(home, "directory"));
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "tonaric.plist"), mirrorHostSettings(directory.host));
  env.TONARIC_TEST_EXTRA_CA = directory.root;
  const { command, state, back, addServer, online } = session.commandsFor(env);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();

      // Music, Albums: Granite's swipe offers Star, Download and Play, each in its own colour.
      await session.drawn(page, "Albums");
      await tapLine(page, "Albums");
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("Granite")), "the album Granite");
      await settled(page);
      const actions = await swipeRow(page, "Granite");
      assert.deepEqual(actions.map(a => a.title), ["Star", "Download", "Play"]);
      assert.equal(new Set(actions.map(a => a.color)).size, 3, "left, middle and right colours: " + JSON.stringify(actions));
      await shoot(page, "browse-swipe-album");

      // Download: the album's tracks go to the download queue, shown on Home's Downloads.
      await session.tap(page, page.locator('#screen [data-class="TableRowActionButton"] .line', { hasText: /^Download$/ }));
      await session.drawnSince(page, await tapTab(page, "Tonaric"), "Downloads");
      await session.drawnSince(page, await tapLine(page, "Downloads"), "Clear");
      const queueRows = () => page.evaluate(() => [...document.querySelectorAll('#screen [data-class="DownloadQueueCell"]')]
        .filter(c => c.checkVisibility()).map(c => [...c.querySelectorAll(".line")].map(l => l.textContent)));
      const shown = await queueRows();
      for (const row of shown)
        assert.ok(row.some(t => /^(Pending|Paused|Starting|Finished|Failed|Cancelled)$|\(.+x\)$/.test(t)), "a state in " + JSON.stringify(row));
      await shootAllWays(page, "browse-downloads");
      // The tracks leave the list once cached.
      await waitUntil(async () => (await queueRows()).length === 0, "the queue to empty as the tracks are cached");

      // Music, Radio Stations: the list with its add button.
      await session.drawnSince(page, await tapTab(page, "Music"), "Radio Stations");
      await tapLine(page, "Radio Stations");
      await waitUntil(async () => (await barTitle(page)).includes("Radio Stations"), "the radio stations list");
      await settled(page);

      // Its add button opens the directory: every station, in sections by the first letter of
      // its name (the digits after the letters), with the side index.
      await tapBarButton(page, "Add");
      await waitUntil(async () => (await barTitle(page)).includes("All Radio Stations"), "the directory");
      const letters = ["A", "B", "D", "E", "M", "1"];
      const sections = await waitUntil(async () => {
        const shown = await sectionsShown(page);
        return shown.headers.length >= 3 ? shown : null;
      }, "the directory's sections");
      assert.deepEqual(sections.headers, letters.slice(0, sections.headers.length), JSON.stringify(sections));
      assert.deepEqual(sections.index, letters, "the side index: " + JSON.stringify(sections));
      const firstRows = (await listRows(page)).map(r => r.texts[0]);
      assert.deepEqual(firstRows, directory.stations.map(st => st.name).slice(0, firstRows.length));
      await shootAllWays(page, "browse-radio-directory");

      // A search for jazz keeps the stations tagged jazz, also those whose names do not say so.
      await tapBarButton(page, "Search");
      await page.locator('#screen [data-class="SearchBar"]').filter({ visible: true }).waitFor();
      await page.keyboard.type("jazz");
      await session.inputIdle(page);
      const jazz = directory.stations.filter(st => /(^|,)jazz(,|$)/i.test(st.tags)).map(st => st.name);
      assert.deepEqual(jazz, ["Alpine Jazz Lounge", "Blue Note Café", "Midnight Swing"]);
      await waitUntil(async () => JSON.stringify((await listRows(page)).map(r => r.texts[0])) === JSON.stringify(jazz),
                      "only the jazz stations");

      // Swiped, a station offers to be added; added, the app says so.
      const picked = "Blue Note Café";
      const offered = await swipeRow(page, picked);
      assert.deepEqual(offered.map(a => a.title), ["Add Station"]);
      await session.tap(page, page.locator('#screen [data-class="TableRowActionButton"] .line', { hasText: /^Add Station$/ }));
      await waitUntil(async () => (await state()).toasts.some(t => /Added radio station$/.test(t)), "the toast Added radio station");

      // Back in Radio Stations, the station is listed; a tap plays the directory's stream.
      await session.caughtUp(page);
      await page.locator('#screen [data-class="SearchBar"] .line', { hasText: /^Cancel$/ }).filter({ visible: true }).click();
      await session.inputIdle(page);
      await back(page);
      await waitUntil(async () => (await barTitle(page)).includes("Radio Stations") &&
                                  (await listRows(page)).some(r => r.texts.includes(picked)), "the added station listed");
      await shootAllWays(page, "browse-radio-stations");
      await tapLine(page, picked);
      let last = null;
      const playing = await waitUntil(async () => {
        const now = last = await state();
        return now.player === "playing" && now.currentItem && now.currentItem.title === picked ? now : null;
      }, () => "the station playing (last seen: " + JSON.stringify(last && { player: last.player, currentItem: last.currentItem,
                                                                             toasts: last.toasts }) + ")");
      assert.ok(directory.streamRequests.includes("/stream/blue-note-caf-"), JSON.stringify(directory.streamRequests));
      assert.ok(playing.progress === undefined || playing.progress.seconds >= 0);
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "swipes-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await page.close();
      await command(["quit"]);
    }
  } finally {
    await directory.stop();
    await peer.stop();
  }
});

test("the radio directory's list says in words why it did not come when the directory does not answer", async () => {
  const { home, env } = suite.freshHome("tonaric-nodirectory-");
  const peer = await startPeerServer(suite.folders);
  // The directory's address is a loopback port where nothing listens (taken, then let go).
  const nobody = net.createServer();
  await new Promise(resolve => nobody.listen(0, "127.0.0.1", resolve));
  const port = nobody.address().port;
  await new Promise(resolve => nobody.close(resolve));
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "tonaric.plist"), mirrorHostSettings("127.0.0.1:" + port));
  const { command, addServer, online } = session.commandsFor(env);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();
      await session.drawn(page, "Radio Stations");
      await tapLine(page, "Radio Stations");
      await waitUntil(async () => (await barTitle(page)).includes("Radio Stations"), "the radio stations list");
      await settled(page);
      await tapBarButton(page, "Add");
      await waitUntil(async () => (await session.screenText(page)).includes("The radio directory could not be loaded."),
                      "the directory's list saying it did not come");
      await shootAllWays(page, "browse-radio-directory-unreachable", async look => {
        const text = await session.screenText(page);
        assert.match(text, /The directory does not answer\./, look + ": why");
        assert.match(text, /It is tried again now and then while this list is open\./, look + ": what happens next");
        assert.match(text, /Try Again/, look + ": a way to try at once");
        assert.equal((await listRows(page)).length, 0, look + ": no rows");
      });
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "browse-radio-directory-unreachable-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await page.close();
      await command(["quit"]);
    }
  } finally {
    await peer.stop();
  }
});
