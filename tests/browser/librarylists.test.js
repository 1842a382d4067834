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

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const session = require("./session");
const { waitUntil, settled, listRows, tableLines, barTitle, scrollTo, tapLine, tapTab, tap, drawnSince, shoot, shootAllWays } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

// The small library's songs and albums, and the long one's albums.
const smallSongs = ["Dawn", "Morning", "Noon", "Gust", "Breeze", "Quarry", "Strata", "Bedrock"];
const smallAlbums = ["First Light", "Granite", "Second Wind"];
const longAlbums = ["Long AAC", "Long ALAC", "Long DSD", "Long Hours", "Long Monkey", "Long MP3", "Long Musepack",
                    "Long Opus", "Long WavPack"];

// A fresh home whose settings show Audio Books in Music (it is hidden on a fresh install).
function homeShowingAudioBooks(prefix) {
  const fresh = suite.freshHome(prefix);
  fs.mkdirSync(path.join(fresh.home, "config"), { recursive: true });
  fs.writeFileSync(path.join(fresh.home, "config", "tonaric.plist"),
                   '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" ' +
                   '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>' +
                   "<key>k_showAudioBooks</key><true/></dict></plist>\n");
  return fresh;
}

// The lines of each row of the list on screen, top to bottom.
async function rowLines(page) {
  return (await listRows(page)).map(row => row.texts);
}

// The first of `names` each row shows, for the rows showing one.
async function rowNames(page, names) {
  return (await rowLines(page)).map(texts => texts.find(t => names.includes(t))).filter(Boolean);
}

// Scrolls the row reading `text` clear of the tab bar and of a mini player under the list and
// taps it; gives the frame mark of just before the tap.
async function scrollAndTap(page, text) {
  await scrollTo(page, text, 0, { top: 80, bottom: 140 });
  return tapLine(page, text);
}

// Back to Music's menu: a tap on the selected Music tab goes back to its root.
async function backToMusic(page) {
  await tapTab(page, "Music");
  await waitUntil(async () => (await tableLines(page, "musicLibraryTable")).length > 0, "Music's menu");
  await settled(page);
}

test("Music's Songs, Folders, Genres, Podcasts, Bookmarks, Audio Books and Recently Added over supysonic", async () => {
  const { env } = homeShowingAudioBooks("tonaric-librarylists-");
  const { addServer, online } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();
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
        const mark = await scrollAndTap(page, list.item);
        // The list's title, drawn for the tap and shown in the bar on top.
        await drawnSince(page, mark, list.title);
        await waitUntil(async () => (await barTitle(page)).includes(list.title), `${list.item}: its title "${list.title}"`);
        if (list.empty) await drawnSince(page, mark, list.empty);
        else await waitUntil(async () => list.rows(await rowLines(page)), `${list.item}: its rows`);
        await shoot(page, "library-" + list.item.toLowerCase().replace(/ /g, "-"));
      }
      await shootAllWays(page, "library-recently-added");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "library-lists-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});

test("Songs: a tapped row plays its song after the server drew the list anew; a second server's albums on the Albums tab after a switch with an album open", async () => {
  const { env } = suite.freshHome("tonaric-librarylists-");
  const { command, ok, state, online } = session.commandsFor(env);
  const first = await startPeerServer(suite.folders);
  const second = await startPeerServer(suite.folders, { library: "long", user: "bob" });
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, first, "Home Peer");
      await online();
      // The peer's two-second songs at half speed.
      await ok("open", "tonaricapp://set?rate=0.5");

      // Songs, Random songs: a tap on a row plays the song the row shows.
      await scrollAndTap(page, "Songs");
      const fullList = async () => {
        const names = await rowNames(page, smallSongs);
        return names.length === smallSongs.length ? names : null;
      };
      // The song a tap plays is read from the player as soon as the tap is answered: the tap
      // sets the play list, and the player answers the state before it can have played a whole
      // song on. Then it pauses. The song it paused on (the tapped one, or the next when a loaded
      // machine was slow to pause) keeps a resume point once it played a second, and a tap on
      // it would ask where to start: `heard` holds those songs, which are not tapped again.
      const heard = new Set();
      // A tapped song opens the full-screen player over the list (which may come up some frames
      // after the tap): closed again, so that the list is on top for the next look.
      const dismiss = page.locator('#screen [aria-label="Dismiss Player Screen"]');
      const tapAndHear = async name => {
        await tap(page, page.locator('#screen [data-ax="browseTable"] .line', { hasText: new RegExp(`^${name}$`) }).first());
        const playing = (await state()).currentItem?.title;
        await ok("open", "tonaricapp://pause");
        heard.add(playing).add((await state()).currentItem?.title);
        await dismiss.last().waitFor();
        await session.motionDone(page);
        await tap(page, dismiss.last());
        await waitUntil(async () => (await dismiss.count()) === 0, `the player closed after the tap on ${name}`);
        return playing;
      };
      const before = await waitUntil(fullList, "the eight songs");
      assert.equal(await tapAndHear(before[0]), before[0]);

      // Offline and back: the server draws the songs again, in another order (tried again in
      // the rare case it drew the same order).
      let after = before;
      for (let attempt = 0; attempt < 3 && after.join() === before.join(); attempt++) {
        await ok("open", "tonaricapp://set?offlinemode=on");
        await waitUntil(async () => (await state()).effectiveOfflineMode === true, "offline mode");
        await settled(page);
        await ok("open", "tonaricapp://set?offlinemode=off");
        await online();
        await settled(page);
        after = await waitUntil(fullList, "the eight songs again");
      }
      assert.notEqual(after.join(), before.join(), "the server drew the same order three times");
      await shoot(page, "library-songs-drawn-again");
      // Of each row and those after it (or, at the end, before it), the first with a song not
      // heard yet.
      for (const row of [0, 3, 6]) {
        const list = await waitUntil(fullList, "the eight songs");
        const order = [...list.keys()].filter(i => i >= row).concat([...list.keys()].filter(i => i < row).reverse());
        const at = order.find(i => !heard.has(list[i]));
        assert.equal(await tapAndHear(list[at]), list[at], `row ${at} plays the song it shows`);
      }

      // Albums tab, an album open; then a second server is added, which selects it.
      await tapTab(page, "Albums");
      await waitUntil(async () => (await rowNames(page, smallAlbums)).join() === smallAlbums.join(), "the first server's albums");
      await tapLine(page, "Granite");
      await waitUntil(async () => (await rowNames(page, ["Quarry", "Strata", "Bedrock"])).length === 3, "Granite's songs");
      const added = await command(["server", "add", second.url, second.user], second.password + "\n");
      assert.equal(added.rc, 0, added.out);
      await waitUntil(async () => (await state()).server === second.url, "the second server selected");
      await online();
      // (More of them than the screen holds: the first ones, in their order.)
      // The first server's rows may stay on the tab until its list is drawn for the second.
      let shown = [], left = [];
      await waitUntil(async () => {
        shown = await rowNames(page, longAlbums);
        left = await rowNames(page, [...smallAlbums, "Quarry", "Strata", "Bedrock"]);
        return shown.length >= 4 && shown.join() === longAlbums.slice(0, shown.length).join() && left.length === 0;
      }, () => "the second server's albums on the Albums tab, nothing of the first server left on it: " +
               JSON.stringify({ shown, left }));
      await shootAllWays(page, "library-albums-second-server");

      // Music's server picker: the first server again, and its albums on the Albums tab.
      await tapTab(page, "Music");
      await tap(page, page.locator('#screen [aria-label="Select Server"]').first());
      // The onboarding's name field starts with the address's host, which the name typed follows.
      await waitUntil(async () => (await tableLines(page, "serverTable")).some(t => /Home Peer$/.test(t)), "the first server in the picker");
      await shoot(page, "library-server-picker");
      await tap(page, page.locator('#screen [data-ax="serverTable"] .line', { hasText: /Home Peer$/ }));
      await waitUntil(async () => (await state()).server === first.url, "the first server selected");
      await tapTab(page, "Albums");
      let again = [], longLeft = [];
      await waitUntil(async () => {
        again = await rowNames(page, smallAlbums);
        longLeft = await rowNames(page, longAlbums);
        return again.join() === smallAlbums.join() && longLeft.length === 0;
      }, () => "the first server's albums on the Albums tab again, none of the second's: " + JSON.stringify({ again, longLeft }));
      await shoot(page, "library-albums-first-server-again");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "library-switch-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await first.stop();
    await second.stop();
  }
});

test("the app icon chosen in the settings is the one in use after the player starts again", async () => {
  const { env } = suite.freshHome("tonaric-librarylists-");
  const { addServer, online } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  const iconInUse = page => page.evaluate(() => document.body.dataset.appIcon);
  // Tonaric, Settings, App Icon: the rows that carry the checkmark.
  const openIcons = async page => {
    await tapTab(page, "Tonaric");
    await scrollAndTap(page, "Settings");
    await drawnSince(page, await scrollAndTap(page, "App Icon"), "Default icon");
  };
  const checked = page => page.evaluate(() => [...document.querySelectorAll('#screen [data-class$="Cell"]')]
    .filter(c => c.checkVisibility() && c.querySelector('[data-ax="accessory-checkmark"]'))
    .map(c => [...c.querySelectorAll(".line")].map(l => l.textContent).join(" ")));
  try {
    await addServer(peer);
    let player = await suite.startPlayer(env);
    try {
      await online();
      await openIcons(player.page);
      assert.equal(await iconInUse(player.page), "default");
      await scrollAndTap(player.page, "teal");
      await waitUntil(async () => (await iconInUse(player.page)) === "teal", "the teal icon in use");
      await waitUntil(async () => (await checked(player.page)).join() === "teal", "the checkmark on teal");
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "library-icon-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }

    player = await suite.startPlayer(env);
    try {
      await waitUntil(async () => (await iconInUse(player.page)) === "teal", "the teal icon in use after the start");
      await openIcons(player.page);
      await scrollTo(player.page, "teal", 0, { top: 80, bottom: 140 });
      await waitUntil(async () => (await checked(player.page)).join() === "teal", "the checkmark on teal after the start");
      await shoot(player.page, "library-app-icon-after-restart");
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "library-icon-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
