// The car's library tabs: `tonaric --ui` against a real Subsonic server (supysonic from
// scripts/peer-server.sh) and `tonaric car connect`. The Car panel's tabs read Home, Artists,
// Albums, Folders, Newest; a click opens Artists, an artist, one of its albums (header,
// shuffle row, tracks) and plays its second track, which `tonaric state` then names; Home,
// Album Lists, "Recently played albums" lists what the server answers for its recently
// played albums, in its order.
//
//   node --test tests/browser/carlibrary.test.js   (TONARIC_PROGRAM: the program;
//                                                   TONARIC_BROWSER_ARTIFACTS: screenshots)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const path = require("node:path");
const session = require("./session");
const { waitUntil, carRows: rows, carRowsBecome: rowsBecome } = session;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();

async function shownBecomes(page, shown) {
  await page.waitForFunction(want => document.getElementById("car").dataset.shown === want, shown,
                             { timeout: session.deadline });
}

async function picturesLoaded(page) {
  await page.waitForFunction(() => [...document.querySelectorAll("#car img")]
    .filter(i => i.style.visibility !== "hidden").every(i => i.complete && i.naturalWidth > 0), null, { timeout: session.deadline });
}

function curl(url) {
  return new Promise((resolve, reject) =>
    execFile("curl", ["-sS", "--max-time", "20", url], { encoding: "utf8" }, (error, stdout, stderr) =>
      error ? reject(new Error(stderr || error.message)) : resolve(stdout)));
}

test("the car browses the library, plays a track and lists the recently played albums", async () => {
  const { env } = suite.freshHome("tonaric-carlibrary-");
  const { command, ask, state, addServer } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env, { width: 1300, height: 820 });
    const { page } = player;
    try {
      await page.locator("#car").waitFor();
      const connected = await command(["car", "connect"]);
      assert.equal(connected.rc, 0, connected.out);
      const tabTitles = ["Home", "Artists", "Albums", "Folders", "Newest"];
      assert.deepEqual(JSON.parse(connected.out).tabs.map(t => t.title), tabTitles);
      await page.waitForFunction(n => document.querySelectorAll("#car-tabs button").length === n, tabTitles.length);
      assert.deepEqual(await page.$$eval("#car-tabs button span", s => s.map(e => e.textContent)), tabTitles);
      await picturesLoaded(page);
      await page.locator("#car").screenshot({ path: path.join(session.artifacts, "car-library-tabs.png") });

      // Artists: the library arrives with the first harvest.
      await page.locator('#car-tabs button[data-tab="1"]').click();
      await shownBecomes(page, "1");
      // The library may still be loading when the car opens the tab: the list is looked at
      // until it holds both of the server's artists, so that its first row stays the first.
      let artists = [];
      await waitUntil(async () => {
        artists = await rows(page);
        return ["Aurora Lane|", "Basalt Quartet|"].every(name => artists.some(r => r.startsWith(name)));
      }, () => "the server's two artists: " + JSON.stringify(artists));
      await page.locator('#car-list li[data-path="1.0"]').click();
      await shownBecomes(page, "1.0");
      const artistName = artists[0].split("|")[0];
      const ofArtist = await waitUntil(async () => {
        const r = await rows(page);
        return r.length > 3 ? r : null;
      }, "the artist's albums");
      assert.equal(ofArtist[1], "Shuffle|");
      assert.equal(ofArtist[2], "Artist Radio|");

      // One of its albums: the header names the artist with year, track count and duration.
      await page.locator('#car-list li[data-path="1.0.3"]').click();
      await shownBecomes(page, "1.0.3");
      // The header names the track count; the list is looked at until every track is in it.
      let ofAlbum = [];
      await waitUntil(async () => {
        ofAlbum = await rows(page);
        const count = ofAlbum.length > 3 && /(\d+) tracks/.exec(ofAlbum[0]);
        return count && ofAlbum.length === 2 + Number(count[1]);
      }, () => "the album's header, shuffle, then as many tracks as the header names: " + JSON.stringify(ofAlbum));
      assert.equal(ofAlbum[0].split("|")[0], artistName, ofAlbum[0]);
      assert.match(ofAlbum[0].split("|")[1], /^(\d{4}, )?\d+ tracks, \d+:\d\d$/, ofAlbum[0]);
      assert.equal(ofAlbum[1], "Shuffle|");
      await picturesLoaded(page);
      await page.locator("#car").screenshot({ path: path.join(session.artifacts, "car-library-album.png") });

      // The second track plays. The peer's tracks last two seconds and a loaded machine may
      // see the next one start before the pause: the tap is then made again.
      const second = ofAlbum[3].split("|")[0];
      let playing = null;
      for (let attempt = 0; attempt < 5 && !(playing && playing.title === second); ++attempt) {
        await page.locator('#car-list li[data-path="1.0.3.3"]').click();
        await ask(["remote", "pause"]);
        const st = await waitUntil(async () => {
          const now = await state();
          if (!now.currentItem) return null;
          if (now.player === "playing") await ask(["remote", "pause"]);
          return now;
        }, "the track to play");
        playing = st.currentItem;
      }
      assert.equal(playing.title, second, "the second track plays");

      // An album of the other artist plays too (any of its tracks will do), so that the server
      // has two recently played albums.
      const back = page.locator("#car button[aria-label=Back]");
      await back.click();
      await shownBecomes(page, "1.0");
      await back.click();
      await shownBecomes(page, "1");
      await page.locator('#car-list li[data-path="1.1"]').click();
      await shownBecomes(page, "1.1");
      await waitUntil(async () => (await rows(page)).length > 3, "the other artist's albums");
      await page.locator('#car-list li[data-path="1.1.3"]').click();
      await shownBecomes(page, "1.1.3");
      await waitUntil(async () => (await rows(page)).length > 2, "the other album's tracks");
      await page.locator('#car-list li[data-path="1.1.3.0"]').click();
      await waitUntil(async () => {
        const now = await state();
        if (!now.currentItem || now.currentItem.title === playing.title) return null;
        await ask(["remote", "pause"]);
        return now;
      }, "the other album to play");

      // Home, Album Lists, Recently played albums: what the server answers, in its order.
      await page.locator('#car-tabs button[data-tab="0"]').click();
      await shownBecomes(page, "0");
      await page.locator('#car-list li[data-path="0.2"]').click();
      await shownBecomes(page, "0.2");
      await rowsBecome(page, ["Recently added albums|", "Starred Albums|", "Random Albums|", "Frequently played albums|",
                              "Recently played albums|"], "the album lists");
      const auth = "u=" + encodeURIComponent(peer.user) + "&p=" + encodeURIComponent(peer.password);
      const answer = JSON.parse(await curl(peer.url.replace(/\/?$/, "/") + "rest/getAlbumList2.view?type=recent&size=50&offset=0&v=1.9.0&c=test&f=json&" + auth));
      const recent = ((answer["subsonic-response"].albumList2 || {}).album || []).map(a => a.name);
      assert.ok(recent.length >= 2, "the server played two albums: " + JSON.stringify(answer));
      await page.locator('#car-list li[data-path="0.2.4"]').click();
      await shownBecomes(page, "0.2.4");
      const listed = await waitUntil(async () => {
        const r = (await rows(page)).map(row => row.split("|")[0]);
        return r.length && r[0] !== "Fetching data..." ? r : null;
      }, "the recently played albums");
      assert.deepEqual(listed, recent);
      // An album's cover comes when the album is opened.
      for (let i = 0; i < listed.length; ++i) {
        await page.locator(`#car-list li[data-path="0.2.4.${i}"]`).click();
        await shownBecomes(page, `0.2.4.${i}`);
        await page.locator("#car button[aria-label=Back]").click();
        await shownBecomes(page, "0.2.4");
      }
      await picturesLoaded(page);
      await page.locator("#car").screenshot({ path: path.join(session.artifacts, "car-library-recent.png") });

      const gone = await command(["car", "disconnect"]);
      assert.equal(gone.rc, 0, gone.out);
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
