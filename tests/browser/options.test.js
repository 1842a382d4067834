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

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { launchChromium } = require("./chromium");
const session = require("./session");
const { waitUntil, fillIn } = session;
const { startPeerServer } = require("./peer");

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

// Adds the server through the onboarding screens and waits for the main screens.
const onboard = (page, server) => session.onboard(page, server, "Peer");

// The card on screen: its header's text and picture, its rows' texts top to bottom, and the
// boxes of the card's page and table, in points of the screen.
function card(page) {
  return page.evaluate(() => {
    const tables = [...document.querySelectorAll('#screen [data-ax="optionsMenuTable"]')].filter(t => t.checkVisibility());
    const table = tables[tables.length - 1];
    if (!table) return null;
    const screen = document.getElementById("screen");
    const s = screen.getBoundingClientRect();
    const scale = s.width / screen.offsetWidth || 1;
    const box = el => {
      const r = el.getBoundingClientRect();
      return { x: (r.left - s.left) / scale, y: (r.top - s.top) / scale, w: r.width / scale, h: r.height / scale };
    };
    // The page's view: the nearest box around both the header and the rows.
    let pageView = table.parentElement;
    while (pageView && !(pageView.querySelector('[data-ax="headerLabel"]') && pageView.getBoundingClientRect().width > 0))
      pageView = pageView.parentElement;
    const header = pageView.querySelector('[data-ax="headerLabel"]');
    const image = pageView.querySelector('[data-ax="headerImageView"]');
    const rows = [...table.querySelectorAll('[data-class="ContextMenuCell"]')].filter(c => c.checkVisibility())
      .map(c => ({ text: [...c.querySelectorAll(".line")].map(l => l.textContent).join(" "), box: box(c),
                   textBox: [...c.querySelectorAll(".line")].map(box) }))
      .sort((a, b) => a.box.y - b.box.y);
    const picture = image ? [...image.querySelectorAll(".img, img")].find(i => i.checkVisibility()) : null;
    return { title: header ? header.textContent : "",
             picture: picture ? (picture.getAttribute("src") || picture.style.backgroundImage || "") : "",
             rows, table: box(table), page: box(pageView), screenW: screen.offsetWidth, screenH: screen.offsetHeight };
  });
}

// The card is 288 points wide, centred, every row's text whole inside it and the table just
// tall enough for its rows.
function assertCardLaidOut(c, how) {
  assert.ok(Math.abs(c.page.w - 288) < 1, how + ": 288 points wide " + JSON.stringify(c.page));
  assert.ok(Math.abs(c.page.x + c.page.w / 2 - c.screenW / 2) < 1, how + ": centred " + JSON.stringify(c.page));
  assert.ok(Math.abs(c.table.h - c.rows.length * 44) < 1 || c.rows.length * 44 > c.table.h,
            how + ": the table fits its rows " + JSON.stringify(c.table) + " " + c.rows.length);
  for (const r of c.rows)
    for (const t of r.textBox)
      assert.ok(t.x + t.w <= c.page.x + c.page.w + 0.5, how + ": the row text is whole: " + r.text + " " + JSON.stringify(t));
}

// Whether the card's header shows First Light's red cover (not the pale placeholder): the
// colour at the middle of its picture.
async function headerShowsCover(page) {
  const box = await page.evaluate(() => {
    const images = [...document.querySelectorAll('#screen [data-ax="headerImageView"]')].filter(i => i.checkVisibility());
    const r = images.length ? images[images.length - 1].getBoundingClientRect() : null;
    return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;
  });
  if (!box) return false;
  const shot = session.decodePng(await page.screenshot({ clip: { x: box.x - 1, y: box.y - 1, width: 2, height: 2 } }));
  const [r, g, b] = [shot.data[0], shot.data[1], shot.data[2]];
  return r > 150 && g < 110 && b < 110;
}

async function closeCard(page) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.click(screen.x + 8, screen.y + 30);
  await session.inputIdle(page);
  await page.waitForFunction(() => ![...document.querySelectorAll('#screen [data-ax="optionsMenuTable"]')].some(t => t.checkVisibility()));
}

// Where to press the row line reading `text`: its centre in the window's coordinates, or null
// while no such line shows uncovered. The point is found in the page's drawing and brought into
// the window by scrolling the page itself: never by asking Playwright to scroll an element of
// the app into view, which moves the page sideways when the screen is wider than the window.
async function pressPoint(page, text) {
  return page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t && l.checkVisibility());
    if (!line) return null;
    let r = line.getBoundingClientRect();
    const outX = r.left < 0 || r.right > window.innerWidth, outY = r.top < 0 || r.bottom > window.innerHeight;
    if (outX || outY) {
      window.scrollBy(outX ? r.left + r.width / 2 - window.innerWidth / 2 : 0, outY ? r.top + r.height / 2 - window.innerHeight / 2 : 0);
      r = line.getBoundingClientRect();
    }
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    // Covered by something drawn over it (the mini player, a card on its way out): not yet.
    const top = document.elementFromPoint(x, y);
    const row = line.closest('[data-class$="Cell"]') || line;
    return top && (row === top || row.contains(top)) ? { x, y } : null;
  }, text);
}

async function cardWithRow(page, row) {
  const c = await card(page);
  return c && c.rows.some(r => r.text === row) ? c : null;
}

// Sideways only four rows fit the card: the cache row lies below them. A press the app did
// not take for a long press (a loaded machine) is made again.
async function openAlbumCard(page, how, row = "Download to cache") {
  let seen = "";
  for (let attempt = 0; attempt < 3; attempt++) {
    const at = await waitUntil(() => pressPoint(page, "First Light"), "the album's row, uncovered (" + how + ")");
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await new Promise(resolve => setTimeout(resolve, 900));
    await page.mouse.up();
    await session.inputIdle(page);
    const end = Date.now() + 8000;
    while (Date.now() < end) {
      const c = await cardWithRow(page, row);
      if (c) return c;
      await new Promise(resolve => setTimeout(resolve, 100));
    }
    const c = await card(page);
    seen = c ? JSON.stringify(c.rows.map(r => r.text)) : "no card";
    if (c) await closeCard(page);
  }
  await page.screenshot({ path: path.join(artifacts, "options-album-failed.png") });
  throw new Error("three long presses gave no album card with its row " + row + " (" + how + "; last seen: " + seen + ")");
}

test("the options cards of an album in the Albums tab and of the playing track; day, pure black, sideways and large text", async () => {
  const { home, env } = session.freshHome("tonaric-options-");
  folders.push(home);
  const peer = await startPeerServer(folders);
  const command = (args, input) => session.runCommand(tonaric, args, env, input);
  try {
    const serving = session.startServing(tonaric, ["--ui", "--output", "none"], env);
    children.push(serving.child);
    const page = await session.openPage(browser, await serving.address);
    try {
      await onboard(page, peer);
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Albums$/ }).click();
      await session.inputIdle(page);
      await session.drawn(page, "First Light");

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
      await session.inputIdle(page);
      await session.motionDone(page);
      await new Promise(resolve => setTimeout(resolve, 700));  // the cover's cross-dissolve
      await page.screenshot({ path: path.join(artifacts, "options-album-day.png") });
      assertCardLaidOut(c, "album");
      await closeCard(page);

      // The pure black theme, sideways and the largest text size.
      assert.equal((await command(["brightness", "0.1"])).out, "ok\n");
      await new Promise(resolve => setTimeout(resolve, 1000));
      c = await openAlbumCard(page, "again");
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "options-album-black.png") });
      await closeCard(page);
      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width > r.height;
      });
      await session.inputIdle(page);
      await new Promise(resolve => setTimeout(resolve, 1000));
      c = await openAlbumCard(page, "sideways", "Star");
      assert.equal(c.rows.length, 4, "four rows fit sideways: " + JSON.stringify(c.rows.map(r => r.text)));
      assertCardLaidOut(c, "sideways");
      assert.ok(c.page.y >= 0 && c.page.y + c.page.h <= c.screenH + 0.5, "sideways: on screen " + JSON.stringify(c.page));
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "options-album-sideways.png") });
      await closeCard(page);
      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width < r.height;
      });
      assert.equal((await command(["brightness", "1"])).out, "ok\n");
      assert.equal((await command(["text-size", "accessibility-large"])).out, "ok\n");
      await session.inputIdle(page);
      await new Promise(resolve => setTimeout(resolve, 1000));
      c = await openAlbumCard(page, "again");
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "options-album-large-text.png") });
      await closeCard(page);
      assert.equal((await command(["text-size", "large"])).out, "ok\n");

      // The playing track's card from the now-playing screen (paused at once: the peer's
      // tracks last two seconds).
      assert.equal((await command(["open", "tonaricapp://set?repeat=on"])).out, "ok\n");
      assert.equal((await command(["open", "tonaricapp://play?album=First%20Light"])).out, "ok\n");
      assert.equal((await command(["open", "tonaricapp://pause"])).out, "ok\n");
      const current = await waitUntil(async () => JSON.parse((await command(["state", "--compact"])).out).currentItem,
                                      "a current track");
      assert.equal((await command(["ui", "present", "playerVC"])).out, "ok\n");
      await session.drawn(page, "Aurora Lane  \u2014  First Light");
      await session.inputIdle(page);
      await session.motionDone(page);
      // The Player tab's own screen lies under the presented one: the options button is the
      // one drawn on top, so each candidate is tapped where it shows until the card opens.
      const buttons = await page.evaluate(() => {
        const screen = document.getElementById("screen").getBoundingClientRect();
        return [...document.querySelectorAll('#screen [data-ax="contexMenuButton"]')].filter(b => b.checkVisibility())
          .map(b => b.getBoundingClientRect()).map(r => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 }))
          .filter(p => p.x > screen.left && p.x < screen.right && p.y > screen.top && p.y < screen.bottom);
      });
      c = null;
      for (const b of buttons.reverse()) {
        await page.mouse.click(b.x, b.y);
        await session.inputIdle(page);
        const end = Date.now() + 3000;
        while (!c && Date.now() < end) {
          const now = await card(page);
          if (now && now.rows.some(r => r.text === "Play something for me...")) c = now;
          else await new Promise(resolve => setTimeout(resolve, 100));
        }
        if (c) break;
      }
      if (!c) await page.screenshot({ path: path.join(artifacts, "options-playing-track-failed.png") });
      assert.ok(c, "the playing track's card opened from one of " + JSON.stringify(buttons));
      // The header's picture: the track's cover (its album's) once it came.
      await waitUntil(() => headerShowsCover(page), "the track's cover in the card's header");
      const trackRows = c.rows.map(r => r.text);
      for (const t of ["Add to playlist", "Star", "Show album", "Play more like this", "Play something for me..."])
        assert.ok(trackRows.includes(t), `"${t}" among ` + JSON.stringify(trackRows));
      assert.ok(trackRows.some(t => /^Show Aurora Lane$/.test(t)), "the artist's row: " + JSON.stringify(trackRows));
      assert.ok(c.title.length > 0 && JSON.stringify(current).includes(c.title),
                "the header names the track: " + c.title + " " + JSON.stringify(current));
      assertCardLaidOut(c, "playing track");
      await session.motionDone(page);
      await new Promise(resolve => setTimeout(resolve, 700));  // the cover's cross-dissolve
      await page.screenshot({ path: path.join(artifacts, "options-playing-track-day.png") });
      await closeCard(page);
    } finally {
      await page.close();
      const answer = await command(["quit"]);
      if (answer.out !== "ok\n") serving.child.kill("SIGTERM");
      await new Promise(resolve => (serving.child.exitCode !== null ? resolve() : serving.child.on("exit", resolve)));
      assert.equal(answer.out, "ok\n");
    }
  } finally {
    await peer.stop();
  }
});
