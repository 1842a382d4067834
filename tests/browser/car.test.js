// The car's display beside the phone: `tonaric --ui` against a real Subsonic server (supysonic
// from scripts/peer-server.sh) and `tonaric car connect`. The Car panel shows the tab row and
// Home's eight entries; opening "Tonaric Controls", then "Crossfade", shows "Crossfade
// activated", and back in the list the entry reads "ACTIVE".
//
//   node --test tests/browser/car.test.js   (TONARIC_PROGRAM: the program;
//                                            TONARIC_BROWSER_ARTIFACTS: screenshots)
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
  assert.ok(tonaric, "TONARIC_PROGRAM names the program");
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

// The rows the panel shows, as "title|subtitle".
function rows(page) {
  return page.$$eval("#car-list li[data-path]", items => items.map(li => {
    const t = li.querySelector(".car-row-title");
    const s = li.querySelector(".car-row-subtitle");
    return (t ? t.textContent : "") + "|" + (s ? s.textContent : "");
  }));
}

async function rowsBecome(page, expected, what) {
  await page.waitForFunction(want => {
    const now = [...document.querySelectorAll("#car-list li[data-path]")].map(li => {
      const t = li.querySelector(".car-row-title");
      const s = li.querySelector(".car-row-subtitle");
      return (t ? t.textContent : "") + "|" + (s ? s.textContent : "");
    });
    return JSON.stringify(now) === JSON.stringify(want);
  }, expected, { timeout: session.deadline }).catch(async () => {
    assert.deepEqual(await rows(page), expected, what);
  });
}

test("the Car panel shows Home and switches crossfade from the Controls", async () => {
  const { home, env } = session.freshHome("tonaric-car-");
  folders.push(home);
  const peer = await startPeerServer(folders);
  try {
    const added = await command(["server", "add", peer.url, peer.user], env, peer.password + "\n");
    assert.equal(added.rc, 0, added.out);
    const serving = session.startServing(tonaric, ["--ui", "--output", "none"], env);
    children.push(serving.child);
    try {
      const page = await session.openPage(browser, await serving.address, { width: 1300, height: 820 });
      await page.locator("#car").waitFor();
      assert.equal(await page.locator("#car").getAttribute("data-connected"), "false");

      const connected = await command(["car", "connect"], env);
      assert.equal(connected.rc, 0, connected.out);
      const screen = JSON.parse(connected.out);
      assert.equal(screen.connected, true);
      assert.equal(screen.shown, "0");
      assert.deepEqual(screen.tabs.map(t => t.title), ["Home", "Artists", "Albums", "Folders", "Newest"]);

      const homeEntries = ["Play more like this|", "Play something for me...|", "Album Lists|", "Playlists|", "Genre Radio|",
                           "Decade Radio|", "Bookmarks|", "Tonaric Controls|"];
      await rowsBecome(page, homeEntries, "Home's eight entries");
      assert.equal(await page.locator("#car-title").textContent(), "Home");
      assert.equal(await page.locator("#car-tabs button").count(), 5);
      // Every entry has its picture, and the page shows it.
      await page.waitForFunction(() => [...document.querySelectorAll("#car-list li img")].every(i => i.complete && i.naturalWidth > 0));
      const artwork = await page.$$eval("#car-list li img", imgs => imgs.map(i => i.getAttribute("src") || ""));
      assert.ok(artwork.every(src => /^\/car\/artwork\/item-\d+\.png\?g=\d+$/.test(src)), artwork.join(" "));
      const phone = await page.locator("#device").boundingBox();
      const car = await page.locator("#car").boundingBox();
      assert.ok(car.x >= phone.x + phone.width, "the car is beside the phone");
      await page.screenshot({ path: path.join(artifacts, "car-home.png") });

      // Clicks open the Controls and then the Crossfade switch.
      await page.locator('#car-list li[data-path="0.7"]').click();
      await rowsBecome(page, ["Offline Mode|Not Active", "Media Filter|All Media", "Equalizer|None", "Crossfade|Not Active",
                              "Replay Gain|Not Active", "Select Server|" + (JSON.parse((await command(["car", "tree"], env)).out).items[5] || {}).subtitle],
                       "the six controls");
      await page.locator('#car-list li[data-path="0.7.3"]').click();
      await rowsBecome(page, ["Crossfade activated|"], "the switch's message");
      await page.locator("#car button[aria-label=Back]").click();
      await page.waitForFunction(() => document.getElementById("car").dataset.shown === "0.7");
      // The list the car shows again is read anew after the switch: it may take a turn to come.
      let controls;
      for (const until = Date.now() + session.deadline; ;) {
        controls = await rows(page);
        if (controls[3] === "Crossfade|ACTIVE" || Date.now() > until) break;
        await new Promise(resolve => setTimeout(resolve, 100));
      }
      assert.equal(controls[3], "Crossfade|ACTIVE");
      assert.equal(controls[0], "Offline Mode|Not Active", "the other switches did not move");
      // A list read anew fetches its pictures anew: the picture waits for them.
      await page.waitForFunction(() => [...document.querySelectorAll("#car img")].every(i => i.complete && i.naturalWidth > 0));
      await page.screenshot({ path: path.join(artifacts, "car-controls.png") });

      // The night theme, sideways, at a large text size: the car stays beside the phone.
      for (const args of [["brightness", "0.2"], ["rotate"], ["text-size", "extra-extra-large"]]) {
        const r = await command(args, env);
        assert.equal(r.rc, 0, r.out);
      }
      await page.waitForTimeout(1500);
      await page.screenshot({ path: path.join(artifacts, "car-night-sideways.png") });

      // What the car cannot do is an error naming the cause.
      const refused = await command(["car", "play", "0.7"], env);
      assert.equal(refused.rc, 1);
      assert.match(refused.out, /'Tonaric Controls' cannot be played/);
      const gone = await command(["car", "disconnect"], env);
      assert.equal(gone.rc, 0, gone.out);
      await page.waitForFunction(() => document.getElementById("car").dataset.connected === "false");
      await page.close();
    } finally {
      const quit = await command(["quit"], env);
      if (quit.out !== "ok\n") serving.child.kill("SIGTERM");
      await exited(serving.child);
    }
  } finally {
    await peer.stop();
  }
});
