// The Wi-Fi bit-rate exceptions and the tip jar in Debian's chromium: `tonaric --ui` against a
// real Subsonic server (supysonic from scripts/peer-server.sh), with two Wi-Fi networks already
// given limits of their own and a store configuration of three tips. Settings' "Wifi Bit Rate
// Exceptions" asks for the location permission first and, once allowed, lists the saved
// networks; a new limit for one is shown on its row. Home's "Tip Jar" lists the tips with their
// prices in each product's currency; as this build has no store, a tip fails with the store's
// reason. Each screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/wifitipjar.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const session = require("./session");
const { waitUntil, lines, rowDetail, shoot, shootAllWays } = session;
const tap = session.tapRow;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

// The app's settings with two networks that have limits of their own, as an earlier run left them.
function savedNetworks(home) {
  const network = (ssid, bssid, limit) =>
    `<dict><key>Ssid</key><string>${ssid}</string><key>Bssid</key><string>${bssid}</string>` +
    `<key>BitRateLimit</key><integer>${limit}</integer></dict>`;
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.writeFileSync(path.join(home, "config", "tonaric.plist"),
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n' +
    '<plist version="1.0"><dict><key>WifiNetworksDB</key><array>' +
    network("Cafe Aurora", "AA:BB:CC:00:00:02", 192) + network("Home Studio", "AA:BB:CC:00:00:01", 0) +
    "</array></dict></plist>\n");
}

// The store of this build: three tips, one of them priced in euros, payments allowed.
function storeConfiguration(home) {
  fs.writeFileSync(path.join(home, "config", "store.json"), JSON.stringify({
    paymentsAllowed: true,
    products: [
      { id: "TONARIC_TIP_TRACK", title: "Small tip", price: "0.99", priceLocale: "en_US@currency=USD" },
      { id: "TONARIC_TIP_EP", title: "Medium tip", price: "1.99", priceLocale: "de_DE@currency=EUR" },
      { id: "TONARIC_TIP_ALBUM", title: "Large tip", price: "4.99", priceLocale: "en_US@currency=USD" },
    ],
  }));
}

test("Wi-Fi exceptions ask for the location permission and list the saved networks; the tip jar shows its prices", async () => {
  const { home, env } = suite.freshHome("tonaric-wifi-tipjar-");
  const { command, back, addServer } = session.commandsFor(env);
  savedNetworks(home);
  storeConfiguration(home);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.drawn(page, "Music");
      await session.tapTab(page, "Tonaric");
      await session.drawnSince(page, await tap(page, "Settings"), "Equalizer Presets");
      await session.drawnSince(page, await tap(page, "Wifi Bit Rate Exceptions"), "Grant permission");
      assert.equal(await lines(page, "Cafe Aurora").count(), 0, "no network before the permission");
      await shootAllWays(page, "wifi-tipjar-permission");

      await session.drawnSince(page, await tap(page, "Grant permission"), "Don't Allow");
      await shoot(page, "wifi-tipjar-location-question");
      const asked = await session.frameMark(page);
      const allowed = await command(["ui", "alert", "Allow"]);
      assert.equal(allowed.rc, 0, allowed.out);
      await session.drawnSince(page, asked, "Saved networks");
      await waitUntil(async () => (await rowDetail(page, "Change/revoke permissions")) === "When in use", "the permission row");
      await waitUntil(async () => (await rowDetail(page, "Cafe Aurora")) === "192 kbps", "Cafe Aurora's limit");
      assert.equal(await rowDetail(page, "Home Studio"), "No limit");

      await session.drawnSince(page, await tap(page, "Cafe Aurora"), "Use default");
      await tap(page, "256 kbps");
      if ((await lines(page, "Use default").count()) > 0) await back(page, "Use default");
      await waitUntil(async () => (await rowDetail(page, "Cafe Aurora")) === "256 kbps", "Cafe Aurora's new limit");
      await shootAllWays(page, "wifi-tipjar-networks");

      await back(page, "Saved networks");
      await back(page, "Equalizer Presets");
      await session.drawnSince(page, await tap(page, "Tip Jar"), "Small tip");
      await waitUntil(async () => (await rowDetail(page, "Medium tip")) === "1,99\u00a0€", "the euro price");
      assert.equal(await rowDetail(page, "Small tip"), "$0.99");
      assert.equal(await rowDetail(page, "Large tip"), "$4.99");
      await shootAllWays(page, "wifi-tipjar-tip-jar");

      // There is no store behind this build: the tip fails at once, saying so.
      const bought = await tap(page, "Small tip");
      await session.drawnSince(page, bought, "Failed to buy");
      await page.locator("#device").screenshot({ path: path.join(session.artifacts, "wifi-tipjar-failed-to-buy.png") });
      // The store's reason under the toast's title.
      await session.drawnSince(page, bought, "This build has no store to pay");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "wifi-tipjar-failed.png") });
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
