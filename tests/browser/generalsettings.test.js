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

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, lines, scrollTo, scrollToTop, rowDetail, flip, shoot, shootAllWays } = session;
const tap = session.tapRow;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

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
  const { env } = suite.freshHome("tonaric-general-");
  const { ok, state, back, addServer, sounding, play } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.drawn(page, "Music");
      // An album plays, so the audio cache holds something; paused once it does.
      await play("tonaricapp://play?album=First%20Light");
      await sounding("the album to play");
      await ok("open", "tonaricapp://pause");

      await session.tapTab(page, "Tonaric");
      await session.drawnSince(page, await tap(page, "Settings"), "Equalizer Presets");
      for (const header of ["Playback", "Streaming", "User Interface", "Audio Cache", "Image Cache"]) {
        const found = page.locator("#screen .line").filter({ hasText: new RegExp(`^${header}$`, "i") });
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
      await shootAllWays(page, "general-settings-caches");
      await scrollToTop(page);
      await shootAllWays(page, "general-settings");

      await scrollToTop(page);
      await session.drawnSince(page, await tap(page, "Wifi Bit Rate Limit"), "128 kbps");
      await tap(page, "128 kbps");
      if ((await lines(page, "320 kbps").count()) > 0) await back(page, "320 kbps");
      await scrollToTop(page);
      await scrollTo(page, "Wifi Bit Rate Limit");
      await waitUntil(async () => (await rowDetail(page, "Wifi Bit Rate Limit")) === "128 kbps", "the row to read 128 kbps");
      await shoot(page, "general-wifi-bit-rate-128");

      await session.drawnSince(page, await tap(page, "Crossfade"), "Enable Crossfade");
      await flip(page, "Enable Crossfade");
      await back(page, "Enable Crossfade");
      await scrollToTop(page);
      await scrollTo(page, "Crossfade");
      await waitUntil(async () => (await rowDetail(page, "Crossfade")) === "Auto", "the Crossfade row to read Auto");

      await scrollToTop(page);
      await session.drawnSince(page, await tap(page, "Equalizer Presets"), "Classical");
      await session.drawnSince(page, await tap(page, "Rock"), "Preamp");
      await session.settled(page);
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
      // The drag is answered before the frames that draw the band's new value reach the page:
      // the value is read once the page shows the last frame the player made, after the drag.
      let shown = before;
      const raised = await waitUntil(async () => {
        await session.settled(page);
        shown = await bandGain(page, 5);
        return /^\+\d/.test(shown || "") && shown !== before ? shown : null;
      }, () => `the 1k band to read a plus value (was ${before}, reads ${shown})`);
      await shootAllWays(page, "general-equalizer");

      await back(page, "Preamp");
      await session.drawnSince(page, await tap(page, "Rock"), "Preamp");
      // The bands are drawn a moment after the editor's title: looked at until they are.
      const kept = await waitUntil(async () => (await bandGain(page, 5)) || null, "the 1k band drawn again");
      assert.equal(kept, raised, "the band kept its value when the editor was left");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "general-failed.png") });
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
