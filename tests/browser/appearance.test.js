// The appearance settings forms in Debian's chromium: `tonaric --ui` against a real Subsonic
// server (supysonic from scripts/peer-server.sh). `ui present form:ThemeSettingsForm` pushes
// the theme screen over the server status screen; a tap on "Dark Theme" moves the checkmark
// and turns the table dark. Then the user-interface, quick-action and app-icon forms. Each
// screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/appearance.test.js   (TONARIC_PROGRAM: the tonaric program;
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

async function ok(args, env) {
  const r = await command(args, env);
  assert.equal(r.out, "ok\n", args.join(" "));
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
    assert.ok(step < 40, `"${text}" never scrolled into view`);
    await page.mouse.wheel(0, box && box.y < screen.y + 60 ? -200 : 200);
    await session.inputIdle(page);
  }
}

async function tap(page, text, nth = 0) {
  await (await scrollTo(page, text, nth)).click();
  await session.inputIdle(page);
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

// Facts of the cell that shows the line `title`: its background, whether it carries a
// checkmark, and the background of the table it sits in.
function cellFacts(page, title) {
  return page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t);
    let cell = line;
    while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
    let table = cell;
    while (table && table.dataset.class !== "TableView") table = table.parentElement;
    if (!cell) return null;
    return {
      checked: !!cell.querySelector('[data-ax="accessory-checkmark"]'),
      background: getComputedStyle(cell).backgroundColor,
      tableBackground: table ? getComputedStyle(table).backgroundColor : null,
      textColor: getComputedStyle(line).color,
      fontSize: parseFloat(getComputedStyle(line.firstElementChild || line).fontSize),
      height: cell.getBoundingClientRect().height,
    };
  }, title);
}

// Photographs the screen as it is, then at night, sideways and with a large text size, and
// puts the phone back as it was. `night` checks the night picture's facts.
async function photograph(page, env, name, night) {
  await session.motionDone(page);
  await page.screenshot({ path: path.join(artifacts, `appearance-${name}-day.png`) });
  const steps = [
    [["brightness", "0.2"], "night"],
    [["rotate"], "night-sideways"],
    [["rotate"], null],
    [["brightness", "1"], null],
    [["text-size", "accessibility-large"], "large-text"],
    [["text-size", "large"], null],
  ];
  for (const [args, shot] of steps) {
    await ok(args, env);
    await page.waitForTimeout(400);
    await session.motionDone(page);
    if (shot === "night" && night) await night();
    if (shot) await page.screenshot({ path: path.join(artifacts, `appearance-${name}-${shot}.png`) });
  }
}

test("the theme form moves its checkmark and darkens at a tap on Dark Theme; the other appearance forms open by name", async () => {
  const { home, env } = session.freshHome("tonaric-appearance-");
  folders.push(home);
  const peer = await startPeerServer(folders);
  try {
    const added = await command(["server", "add", peer.url, peer.user], env, peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    const serving = session.startServing(tonaric, ["--ui", "--output", "none"], env);
    children.push(serving.child);
    const page = await session.openPage(browser, await serving.address);
    try {
      await session.drawn(page, "Favourites");
      const unknown = await command(["ui", "present", "form:NoSuchForm"], env);
      assert.match(unknown.out, /^error: no settings form is called "NoSuchForm"/);

      await ok(["ui", "present", "form:ThemeSettingsForm"], env);
      await session.drawn(page, "Day Theme");
      await scrollTo(page, "Day Theme");
      const day = await cellFacts(page, "Day Theme");
      assert.equal(day.checked, true, "the day theme is active on a bright screen");
      assert.equal(day.tableBackground, "rgb(230, 230, 230)");
      await photograph(page, env, "theme", async () => {
        // The night theme's rows are black and their titles light; section titles stay readable.
        await page.waitForFunction(() => {
          const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Day Theme");
          let cell = line;
          while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
          return cell && getComputedStyle(cell).backgroundColor === "rgb(0, 0, 0)";
        });
        const black = await cellFacts(page, "Black Theme");
        assert.equal(black.checked, true, "the automatic switch chose the black theme");
        assert.notEqual(black.textColor, "rgb(0, 0, 0)");
      });

      await scrollTo(page, "Dark Theme");
      await tap(page, "Dark Theme");
      await page.waitForFunction(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Dark Theme");
        let cell = line;
        while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
        return cell && cell.querySelector('[data-ax="accessory-checkmark"]');
      });
      const dark = await cellFacts(page, "Dark Theme");
      assert.equal(dark.tableBackground, "rgb(68, 68, 68)", "the dark theme's table background");
      assert.equal((await cellFacts(page, "Day Theme")).checked, false);
      const tree = JSON.parse((await command(["ui", "tree"], env)).out);
      // Every object of the tree that describes a cell, with the texts inside it.
      const cells = [];
      (function walk(v) {
        if (Array.isArray(v)) return v.forEach(walk);
        if (!v || typeof v !== "object") return;
        if (v.cell && typeof v.cell === "object") cells.push({ cell: v.cell, text: JSON.stringify(v) });
        Object.values(v).forEach(walk);
      })(tree);
      const checked = cells.filter(c => c.cell.accessoryType === 3).map(c => c.text);
      assert.equal(checked.length, 1, "one row carries the checkmark");
      assert.ok(checked[0].includes('"Dark Theme"') && !checked[0].includes('"Day Theme"'), "the tree's checkmark is on the Dark Theme row");
      await page.screenshot({ path: path.join(artifacts, "appearance-theme-dark-chosen.png") });
      await scrollTo(page, "Selected Dark Theme");
      await page.screenshot({ path: path.join(artifacts, "appearance-theme-dark-chosen-lower.png") });
      // The automatic switch back on: the bright screen brings the day theme again.
      await flip(page, "Enabled");
      await page.waitForFunction(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Enabled");
        let table = line;
        while (table && table.dataset.class !== "TableView") table = table.parentElement;
        return table && getComputedStyle(table).backgroundColor === "rgb(230, 230, 230)";
      });

      // The user-interface form: seven "A" buttons growing from step 1 to step 7.
      await ok(["ui", "present", "form:UIConfigForm"], env);
      await session.drawn(page, "Use System Text Size");
      await scrollTo(page, "Use System Text Size");
      const sizes = await page.evaluate(() => [...document.querySelectorAll("#screen .line")]
        .filter(l => l.textContent === "A").map(l => parseFloat(getComputedStyle(l.firstElementChild || l).fontSize)));
      assert.equal(sizes.length, 7, "seven text-size buttons");
      for (let i = 1; i < sizes.length; i++) assert.ok(sizes[i] >= sizes[i - 1], `the buttons grow: ${sizes}`);
      assert.ok(sizes[6] > sizes[0], `the buttons grow: ${sizes}`);
      await page.screenshot({ path: path.join(artifacts, "appearance-ui-config-system-size.png") });
      await flip(page, "Use System Text Size");
      await photograph(page, env, "ui-config");
      await scrollTo(page, "Nitpicky Details");
      await page.screenshot({ path: path.join(artifacts, "appearance-ui-config-lower.png") });
      await tap(page, "Nitpicky Details");
      await session.drawn(page, "Simple Subsonic Name");
      await photograph(page, env, "ui-tweaks");

      // Quick actions and app icons: a choice of icon moves the checkmark and the page's icon.
      await ok(["ui", "present", "form:AppQuickActionsForm"], env);
      await session.drawn(page, "First Quick Action");
      await photograph(page, env, "quick-actions");
      await ok(["ui", "present", "form:AppIconSelectorForm"], env);
      await session.drawn(page, "Default icon");
      assert.equal((await cellFacts(page, "Default")).checked, true);
      await photograph(page, env, "app-icons");
      await tap(page, "pride 3");
      await page.waitForFunction(() => document.body.dataset.appIcon === "pride3");
      await page.waitForFunction(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "pride 3");
        let cell = line;
        while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
        return cell && cell.querySelector('[data-ax="accessory-checkmark"]');
      });
      const favicon = await page.evaluate(async () => {
        const r = await fetch(document.querySelector('link[rel="icon"]').href);
        return { status: r.status, type: r.headers.get("content-type"), size: (await r.arrayBuffer()).byteLength };
      });
      assert.equal(favicon.status, 200);
      assert.equal(favicon.type, "image/png");
      assert.ok(favicon.size > 500, "the pride 3 picture");
      await page.screenshot({ path: path.join(artifacts, "appearance-app-icons-pride3.png") });
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "appearance-failed.png") });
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
