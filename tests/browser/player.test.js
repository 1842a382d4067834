// `tonaric --ui` in Debian's chromium: the first screen of a fresh home, the control socket's
// view of the frames the page gets, onboarding against a real Subsonic server (supysonic from
// scripts/peer-server.sh) up to the main screen's server status, and the toast of a server
// that has stopped answering.
//
//   node --test tests/browser/player.test.js      (TONARIC_PROGRAM: the tonaric program;
//                                                  TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const session = require("./session");
const { waitUntil, exited, fillIn, click, artifacts } = session;
const { startPeerServer } = require("./peer");

// Two pixels a point, as the renderer's pictures the pages are compared with.
const suite = session.browserSuite({ scale: 2 });
const { homePerTest, startPingServer, rowNumber, samePictureInBothLights, openServerStatus } = require("./serverwalk");
const fixture = homePerTest(suite, "tonaric-player-");
const { useFreshHome, tonaricCommand, compactState, startPlayer, quit } = fixture;

// Pictures of the screen that is pushed in showing a line reading `arriving`, taken at set
// points of the push: once that line is drawn and the push moves, its animations are held and
// set to 15 %, 35 %, 55 %, 75 % and 90 % of their way in turn, then let go; the pictures are
// the same however slowly a loaded machine takes them. Waits until nothing moves any more.
async function picturesOfPush(page, arriving) {
  const shots = [];
  const end = Date.now() + session.deadline;
  for (;;) {
    const now = await page.evaluate(text => ({
      arrived: window.linesDrawn.has(text),
      moving: document.getAnimations().some(a => a.playState === "running" && a.effect &&
                                                 a.effect.getComputedTiming().iterations !== Infinity),
    }), arriving);
    if (now.arrived && now.moving) break;
    if (now.arrived) return shots;  // it came to rest before it was seen moving
    if (Date.now() > end) throw new Error(`the screen with "${arriving}" never came to rest`);
  }
  try {
    for (const share of [0.15, 0.35, 0.55, 0.75, 0.9]) {
      const held = await page.evaluate(at => {
        const push = document.getAnimations().filter(a => ["running", "paused"].includes(a.playState) && a.effect &&
                                                          a.effect.getComputedTiming().iterations !== Infinity);
        for (const a of push) {
          const timing = a.effect.getComputedTiming();
          a.pause();
          a.currentTime = (timing.delay || 0) + at * timing.activeDuration;
        }
        return push.length;
      }, share);
      if (!held) break;
      await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
      shots.push(await page.locator("#screen").screenshot());
    }
  } finally {
    await page.evaluate(() => document.getAnimations().forEach(a => { if (a.playState === "paused") a.play(); }));
  }
  await session.motionDone(page);
  return shots;
}

// The share of a picture's pixels that are black, or all but (every channel below 24).
function blackShare(picture) {
  let black = 0;
  for (let i = 0; i < picture.data.length; i += 4)
    if (picture.data[i] < 24 && picture.data[i + 1] < 24 && picture.data[i + 2] < 24) black++;
  return black / (picture.width * picture.height);
}

test("a fresh home: the first screen, then onboarding, where a server is added in the browser; ui tree is the page's frame; ui tap touches what it shows", async () => {
  useFreshHome();
  const ping = await startPingServer();
  const player = await startPlayer();
  const { serving, page } = player;
  try {
    await waitUntil(() => serving.output().includes("No server yet"), "the player to say a server is to be added");
    await session.drawn(page, "Get started");
    await page.screenshot({ path: path.join(artifacts, "player-onboarding-welcome.png") });
    await samePictureInBothLights(page, "onboarding");

    // In a quiet moment the control socket's tree is the page's frame, number and all, and
    // the page has drawn it.
    const tree = await waitUntil(async () => {
      const shown = await session.pageFrame(page);
      const r = await tonaricCommand(["ui", "tree"]);
      assert.equal(r.rc, 0, r.out);
      const answer = JSON.parse(r.out);
      return answer.frame === shown.frame && JSON.stringify(answer) === JSON.stringify(shown) ? answer : null;
    }, "the page's frame and `ui tree` to agree");
    await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, tree.frame);
    const start = tree.views.filter(v => v.text && v.text.lines.some(l => l.text === "Get started"));
    assert.equal(start.length, 1, "the welcome's button is in the tree");
    assert.equal(await page.locator(`[data-id="${start[0].id}"] .line`).first().textContent(), "Get started");

    // `ui tap` presses what is on screen by its name; a name that is nowhere is an error.
    const missing = await tonaricCommand(["ui", "tap", "Play all"]);
    assert.equal(missing.rc, 1);
    assert.match(missing.out, /nothing on screen is called "Play all"/);

    // The user goes on and adds the server through the page.
    await click(page, page.locator("#screen .line", { hasText: /^Get started$/ }));
    await page.locator('[data-ax="serverAddress"]').waitFor();
    await fillIn(page, "serverAddress", `127.0.0.1:${ping.address().port}/`);
    await fillIn(page, "serverName", "Home");
    await fillIn(page, "username", "admin");
    await fillIn(page, "password", "sesame");
    await page.keyboard.press("Escape");
    await session.drawn(page, `http://127.0.0.1:${ping.address().port}/`);
    await page.screenshot({ path: path.join(artifacts, "player-onboarding-add-server.png") });
    await samePictureInBothLights(page, "add-server");
    assert.ok(!(await page.content()).includes("sesame"), "the password is in the page");
    // The push to the library load screen, looked at while it moves (slowed twentyfold, so
    // that it is still on its way when it is caught and held): by day no picture of it may
    // show a solid black patch, where the leaving form must still be drawn (its copy moving
    // away in its place).
    await session.caughtUp(page);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Animation.enable");
    await cdp.send("Animation.setPlaybackRate", { playbackRate: 0.05 });
    let pushShots;
    try {
      await click(page, page.locator("#screen .line", { hasText: /^Connect$/ }));
      pushShots = await picturesOfPush(page, "Initializing");
    } finally {
      await cdp.send("Animation.setPlaybackRate", { playbackRate: 1 });
      await cdp.detach();
    }
    await session.inputIdle(page);
    assert.ok(pushShots.length >= 3, `only ${pushShots.length} pictures fell within the push to the load screen`);
    const shares = pushShots.map(shot => blackShare(session.decodePng(shot)));
    console.log("the push to the load screen, black share of each picture: " + shares.map(b => b.toFixed(3)).join(" "));
    pushShots.forEach((shot, i) => {
      const black = shares[i];
      if (black > 0.2) fs.writeFileSync(path.join(artifacts, "player-onboarding-push-black.png"), shot);
      assert.ok(black <= 0.2, `picture ${i + 1} of ${pushShots.length} of the push to the load screen is ` +
                `${Math.round(black * 100)} % solid black (player-onboarding-push-black.png)`);
    });

    // The server answered: it is saved and selected, and the library load screen follows. This
    // server answers nothing but its ping: it names no user, so no load begins, and the screen
    // ends saying why, with Done to go on.
    await waitUntil(async () => (await compactState()).server === `http://127.0.0.1:${ping.address().port}/`,
                    "the added server to be the selected one");
    await session.drawn(page, "Initializing");
    await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Connect"));
    await page.waitForFunction(() => document.getElementById("screen").textContent.replace(/\s+/g, "")
      .includes("Thelibrarycouldnotbeloaded:theserverdidnotsaywhotheuseris"));
    await session.drawn(page, "Done");
    await page.screenshot({ path: path.join(artifacts, "player-onboarding-load.png") });
    assert.ok(ping.pings >= 1, "the server was asked");
  } finally {
    await quit(player);
    ping.closeAllConnections();
    await new Promise(resolve => ping.close(resolve));
  }
});

test("onboarding against a real server ends on the main screens, whose server status is Online with the library's counts; a restart goes straight there", async () => {
  useFreshHome();
  const peer = await startPeerServer(suite.folders);
  try {
    let player = await startPlayer();
    try {
      const { page } = player;
      await session.drawn(page, "Get started");
      await click(page, page.locator("#screen .line", { hasText: /^Get started$/ }));
      await page.locator('[data-ax="serverAddress"]').waitFor();
      await fillIn(page, "serverAddress", peer.url.replace(/^http:\/\//, ""));
      // Leaving the address named the server after its host; the user names it otherwise.
      await click(page, page.locator('[data-ax="serverName"]'));
      await session.drawn(page, "127.0.0.1");
      for (let i = 0; i < "127.0.0.1".length; i++) await page.keyboard.press("Backspace");
      await fillIn(page, "serverName", "Peer");
      await fillIn(page, "username", peer.user);
      await fillIn(page, "password", peer.password);
      await page.keyboard.press("Escape");
      await session.inputIdle(page);
      await click(page, page.locator("#screen .line", { hasText: /^Connect$/ }));
      await session.inputIdle(page);

      // The first library load counts what it fetches, then says it is done.
      await session.drawn(page, "Done !");
      await page.screenshot({ path: path.join(artifacts, "player-onboarding-done.png") });
      await click(page, page.locator("#screen .line", { hasText: /^Done$/ }));
      await session.inputIdle(page);

      // The main screens; Home's server row opens the status: online, two artists, three albums.
      await openServerStatus(page);
      await session.drawn(page, "Online");
      await waitUntil(async () => (await rowNumber(page, "Artist Count")) === "2" && (await rowNumber(page, "Album Count")) === "3",
                      "the status screen to count two artists and three albums");
      await session.drawn(page, "Peer");
      assert.equal((await compactState()).screen, "main");
      await page.screenshot({ path: path.join(artifacts, "player-server-status.png") });
      await samePictureInBothLights(page, "server-status");
    } finally {
      await quit(player);
    }

    // The next start knows the server: no onboarding, the main screens at once.
    player = await startPlayer();
    try {
      const { page } = player;
      await openServerStatus(page);
      await session.drawn(page, "Online");
      await waitUntil(async () => (await rowNumber(page, "Album Count")) === "3", "the counts after the restart");
      assert.ok(!(await page.evaluate(() => window.linesDrawn.has("Get started"))), "onboarding came back");
      assert.equal((await compactState()).screen, "main");
      await page.screenshot({ path: path.join(artifacts, "player-server-status-restart.png") });
    } finally {
      await quit(player);
    }
  } finally {
    await peer.stop();
  }
});

test("with a server added and that server stopped, the offline toast shows in the browser", async () => {
  useFreshHome();
  const ping = await startPingServer();
  try {
    const url = `http://127.0.0.1:${ping.address().port}/`;
    const added = await tonaricCommand(["server", "add", url, "admin"], "sesame\n");
    assert.equal(added.rc, 0, added.out);
  } finally {
    ping.closeAllConnections();
    await new Promise(resolve => ping.close(resolve));
  }

  const player = await startPlayer();
  const { page } = player;
  try {
    // The server did not answer at start: offline, and told so once already.
    await waitUntil(async () => JSON.stringify(await compactState()).includes('"serverStatus":"ServerStatusOffline"'),
                    "the server to be offline");
    await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Server is offline."));
    const told = await session.frameMark(page);

    // Becoming active again tries the server, which is still not there.
    assert.equal((await tonaricCommand(["lifecycle", "background"])).out, "ok\n");
    assert.equal((await tonaricCommand(["lifecycle", "active"])).out, "ok\n");
    await session.drawnSince(page, told, "Server is offline.");
    const toasts = (await compactState()).toasts.filter(t => t === "Server is offline.");
    assert.ok(toasts.length >= 2, JSON.stringify(toasts));
  } finally {
    await quit(player);
  }
});

test("a player that quits leaves a page that says it is not running; the next run's address opens in the same tab", async () => {
  useFreshHome();
  const first = await startPlayer();
  const { page } = first;
  await session.drawn(page, "Get started");
  // The page is served fresh, its fonts from the browser's cache; HEAD is answered as GET.
  const heads = await page.evaluate(async () => {
    const font = await fetch("/font/DejaVuSans.ttf", { method: "HEAD", credentials: "same-origin" });
    return { status: font.status, cache: font.headers.get("cache-control"), length: font.headers.get("content-length") };
  });
  assert.equal(heads.status, 200, JSON.stringify(heads));
  assert.match(heads.cache, /max-age=\d{6,}/);
  assert.ok(Number(heads.length) > 100000, JSON.stringify(heads));

  assert.equal((await tonaricCommand(["quit"])).out, "ok\n");
  assert.equal(await exited(first.serving.child), 0, first.serving.output());
  await page.waitForFunction(() => document.body.dataset.player === "gone");
  assert.match(await page.locator("#status").textContent(), /not running|has quit/);
  const dimmed = await page.evaluate(() => getComputedStyle(document.getElementById("screen")).filter);
  assert.match(dimmed, /grayscale/, "the last screen is greyed out");
  await page.screenshot({ path: path.join(artifacts, "player-gone.png") });

  const second = session.startServing(session.program, ["--ui", "--output", "none"], fixture.env);
  suite.players.push(second.child);
  try {
    await page.goto(await second.address);
    await page.locator("#screen .w").first().waitFor();
    await page.waitForFunction(() => document.body.dataset.player === "running");
    await page.waitForFunction(() => [...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Get started"));
    await page.screenshot({ path: path.join(artifacts, "player-next-run.png") });
  } finally {
    await quit({ serving: second, page });
  }
});
