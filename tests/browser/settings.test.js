// The server's settings forms in Debian's chromium: `tonaric --ui` against a real Subsonic
// server (supysonic from scripts/peer-server.sh). From the server status screen, "Wake On Lan":
// the MAC, 127.0.0.1 and the port of a UDP receiver of the test's are typed, "Test" sends one
// wake message to the receiver and the toast says so; then "Google Cast Credentials". Each
// screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/settings.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                  TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const dgram = require("node:dgram");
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
  await page.screenshot({ path: path.join(artifacts, `settings-${name}-day.png`) });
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
    if (shot) await page.screenshot({ path: path.join(artifacts, `settings-${name}-${shot}.png`) });
  }
}

test("the status screen's Wake On Lan form sends one wake message to a receiver on 127.0.0.1 and the toast says so; Google Cast Credentials opens", async () => {
  const { home, env } = session.freshHome("tonaric-settings-");
  folders.push(home);
  const receiver = dgram.createSocket("udp4");
  const received = [];
  receiver.on("message", message => received.push(message.length));
  await new Promise(resolve => receiver.bind(0, "127.0.0.1", resolve));
  const port = receiver.address().port;
  const peer = await startPeerServer(folders);
  try {
    const added = await command(["server", "add", peer.url, peer.user], env, peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    const serving = session.startServing(tonaric, ["--ui", "--output", "none"], env);
    children.push(serving.child);
    const page = await session.openPage(browser, await serving.address);
    try {
      // The main screens open on Music; the server status screen is Home's first row.
      await session.drawn(page, "Music");
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Tonaric$/ }).click();
      await session.inputIdle(page);
      await page.locator('#screen [data-ax="currentServerLabel"]').first().click();
      await session.inputIdle(page);
      await session.drawn(page, "Selected server");
      await scrollTo(page, "Wake On Lan");
      await scrollTo(page, "Google Cast Credentials");
      assert.equal(await rowDetail(page, "Wake On Lan"), "Off");
      await photograph(page, env, "status");

      await tap(page, "Wake On Lan");
      await session.drawn(page, "MAC Address");
      await fillRow(page, "MAC Address", "aa:bb:cc:dd:ee:ff");
      await fillRow(page, "Broadcast Address", "127.0.0.1");
      await fillRow(page, "Port", String(port), 0);
      await page.evaluate(() => window.linesDrawn.clear());
      await tap(page, "Test", 0);
      await session.drawn(page, "Wake-on-LAN message sent");
      await page.screenshot({ path: path.join(artifacts, "settings-wake-on-lan-sent.png") });
      await waitUntil(() => received.length > 0, "the wake message at the receiver");
      await new Promise(resolve => setTimeout(resolve, 300));
      assert.deepEqual(received, [102], "one magic packet of 102 bytes");
      assert.ok((await page.locator("#screen .line", { hasText: /^AABBCCDDEEFF$/ }).count()) +
                (await page.locator("#screen .line", { hasText: /^aa:bb:cc:dd:ee:ff$/ }).count()) > 0, "the MAC row shows the MAC");
      await photograph(page, env, "wake-on-lan");

      const back = await command(["ui", "tap", "BackButton"], env);
      assert.equal(back.rc, 0, back.out);
      await waitUntil(async () => (await lines(page, "MAC Address").count()) === 0, "the status screen again");
      await tap(page, "Google Cast Credentials");
      // The footer wraps over its lines, whole.
      await waitUntil(async () => (await page.evaluate(() => [...document.querySelectorAll("#screen .line")]
        .map(l => l.textContent).join(" ").replace(/\s+/g, " ")))
        .includes("If username and password is given, these will be used when streaming to the Google Cast device."),
        "the credentials footer, whole");
      await photograph(page, env, "cast-credentials");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "settings-failed.png") });
      throw error;
    } finally {
      await page.close();
      const quit = await command(["quit"], env);
      if (quit.out !== "ok\n") serving.child.kill("SIGTERM");
      await exited(serving.child);
    }
  } finally {
    receiver.close();
    await peer.stop();
  }
});
