// The library's lists in Debian's chromium: `tonaric --ui` against real Subsonic servers
// (supysonic from scripts/peer-server.sh).
//  - Music's Songs, Folders, Genres, Podcasts, Bookmarks, Audio Books and Recently Added each
//    open on what the server holds (or the list's empty look).
//  - Songs: a tapped row plays the song it shows, also after offline mode and back, when the
//    server drew the random songs anew in another order.
//  - A second server added and selected while an album of the first is open on the Albums tab:
//    the tab lists the second server's albums; picked again in Music's server picker, the first
//    server's albums come back.
//  - The app icon chosen in the settings is the one in use after the player is started again.
// Screenshots by day, at night, sideways and in the largest text size.
//
//   node --test tests/browser/librarylists.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                     TONARIC_BROWSER_ARTIFACTS: where screenshots go)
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

const tonaric = process.env.TONARIC_PROGRAM;
const artifacts = process.env.TONARIC_BROWSER_ARTIFACTS || path.join(os.tmpdir(), "tonaric-browser-artifacts");

let browser;
const folders = [];
const players = [];

before(async () => {
  assert.ok(tonaric && fs.existsSync(tonaric), "set TONARIC_PROGRAM to the tonaric program");
  fs.mkdirSync(artifacts, { recursive: true });
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  for (const child of players) if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  for (const f of folders) fs.rmSync(f, { recursive: true, force: true });
});

// The small library's songs and albums, and the long one's albums.
const smallSongs = ["Dawn", "Morning", "Noon", "Gust", "Breeze", "Quarry", "Strata", "Bedrock"];
const smallAlbums = ["First Light", "Granite", "Second Wind"];
const longAlbums = ["Long AAC", "Long ALAC", "Long DSD", "Long Hours", "Long Monkey", "Long MP3", "Long Musepack",
                    "Long Opus", "Long WavPack"];

// A fresh home whose settings show Audio Books in Music (it is hidden on a fresh install).
function homeShowingAudioBooks(prefix) {
  const fresh = session.freshHome(prefix);
  folders.push(fresh.home);
  fs.mkdirSync(path.join(fresh.home, "config"), { recursive: true });
  fs.writeFileSync(path.join(fresh.home, "config", "tonaric.plist"),
                   '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" ' +
                   '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>' +
                   "<key>k_showAudioBooks</key><true/></dict></plist>\n");
  return fresh;
}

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

// The rows of the list on screen, top to bottom: the lines each draws.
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
      .map(cell => ({ top: cell.getBoundingClientRect().top,
                      texts: [...cell.querySelectorAll(".line")].filter(visible).map(l => l.textContent) }))
      .sort((a, b) => a.top - b.top)
      .map(r => r.texts);
  });
}

// The first of `names` each row shows, for the rows showing one.
async function rowNames(page, names) {
  return (await listRows(page)).map(texts => texts.find(t => names.includes(t))).filter(Boolean);
}

// The lines of the visible table with that accessibility identifier, top to bottom.
function tableLines(page, ax) {
  return page.evaluate(id => {
    const table = [...document.querySelectorAll(`#screen [data-ax="${id}"]`)].find(t => t.checkVisibility());
    if (!table) return [];
    return [...table.querySelectorAll(".line")].filter(l => l.checkVisibility() && l.getBoundingClientRect().height > 0)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map(l => l.textContent);
  }, ax);
}

// Wheels the screen until a line reading `text` is wholly on it, between the bars.
async function scrollTo(page, text) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
  const escaped = text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
  for (let step = 0; ; step++) {
    const line = page.locator("#screen .line").filter({ hasText: new RegExp(`^${escaped}$`) }).first();
    const box = (await line.count()) ? await line.boundingBox() : null;
    if (box && box.y >= screen.y + 80 && box.y + box.height <= screen.y + screen.height - 140) break;
    assert.ok(step < 40, `"${text}" never scrolled into view`);
    await page.mouse.wheel(0, box && box.y < screen.y + 80 ? -200 : 200);
    await session.inputIdle(page);
  }
}

async function scrollAndTap(page, text) {
  await scrollTo(page, text);
  await session.tapLine(page, text);
}

async function tapTab(page, title) {
  await page.locator('#screen [data-class="TabBar"] .line', { hasText: new RegExp(`^${title}$`) }).last().click();
  await session.inputIdle(page);
  await session.motionDone(page);
}

// Back to Music's menu: a tap on the selected Music tab goes back to its root.
async function backToMusic(page) {
  await tapTab(page, "Music");
  await waitUntil(async () => (await tableLines(page, "musicLibraryTable")).length > 0, "Music's menu");
  await settled(page);
}

async function compactState(env) {
  const r = await session.runCommand(tonaric, ["state", "--compact"], env);
  return r.rc === 0 ? JSON.parse(r.out) : null;
}

async function online(env) {
  await waitUntil(async () => (await compactState(env) || {}).serverStatus === "ServerStatusOnline", "the server to be online");
}

test("Music's Songs, Folders, Genres, Podcasts, Bookmarks, Audio Books and Recently Added over supysonic", async () => {
  const { env } = homeShowingAudioBooks("tonaric-librarylists-");
  const peer = await startPeerServer(folders);
  try {
    const added = await session.runCommand(tonaric, ["server", "add", peer.url, peer.user], env, peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    const player = await session.startPlayer(browser, tonaric, env, players);
    const { page } = player;
    try {
      await online(env);
      // Each list: what its rows or its empty look read, and the title of its kind.
      const lists = [
        { item: "Songs", title: "Random songs", rows: texts => smallSongs.every(s => texts.flat().includes(s)) },
        { item: "Folders", title: "All Folders", rows: texts => ["Aurora Lane", "Basalt Quartet"].every(f => texts.flat().includes(f)) },
        // A genre's row: its name once, and how many albums and tracks it holds under it.
        { item: "Genres", title: "All genres", rows: texts => ["Classical", "Pop"].every(g => texts.some(row =>
            row.filter(t => t === g).length === 1 && row.some(t => /\b\d+ albums?\b/.test(t)) && row.some(t => /\b\d+ tracks?\b/.test(t)))) },
        { item: "Podcasts", title: "All podcasts", empty: "When you subscribe" },
        { item: "Bookmarks", title: "Bookmarks", empty: "When you bookmark a track" },
        { item: "Audio Books", title: "All Audio Books", rows: texts => texts.length === 0 },
        { item: "Recently Added", title: "Recently added albums", rows: texts => smallAlbums.every(a => texts.flat().includes(a)) },
      ];
      for (const list of lists) {
        await backToMusic(page);
        await scrollAndTap(page, list.item);
        await waitUntil(async () => {
          const lines = await page.evaluate(() => [...document.querySelectorAll("#screen .line")]
            .filter(l => l.checkVisibility()).map(l => l.textContent));
          return lines.includes(list.title);
        }, `${list.item}: its title "${list.title}"`);
        if (list.empty) await session.drawn(page, list.empty);
        else await waitUntil(async () => list.rows(await listRows(page)), `${list.item}: its rows`);
        await settled(page);
        await page.locator("#device").screenshot({ path: path.join(artifacts, "library-" + list.item.toLowerCase().replace(/ /g, "-") + ".png") });
      }
      await shootAllWays(page, "library-recently-added");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "library-lists-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await session.quitPlayer(player, tonaric, env);
    }
  } finally {
    await peer.stop();
  }
});

test("Songs: a tapped row plays its song after the server drew the list anew; a second server's albums on the Albums tab after a switch with an album open", async () => {
  const { env } = session.freshHome("tonaric-librarylists-");
  folders.push(env.TONARIC_HOME);
  const first = await startPeerServer(folders);
  const second = await startPeerServer(folders, { library: "long", user: "bob" });
  const command = (args, input) => session.runCommand(tonaric, args, env, input);
  const open = async link => assert.equal((await command(["open", link])).out, "ok\n", link);
  try {
    const player = await session.startPlayer(browser, tonaric, env, players);
    const { page } = player;
    try {
      await session.onboard(page, first, "Home Peer");
      await online(env);
      // The peer's two-second songs at half speed, so that a tapped song is still the one playing
      // when it is looked at.
      await open("tonaricapp://set?rate=0.5");

      // Songs, Random songs: a tap on a row plays the song the row shows.
      await scrollAndTap(page, "Songs");
      const fullList = async () => {
        const names = await rowNames(page, smallSongs);
        return names.length === smallSongs.length ? names : null;
      };
      const tapAndHear = async name => {
        await page.locator('#screen [data-ax="browseTable"] .line', { hasText: new RegExp(`^${name}$`) }).first().click();
        await session.inputIdle(page);
        await open("tonaricapp://pause");
        const dismiss = page.locator('#screen [aria-label="Dismiss Player Screen"]');
        if (await dismiss.count()) {
          await dismiss.last().click();
          await session.inputIdle(page);
        }
        await session.motionDone(page);
        return waitUntil(async () => ((await compactState(env)) || {}).currentItem?.title, `a song playing after the tap on ${name}`);
      };
      const before = await waitUntil(fullList, "the eight songs");
      assert.equal(await tapAndHear(before[0]), before[0]);

      // Offline and back: the server draws the songs again, in another order (tried again in
      // the rare case it drew the same order).
      let after = before;
      for (let attempt = 0; attempt < 3 && after.join() === before.join(); attempt++) {
        await open("tonaricapp://set?offlinemode=on");
        await waitUntil(async () => (await compactState(env)).effectiveOfflineMode === true, "offline mode");
        await settled(page);
        await open("tonaricapp://set?offlinemode=off");
        await online(env);
        await settled(page);
        after = await waitUntil(fullList, "the eight songs again");
      }
      assert.notEqual(after.join(), before.join(), "the server drew the same order three times");
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "library-songs-drawn-again.png") });
      for (const row of [0, 3, 6]) {
        const shown = (await waitUntil(fullList, "the eight songs"))[row];
        assert.equal(await tapAndHear(shown), shown, `row ${row} plays the song it shows`);
      }

      // Albums tab, an album open; then a second server is added, which selects it.
      await tapTab(page, "Albums");
      await waitUntil(async () => (await rowNames(page, smallAlbums)).join() === smallAlbums.join(), "the first server's albums");
      await session.tapLine(page, "Granite");
      await waitUntil(async () => (await rowNames(page, ["Quarry", "Strata", "Bedrock"])).length === 3, "Granite's songs");
      const added = await command(["server", "add", second.url, second.user], second.password + "\n");
      assert.equal(added.rc, 0, added.out);
      await waitUntil(async () => ((await compactState(env)) || {}).server === second.url, "the second server selected");
      await online(env);
      // (More of them than the screen holds: the first ones, in their order.)
      await waitUntil(async () => {
        const shown = await rowNames(page, longAlbums);
        return shown.length >= 4 && shown.join() === longAlbums.slice(0, shown.length).join();
      }, "the second server's albums on the Albums tab");
      assert.deepEqual(await rowNames(page, [...smallAlbums, "Quarry", "Strata", "Bedrock"]), [],
                       "nothing of the first server left on the tab");
      await shootAllWays(page, "library-albums-second-server");

      // Music's server picker: the first server again, and its albums on the Albums tab.
      await tapTab(page, "Music");
      await page.locator('#screen [aria-label="Select Server"]').first().click();
      await session.inputIdle(page);
      // The onboarding's name field starts with the address's host, which the name typed follows.
      await waitUntil(async () => (await tableLines(page, "serverTable")).some(t => /Home Peer$/.test(t)), "the first server in the picker");
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "library-server-picker.png") });
      await page.locator('#screen [data-ax="serverTable"] .line', { hasText: /Home Peer$/ }).click();
      await session.inputIdle(page);
      await waitUntil(async () => ((await compactState(env)) || {}).server === first.url, "the first server selected");
      await tapTab(page, "Albums");
      await waitUntil(async () => (await rowNames(page, smallAlbums)).join() === smallAlbums.join(),
                      "the first server's albums on the Albums tab again");
      assert.deepEqual(await rowNames(page, longAlbums), []);
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "library-albums-first-server-again.png") });
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "library-switch-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await session.quitPlayer(player, tonaric, env);
    }
  } finally {
    await first.stop();
    await second.stop();
  }
});

test("the app icon chosen in the settings is the one in use after the player starts again", async () => {
  const { env } = session.freshHome("tonaric-librarylists-");
  folders.push(env.TONARIC_HOME);
  const peer = await startPeerServer(folders);
  const iconInUse = page => page.evaluate(() => document.body.dataset.appIcon);
  // Tonaric, Settings, App Icon: the rows that carry the checkmark.
  const openIcons = async page => {
    await tapTab(page, "Tonaric");
    await scrollAndTap(page, "Settings");
    await scrollAndTap(page, "App Icon");
    await session.drawn(page, "Default icon");
  };
  const checked = page => page.evaluate(() => [...document.querySelectorAll('#screen [data-class$="Cell"]')]
    .filter(c => c.checkVisibility() && c.querySelector('[data-ax="accessory-checkmark"]'))
    .map(c => [...c.querySelectorAll(".line")].map(l => l.textContent).join(" ")));
  try {
    const added = await session.runCommand(tonaric, ["server", "add", peer.url, peer.user], env, peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    let player = await session.startPlayer(browser, tonaric, env, players);
    try {
      await online(env);
      await openIcons(player.page);
      assert.equal(await iconInUse(player.page), "default");
      await scrollAndTap(player.page, "teal");
      await waitUntil(async () => (await iconInUse(player.page)) === "teal", "the teal icon in use");
      await waitUntil(async () => (await checked(player.page)).join() === "teal", "the checkmark on teal");
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "library-icon-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await session.quitPlayer(player, tonaric, env);
    }

    player = await session.startPlayer(browser, tonaric, env, players);
    try {
      await waitUntil(async () => (await iconInUse(player.page)) === "teal", "the teal icon in use after the start");
      await openIcons(player.page);
      await scrollTo(player.page, "teal");
      await waitUntil(async () => (await checked(player.page)).join() === "teal", "the checkmark on teal after the start");
      await settled(player.page);
      await player.page.locator("#device").screenshot({ path: path.join(artifacts, "library-app-icon-after-restart.png") });
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "library-icon-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await session.quitPlayer(player, tonaric, env);
    }
  } finally {
    await peer.stop();
  }
});
