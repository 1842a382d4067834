// The now-playing screen in Debian's chromium: `tonaric --ui` against a real Subsonic server
// (supysonic from scripts/peer-server.sh) plays an album, `tonaric ui present playerVC` shows
// the screen, and the page shows the track, its cover, the time and the controls; next and
// repeat are touched in the page. Screenshots in the day and the pure black theme, sideways and
// in the largest text size.
//
//   node --test tests/browser/nowplaying.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                   TONARIC_BROWSER_ARTIFACTS: where screenshots go)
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

// The page's box of the view with that accessibility identifier, in the screen's coordinates.
async function boxOf(page, ax) {
  return page.evaluate(id => {
    const el = document.querySelector(`#screen [data-ax="${id}"]`);
    if (!el) return null;
    const r = el.getBoundingClientRect(), s = document.getElementById("screen").getBoundingClientRect();
    return { id, x: r.left - s.left, y: r.top - s.top, w: r.width, h: r.height };
  }, ax);
}

// The screen's rows lie on the screen and apart from each other.
async function rowsOnScreenAndApart(page, how) {
  const screenBox = await page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { w: r.width, h: r.height };
  });
  const rows = [];
  for (const ax of ["coverImageFrameView", "progressControlsContainer", "playerControlsContainer",
                    "auxControlsContainer", "volumeControlsContainer", "audioRouteButton"])
    rows.push(await boxOf(page, ax));
  for (const [i, r] of rows.entries()) {
    assert.ok(r, how + ": the page draws " + ["cover", "progress", "controls", "aux", "volume", "route"][i]);
    assert.ok(r.x >= -0.5 && r.y >= -0.5 && r.x + r.w <= screenBox.w + 0.5 && r.y + r.h <= screenBox.h + 0.5,
              how + ": " + r.id + " is cut off: " + JSON.stringify(r));
    for (const o of rows.slice(i + 1))
      assert.ok(r.y + r.h <= o.y + 0.5 || o.y + o.h <= r.y + 0.5 || r.x + r.w <= o.x + 0.5 || o.x + o.w <= r.x + 0.5,
                how + ": " + r.id + " overlaps " + o.id);
  }
}

test("the now-playing screen over supysonic: track, cover, time and controls; next and repeat in the page; day, pure black, sideways and large text", async () => {
  const { home, env } = session.freshHome("tonaric-nowplaying-");
  folders.push(home);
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
      // The album plays on repeat and is paused at once, so that the screen holds still (its
      // tracks last two seconds each) and has a next track wherever it stopped.
      const album = ["Dawn", "Morning", "Noon"];
      assert.equal((await command(["open", "tonaricapp://set?repeat=on"])).out, "ok\n");
      assert.equal((await command(["open", "tonaricapp://play?album=First%20Light"])).out, "ok\n");
      await waitUntil(async () => JSON.parse((await command(["state", "--compact"])).out).player === "playing",
                      "the album to play");
      assert.equal((await command(["open", "tonaricapp://pause"])).out, "ok\n");
      const first = JSON.parse((await command(["state", "--compact"])).out).currentItem.title;
      assert.ok(album.indexOf(first) >= 0, "paused on " + first);
      const second = album[(album.indexOf(first) + 1) % album.length];
      assert.equal((await command(["ui", "present", "playerVC"])).out, "ok\n");

      await session.drawn(page, first);
      await session.drawn(page, "Aurora Lane  \u2014  First Light");
      await page.waitForFunction(() =>
        [...document.querySelectorAll("#screen .line")].some(l => /^\d:\d\d \/ 0:02$/.test(l.textContent)));
      // The cover: supysonic's picture of the album, drawn in the cover's view.
      await page.waitForFunction(() => {
        const cover = document.querySelector('#screen [data-ax="coverImageView"] .img');
        return cover && /url\(/.test(cover.style.backgroundImage);
      });
      await rowsOnScreenAndApart(page, "upright");
      await page.screenshot({ path: path.join(artifacts, "nowplaying-day.png") });

      // The next track comes with a tap on next; repeat says when it goes off and on again.
      await page.locator('#screen [aria-label="Next track"]').click();
      await session.inputIdle(page);
      await session.drawn(page, second);
      for (const message of ["Repeat is OFF", "Repeat is ON"]) {
        await page.locator('#screen [aria-label="Repeat"]').click();
        await session.inputIdle(page);
        await session.drawn(page, message);
      }
      const state = JSON.parse((await command(["state", "--compact"])).out);
      assert.equal(state.currentItem.title, second);
      assert.equal(state.playlist.repeat, true);

      // The pure black theme (the night theme at low brightness).
      assert.equal((await command(["brightness", "0.1"])).out, "ok\n");
      // The toast has gone and the new theme is drawn.
      await new Promise(resolve => setTimeout(resolve, 2500));
      await page.screenshot({ path: path.join(artifacts, "nowplaying-black.png") });

      // Sideways: the cover on the left, the controls beside it, nothing cut off.
      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width > r.height;
      });
      await session.inputIdle(page);
      await new Promise(resolve => setTimeout(resolve, 1000));
      await rowsOnScreenAndApart(page, "sideways");
      await page.screenshot({ path: path.join(artifacts, "nowplaying-sideways.png") });
      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width < r.height;
      });

      // The day theme in the largest text size: the title grows and the rows still fit.
      assert.equal((await command(["brightness", "1"])).out, "ok\n");
      assert.equal((await command(["text-size", "accessibility-large"])).out, "ok\n");
      await session.inputIdle(page);
      await new Promise(resolve => setTimeout(resolve, 1000));
      await rowsOnScreenAndApart(page, "large text");
      await page.screenshot({ path: path.join(artifacts, "nowplaying-large-text.png") });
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
