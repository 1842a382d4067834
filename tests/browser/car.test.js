// The car's display beside the phone: `tonaric --ui` against a real Subsonic server (supysonic
// from scripts/peer-server.sh) and `tonaric car connect`. A page standing still asks for
// nothing; the car connected from the command line shows in the panel. The Car panel shows the tab row and
// Home's eight entries; opening "Tonaric Controls", then "Crossfade", shows "Crossfade
// activated", and back in the list the entry reads "ACTIVE".
//
//   node --test tests/browser/car.test.js   (TONARIC_PROGRAM: the program;
//                                            TONARIC_BROWSER_ARTIFACTS: screenshots)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, carRows: rows, carRowsBecome: rowsBecome } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

test("the Car panel shows Home and switches crossfade from the Controls", async () => {
  const { env } = suite.freshHome("tonaric-car-");
  const { command, ok, addServer } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env, { width: 1300, height: 820 });
    const { page } = player;
    try {
      await page.locator("#car").waitFor();
      assert.equal(await page.locator("#car").getAttribute("data-connected"), "false");
      // The Car and Home screen panels ask the player for nothing while they stand still: they
      // hear of their changes on the page's stream of frames, as the connect below shows. (The
      // phone's screen may still be settling here, so its pictures are not counted.)
      const asked = [];
      const note = r => {
        const path = new URL(r.url()).pathname;
        if (!path.startsWith("/img/")) asked.push(path);
      };
      page.on("request", note);
      await page.waitForTimeout(3000);
      page.off("request", note);
      assert.deepEqual(asked, [], "what the page asked for while it stood still");

      const connected = await command(["car", "connect"]);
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
      await page.screenshot({ path: path.join(session.artifacts, "car-home.png") });

      // Clicks open the Controls and then the Crossfade switch.
      await page.locator('#car-list li[data-path="0.7"]').click();
      await rowsBecome(page, ["Offline Mode|Not Active", "Media Filter|All Media", "Equalizer|None", "Crossfade|Not Active",
                              "Replay Gain|Not Active", "Select Server|" + (JSON.parse((await command(["car", "tree"])).out).items[5] || {}).subtitle],
                       "the six controls");
      await page.locator('#car-list li[data-path="0.7.3"]').click();
      await rowsBecome(page, ["Crossfade activated|"], "the switch's message");
      await page.locator("#car button[aria-label=Back]").click();
      await page.waitForFunction(() => document.getElementById("car").dataset.shown === "0.7");
      // The list the car shows again is read anew after the switch: it may take a turn to come.
      const controls = await waitUntil(async () => {
        const now = await rows(page);
        return now[3] === "Crossfade|ACTIVE" ? now : null;
      }, "Crossfade|ACTIVE");
      assert.equal(controls[0], "Offline Mode|Not Active", "the other switches did not move");
      // A list read anew fetches its pictures anew: the picture waits for them.
      await page.waitForFunction(() => [...document.querySelectorAll("#car img")].every(i => i.complete && i.naturalWidth > 0));
      await page.screenshot({ path: path.join(session.artifacts, "car-controls.png") });

      // The night theme, sideways, at a large text size: the car stays beside the phone.
      for (const args of [["brightness", "0.2"], ["rotate"], ["text-size", "extra-extra-large"]]) await ok(...args);
      await session.deviceShown(page, { brightness: 0.2, orientation: "landscape", textSize: "extra-extra-large" });
      await page.screenshot({ path: path.join(session.artifacts, "car-night-sideways.png") });

      // What the car cannot do is an error naming the cause.
      const refused = await command(["car", "play", "0.7"]);
      assert.equal(refused.rc, 1);
      assert.match(refused.out, /'Tonaric Controls' cannot be played/);
      const gone = await command(["car", "disconnect"]);
      assert.equal(gone.rc, 0, gone.out);
      await page.waitForFunction(() => document.getElementById("car").dataset.connected === "false");
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
