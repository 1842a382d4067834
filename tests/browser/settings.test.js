// The server's settings forms in Debian's chromium: `tonaric --ui` against a real Subsonic
// server (supysonic from scripts/peer-server.sh). From the server status screen, "Wake On Lan":
// the MAC, 127.0.0.1 and the port of a UDP receiver of the test's are typed, "Test" sends one
// wake message to the receiver and the toast says so; then "Google Cast Credentials". Each
// screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/settings.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                  TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const dgram = require("node:dgram");
const path = require("node:path");
const session = require("./session");
const { waitUntil, scrollTo, fillRow, rowDetail, shootAllWays } = session;
const tap = session.tapRow;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

test("the status screen's Wake On Lan form sends one wake message to a receiver on 127.0.0.1 and the toast says so; Google Cast Credentials opens", async () => {
  const { env } = suite.freshHome("tonaric-settings-");
  const { back, addServer } = session.commandsFor(env);
  const receiver = dgram.createSocket("udp4");
  const received = [];
  receiver.on("message", message => received.push(message.length));
  await new Promise(resolve => receiver.bind(0, "127.0.0.1", resolve));
  const port = receiver.address().port;
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      // The main screens open on Music; the server status screen is Home's first row.
      await session.drawn(page, "Music");
      await session.tapTab(page, "Tonaric");
      await session.drawnSince(page, await session.tap(page, page.locator('#screen [data-ax="currentServerLabel"]').first()),
                               "Selected server");
      await scrollTo(page, "Wake On Lan");
      await scrollTo(page, "Google Cast Credentials");
      assert.equal(await rowDetail(page, "Wake On Lan"), "Off");
      await shootAllWays(page, "settings-status");

      await session.drawnSince(page, await tap(page, "Wake On Lan"), "MAC Address");
      await fillRow(page, "MAC Address", "aa:bb:cc:dd:ee:ff");
      await fillRow(page, "Broadcast Address", "127.0.0.1");
      await fillRow(page, "Port", String(port), 0);
      await session.drawnSince(page, await tap(page, "Test", 0), "Wake-on-LAN message sent");
      await page.locator("#device").screenshot({ path: path.join(session.artifacts, "settings-wake-on-lan-sent.png") });
      await waitUntil(() => received.length > 0, "the wake message at the receiver");
      // A moment more for a second message, which must not come.
      await new Promise(resolve => setTimeout(resolve, 300));
      assert.deepEqual(received, [102], "one magic packet of 102 bytes");
      assert.ok((await page.locator("#screen .line", { hasText: /^AABBCCDDEEFF$/ }).count()) +
                (await page.locator("#screen .line", { hasText: /^aa:bb:cc:dd:ee:ff$/ }).count()) > 0, "the MAC row shows the MAC");
      await shootAllWays(page, "settings-wake-on-lan");

      await back(page, "MAC Address");
      await tap(page, "Google Cast Credentials");
      // The footer wraps over its lines, whole.
      await waitUntil(async () => (await page.evaluate(() => [...document.querySelectorAll("#screen .line")]
        .map(l => l.textContent).join(" ").replace(/\s+/g, " ")))
        .includes("If username and password is given, these will be used when streaming to the Google Cast device."),
        "the credentials footer, whole");
      await shootAllWays(page, "settings-cast-credentials");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "settings-failed.png") });
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    receiver.close();
    await peer.stop();
  }
});
