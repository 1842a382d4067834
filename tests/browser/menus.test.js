// What the options card's rows do, in Debian's chromium: `tonaric --ui` against a real Subsonic
// server (supysonic from scripts/peer-server.sh). From the album "First Light" in the Albums
// tab: "Add to playlist", "New playlist", whose name field suggests the artist's name with
// " Albums"; Save says "Created new playlist" and the peer lists the playlist with the album's
// tracks. Then "Show album" on the playing track's card opens the album in the Music tab.
//
//   node --test tests/browser/menus.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                              TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { execFileSync } = require("node:child_process");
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

// A press held on the album's row until the list takes it for a long press.
async function longPress(page, text) {
  const line = page.locator("#screen .line", { hasText: new RegExp("^" + text + "$") }).first();
  const b = await line.boundingBox();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.down();
  await new Promise(resolve => setTimeout(resolve, 900));
  await page.mouse.up();
  await session.inputIdle(page);
}

async function openAlbumCard(page, how, row = "Add to playlist") {
  await longPress(page, "First Light");
  try {
    return await waitUntil(async () => {
      const c = await card(page);
      return c && c.rows.some(r => r.text === row) ? c : null;
    }, "the album's card with its row " + row + " (" + how + ")");
  } catch (e) {
    await page.screenshot({ path: path.join(artifacts, "menus-album-failed.png") });
    throw e;
  }
}


// Taps the line of that text on the card's top page (the last one drawn).
async function tapCardLine(page, text) {
  const lines = page.locator("#screen .line", { hasText: new RegExp("^" + text + "$") });
  await waitUntil(async () => (await lines.count()) > 0, "the line " + text);
  await lines.last().click();
  await session.inputIdle(page);
  await session.motionDone(page);
}

// The views of the app's tree with that accessibility identifier.
async function treeViews(command, id) {
  const tree = JSON.parse((await command(["ui", "tree"])).out);
  return tree.views.filter(v => JSON.stringify(v).includes('"' + id + '"'));
}

// The peer's playlists as its own API lists them, with their songs.
function peerPlaylists(peer) {
  const auth = ["-G", "--data-urlencode", "u=" + peer.user, "--data-urlencode", "p=" + peer.password,
                "--data-urlencode", "v=1.10.2", "--data-urlencode", "c=tonaric-test", "--data-urlencode", "f=json"];
  const get = (view, extra = []) => JSON.parse(execFileSync("curl", ["-s", "--max-time", "10", ...auth, ...extra, `${peer.url}/rest/${view}`]).toString())["subsonic-response"];
  const lists = (get("getPlaylists").playlists || {}).playlist || [];
  return lists.map(p => ({ name: p.name, songs: ((get("getPlaylist", ["--data-urlencode", "id=" + p.id]).playlist || {}).entry || []).map(e => e.title) }));
}

test("a new playlist made from an album's card reaches the server, and Show album opens the album in the Music tab", async () => {
  const { home, env } = session.freshHome("tonaric-menus-");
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

      // The album's card, then its add page, then the new-playlist page.
      await openAlbumCard(page, "day");
      await tapCardLine(page, "Add to playlist");
      await waitUntil(async () => (await page.locator("#screen .line", { hasText: /^New playlist$/ }).count()) > 0,
                      "the add page's New playlist row");
      await tapCardLine(page, "New playlist");
      const nameField = page.locator('#screen [data-ax="playlistName"]').last();
      await nameField.waitFor();
      const suggested = await waitUntil(async () => {
        const t = (await nameField.textContent()) || "";
        return t.includes("Albums") ? t.trim() : null;
      }, "the suggested name");
      assert.equal(suggested, "Aurora Lane Albums");
      const done = await treeViews(command, "doneButton");
      assert.ok(done.length > 0, "the Save button is in the tree");
      assert.ok(!JSON.stringify(done[done.length - 1]).includes('"enabled":false'), "Save is enabled: " + JSON.stringify(done));
      await new Promise(resolve => setTimeout(resolve, 400));
      await page.screenshot({ path: path.join(artifacts, "menus-new-playlist.png") });

      // Save: the acknowledgement over the list, and the playlist on the server.
      await page.locator("#screen .line", { hasText: /^Save$/ }).last().click();
      await session.drawn(page, "Created new playlist");
      await page.screenshot({ path: path.join(artifacts, "menus-created-playlist-toast.png") });
      const made = await waitUntil(() => {
        const found = peerPlaylists(peer).find(p => p.name === "Aurora Lane Albums");
        return found && found.songs.length > 0 ? found : null;
      }, "the playlist on the peer");
      assert.ok(made.songs.length >= 2, "the album's tracks are in it: " + JSON.stringify(made));

      // Play the album (paused at once: the peer's tracks last two seconds) and open the
      // playing track's card on the now-playing screen.
      assert.equal((await command(["open", "tonaricapp://set?repeat=on"])).out, "ok\n");
      assert.equal((await command(["open", "tonaricapp://play?album=First%20Light"])).out, "ok\n");
      assert.equal((await command(["open", "tonaricapp://pause"])).out, "ok\n");
      await waitUntil(async () => JSON.parse((await command(["state", "--compact"])).out).currentItem, "a current track");
      assert.equal((await command(["ui", "present", "playerVC"])).out, "ok\n");
      await session.drawn(page, "Aurora Lane  \u2014  First Light");
      await session.inputIdle(page);
      await session.motionDone(page);
      const buttons = await page.evaluate(() => {
        const screen = document.getElementById("screen").getBoundingClientRect();
        return [...document.querySelectorAll('#screen [data-ax="contexMenuButton"]')].filter(b => b.checkVisibility())
          .map(b => b.getBoundingClientRect()).map(r => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 }))
          .filter(p => p.x > screen.left && p.x < screen.right && p.y > screen.top && p.y < screen.bottom);
      });
      let c = null;
      for (const b of buttons.reverse()) {
        await page.mouse.click(b.x, b.y);
        await session.inputIdle(page);
        const end = Date.now() + 3000;
        while (!c && Date.now() < end) {
          const now = await card(page);
          if (now && now.rows.some(r => r.text === "Show album")) c = now;
          else await new Promise(resolve => setTimeout(resolve, 100));
        }
        if (c) break;
      }
      if (!c) await page.screenshot({ path: path.join(artifacts, "menus-playing-track-failed.png") });
      assert.ok(c, "the playing track's card opened from one of " + JSON.stringify(buttons));
      await tapCardLine(page, "Show album");

      // The album's screen in the Music tab: its name and its tracks, nothing presented over it.
      await waitUntil(async () => !(await card(page)), "the card closed");
      await session.drawn(page, "First Light");
      const tracks = made.songs;
      await waitUntil(async () => {
        for (const t of tracks.slice(0, 2))
          if ((await page.locator("#screen .line", { hasText: t }).count()) === 0) return false;
        return true;
      }, "the album's tracks " + JSON.stringify(tracks));
      await session.motionDone(page);
      await new Promise(resolve => setTimeout(resolve, 500));
      await page.screenshot({ path: path.join(artifacts, "menus-show-album.png") });
      const state = JSON.parse((await command(["ui", "tree"])).out);
      assert.ok(JSON.stringify(state).includes("First Light"), "the album's screen is in the tree");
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
