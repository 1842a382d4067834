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


// The menu's rows on screen, top to bottom: sub type (the cell's tag), text, marked (bold).
function menuRows(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    return [...document.querySelectorAll('#screen [data-class="ContextMenuCell"]')].filter(visible).map(cell => {
      const box = cell.getBoundingClientRect();
      const line = [...cell.querySelectorAll(".line")].find(visible);
      return {
        tag: Number(cell.dataset.tag),
        text: line ? line.textContent : "",
        bold: line ? Number(getComputedStyle(line).fontWeight) >= 600 : false,
        box: [box.left - screen.left, box.top - screen.top, box.width, box.height],
      };
    }).sort((a, b) => a.box[1] - b.box[1]);
  });
}

function barTitle(page) {
  return page.evaluate(() => [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')]
    .filter(l => l.checkVisibility()).map(l => l.textContent));
}

// Opens the list's kinds from the title and waits for its `count` rows.
async function openMenu(page, count) {
  await page.locator('#screen [aria-label="Choose List Type"]:visible').first().click();
  await session.inputIdle(page);
  return waitUntil(async () => {
    const rows = await menuRows(page);
    return rows.length === count ? rows : null;
  }, `the ${count} rows of the menu`);
}

async function choose(page, count, kind) {
  const rows = await openMenu(page, count);
  await tapLine(page, kind);
  await waitUntil(async () => (await menuRows(page)).length === 0, "the menu to close");
  return rows;
}

// Every line of text on the screen, in one string (a wrapped message joins up again).
function screenText(page) {
  return page.evaluate(() => [...document.querySelectorAll("#screen .line")].filter(l => l.checkVisibility())
    .map(l => l.textContent).join(" "));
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

async function tab(page, title) {
  await page.locator('#screen [data-class="TabBar"] .line', { hasText: new RegExp(`^${title}$`) }).click();
  await session.inputIdle(page);
}

// The favourites' sort button as the tree has it (selected: most recently starred first).
async function sortButton() {
  const r = await tonaricCommand(["ui", "tree"]);
  const tree = JSON.parse(r.out);
  return tree.views.find(v => v.control && JSON.stringify(v).includes("Toggle sort order") &&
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

const settled = async page => {
  await session.inputIdle(page);
  const frame = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
  await new Promise(resolve => setTimeout(resolve, 700));
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, frame);
};

// Night, sideways and a large text size of what is on screen, for a person to look at.
async function lookAt(page, name) {
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, `${name}.png`) });
  await page.locator("#brightness").fill("0");
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, `${name}-night.png`) });
  await page.locator("#rotate").click();
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, `${name}-sideways.png`) });
  await page.locator("#rotate").click();
  await page.locator("#brightness").fill("1");
  await page.locator("#text-size").selectOption("accessibility-large");
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, `${name}-large-text.png`) });
  await page.locator("#text-size").selectOption("large");
  await settled(page);
}

test("the artist page's kinds and the starred albums of the Favourites, with their order kept", async () => {
  ({ home, env } = session.freshHome("tonaric-artistpage-"));
  homes.push(home);
  const peer = await startPeerServer();
  try {
    let player = await startPlayer();
    try {
      const { page } = player;
      await onboard(page, peer);

      // An album opens with its songs (which the artist's song lists need in the library).
      await tab(page, "Albums");
      await waitForRows(page, ["First Light"], "the albums");
      await tapRow(page, "First Light");
      await waitForRows(page, ["Dawn", "Morning", "Noon"], "the songs of First Light");
      await tonaricCommand(["remote", "pause"]);

      // The artist page: its albums by year under the artist's header.
      await tab(page, "Artists");
      await waitForRows(page, ["Aurora Lane"], "the artists");
      await tapRow(page, "Aurora Lane");
      await tonaricCommand(["remote", "pause"]);
      await waitForRows(page, ["First Light", "Second Wind"], "the artist's albums");
      const albums = await listRows(page);
      assert.ok(albums.findIndex(r => r.texts.includes("First Light")) <
                albums.findIndex(r => r.texts.includes("Second Wind")), "by year: 2021 before 2022");
      assertLaidOut(albums);
      await lookAt(page, "browse-artist-albums");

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
      await lookAt(page, "browse-artist-similar");

      // Starred on the server: the Favourites tab lists "Granite" under "Starred Albums".
      await starAlbumOnPeer(peer, "Granite");
      await tab(page, "Favourites");
      await session.drawn(page, "Recently Starred");
      const favourites = await choose(page, 5, "Starred Albums");
      assert.deepEqual(favourites.map(r => r.text), favouriteKinds);
      await waitForRows(page, ["Granite"], "the starred album");
      const before = await waitUntil(sortButton, "the sort button");
      assert.equal(before.control.selected, false, JSON.stringify(before));
      await lookAt(page, "browse-favourites-albums");
      await page.locator('#screen [aria-label="Toggle sort order"]:visible').first().click();
      await session.inputIdle(page);
      await waitUntil(async () => (await sortButton()).control.selected, "the sort button selected");
      await waitForRows(page, ["Granite"], "the starred album, most recent first");
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "artistpage-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await quit(player);
    }

    // After a restart the list and its order are as they were left.
    player = await startPlayer();
    try {
      const { page } = player;
      await session.drawn(page, "Favourites");
      await tab(page, "Favourites");
      await waitForRows(page, ["Granite"], "the starred album after the restart");
      const after = await waitUntil(sortButton, "the sort button after the restart");
      assert.equal(after.control.selected, true, "the order survived: " + JSON.stringify(after));
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "artistpage-restart-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await quit(player);
    }
  } finally {
    await peer.stop();
  }
});
