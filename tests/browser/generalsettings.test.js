// The general settings in Debian's chromium: `tonaric --ui` against a real Subsonic server
// (supysonic from scripts/peer-server.sh). After an album of the server has played, Home's
// "Settings" shows the five sections and the audio cache's size; "Wifi Bit Rate Limit" takes
// "128 kbps", the crossfade switch makes the Crossfade row read "Auto", and the Rock preset's
// 1k band, raised in the equalizer editor, keeps its value when the editor is opened again.
// Each screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/generalsettings.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                         TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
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
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

function command(args, env, input) {
  return new Promise((resolve, reject) => {
    const child = execFile(tonaric, args, { env, encoding: "utf8", timeout: 4 * session.deadline }, (error, stdout, stderr) => {
      if (error && typeof error.code !== "number") reject(error);
      else resolve({ rc: error ? error.code : 0, out: stdout + stderr });
    });
    child.stdin.end(input || "");
  });
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise(resolve => child.on("exit", resolve));
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

function lines(page, text) {
  return page.locator("#screen .line").filter({ hasText: new RegExp(`^${escapeRegExp(text)}$`) });
}

// Wheels the screen until the `nth` line reading `text` is wholly on it.
async function scrollTo(page, text, nth = 0) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
  for (let step = 0; ; step++) {
    const line = lines(page, text).nth(nth);
    const box = (await line.count()) > nth ? await line.boundingBox() : null;
    if (box && box.y >= screen.y + 60 && box.y + box.height <= screen.y + screen.height - 40) return line;
    assert.ok(step < 30, `"${text}" never scrolled into view`);
    await page.mouse.wheel(0, box && box.y < screen.y + 60 ? -200 : 200);
    await session.inputIdle(page);
  }
}

async function tap(page, text, nth = 0) {
  await (await scrollTo(page, text, nth)).click();
  await session.inputIdle(page);
}

// Types into the text row titled `text` (the `nth` of that title) and ends its editing.
async function fillRow(page, text, value, nth = 0) {
  await tap(page, text, nth);
  await page.keyboard.type(value);
  await page.keyboard.press("Enter");
  await session.inputIdle(page);
}

// The text drawn beside a row's title (its detail), or null.
function rowDetail(page, title) {
  return page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t);
    let cell = line;
    while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
    const other = cell && [...cell.querySelectorAll(".line")].find(l => l !== line);
    return other ? other.textContent : null;
  }, title);
}

// Photographs the screen as it is, then at night, sideways and with a large text size, and
// puts the phone back as it was.
async function photograph(page, env, name) {
  await page.screenshot({ path: path.join(artifacts, `general-${name}-day.png`) });
  const steps = [
    [["brightness", "0.2"], "night"],
    [["rotate"], "night-sideways"],
    [["rotate"], null],
    [["brightness", "1"], null],
    [["text-size", "accessibility-large"], "large-text"],
    [["text-size", "large"], null],
  ];
  for (const [args, shot] of steps) {
    const r = await command(args, env);
    assert.equal(r.rc, 0, r.out);
    await page.waitForTimeout(400);
    await session.motionDone(page);
    if (shot) await page.screenshot({ path: path.join(artifacts, `general-${name}-${shot}.png`) });
  }
}

// Flips the switch of the row titled `title`.
async function flip(page, title) {
  await scrollTo(page, title);
  const box = await page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t);
    let cell = line;
    while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
    const control = cell && cell.querySelector('[data-class="Switch"]');
    if (!control) return null;
    const r = control.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, title);
  assert.ok(box, `the row "${title}" has a switch`);
  await page.mouse.click(box.x, box.y);
  await session.inputIdle(page);
}

// Wheels back to the top of the screen's list.
async function scrollToTop(page) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
  for (let step = 0; step < 8; step++) await page.mouse.wheel(0, -600);
  await session.inputIdle(page);
}

async function back(page, env, gone) {
  const r = await command(["ui", "tap", "BackButton"], env);
  assert.equal(r.rc, 0, r.out);
  if (gone) await waitUntil(async () => (await lines(page, gone).count()) === 0, `"${gone}" to go`);
  await session.inputIdle(page);
}

// The gain text drawn above the band slider of that index (the band's first line).
function bandGain(page, index) {
  return page.evaluate(i => {
    const slider = document.querySelector(`#screen [data-ax="equalizerBand${i}"]`);
    let band = slider;
    while (band && band.dataset.class !== "EqualizerBandSlider") band = band.parentElement;
    const line = band && band.querySelector(".line");
    return line ? line.textContent : null;
  }, index);
}

test("Settings from Home shows its five sections; the Wi-Fi limit, crossfade and a raised equalizer band stay as set", async () => {
  const { home, env } = session.freshHome("tonaric-general-");
  folders.push(home);
  const peer = await startPeerServer(folders);
  try {
    const added = await command(["server", "add", peer.url, peer.user], env, peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    const serving = session.startServing(tonaric, ["--ui", "--output", "none"], env);
    children.push(serving.child);
    const page = await session.openPage(browser, await serving.address);
    try {
      await session.drawn(page, "Music");
      // An album plays for a moment, so the audio cache holds something; paused right after.
      assert.equal((await command(["open", "tonaricapp://play?album=First%20Light"], env)).out, "ok\n");
      await new Promise(resolve => setTimeout(resolve, 1500));
      assert.equal((await command(["open", "tonaricapp://pause"], env)).out, "ok\n");

      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Tonaric$/ }).click();
      await session.inputIdle(page);
      await tap(page, "Settings");
      await session.drawn(page, "Equalizer Presets");
      for (const header of ["Playback", "Streaming", "User Interface", "Audio Cache", "Image Cache"]) {
        const found = page.locator("#screen .line").filter({ hasText: new RegExp(`^${escapeRegExp(header)}$`, "i") });
        await waitUntil(async () => {
          if ((await found.count()) > 0) return true;
          await page.mouse.wheel(0, 200);
          await session.inputIdle(page);
          return false;
        }, `the section "${header}"`);
      }
      await scrollTo(page, "Space used");
      const used = await rowDetail(page, "Space used");
      assert.match(used || "", /^(Zero KB|[\d.]+ (bytes?|KB|MB|GB))$/, "the audio cache's size");
      await photograph(page, env, "settings-caches");
      await scrollToTop(page);
      await photograph(page, env, "settings");

      await scrollToTop(page);
      await tap(page, "Wifi Bit Rate Limit");
      await session.drawn(page, "128 kbps");
      await tap(page, "128 kbps");
      if ((await lines(page, "320 kbps").count()) > 0) await back(page, env, "320 kbps");
      await scrollToTop(page);
      await scrollTo(page, "Wifi Bit Rate Limit");
      await waitUntil(async () => (await rowDetail(page, "Wifi Bit Rate Limit")) === "128 kbps", "the row to read 128 kbps");
      await page.screenshot({ path: path.join(artifacts, "general-wifi-bit-rate-128.png") });

      await tap(page, "Crossfade");
      await session.drawn(page, "Enable Crossfade");
      await flip(page, "Enable Crossfade");
      await back(page, env, "Enable Crossfade");
      await scrollToTop(page);
      await scrollTo(page, "Crossfade");
      await waitUntil(async () => (await rowDetail(page, "Crossfade")) === "Auto", "the Crossfade row to read Auto");

      await scrollToTop(page);
      await tap(page, "Equalizer Presets");
      await session.drawn(page, "Classical");
      await tap(page, "Rock");
      await session.drawn(page, "Preamp");
      await session.motionDone(page);
      const labels = await page.evaluate(() => [...document.querySelectorAll('#screen [data-class="EqualizerBandSlider"]')]
        .map(b => [...b.querySelectorAll(".line")].map(l => l.textContent).pop()));
      assert.deepEqual(labels, ["31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"]);
      const before = await bandGain(page, 5);
      // Drag the 1k band's thumb upwards.
      const slider = await page.locator('#screen [data-ax="equalizerBand5"]').boundingBox();
      assert.ok(slider, "the 1k band's slider is drawn");
      const x = slider.x + slider.width / 2;
      await page.mouse.move(x, slider.y + slider.height / 2);
      await page.mouse.down();
      for (let step = 1; step <= 10; step++) await page.mouse.move(x, slider.y + slider.height / 2 - step * slider.height / 25);
      await page.mouse.up();
      await session.inputIdle(page);
      const raised = await bandGain(page, 5);
      assert.match(raised || "", /^\+\d/, `the 1k band reads a plus value (was ${before})`);
      assert.notEqual(raised, before);
      await photograph(page, env, "equalizer");

      await back(page, env, "Preamp");
      await tap(page, "Rock");
      await session.drawn(page, "Preamp");
      // The bands are drawn a moment after the editor's title: looked at until they are.
      const kept = await waitUntil(async () => (await bandGain(page, 5)) || null, "the 1k band drawn again");
      assert.equal(kept, raised, "the band kept its value when the editor was left");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "general-failed.png") });
      throw error;
    } finally {
      await page.close();
      const quit = await command(["quit"], env);
      if (quit.out !== "ok\n") serving.child.kill("SIGTERM");
      await exited(serving.child);
    }
  } finally {
    await peer.stop();
  }
});
