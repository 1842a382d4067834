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

const tapLine = (page, text) => session.tapLine(page, text);

async function tapAx(page, ax) {
  await page.locator(`#screen [data-ax="${ax}"]`).last().click();
  await session.inputIdle(page);
}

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
  const { home, env } = session.freshHome("tonaric-sheets-");
  folders.push(home);
  // The server's jukebox is one of the output routes.
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "tonaric.plist"),
                   '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" ' +
                   '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>' +
                   "<key>kJukeboxEnabled</key><true/></dict></plist>\n");
  const peer = await startPeerServer(folders);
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
      assert.equal((await command(["open", "tonaricapp://set?repeat=on"])).out, "ok\n");
      assert.equal((await command(["open", "tonaricapp://play?album=First%20Light"])).out, "ok\n");
      await waitUntil(async () => JSON.parse((await command(["state", "--compact"])).out).player === "playing",
                      "the album to play");
      const jukebox = await waitUntil(async () => {
        const listed = (await command(["route", "list"])).out;
        const line = listed.split("\n").find(l => /jukebox/i.test(l));
        return line ? line : null;
      }, "the jukebox route");
      assert.equal((await command(["ui", "present", "playerVC"])).out, "ok\n");
      await session.drawn(page, "Aurora Lane  \u2014  First Light");

      // The route card: this device and the jukebox, this device marked.
      await tapAx(page, "audioRouteButton");
      await session.drawn(page, "Play On...");
      await session.inputIdle(page);
      const routeCard = await expectCentredCard(page, "audioRouteTable", "routes");
      assert.ok(Math.abs(routeCard.h - 2 * 66) < 1, "two rows: " + JSON.stringify(routeCard));
      const rows = await page.evaluate(() =>
        [...document.querySelectorAll('#screen [data-ax="audioRouteDescription"]')].map(e => e.textContent));
      assert.equal(rows.length, 2, "both routes listed: " + JSON.stringify(rows));
      await page.screenshot({ path: path.join(artifacts, "sheets-routes-day.png") });

      // The jukebox: "Playing on" its name, the card closes.
      const jukeboxRow = await page.evaluate(() => {
        const rows = [...document.querySelectorAll('#screen [data-ax="audioRouteDescription"]')];
        return rows.length > 1 ? rows[1].textContent : null;
      });
      assert.ok(jukeboxRow, "the jukebox row");
      await page.locator('#screen [data-ax="audioRouteDescription"]').nth(1).click();
      // The toast while it shows, over the screen the card has left.
      // The toast while it shows in full (it fades in and leaves again after a moment).
      await page.waitForFunction(() => [...document.querySelectorAll("#screen .line")].some(l => {
        if (!l.textContent.startsWith("Playing on")) return false;
        for (let e = l; e && e.id !== "screen"; e = e.parentElement) if (parseFloat(getComputedStyle(e).opacity) < 0.99) return false;
        return true;
      }), null, { polling: 16 });
      await page.screenshot({ path: path.join(artifacts, "sheets-playing-on-day.png") });
      await session.inputIdle(page);
      const playingOn = await waitUntil(async () => {
        const toasts = JSON.parse((await command(["state", "--compact"])).out).toasts || [];
        return toasts.map(t => JSON.stringify(t)).find(t => /Playing on/.test(t));
      }, "the \"Playing on\" toast: " + jukebox);
      assert.match(playingOn, /Playing on Jukebox/, "the jukebox route is named Jukebox");
      await page.waitForFunction(() => !document.querySelector('#screen [data-ax="audioRouteTable"]'));

      // Back on this device for the equalizer (the jukebox has none).
      assert.equal((await command(["route", "local"])).rc, 0);
      await new Promise(resolve => setTimeout(resolve, 3500));  // the toast goes

      // The equalizer card: on with "Rock", its curve in the tint.
      await tapAx(page, "equalizerButton");
      await session.drawn(page, "Use Equalizer");
      await expectCentredCard(page, "equalizerTable", "equalizer");
      // "Rock" lies further down the list: the wheel over the card brings it up.
      const table = await page.locator('#screen [data-ax="equalizerTable"]').boundingBox();
      await page.mouse.move(table.x + table.width / 2, table.y + table.height / 2);
      for (let i = 0; i < 20 && !(await rockShown(page, table)); ++i) {
        await page.mouse.wheel(0, 150);
        await session.inputIdle(page);
      }
      assert.ok(await rockShown(page, table), "the Rock row came into the card");
      await tapLine(page, "Rock");
      await waitUntil(async () => JSON.parse((await command(["state", "--compact"])).out).equalizer === "Rock",
                      "the Rock preset in force");
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "sheets-equalizer-day.png") });
      await closeCard(page, "equalizerTable");

      // The sleep card: six rows under the header; "15 minutes" sets the timer and closes it.
      await tapAx(page, "sleepTimerButton");
      await session.drawn(page, "End of Track");
      await session.inputIdle(page);
      await expectCentredCard(page, "sleepTimerTable", "sleep timer");
      await page.screenshot({ path: path.join(artifacts, "sheets-sleep-day.png") });
      await tapLine(page, "15 minutes");
      await waitUntil(async () => {
        const timer = JSON.parse((await command(["state", "--compact"])).out).sleepTimer;
        return timer && timer.enabled && timer.remainingTime > 800;
      }, "the sleep timer to run");
      await page.waitForFunction(() => !document.querySelector('#screen [data-ax="sleepTimerTable"]'));

      // The pure black theme, sideways and the largest text size: the route and sleep cards.
      assert.equal((await command(["brightness", "0.1"])).out, "ok\n");
      await new Promise(resolve => setTimeout(resolve, 1000));
      await tapAx(page, "sleepTimerButton");
      await session.drawn(page, "Cancel");
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "sheets-sleep-black.png") });
      await closeCard(page, "sleepTimerTable");
      await tapAx(page, "audioRouteButton");
      await page.waitForFunction(() => document.querySelector('#screen [data-ax="audioRouteTable"]'));
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "sheets-routes-black.png") });

      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width > r.height;
      });
      await session.inputIdle(page);
      await new Promise(resolve => setTimeout(resolve, 1000));
      const sideways = await expectCentredCard(page, "audioRouteTable", "sideways");
      assert.ok(sideways.y >= 0 && sideways.y + sideways.h <= sideways.screenH + 0.5, "sideways: on screen " + JSON.stringify(sideways));
      await page.screenshot({ path: path.join(artifacts, "sheets-routes-sideways.png") });
      await closeCard(page, "audioRouteTable");
      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width < r.height;
      });

      assert.equal((await command(["brightness", "1"])).out, "ok\n");
      assert.equal((await command(["text-size", "accessibility-large"])).out, "ok\n");
      await session.inputIdle(page);
      await new Promise(resolve => setTimeout(resolve, 1000));
      await tapAx(page, "equalizerButton");
      await session.drawn(page, "Use Equalizer");
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "sheets-equalizer-large-text.png") });
      await closeCard(page, "equalizerTable");
      await tapAx(page, "sleepTimerButton");
      await page.waitForFunction(() => document.querySelector('#screen [data-ax="sleepTimerTable"]'));
      await session.inputIdle(page);
      await page.screenshot({ path: path.join(artifacts, "sheets-sleep-large-text.png") });
      await closeCard(page, "sleepTimerTable");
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
