// The full-screen player's pages in Debian's chromium: `tonaric --ui` against a real Subsonic
// server (supysonic from scripts/peer-server.sh) plays an album, `tonaric ui present
// playerPageVC` opens the player, a swipe in the page turns to the queue, which lists the
// album in order with the playing track marked, and a tap on its third row plays that track,
// which the now-playing page then shows. Screenshots of the pages by day, at night, sideways
// and in the largest text size.
//
//   node --test tests/browser/playerpages.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, listRows, deviceShown, shoot } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

// A sideways drag across the middle of the phone's screen (negative: to the left); gives the
// frame mark of just before it.
async function swipe(page, fraction) {
  const mark = await session.frameMark(page);
  const box = await page.locator("#screen").boundingBox();
  const y = box.y + box.height * 0.55;
  const from = box.x + box.width * (fraction < 0 ? 0.85 : 0.15);
  await page.mouse.move(from, y);
  await page.mouse.down();
  for (let i = 1; i <= 12; i++) await page.mouse.move(from + (box.width * fraction * i) / 12, y);
  await page.mouse.up();
  await session.inputIdle(page);
  return mark;
}

test("the player's pages over supysonic: now playing, the queue in order with its mark, a tap on the third row plays it; day, night, sideways and large text", async () => {
  const { env } = suite.freshHome("tonaric-playerpages-");
  const { ok, state, addServer, online, sounding, play } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await online();
      // The album plays on repeat, paused at once so that the pages hold still.
      const album = ["Dawn", "Morning", "Noon"];
      await ok("open", "tonaricapp://set?repeat=on");
      await play("tonaricapp://play?album=First%20Light");
      await sounding("the album to play");
      await ok("open", "tonaricapp://pause");
      const first = (await state()).currentItem.title;
      assert.ok(album.includes(first), "paused on " + first);

      await ok("ui", "present", "playerPageVC");
      await session.drawn(page, first);
      await page.locator('#screen [aria-label="Dismiss Player Screen"]').waitFor();
      await shoot(page, "playerpages-nowplaying-day");

      // A swipe to the left turns to the queue: the album in order, the playing track marked.
      await swipe(page, -0.7);
      const rows = await waitUntil(async () => {
        const r = await listRows(page);
        return r.length === album.length ? r : null;
      }, "the queue's rows");
      assert.deepEqual(rows.map(r => r.texts[0]), album);
      assert.deepEqual(rows.map(r => r.marked), album.map(t => t === first), JSON.stringify(rows));
      await shoot(page, "playerpages-queue-day");

      // A tap on the third row plays it; the now-playing page shows it.
      const screenBox = await page.locator("#screen").boundingBox();
      // Paused at once: a two-second track could otherwise end while the mark is looked for.
      // On a loaded machine it can end even before the pause lands (the album repeats and
      // Dawn plays): the tap is then made again, at most three times, on the row where it
      // stands then, with the tracks played at half speed.
      await ok("open", "tonaricapp://set?rate=0.5");
      const played = [];
      for (let attempt = 0; attempt < 3; attempt++) {
        const noon = (await listRows(page)).find(r => r.texts[0] === "Noon");
        assert.ok(noon, "the queue shows Noon");
        const third = noon.box;
        await page.mouse.click(screenBox.x + third[0] + third[2] / 2, screenBox.y + third[1] + third[3] / 2);
        await session.inputIdle(page);
        // Once it sounds: a pause before the first sound would hold the start, and the queue
        // marks a track once it is heard.
        await sounding("the tapped track to play");
        await ok("open", "tonaricapp://pause");
        played.push((await state()).currentItem.title);
        if (played[played.length - 1] === "Noon") break;
      }
      assert.equal(played[played.length - 1], "Noon", "after the taps the player held " + played.join(", "));
      await waitUntil(async () => (await listRows(page)).map(r => r.marked).join() === "false,false,true", "the mark to move");
      await session.drawnSince(page, await swipe(page, 0.7), "Noon");
      await shoot(page, "playerpages-nowplaying-third");

      // The information page, a swipe to the right of now playing (the pages wrap).
      await swipe(page, 0.7);
      await shoot(page, "playerpages-info-day");
      // Its header's title stands in the middle of the screen, as the other pages' titles do.
      const title = await page.evaluate(() => {
        const screen = document.getElementById("screen").getBoundingClientRect();
        const headers = [...document.querySelectorAll('#screen [data-class="TNStretchyHeaderView"]')].filter(h => {
          const b = h.getBoundingClientRect();
          return h.checkVisibility() && b.left >= screen.left - 1 && b.right <= screen.right + 1;
        });
        const line = headers.length ? [...headers[headers.length - 1].querySelectorAll(".line")].find(l => l.checkVisibility()) : null;
        const b = line ? line.getBoundingClientRect() : null;
        return b ? { text: line.textContent, middle: b.left + b.width / 2 - screen.left, screenMiddle: screen.width / 2 } : null;
      });
      assert.ok(title && Math.abs(title.middle - title.screenMiddle) < 2, "the title in the middle: " + JSON.stringify(title));
      await swipe(page, -0.7);
      await swipe(page, -0.7);
      await waitUntil(async () => (await listRows(page)).length === album.length, "the queue again");

      // The queue at night, sideways and in the largest text size.
      await ok("brightness", "0.1");
      await deviceShown(page, { brightness: 0.1 });
      await shoot(page, "playerpages-queue-night");
      await ok("rotate");
      await deviceShown(page, { orientation: "landscape" });
      await waitUntil(async () => (await listRows(page)).length >= 2, "the queue sideways");
      await shoot(page, "playerpages-queue-sideways");
      await swipe(page, 0.7);
      await shoot(page, "playerpages-nowplaying-sideways");
      await swipe(page, -0.7);
      await ok("rotate");
      await deviceShown(page, { orientation: "portrait" });
      await ok("brightness", "1");
      await ok("text-size", "accessibility-large");
      await deviceShown(page, { brightness: 1, textSize: "accessibility-large" });
      const large = await waitUntil(async () => {
        const r = await listRows(page);
        return r.length === album.length ? r : null;
      }, "the queue in large text");
      for (const r of large) assert.ok(r.box[0] >= -0.5 && r.box[0] + r.box[2] <= screenBox.width + 0.5, JSON.stringify(r));
      await shoot(page, "playerpages-queue-large-text");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "playerpages-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
