// The now-playing screen in Debian's chromium: `tonaric --ui` against a real Subsonic server
// (supysonic from scripts/peer-server.sh) plays an album, `tonaric ui present playerVC` shows
// the screen, and the page shows the track, its cover, the time and the controls; next and
// repeat are touched in the page. Screenshots in the day and the pure black theme, sideways and
// in the largest text size.
//
//   node --test tests/browser/nowplaying.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                   TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, deviceShown, shoot } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

// The page's box of the view with that accessibility identifier, in the screen's coordinates.
async function boxOf(page, ax) {
  return page.evaluate(id => {
    const el = document.querySelector(`#screen [data-ax="${id}"]`);
    if (!el) return null;
    const r = el.getBoundingClientRect(), s = document.getElementById("screen").getBoundingClientRect();
    return { id, x: r.left - s.left, y: r.top - s.top, w: r.width, h: r.height };
  }, ax);
}

// What keeps the screen's rows from lying on the screen and apart from each other: one line per
// row missing, cut off or overlapping another (none once they do).
async function rowProblems(page) {
  const screenBox = await page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { w: r.width, h: r.height };
  });
  const names = ["cover", "progress", "controls", "aux", "volume", "route"];
  const rows = [];
  for (const ax of ["coverImageFrameView", "progressControlsContainer", "playerControlsContainer",
                    "auxControlsContainer", "volumeControlsContainer", "audioRouteButton"])
    rows.push(await boxOf(page, ax));
  const problems = [];
  for (const [i, r] of rows.entries()) {
    if (!r) {
      problems.push("the page draws no " + names[i]);
      continue;
    }
    if (!(r.x >= -0.5 && r.y >= -0.5 && r.x + r.w <= screenBox.w + 0.5 && r.y + r.h <= screenBox.h + 0.5))
      problems.push(r.id + " is cut off: " + JSON.stringify(r));
    for (const o of rows.slice(i + 1))
      if (o && !(r.y + r.h <= o.y + 0.5 || o.y + o.h <= r.y + 0.5 || r.x + r.w <= o.x + 0.5 || o.x + o.w <= r.x + 0.5))
        problems.push(r.id + " overlaps " + o.id + ": " + JSON.stringify([r, o]));
  }
  return problems;
}

// The screen's rows lie on the screen and apart from each other. A screen just presented may
// still be moving in, and a frame laid out anew may still be on its way: the rows are looked at
// until they are in place, and a row still cut off or overlapping then fails, saying so.
async function rowsOnScreenAndApart(page, how) {
  let problems = [];
  await waitUntil(async () => (problems = await rowProblems(page)).length === 0,
                  () => how + ": the rows on the screen and apart (" + problems.join("; ") + ")");
}

// Pressing the progress thumb and dragging it shows a bubble above the thumb with the time
// under the finger, moving with it; the bubble goes when the finger lifts.
async function scrubShowsTheTimeUnderTheFinger(page) {
  const slider = await page.locator('#screen [data-ax="progressSlider"]').boundingBox();
  // The thumb: the last picture the slider draws.
  const thumb = await page.locator('#screen [data-ax="progressSlider"] > .img').last().boundingBox();
  assert.ok(slider && thumb, "the progress slider and its thumb are drawn");
  const y = thumb.y + thumb.height / 2;
  await page.mouse.move(thumb.x + thumb.width / 2, y);
  await page.mouse.down();
  // Held a moment before it moves, as a finger finds the thumb first.
  await new Promise(resolve => setTimeout(resolve, 700));
  const seen = [];
  for (const at of [0.5, 0.95]) {
    await page.mouse.move(slider.x + slider.width * at, y, { steps: 4 });
    await session.inputIdle(page);
    // The move is answered before the frame that draws the bubble at its new place reaches the
    // page (a busy machine shows the bubble where the last move left it meanwhile): the bubble
    // is looked at until it shows a time above the finger, where the finger is, and on top.
    let seenBubble = "nothing";
    const text = await waitUntil(async () => {
      const b = await page.evaluate(() => {
        const el = [...document.querySelectorAll('#screen [data-ax="scrubBubble"]')].find(e => e.checkVisibility());
        if (!el) return null;
        const r = el.getBoundingClientRect();
        const box = { x: r.left, y: r.top, width: r.width, height: r.height };
        const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        return { box, text: [...el.querySelectorAll(".line")].map(l => l.textContent).join(""),
                 hit: top && top.closest("[data-ax]") && top.closest("[data-ax]").dataset.ax };
      });
      seenBubble = JSON.stringify(b);
      if (!b) return null;
      // A time, above the finger, not cut by the controls around it: what is drawn there is the bubble.
      const ok = /^\d:\d\d$/.test(b.text) && b.box.y + b.box.height <= y &&
                 Math.abs(b.box.x + b.box.width / 2 - slider.x - slider.width * at) < 12 && b.hit === "scrubBubble";
      return ok ? b.text : null;
    }, () => `the bubble showing a time above the finger at ${at} of the slider, following it and drawn on top (last seen: ${seenBubble})`);
    seen.push(text);
  }
  assert.equal(seen[1], "0:02", "at the end of a two-second track");
  await page.screenshot({ path: path.join(session.artifacts, "nowplaying-scrub.png") });
  await page.mouse.move(thumb.x + thumb.width / 2, y, { steps: 4 });
  await page.mouse.up();
  await session.inputIdle(page);
  await page.locator('#screen [data-ax="scrubBubble"]').waitFor({ state: "hidden" });
}

test("the now-playing screen over supysonic: track, cover, time and controls; next and repeat in the page; day, pure black, sideways and large text", async () => {
  const { env } = suite.freshHome("tonaric-nowplaying-");
  const { ok, state, addServer, online, sounding, play } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();
      // The album plays on repeat and is paused at once, so that the screen holds still (its
      // tracks last two seconds each) and has a next track wherever it stopped.
      const album = ["Dawn", "Morning", "Noon"];
      await ok("open", "tonaricapp://set?repeat=on");
      await play("tonaricapp://play?album=First%20Light");
      await sounding("the album to play");
      await ok("open", "tonaricapp://pause");
      const first = (await state()).currentItem.title;
      assert.ok(album.indexOf(first) >= 0, "paused on " + first);
      const second = album[(album.indexOf(first) + 1) % album.length];
      await ok("ui", "present", "playerVC");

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
      await shoot(page, "nowplaying-day");
      await scrubShowsTheTimeUnderTheFinger(page);

      // The next track comes with a tap on next; repeat says when it goes off and on again.
      await session.drawnSince(page, await session.tap(page, '[aria-label="Next track"]'), second);
      for (const message of ["Repeat is OFF", "Repeat is ON"])
        await session.drawnSince(page, await session.tap(page, '[aria-label="Repeat"]'), message);
      const now = await state();
      assert.equal(now.currentItem.title, second);
      assert.equal(now.playlist.repeat, true);

      // The pure black theme (the night theme at low brightness), once the toast has gone.
      await ok("brightness", "0.1");
      await deviceShown(page, { brightness: 0.1 });
      await page.waitForFunction(() => ![...document.querySelectorAll('#screen [data-class="ToastView"]')].some(t => t.checkVisibility()));
      await shoot(page, "nowplaying-black");

      // Sideways: the cover on the left, the controls beside it, nothing cut off.
      await ok("rotate");
      await deviceShown(page, { orientation: "landscape" });
      await rowsOnScreenAndApart(page, "sideways");
      await shoot(page, "nowplaying-sideways");
      await ok("rotate");
      await deviceShown(page, { orientation: "portrait" });

      // The day theme in the largest text size: the title grows and the rows still fit.
      await ok("brightness", "1");
      await ok("text-size", "accessibility-large");
      await deviceShown(page, { brightness: 1, textSize: "accessibility-large" });
      await rowsOnScreenAndApart(page, "large text");
      await shoot(page, "nowplaying-large-text");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "nowplaying-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
