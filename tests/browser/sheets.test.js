// The small cards of the now-playing screen in Debian's chromium: `tonaric --ui` against a
// real Subsonic server (supysonic from scripts/peer-server.sh, its jukebox on) plays an album,
// `tonaric ui present playerVC` shows the screen, and the route, equalizer and sleep buttons
// open their cards: the route card lists this device and the jukebox and switches to the
// jukebox ("Playing on"), the equalizer card switches on with "Rock", the sleep card's
// "15 minutes" sets the timer. Screenshots in the day and the pure black theme, sideways and
// in the largest text size.
//
//   node --test tests/browser/sheets.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                               TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const session = require("./session");
const { waitUntil, deviceShown, shoot, tapLine } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

// The page's box of the view with that accessibility identifier, in points of the screen.
async function boxOf(page, ax) {
  return page.evaluate(id => {
    const el = document.querySelector(`#screen [data-ax="${id}"]`);
    if (!el) return null;
    const screen = document.getElementById("screen");
    const r = el.getBoundingClientRect(), s = screen.getBoundingClientRect();
    const scale = s.width / screen.offsetWidth || 1;
    return { id, x: (r.left - s.left) / scale, y: (r.top - s.top) / scale, w: r.width / scale, h: r.height / scale,
             screenW: screen.offsetWidth, screenH: screen.offsetHeight };
  }, ax);
}

// Taps the view with that accessibility identifier; gives the frame mark of just before.
const tapAx = (page, ax) => session.tap(page, `[data-ax="${ax}"]`);

// Waits until no toast shows.
const toastGone = page =>
  page.waitForFunction(() => ![...document.querySelectorAll('#screen [data-class="ToastView"]')].some(t => t.checkVisibility()));

// Whether the line "Rock" is drawn inside the card's list.
async function rockShown(page, table) {
  return page.evaluate(t => [...document.querySelectorAll("#screen .line")].some(l => {
    if (l.textContent !== "Rock") return false;
    const r = l.getBoundingClientRect();
    return r.top >= t.y && r.bottom <= t.y + t.height;
  }), table);
}

// A tap on the dimmed screen above the card closes it.
async function closeCard(page, ax) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.click(screen.x + 12, screen.y + 70);
  await session.inputIdle(page);
  await page.waitForFunction(id => !document.querySelector(`#screen [data-ax="${id}"]`), ax);
}

// The card (its page's view) is 288 points wide and centred on the screen.
async function expectCentredCard(page, ax, how) {
  const box = await boxOf(page, ax);
  assert.ok(box, how + ": the card's " + ax + " is drawn");
  assert.ok(Math.abs(box.w - 288) < 1, how + ": the card is 288 points wide: " + JSON.stringify(box));
  assert.ok(Math.abs(box.x + box.w / 2 - box.screenW / 2) < 1, how + ": centred across: " + JSON.stringify(box));
  return box;
}

test("the route, equalizer and sleep cards of the now-playing screen over supysonic's jukebox; day, pure black, sideways and large text", async () => {
  const { home, env } = suite.freshHome("tonaric-sheets-");
  // The server's jukebox is one of the output routes.
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "tonaric.plist"),
                   '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" ' +
                   '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>' +
                   "<key>kJukeboxEnabled</key><true/></dict></plist>\n");
  const peer = await startPeerServer(suite.folders);
  const { command, ok, state, addServer, online, play } = session.commandsFor(env);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();
      await ok("open", "tonaricapp://set?repeat=on");
      await play("tonaricapp://play?album=First%20Light");
      await waitUntil(async () => (await state()).player === "playing", "the album to play");
      const jukebox = await waitUntil(async () => {
        const listed = (await command(["route", "list"])).out;
        const line = listed.split("\n").find(l => /jukebox/i.test(l));
        return line ? line : null;
      }, "the jukebox route");
      await ok("ui", "present", "playerVC");
      await session.drawn(page, "Aurora Lane  \u2014  First Light");

      // The route card: this device and the jukebox, this device marked.
      await session.drawnSince(page, await tapAx(page, "audioRouteButton"), "Play On...");
      const routeCard = await expectCentredCard(page, "audioRouteTable", "routes");
      assert.ok(Math.abs(routeCard.h - 2 * 66) < 1, "two rows: " + JSON.stringify(routeCard));
      const rows = await page.evaluate(() =>
        [...document.querySelectorAll('#screen [data-ax="audioRouteDescription"]')].map(e => e.textContent));
      assert.equal(rows.length, 2, "both routes listed: " + JSON.stringify(rows));
      // This device is the computer, named by its host name, never a phone's simulator.
      const host = require("node:os").hostname();
      assert.ok(rows.some(r => r.endsWith("This computer (" + host + ")")), "this computer named as itself: " + JSON.stringify(rows));
      assert.ok(!rows.some(r => /iOS|Simulator/.test(r)), JSON.stringify(rows));
      await shoot(page, "sheets-routes-day");

      // The jukebox: "Playing on" its name, the card closes.
      const jukeboxRow = await page.evaluate(() => {
        const rows = [...document.querySelectorAll('#screen [data-ax="audioRouteDescription"]')];
        return rows.length > 1 ? rows[1].textContent : null;
      });
      assert.ok(jukeboxRow, "the jukebox row");
      await page.locator('#screen [data-ax="audioRouteDescription"]').nth(1).click();
      // The toast while it shows in full, over the screen the card has left (it fades in and leaves again after a moment).
      await page.waitForFunction(() => [...document.querySelectorAll("#screen .line")].some(l => {
        if (!l.textContent.startsWith("Playing on")) return false;
        for (let e = l; e && e.id !== "screen"; e = e.parentElement) if (parseFloat(getComputedStyle(e).opacity) < 0.99) return false;
        return true;
      }), null, { polling: 16 });
      await page.locator("#device").screenshot({ path: path.join(session.artifacts, "sheets-playing-on-day.png") });
      await session.inputIdle(page);
      const playingOn = await waitUntil(async () => {
        const toasts = (await state()).toasts || [];
        return toasts.map(t => JSON.stringify(t)).find(t => /Playing on/.test(t));
      }, "the \"Playing on\" toast: " + jukebox);
      assert.match(playingOn, /Playing on Jukebox/, "the jukebox route is named Jukebox");
      await page.waitForFunction(() => !document.querySelector('#screen [data-ax="audioRouteTable"]'));

      // Back on this device for the equalizer (the jukebox has none).
      assert.equal((await command(["route", "local"])).rc, 0);
      await toastGone(page);

      // The equalizer card: on with "Rock", its curve in the tint.
      await session.drawnSince(page, await tapAx(page, "equalizerButton"), "Use Equalizer");
      await expectCentredCard(page, "equalizerTable", "equalizer");
      // "Rock" lies further down the list: the wheel over the card brings it up.
      const table = await page.locator('#screen [data-ax="equalizerTable"]').boundingBox();
      await page.mouse.move(table.x + table.width / 2, table.y + table.height / 2);
      // Each scroll is answered before the frame that moves the rows reaches the page: the rows
      // are looked at, and Rock tapped, once the page shows where the player has them.
      for (let i = 0; i < 20 && !(await rockShown(page, table)); ++i) {
        await page.mouse.wheel(0, 150);
        await session.inputIdle(page);
        await session.caughtUp(page);
      }
      assert.ok(await rockShown(page, table), "the Rock row came into the card");
      await tapLine(page, "Rock");
      await waitUntil(async () => (await state()).equalizer === "Rock",
                      "the Rock preset in force");
      await session.inputIdle(page);
      await shoot(page, "sheets-equalizer-day");
      await closeCard(page, "equalizerTable");

      // The sleep card: six rows under the header; "15 minutes" sets the timer and closes it.
      await session.drawnSince(page, await tapAx(page, "sleepTimerButton"), "End of Track");
      await expectCentredCard(page, "sleepTimerTable", "sleep timer");
      await shoot(page, "sheets-sleep-day");
      await tapLine(page, "15 minutes");
      await waitUntil(async () => {
        const timer = (await state()).sleepTimer;
        return timer && timer.enabled && timer.remainingTime > 800;
      }, "the sleep timer to run");
      await page.waitForFunction(() => !document.querySelector('#screen [data-ax="sleepTimerTable"]'));

      // The pure black theme, sideways and the largest text size: the route and sleep cards.
      await ok("brightness", "0.1");
      await deviceShown(page, { brightness: 0.1 });
      await session.drawnSince(page, await tapAx(page, "sleepTimerButton"), "Cancel");
      await shoot(page, "sheets-sleep-black");
      await closeCard(page, "sleepTimerTable");
      await tapAx(page, "audioRouteButton");
      await page.waitForFunction(() => document.querySelector('#screen [data-ax="audioRouteTable"]'));
      await session.inputIdle(page);
      await shoot(page, "sheets-routes-black");

      await ok("rotate");
      await deviceShown(page, { orientation: "landscape" });
      const sideways = await expectCentredCard(page, "audioRouteTable", "sideways");
      assert.ok(sideways.y >= 0 && sideways.y + sideways.h <= sideways.screenH + 0.5, "sideways: on screen " + JSON.stringify(sideways));
      await shoot(page, "sheets-routes-sideways");
      await closeCard(page, "audioRouteTable");
      await ok("rotate");
      await deviceShown(page, { orientation: "portrait" });

      await ok("brightness", "1");
      await ok("text-size", "accessibility-large");
      await deviceShown(page, { brightness: 1, textSize: "accessibility-large" });
      await session.drawnSince(page, await tapAx(page, "equalizerButton"), "Use Equalizer");
      await shoot(page, "sheets-equalizer-large-text");
      await closeCard(page, "equalizerTable");
      await tapAx(page, "sleepTimerButton");
      await page.waitForFunction(() => document.querySelector('#screen [data-ax="sleepTimerTable"]'));
      await session.inputIdle(page);
      await shoot(page, "sheets-sleep-large-text");
      await closeCard(page, "sleepTimerTable");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "sheets-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
