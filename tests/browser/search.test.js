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

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { launchChromium } = require("./chromium");
const session = require("./session");
const { waitUntil, exited, fillIn } = session;

const tonaric = process.env.TONARIC_PROGRAM;
const artifacts = process.env.TONARIC_BROWSER_ARTIFACTS || path.join(os.tmpdir(), "tonaric-browser-artifacts");

let browser, home, env;
const players = [];
const homes = [];

function tonaricCommand(args, input) {
  return new Promise((resolve, reject) => {
    const child = execFile(tonaric, args, { env, encoding: "utf8", timeout: 4 * session.deadline }, (error, stdout, stderr) => {
      if (error && typeof error.code !== "number") reject(error);
      else resolve({ rc: error ? error.code : 0, out: stdout + stderr });
    });
    child.stdin.end(input || "");
  });
}

async function compactState() {
  const r = await tonaricCommand(["state", "--compact"]);
  assert.equal(r.rc, 0, r.out);
  return JSON.parse(r.out);
}

const startPlayer = () => session.startPlayer(browser, tonaric, env, players);

const quit = player => session.quitPlayer(player, tonaric, env);

// supysonic on 127.0.0.1 with its small library (two artists, three albums, a cover each).
async function startPeerServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tonaric-browser-peer-"));
  homes.push(dir);
  const script = path.join(__dirname, "..", "..", "scripts", "peer-server.sh");
  const started = await new Promise(resolve =>
    execFile("bash", [script, "start", dir, "0", "admin"], { encoding: "utf8", timeout: 10 * session.deadline },
             (error, stdout, stderr) => resolve({ error, out: stdout + stderr })));
  assert.ok(!started.error, "the peer server did not start: " + started.out);
  const vars = {};
  for (const line of fs.readFileSync(path.join(dir, "peer.env"), "utf8").split("\n")) {
    const m = /^(\w+)=(.*)$/.exec(line.trim());
    if (m) vars[m[1]] = m[2].replace(/^["']|["']$/g, "");
  }
  const stop = () => new Promise(resolve => execFile("bash", [script, "stop", dir], () => resolve()));
  return { url: vars.PEER_URL, user: vars.PEER_USER, password: vars.PEER_PASSWORD, stop };
}

// Adds the server through the onboarding screens and waits for the main screens.
const onboard = (page, server) => session.onboard(page, server, "Peer");

// The list rows on screen, top to bottom: their lines, whether they show a picture (and which
// one), whether they carry the playing mark, and their boxes.
function listRows(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const table = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].find(t => t.checkVisibility());
    if (!table) return [];
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    return [...table.querySelectorAll('[data-class]')]
      .filter(el => /Cell$/.test(el.dataset.class) && visible(el))
      .map(cell => {
        const box = cell.getBoundingClientRect();
        const lines = [...cell.querySelectorAll(".line")].filter(visible).map(l => {
          const b = l.getBoundingClientRect();
          return { text: l.textContent, box: [b.left - screen.left, b.top - screen.top, b.width, b.height] };
        });
        const img = [...cell.querySelectorAll(".img, img")].find(visible);
        return {
          cls: cell.dataset.class,
          lines,
          texts: lines.map(l => l.text),
          image: img ? (img.getAttribute("src") || img.style.backgroundImage || img.style.webkitMaskImage || "") : null,
          marked: [...cell.querySelectorAll('[data-class="TNPlaybackIndicatorView"]')].some(visible),
          box: [box.left - screen.left, box.top - screen.top, box.width, box.height],
        };
      })
      .sort((a, b) => a.box[1] - b.box[1]);
  });
}

// No two lines of a row overlap, and every line stays inside its row.
function assertLaidOut(rows) {
  for (const row of rows) {
    for (const l of row.lines) {
      const [x, y, w, h] = l.box;
      assert.ok(x >= row.box[0] - 0.5 && x + w <= row.box[0] + row.box[2] + 0.5 && y >= row.box[1] - 0.5 &&
                y + h <= row.box[1] + row.box[3] + 0.5, `"${l.text}" leaves its row: ${JSON.stringify(row)}`);
    }
    for (let i = 0; i < row.lines.length; i++)
      for (let j = i + 1; j < row.lines.length; j++) {
        const [a, b] = [row.lines[i].box, row.lines[j].box];
        const apart = a[0] + a[2] <= b[0] + 0.5 || b[0] + b[2] <= a[0] + 0.5 || a[1] + a[3] <= b[1] + 0.5 || b[1] + b[3] <= a[1] + 0.5;
        assert.ok(apart, `"${row.lines[i].text}" and "${row.lines[j].text}" overlap: ${JSON.stringify(row)}`);
      }
  }
}

const tapLine = (page, text) => session.tapLine(page, text);


function barTitle(page) {
  return page.evaluate(() => [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')]
    .filter(l => l.checkVisibility()).map(l => l.textContent));
}

// The texts of the visible rows, top to bottom, one string per row.
async function rowTexts(page) {
  return (await listRows(page)).map(r => r.texts.join(" / "));
}

// The colours of a row's text runs, through the kit's own tree: [text, colour] pairs.
async function runColours(text) {
  const r = await tonaricCommand(["ui", "tree"]);
  const tree = JSON.parse(r.out);
  const view = tree.views.find(v => v.text && v.text.lines.some(l => l.text === text));
  return view ? JSON.stringify(view.text) : "";
}

async function goBack(page) {
  const back = await tonaricCommand(["ui", "tap", "BackButton"]);
  assert.equal(back.rc, 0, back.out);
  await session.inputIdle(page);
}

async function settled(page) {
  await session.inputIdle(page);
  const frame = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
  await new Promise(resolve => setTimeout(resolve, 700));
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, frame);
}

async function looks(page, name) {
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

before(async () => {
  assert.ok(tonaric && fs.existsSync(tonaric), "set TONARIC_PROGRAM to the tonaric program");
  fs.mkdirSync(artifacts, { recursive: true });
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  for (const child of players) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited(child);
  }
  for (const h of homes) fs.rmSync(h, { recursive: true, force: true });
});

test("search on the device and on the server, and the decades", async () => {
  ({ home, env } = session.freshHome("tonaric-search-"));
  homes.push(home);
  const peer = await startPeerServer();
  try {
    const player = await startPlayer();
    const { page } = player;
    try {
      await onboard(page, peer);
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Music$/ }).click();
      await session.inputIdle(page);
      // The albums reach the library before they can be counted on the device.
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Albums$/ }).click();
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("First Light")), "the albums");
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Music$/ }).click();
      await session.inputIdle(page);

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
      for (const row of ["Artists (0)", "Folders (0)", "Playlists (0)"]) assert.ok(await runColours(row), row);
      const zero = await runColours("Songs (0)");
      const hit = await runColours("Albums (1)");
      assert.ok(zero && hit && zero !== hit.replace("Albums (1)", "Songs (0)"), "a zero row is coloured apart: " + zero + " " + hit);
      await new Promise(resolve => setTimeout(resolve, 400));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-search-light.png") });
      await looks(page, "browse-search-light");
      // Turned sideways, the search goes on: its bar stays, with the text.
      await page.locator("#rotate").click();
      await settled(page);
      assert.ok(await page.evaluate(() => [...document.querySelectorAll('#screen [data-class="SearchBar"]')]
        .some(b => b.checkVisibility() && b.textContent.includes("light"))), "the search bar with light, sideways");
      await page.locator("#rotate").click();
      await settled(page);

      // A category opens its matches.
      await tapLine(page, "Albums (1)");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("First Light")), "First Light");
      // The matches open still searching for the text; Cancel, then back to the summary.
      await page.locator('#screen [data-class="SearchBar"] .line', { hasText: /^Cancel$/ }).last().click();
      await session.inputIdle(page);
      await goBack(page);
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
      await new Promise(resolve => setTimeout(resolve, 400));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-search-server.png") });

      // The decades of the library, each with its albums.
      await page.locator('#screen [data-class="SearchBar"] .line', { hasText: /^Cancel$/ }).last().click({ timeout: 3000 }).catch(() => {});
      await session.inputIdle(page);
      await goBack(page);
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Music$/ }).click();
      await session.inputIdle(page);
      // Decades sits low in Music's rows: scroll it out from under the mini player.
      const screenBox = await page.locator("#screen").boundingBox();
      await page.mouse.move(screenBox.x + screenBox.width / 2, screenBox.y + screenBox.height / 2);
      await page.mouse.wheel(0, 400);
      await session.inputIdle(page);
      await new Promise(resolve => setTimeout(resolve, 500));
      await tapLine(page, "Decades");
      const decades = await waitUntil(async () => {
        const rows = await rowTexts(page);
        return rows.length >= 2 && rows.every(t => /^\d{4}s \/ \d+ Albums?$/.test(t)) ? rows : null;
      }, "the decades");
      assert.deepEqual(decades.map(t => t.slice(0, 5)), ["2010s", "2020s"]);
      assert.ok((await barTitle(page)).includes("Decades"));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-decades-peer.png") });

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
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-decade-albums-peer.png") });
      await looks(page, "browse-decade-albums-peer");
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "search-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await quit(player);
    }
  } finally {
    await peer.stop();
  }
});
