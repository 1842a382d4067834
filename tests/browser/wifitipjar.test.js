// The Wi-Fi bit-rate exceptions and the tip jar in Debian's chromium: `tonaric --ui` against a
// real Subsonic server (supysonic from scripts/peer-server.sh), with two Wi-Fi networks already
// given limits of their own and a store configuration of three tips. Settings' "Wifi Bit Rate
// Exceptions" asks for the location permission first and, once allowed, lists the saved
// networks; a new limit for one is shown on its row. Home's "Tip Jar" lists the tips with their
// prices in each product's currency; as this build has no store, a tip fails with the store's
// reason. Each screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/wifitipjar.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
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

// Photographs the screen as it is, then at night, sideways and with a large text size, and
// puts the phone back as it was.
async function photograph(page, env, name) {
  await page.screenshot({ path: path.join(artifacts, `wifi-tipjar-${name}-day.png`) });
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
    if (shot) await page.screenshot({ path: path.join(artifacts, `wifi-tipjar-${name}-${shot}.png`) });
  }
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

// The app's settings with two networks that have limits of their own, as an earlier run left them.
function savedNetworks(home) {
  const network = (ssid, bssid, limit) =>
    `<dict><key>Ssid</key><string>${ssid}</string><key>Bssid</key><string>${bssid}</string>` +
    `<key>BitRateLimit</key><integer>${limit}</integer></dict>`;
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "tonaric.plist"),
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n' +
    '<plist version="1.0"><dict><key>WifiNetworksDB</key><array>' +
    network("Cafe Aurora", "AA:BB:CC:00:00:02", 192) + network("Home Studio", "AA:BB:CC:00:00:01", 0) +
    "</array></dict></plist>\n");
}

// The store of this build: three tips, one of them priced in euros, payments allowed.
function storeConfiguration(home) {
  fs.writeFileSync(path.join(home, "config", "store.json"), JSON.stringify({
    paymentsAllowed: true,
    products: [
      { id: "TONARIC_TIP_TRACK", title: "Small tip", price: "0.99", priceLocale: "en_US@currency=USD" },
      { id: "TONARIC_TIP_EP", title: "Medium tip", price: "1.99", priceLocale: "de_DE@currency=EUR" },
      { id: "TONARIC_TIP_ALBUM", title: "Large tip", price: "4.99", priceLocale: "en_US@currency=USD" },
    ],
  }));
}

test("Wi-Fi exceptions ask for the location permission and list the saved networks; the tip jar shows its prices", async () => {
  const { home, env } = session.freshHome("tonaric-wifi-tipjar-");
  folders.push(home);
  savedNetworks(home);
  storeConfiguration(home);
  const peer = await startPeerServer(folders);
  try {
    const added = await command(["server", "add", peer.url, peer.user], env, peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    const serving = session.startServing(tonaric, ["--ui", "--output", "none"], env);
    children.push(serving.child);
    const page = await session.openPage(browser, await serving.address);
    try {
      await session.drawn(page, "Music");
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Tonaric$/ }).click();
      await session.inputIdle(page);
      await tap(page, "Settings");
      await session.drawn(page, "Equalizer Presets");
      await tap(page, "Wifi Bit Rate Exceptions");
      await session.drawn(page, "Grant permission");
      assert.equal(await lines(page, "Cafe Aurora").count(), 0, "no network before the permission");
      await photograph(page, env, "permission");

      await tap(page, "Grant permission");
      await session.drawn(page, "Don't Allow");
      await session.motionDone(page);
      await page.screenshot({ path: path.join(artifacts, "wifi-tipjar-location-question.png") });
      const allowed = await command(["ui", "alert", "Allow"], env);
      assert.equal(allowed.rc, 0, allowed.out);
      await session.drawn(page, "Saved networks");
      await session.inputIdle(page);
      await waitUntil(async () => (await rowDetail(page, "Change/revoke permissions")) === "When in use", "the permission row");
      await waitUntil(async () => (await rowDetail(page, "Cafe Aurora")) === "192 kbps", "Cafe Aurora's limit");
      assert.equal(await rowDetail(page, "Home Studio"), "No limit");

      await tap(page, "Cafe Aurora");
      await session.drawn(page, "Use default");
      await tap(page, "256 kbps");
      if ((await lines(page, "Use default").count()) > 0) await back(page, env, "Use default");
      await waitUntil(async () => (await rowDetail(page, "Cafe Aurora")) === "256 kbps", "Cafe Aurora's new limit");
      await photograph(page, env, "networks");

      await back(page, env, "Saved networks");
      await back(page, env, "Equalizer Presets");
      await tap(page, "Tip Jar");
      await session.drawn(page, "Small tip");
      await waitUntil(async () => (await rowDetail(page, "Medium tip")) === "1,99\u00a0€", "the euro price");
      assert.equal(await rowDetail(page, "Small tip"), "$0.99");
      assert.equal(await rowDetail(page, "Large tip"), "$4.99");
      await photograph(page, env, "tip-jar");

      // There is no store behind this build: the tip fails at once, saying so.
      await tap(page, "Small tip");
      await session.drawn(page, "Failed to buy");
      await page.screenshot({ path: path.join(artifacts, "wifi-tipjar-failed-to-buy.png") });
      assert.ok(await page.evaluate(() => window.linesDrawn.has("This build has no store to pay")),
                "the store's reason under the toast's title");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "wifi-tipjar-failed.png") });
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
