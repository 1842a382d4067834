// Not a test: a measurement of the running program. `tonaric --ui` (a Release build) against
// fake-subsonic serving one picture as the cover of each of 43 albums: the Albums tab is
// opened and scrolled through, and the program's resident memory is read every 5 ms from the
// time the tab is tapped until its CPU has stayed still for three seconds (and at least 30 s
// have passed, so that every download and decode is over). Prints the level before the tap,
// the peak, the peak over that level and the level at the end, in MB.
//
//   TONARIC_PROGRAM=build/release/app/tonaric \
//   TONARIC_FAKE_SUBSONIC=build/release/tests/support/fake-subsonic \
//   COVER_FILE=picture.jpg node --test tests/browser/cover-memory.measure.js
//
// (bench_CoverDecode --pictures-to=DIR writes the hostile and real pictures it reads.)
"use strict";

const { test } = require("node:test");
const fs = require("node:fs");
const { startFakeSubsonic } = require("./fakesubsonic");
const session = require("./session");
const { waitUntil, rowTexts, tapTab } = session;

const suite = session.browserSuite();

const residentKb = pid => Number(/^VmRSS:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
const cpuTicks = pid => {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]);
};

test("the program's memory while a list of 43 albums shows one picture as every cover", { timeout: 600000 }, async () => {
  const cover = process.env.COVER_FILE;
  if (!cover || !fs.existsSync(cover)) throw new Error("set COVER_FILE to the picture served as every cover");
  const { env } = suite.freshHome("tonaric-cover-memory-");
  const { state } = session.commandsFor(env);
  const fake = await startFakeSubsonic({ folders: 1, artists: 5, albums: 43, songsPerAlbum: 1, cover });
  try {
    const player = await suite.startPlayer(env);
    const pid = player.serving.child.pid;
    const { page } = player;
    await session.onboard(page, fake, "Covers");
    await waitUntil(async () => (await state()).harvesting === false, "the harvest to end");
    const level = residentKb(pid);
    let peak = level;
    const sampler = setInterval(() => { try { peak = Math.max(peak, residentKb(pid)); } catch (e) {} }, 5);
    const start = Date.now();
    await tapTab(page, "Albums");
    await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("Album ")), "the albums");
    const screen = await page.locator("#screen").boundingBox();
    await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
    for (let i = 0; i < 30; i++) {
      await page.mouse.wheel(0, 150);
      await session.inputIdle(page);
    }
    let last = cpuTicks(pid), still = 0;
    while ((still < 6 || Date.now() - start < 30000) && Date.now() - start < 240000) {
      await new Promise(resolve => setTimeout(resolve, 500));
      const now = cpuTicks(pid);
      still = now - last <= 2 ? still + 1 : 0;
      last = now;
    }
    clearInterval(sampler);
    const mb = kb => Math.round(kb / 102.4) / 10;
    console.log(`cover ${cover}: level ${mb(level)} MB, peak ${mb(peak)} MB (+${mb(peak - level)}), ` +
                `end ${mb(residentKb(pid))} MB, ${((Date.now() - start) / 1000).toFixed(1)} s, load ${fs.readFileSync("/proc/loadavg", "utf8").split(" ")[0]}`);
    await suite.quitPlayer(player, env);
  } finally {
    await fake.stop();
  }
});
