// `tonaric --ui` in Debian's chromium against a real Subsonic server (supysonic from
// scripts/peer-server.sh): the Albums tab opens on "All albums"; a tap on the title drops the
// menu of the eight kinds of album list from the bar, the current one marked; "Random albums"
// renames the list and shows the three albums; offline the three kinds the server answers are
// greyed (disabled in the tree) and a tap on one changes nothing.
//
//   node --test tests/browser/subtypes.test.js    (TONARIC_PROGRAM: the tonaric program;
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

async function openMenu(page) {
  await page.locator('#screen [aria-label="Choose List Type"]').last().click();
  await session.inputIdle(page);
  return waitUntil(async () => {
    const rows = await menuRows(page);
    return rows.length === 8 ? rows : null;
  }, "the eight rows of the menu");
}

const kinds = ["All albums", "Random albums", "Starred albums", "Recently added albums", "Recently added folders",
               "Frequently played albums", "Recently played albums", "Cached albums"];
const serverKinds = ["Recently added folders", "Frequently played albums", "Recently played albums"];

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

test("the albums list's kinds: the menu from the title, Random albums, and the server's kinds greyed offline", async () => {
  ({ home, env } = session.freshHome("tonaric-subtypes-"));
  homes.push(home);
  const peer = await startPeerServer();
  try {
    const player = await startPlayer();
    const { page } = player;
    try {
      await onboard(page, peer);
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Albums$/ }).click();
      await session.inputIdle(page);
      const titles = ["First Light", "Second Wind", "Granite"];
      await waitUntil(async () => {
        const rows = await listRows(page);
        return titles.every(t => rows.some(r => r.texts.includes(t))) ? rows : null;
      }, "the three albums");
      assert.ok((await barTitle(page)).includes("All albums"), JSON.stringify(await barTitle(page)));
      // Screenshots wait until the sheet's fade and the covers' fade-in are over.
      const settled = async () => {
        await session.inputIdle(page);
        const frame = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
        await new Promise(resolve => setTimeout(resolve, 700));
        await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, frame);
      };

      // The menu hangs from the bar: eight kinds with their icons, "All albums" marked.
      const rows = await openMenu(page);
      assert.deepEqual(rows.map(r => r.text), kinds);
      assert.deepEqual(rows.map(r => r.tag), [1, 2, 3, 4, 12, 6, 5, 7]);
      const bar = await page.evaluate(() => {
        const b = [...document.querySelectorAll('#screen [data-class="NavigationBar"]')].find(e => e.checkVisibility());
        const s = document.getElementById("screen").getBoundingClientRect();
        return b ? b.getBoundingClientRect().bottom - s.top : 0;
      });
      assert.ok(rows[0].box[1] >= bar - 0.5, `the menu's rows start under the bar (${bar}): ${JSON.stringify(rows[0])}`);
      await settled();
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-subtype-menu.png") });

      // Random albums: the list is renamed and shows the three albums.
      await tapLine(page, "Random albums");
      await waitUntil(async () => (await menuRows(page)).length === 0, "the menu to close");
      await waitUntil(async () => (await barTitle(page)).includes("Random albums"), "the title Random albums");
      const random = await waitUntil(async () => {
        const listed = await listRows(page);
        return listed.length === 3 && titles.every(t => listed.some(r => r.texts.includes(t))) ? listed : null;
      }, "the three albums in a random order");
      assert.equal(random.length, 3);
      await settled();
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-subtype-random.png") });

      // Offline the server's kinds are greyed and disabled, and a tap on one changes nothing.
      const offline = await tonaricCommand(["open", "tonaricapp://set?offlinemode=1"]);
      assert.equal(offline.out, "ok\n", offline.out);
      const disabledInTree = async () => {
        const r = await tonaricCommand(["ui", "tree"]);
        const tree = JSON.parse(r.out);
        const named = text => tree.views.filter(v => v.text && v.text.lines.some(l => l.text === text));
        const greyed = serverKinds.every(k => named(k).some(v => JSON.stringify(v).includes("notEnabled")));
        const others = kinds.filter(k => !serverKinds.includes(k))
          .every(k => named(k).length > 0 && named(k).every(v => !JSON.stringify(v).includes("notEnabled")));
        return greyed && others;
      };
      await waitUntil(async () => {
        if ((await menuRows(page)).length === 0) await openMenu(page);
        if (await disabledInTree()) return true;
        // The menu shows the offline state it was opened in: open it again.
        await page.mouse.click(5, 5);
        await session.inputIdle(page);
        return false;
      }, "the server's kinds disabled in the tree");
      await settled();
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-subtype-offline.png") });
      await tapLine(page, "Recently played albums");
      assert.equal((await menuRows(page)).length, 8, "the menu stays open");
      assert.ok((await barTitle(page)).includes("Random albums"), "the list is unchanged");

      // The menu at night, sideways and at a large text size, for a person to look at.
      await page.locator("#brightness").fill("0");
      await settled();
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-subtype-offline-night.png") });
      await page.locator("#rotate").click();
      await settled();
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-subtype-sideways.png") });
      await page.locator("#rotate").click();
      await page.locator("#brightness").fill("1");
      await page.locator("#text-size").selectOption("accessibility-large");
      await settled();
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-subtype-large-text.png") });
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "subtypes-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await quit(player);
    }
  } finally {
    await peer.stop();
  }
});
