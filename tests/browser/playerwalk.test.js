// A walk through the player's screens in Debian's chromium: `tonaric --ui` against real
// Subsonic servers (supysonic from scripts/peer-server.sh), as a user goes. A tap on Morning in
// First Light plays it in the full-screen player; paused, Next and Previous each show the track
// the list is on, with its length and its format line; the queue lists the album with each
// duration whole, and its Edit draws a grip and a delete control on every row; the chevron
// leaves the mini player naming Morning, and a tap on the mini player brings the full-screen
// player back. Offline mode: the Albums tab lists the album whose tracks are in the cache, with
// the index naming its letter, and the mini player still names Morning. Back online, the
// recently played albums, first shown then, list the album played; a second server added
// (which selects it): the Albums tab lists its albums.
// Screenshots by day, at night, sideways and in the largest text size.
//
//   node --test tests/browser/playerwalk.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const session = require("./session");
const { waitUntil, listRows, tapTab, settled, chooseListKind, shoot, shootAllWays } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

const album = ["Dawn", "Morning", "Noon"];
const smallAlbums = ["First Light", "Granite", "Second Wind"];

// The lines drawn inside the views with that accessibility identifier (visible ones only).
function linesOf(page, ax) {
  return page.evaluate(id => [...document.querySelectorAll(`#screen [data-ax="${id}"]`)]
    .filter(v => v.checkVisibility())
    .flatMap(v => [...v.querySelectorAll(".line")].filter(l => l.checkVisibility()).map(l => l.textContent)), ax);
}

// What the now-playing screen shows of the playing track: the title, the time and the format line.
async function nowPlaying(page) {
  return { title: (await linesOf(page, "whatsPlayingLabel"))[0] || "", time: (await linesOf(page, "currentTimeLabel")).join(" "),
           format: (await linesOf(page, "infoLabel")).join(" ") };
}

// Per row of the list on top, whether it shows a grip and a delete control that draw something.
function editingControls(page) {
  return page.evaluate(() => {
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    const table = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].filter(visible).pop();
    if (!table) return [];
    const drawn = (cell, cls) => [...cell.querySelectorAll(`[data-class="${cls}"]`)].some(c => visible(c) && c.innerHTML.length > 0);
    return [...table.querySelectorAll("[data-class]")].filter(el => /Cell$/.test(el.dataset.class) && visible(el))
      .map(cell => ({ grip: drawn(cell, "TableViewCellReorderControl"), remove: drawn(cell, "TableViewCellEditControl") }));
  });
}

// The first of `names` each row of the list on top shows, for the rows showing one.
async function rowNames(page, names) {
  return (await listRows(page)).map(r => r.texts.find(t => names.includes(t))).filter(Boolean);
}

test("tap, play, next, previous, the queue, the mini player, offline and a server switch, as drawn", async () => {
  const { env } = suite.freshHome("tonaric-playerwalk-");
  const { ok, state, addServer, online } = session.commandsFor(env);
  const first = await startPeerServer(suite.folders);
  const second = await startPeerServer(suite.folders, { library: "long", user: "bob" });
  const open = link => ok("open", link);
  const dismiss = page => page.locator('#screen [aria-label="Dismiss Player Screen"]');
  // The chevron closes the full-screen player.
  const closePlayer = async page => {
    await session.tap(page, dismiss(page).last());
    await session.motionDone(page);
    await waitUntil(async () => (await dismiss(page).count()) === 0, "the player closed");
  };
  try {
    await addServer(first);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();
      // The peer's two-second tracks at half speed, so that a tapped track still plays when
      // the pause lands.
      await open("tonaricapp://set?rate=0.5");

      // Albums, First Light, a tap on Morning: the full-screen player comes up over the list.
      await tapTab(page, "Albums");
      await session.tapLine(page, "First Light");
      await waitUntil(async () => (await rowNames(page, album)).length === 3, "First Light's tracks");
      let shown;
      for (let attempt = 0; attempt < 3; attempt++) {
        if (await dismiss(page).count()) await closePlayer(page);
        await session.tapLine(page, "Morning");
        await open("tonaricapp://pause");
        await dismiss(page).last().waitFor();
        shown = await waitUntil(async () => {
          const s = await nowPlaying(page);
          return s.title && s.time ? s : null;
        }, "the now-playing screen after the tap");
        if (shown.title === "Morning" && ((await state()).currentItem || {}).title === "Morning") break;
      }
      assert.equal(shown.title, "Morning", JSON.stringify(shown));
      assert.match(shown.time, /^0:0\d \/ 0:02$/, JSON.stringify(shown));
      // The format line follows once the engine has opened the track, which can come after
      // its title and time when the machine is busy.
      await waitUntil(async () => /^MP3/.test((shown = await nowPlaying(page)).format),
                      () => "the format line of the MP3 that plays: " + JSON.stringify(shown));

      // Paused, Next: Noon, not loaded yet, with its own length and format; Previous: Morning,
      // which the engine still holds, with its format line again.
      const step = async (label, title, format) => {
        await session.tap(page, `[aria-label="${label}"]`);
        return waitUntil(async () => {
          const s = await nowPlaying(page);
          return s.title === title && /^0:0\d \/ 0:02$/.test(s.time) && format.test(s.format) ? s : null;
        }, `${title} after ${label}, its time and its format line (now ${JSON.stringify(await nowPlaying(page))})`);
      };
      await step("Next track", "Noon", /^FLAC/);
      await step("Previous track", "Morning", /^MP3/);
      assert.equal((await state()).currentItem.title, "Morning");
      await shootAllWays(page, "walk-nowplaying-after-previous");

      // The queue page: the album in order, each duration whole, the playing row marked; Edit
      // draws a grip and a delete control on every row.
      await session.tap(page, '[data-ax="queueButton"]');
      await session.motionDone(page);
      const queueRows = await waitUntil(async () => {
        const rows = await listRows(page);
        return rows.length === 3 ? rows : null;
      }, "the queue's three rows");
      assert.deepEqual(queueRows.map(r => r.texts.find(t => album.includes(t))), album);
      for (const row of queueRows)
        assert.ok(row.texts.every(t => !/\d:\d\d./.test(t)), "no mark on a duration: " + JSON.stringify(row.texts));
      await shootAllWays(page, "walk-queue");
      await session.tap(page, '[aria-label="Edit"]');
      await waitUntil(async () => {
        const rows = await editingControls(page);
        return rows.length === 3 && rows.every(r => r.grip && r.remove) ? rows : null;
      }, "a grip and a delete control on every row while editing");
      await shoot(page, "walk-queue-edit");
      await session.tap(page, '[aria-label="Edit"]');

      // The chevron closes the player; the mini player names Morning, and a tap on it opens
      // the full-screen player again.
      await closePlayer(page);
      await session.tapLine(page, "Morning Aurora Lane");
      await dismiss(page).last().waitFor();
      await waitUntil(async () => (await nowPlaying(page)).title === "Morning", "the player again, on Morning");
      await closePlayer(page);

      // Offline, as the Home screen's switch puts it: Albums lists the album of the tracks in
      // the cache, its index names its letter, and the mini player still names Morning.
      await tapTab(page, "Tonaric");
      await session.tap(page, '[data-ax="offlineModeSwitch"]');
      await waitUntil(async () => (await state()).effectiveOfflineMode === true, "offline mode");
      await tapTab(page, "Albums");
      await settled(page);
      await tapTab(page, "Albums");  // a tap on the selected tab goes back to its root
      // The tab listed all three albums online: until the list is drawn again for offline mode
      // it may still show them, and its index their letters.
      let offlineAlbums = [], index = [];
      await waitUntil(async () => {
        offlineAlbums = await rowNames(page, smallAlbums);
        index = await linesOf(page, "TableIndex");
        return offlineAlbums.join() === "First Light" && [...new Set(index)].join() === "F";
      }, () => "the cached album alone on the Albums tab, the index naming its letter alone: " +
               JSON.stringify({ offlineAlbums, index }));
      await session.drawn(page, "Morning Aurora Lane");
      await shootAllWays(page, "walk-albums-offline");

      // Online again: the recently played albums, shown for the first time now, list the album
      // played in this run, without a pull.
      await open("tonaricapp://set?offlinemode=off");
      await online();
      await chooseListKind(page, "Recently played albums");
      await waitUntil(async () => (await rowNames(page, smallAlbums)).join() === "First Light",
                      "First Light among the recently played albums");
      await chooseListKind(page, "All albums");

      // A second server added (which selects it): the Albums tab lists its albums.
      await addServer(second);
      await waitUntil(async () => (await state()).server === second.url, "the second server selected");
      await online();
      // The first server's albums may stay on the tab until its list is drawn for the second.
      let secondAlbums = [], firstAlbums = [];
      await waitUntil(async () => {
        secondAlbums = (await listRows(page)).map(r => r.texts.find(t => /^Long /.test(t))).filter(Boolean);
        firstAlbums = await rowNames(page, smallAlbums);
        return secondAlbums.length >= 3 && secondAlbums.includes("Long AAC") && firstAlbums.length === 0;
      }, () => "the second server's albums on the Albums tab, nothing of the first server's: " +
               JSON.stringify({ secondAlbums, firstAlbums }));
      await shoot(page, "walk-albums-second-server");
    } catch (error) {
      await shoot(page, "walk-failed").catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await first.stop();
    await second.stop();
  }
});
