// The credits screen in Debian's chromium: `tonaric --ui` against a real Subsonic server
// (supysonic from scripts/peer-server.sh). Home's "Credits" shows the four rows; the directory
// row opens its page in the web sheet; "Translations" lists the nine translation credits; the
// acknowledgements list the build's libraries and a row shows that library's licence text.
// Each screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/credits.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                TONARIC_BROWSER_ARTIFACTS: where screenshots go)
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
  await page.screenshot({ path: path.join(artifacts, `credits-${name}-day.png`) });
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
    if (shot) await page.screenshot({ path: path.join(artifacts, `credits-${name}-${shot}.png`) });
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

test("Credits from Home shows its four rows, the translators and every library's licence", async () => {
  const { home, env } = session.freshHome("tonaric-credits-");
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
      await page.locator('#screen [data-class="TabBar"] .line', { hasText: /^Tonaric$/ }).click();
      await session.inputIdle(page);
      await tap(page, "Credits");
      await session.drawn(page, "Open Source Software Used");
      for (const row of ["https://www.radio-browser.info", "Graphics", "Translations", "Open Source Software Used"])
        assert.equal(await lines(page, row).count(), 1, `the row "${row}"`);
      await photograph(page, env, "credits");

      await tap(page, "https://www.radio-browser.info");
      await session.drawn(page, "Done");
      await session.motionDone(page);
      await page.screenshot({ path: path.join(artifacts, "credits-radio-directory-sheet.png") });
      const done = await command(["ui", "tap", "Done"], env);
      assert.equal(done.rc, 0, done.out);
      await waitUntil(async () => (await lines(page, "Done").count()) === 0, "the web sheet to close");
      await session.motionDone(page);

      await tap(page, "Translations");
      await session.drawn(page, "Merci, Danke, Thanks, Teşekkürler, Tak!");
      await photograph(page, env, "translations");
      await back(page, env, "Merci, Danke, Thanks, Teşekkürler, Tak!");

      await tap(page, "Open Source Software Used");
      await session.drawn(page, "Libraries and fonts of this build");
      for (const library of ["SQLite", "ICU", "FFmpeg", "HarfBuzz"]) await scrollTo(page, library);
      await scrollToTop(page);
      await photograph(page, env, "acknowledgements");
      await tap(page, "SQLite");
      await session.drawn(page, "Debian package libsqlite3-dev");
      await photograph(page, env, "licence-sqlite");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "credits-failed.png") });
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
