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

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { launchChromium } = require("./chromium");
const session = require("./session");
const { waitUntil } = session;
const { startPeerServer } = require("./peer");
const { startRadioDirectory, mirrorHostSettings } = require("./radiodirectory");

const tonaric = process.env.TONARIC_PROGRAM;
const artifacts = process.env.TONARIC_BROWSER_ARTIFACTS || path.join(os.tmpdir(), "tonaric-browser-artifacts");

let browser;
const folders = [];
const children = [];

before(async () => {
  assert.ok(tonaric && fs.existsSync(tonaric), "set TONARIC_PROGRAM to the tonaric program");
  fs.mkdirSync(artifacts, { recursive: true });
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  for (const f of folders) fs.rmSync(f, { recursive: true, force: true });
});

// One call of the peer's Subsonic API (it speaks 1.10: the password travels hex-encoded), its
// "subsonic-response".
async function peerCall(peer, view, params) {
  const password = "enc:" + Buffer.from(peer.password, "utf8").toString("hex");
  const query = new URLSearchParams({ u: peer.user, p: password, v: "1.10.2", c: "tonaric-test", f: "json" });
  for (const [k, v] of params || []) query.append(k, v);
  const reply = await fetch(`${peer.url.replace(/\/$/, "")}/rest/${view}.view?${query}`);
  const body = (await reply.json())["subsonic-response"];
  assert.equal(body.status, "ok", JSON.stringify(body));
  return body;
}

// The rows of the list on screen: their texts, whether the playing mark shows, their boxes.
function listRows(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    const onScreen = el => {
      const b = el.getBoundingClientRect();
      return b.right > screen.left + 1 && b.left < screen.right - 1;
    };
    const table = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].filter(t => visible(t) && onScreen(t)).pop();
    if (!table) return [];
    return [...table.querySelectorAll("[data-class]")]
      .filter(el => /Cell$/.test(el.dataset.class) && visible(el))
      .map(cell => {
        const box = cell.getBoundingClientRect();
        return {
          cls: cell.dataset.class,
          texts: [...cell.querySelectorAll(".line")].filter(visible).map(l => l.textContent),
          marked: [...cell.querySelectorAll('[data-class="TNPlaybackIndicatorView"]')].some(visible),
          box: [box.left - screen.left, box.top - screen.top, box.width, box.height],
        };
      })
      .sort((a, b) => a.box[1] - b.box[1]);
  });
}

function barTitle(page) {
  return page.evaluate(() => [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')]
    .filter(l => l.checkVisibility()).map(l => l.textContent));
}

const tapLine = (page, text) => session.tapLine(page, text);

async function settled(page) {
  await session.inputIdle(page);
  const frame = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
  await new Promise(resolve => setTimeout(resolve, 700));
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, frame);
}

// Screenshots of the phone by day, at night, sideways and at a large text size.
async function shootAllWays(page, name) {
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + ".png") });
  await page.locator("#brightness").fill("0");
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + "-night.png") });
  await page.locator("#rotate").click();
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + "-sideways.png") });
  await page.locator("#rotate").click();
  await page.locator("#brightness").fill("1");
  await page.locator("#text-size").selectOption("accessibility-large");
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + "-large-text.png") });
  await page.locator("#text-size").selectOption("large");
  await settled(page);
}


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
    await session.motionDone(page);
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
  const { home, env } = session.freshHome("tonaric-swipes-");
  folders.push(home);
  const peer = await startPeerServer(folders);
  // The public directory: the loopback one, named in the settings, its root trusted.
  const directory = await startRadioDirectory(path.join(home, "directory"));
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "tonaric.plist"), mirrorHostSettings(directory.host));
  env.TONARIC_TEST_EXTRA_CA = directory.root;
  const command = (args, input) => session.runCommand(tonaric, args, env, input);
  try {
    const added = await command(["server", "add", peer.url, peer.user], peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    const serving = session.startServing(tonaric, ["--ui", "--output", "none"], env);
    children.push(serving.child);
    const page = await session.openPage(browser, await serving.address);
    try {
      await waitUntil(async () => {
        const r = await command(["state", "--compact"]);
        return r.rc === 0 && JSON.parse(r.out).serverStatus === "ServerStatusOnline";
      }, "the server to be online");

      // Music, Albums: Granite's swipe offers Star, Download and Play, each in its own colour.
      await session.drawn(page, "Albums");
      await tapLine(page, "Albums");
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("Granite")), "the album Granite");
      await settled(page);
      const actions = await swipeRow(page, "Granite");
      assert.deepEqual(actions.map(a => a.title), ["Star", "Download", "Play"]);
      assert.equal(new Set(actions.map(a => a.color)).size, 3, "left, middle and right colours: " + JSON.stringify(actions));
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-swipe-album.png") });

      // Download: the album's tracks go to the download queue, shown on Home's Downloads.
      await page.locator('#screen [data-class="TableRowActionButton"] .line', { hasText: /^Download$/ }).click();
      await session.inputIdle(page);
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Tonaric$/ }).click();
      await session.inputIdle(page);
      await session.drawn(page, "Downloads");
      await tapLine(page, "Downloads");
      await session.drawn(page, "Clear");
      const queueRows = () => page.evaluate(() => [...document.querySelectorAll('#screen [data-class="DownloadQueueCell"]')]
        .filter(c => c.checkVisibility()).map(c => [...c.querySelectorAll(".line")].map(l => l.textContent)));
      const shown = await queueRows();
      for (const row of shown)
        assert.ok(row.some(t => /^(Pending|Paused|Starting|Finished|Failed|Cancelled)$|\(.+x\)$/.test(t)), "a state in " + JSON.stringify(row));
      await shootAllWays(page, "browse-downloads");
      // The tracks leave the list once cached.
      await waitUntil(async () => (await queueRows()).length === 0, "the queue to empty as the tracks are cached");

      // Music, Radio Stations: the list with its add button.
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Music$/ }).click();
      await session.inputIdle(page);
      await session.drawn(page, "Radio Stations");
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
      await page.locator('#screen [data-class="TableRowActionButton"] .line', { hasText: /^Add Station$/ }).click();
      await session.inputIdle(page);
      await waitUntil(async () => {
        const r = await command(["state", "--compact"]);
        return r.rc === 0 && JSON.parse(r.out).toasts.some(t => /Added radio station$/.test(t));
      }, "the toast Added radio station");

      // Back in Radio Stations, the station is listed; a tap plays the directory's stream.
      await page.locator('#screen [data-class="SearchBar"] .line', { hasText: /^Cancel$/ }).filter({ visible: true }).click();
      await session.inputIdle(page);
      const back = await command(["ui", "tap", "BackButton"]);
      assert.equal(back.rc, 0, back.out);
      await session.inputIdle(page);
      await waitUntil(async () => (await barTitle(page)).includes("Radio Stations") &&
                                  (await listRows(page)).some(r => r.texts.includes(picked)), "the added station listed");
      await settled(page);
      await shootAllWays(page, "browse-radio-stations");
      await tapLine(page, picked);
      const playing = await waitUntil(async () => {
        const r = await command(["state", "--compact"]);
        const state = r.rc === 0 ? JSON.parse(r.out) : null;
        return state && state.player === "playing" && state.currentItem && state.currentItem.title === picked ? state : null;
      }, "the station playing");
      assert.ok(directory.streamRequests.includes("/stream/blue-note-caf-"), JSON.stringify(directory.streamRequests));
      assert.ok(playing.progress === undefined || playing.progress.seconds >= 0);
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "swipes-failed.png") }).catch(() => {});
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
