// The playlists in Debian's chromium: `tonaric --ui` against a real Subsonic server (supysonic
// from scripts/peer-server.sh) that holds a playlist of two of its tracks, made through its
// own API. Music, Playlists lists it under All and Mine, not under Shared; it opens with its
// tracks in playlist order; a tap on the first plays it and marks its row, and
// `tonaric open tonaricapp://next` moves the mark to the second row. Screenshots by day, at
// night, sideways and in the largest text size.
//
//   node --test tests/browser/lists.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                              TONARIC_BROWSER_ARTIFACTS: where screenshots go)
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

// One call of the peer's Subsonic API (it speaks 1.10: the password travels hex-encoded), its
// "subsonic-response".
async function peerCall(peer, view, params) {
  const password = "enc:" + Buffer.from(peer.password, "utf8").toString("hex");
  const query = new URLSearchParams({ u: peer.user, p: password, v: "1.10.2", c: "tonaric-test", f: "json" });
  for (const [k, v] of params || []) query.append(k, v);
  const reply = await fetch(`${peer.url.replace(/\/$/, "")}/rest/${view}.view?${query}`);
  const body = (await reply.json())["subsonic-response"];
  assert.equal(body.status, "ok", JSON.stringify(body));
  return body;
}

// The rows of the list on screen: their texts, whether the playing mark shows, their boxes.
function listRows(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    const onScreen = el => {
      const b = el.getBoundingClientRect();
      return b.right > screen.left + 1 && b.left < screen.right - 1;
    };
    const table = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].filter(t => visible(t) && onScreen(t)).pop();
    if (!table) return [];
    return [...table.querySelectorAll("[data-class]")]
      .filter(el => /Cell$/.test(el.dataset.class) && visible(el))
      .map(cell => {
        const box = cell.getBoundingClientRect();
        return {
          cls: cell.dataset.class,
          texts: [...cell.querySelectorAll(".line")].filter(visible).map(l => l.textContent),
          marked: [...cell.querySelectorAll('[data-class="TNPlaybackIndicatorView"]')].some(visible),
          box: [box.left - screen.left, box.top - screen.top, box.width, box.height],
        };
      })
      .sort((a, b) => a.box[1] - b.box[1]);
  });
}

function barTitle(page) {
  return page.evaluate(() => [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')]
    .filter(l => l.checkVisibility()).map(l => l.textContent));
}

const tapLine = (page, text) => session.tapLine(page, text);

async function settled(page) {
  await session.inputIdle(page);
  const frame = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
  await new Promise(resolve => setTimeout(resolve, 700));
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, frame);
}

// Screenshots of the phone by day, at night, sideways and at a large text size.
async function shootAllWays(page, name) {
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + ".png") });
  await page.locator("#brightness").fill("0");
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + "-night.png") });
  await page.locator("#rotate").click();
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + "-sideways.png") });
  await page.locator("#rotate").click();
  await page.locator("#brightness").fill("1");
  await page.locator("#text-size").selectOption("accessibility-large");
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + "-large-text.png") });
  await page.locator("#text-size").selectOption("large");
  await settled(page);
}

// Picks a kind of list from the menu the list's title opens.
async function chooseKind(page, kind) {
  await page.locator('#screen [aria-label="Choose List Type"]').last().click();
  await session.inputIdle(page);
  await waitUntil(async () => (await page.evaluate(() => [...document.querySelectorAll('#screen [data-class="ContextMenuCell"]')]
    .some(c => c.checkVisibility()))), "the menu of kinds");
  await tapLine(page, kind);
  await waitUntil(async () => (await barTitle(page)).includes(kind), "the title " + kind);
  await settled(page);
}

test("the playlists over supysonic: All, Mine and Shared, the playlist in order, its playing mark moving with the player", async () => {
  const { home, env } = session.freshHome("tonaric-lists-");
  folders.push(home);
  const peer = await startPeerServer(folders);
  const command = (args, input) => session.runCommand(tonaric, args, env, input);
  const state = async () => JSON.parse((await command(["state", "--compact"])).out);
  try {
    // The playlist: Morning then Dawn (not the album's order), made on the peer.
    const albums = (await peerCall(peer, "getAlbumList2", [["type", "alphabeticalByName"], ["size", "10"]])).albumList2.album;
    const firstLight = albums.find(a => a.name === "First Light");
    assert.ok(firstLight, JSON.stringify(albums));
    const songs = (await peerCall(peer, "getAlbum", [["id", firstLight.id]])).album.song;
    const song = title => songs.find(s => s.title === title).id;
    const order = ["Morning", "Dawn"];
    await peerCall(peer, "createPlaylist", [["name", "Road Trip"], ...order.map(t => ["songId", song(t)])]);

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
      assert.equal((await command(["open", "tonaricapp://set?repeat=on"])).out, "ok\n");
      // The peer's two-second tracks at half speed: on a loaded machine a tapped track could
      // otherwise end before the pause that follows the tap lands.
      assert.equal((await command(["open", "tonaricapp://set?rate=0.5"])).out, "ok\n");

      // Music, Playlists: the playlist under All, with the kind as the title and a search.
      await session.drawn(page, "Playlists");
      await tapLine(page, "Playlists");
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("Road Trip")), "the playlist");
      assert.ok((await barTitle(page)).includes("All playlists"), JSON.stringify(await barTitle(page)));
      assert.ok(await page.locator('#screen [data-class="NavigationBar"] [aria-label="Search"]').last().isVisible()
                || await page.locator('#screen [aria-label="Search"]').count() > 0, "the list offers a search");
      await shootAllWays(page, "browse-playlists");

      // Mine lists it (the peer's user made it), Shared does not; All again.
      await chooseKind(page, "My playlists");
      await waitUntil(async () => (await listRows(page)).some(r => r.texts.includes("Road Trip")), "the playlist under Mine");
      await chooseKind(page, "Shared playlists");
      await waitUntil(async () => !(await listRows(page)).some(r => r.texts.includes("Road Trip")), "no playlist under Shared");
      await chooseKind(page, "All playlists");

      // The playlist opens with its tracks in playlist order.
      await tapLine(page, "Road Trip");
      const titleOf = r => r.texts.find(t => order.includes(t));
      await waitUntil(async () => {
        const rows = await listRows(page);
        return rows.length === 2 && rows.map(titleOf).join() === order.join() ? rows : null;
      }, "the playlist's two tracks in order");

      // A tap on the first row plays it (paused at once: the peer's tracks last two seconds)
      // and marks that row only. On a loaded machine the track can end before the pause
      // lands: the tap is then made again, at most three times.
      const markOn = async title => {
        const current = (await state()).currentItem || {};
        const rows = await listRows(page);
        const marked = rows.filter(r => r.marked).map(titleOf);
        return current.title === title && marked.length === 1 && marked[0] === title ? rows : null;
      };
      let playing = null;
      for (let attempt = 0; attempt < 3 && !playing; attempt++) {
        if (attempt > 0) {
          // Back to the top of the list: the player may have scrolled it to the track that
          // played on, with the first row under the mini player.
          const box = await page.locator("#screen").boundingBox();
          await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
          for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -400);
          await session.inputIdle(page);
          await session.motionDone(page);
        }
        await tapLine(page, order[0]);
        await command(["open", "tonaricapp://pause"]);
        // A tapped track opens the full-screen player over the list: closed again.
        const dismiss = page.locator('#screen [aria-label="Dismiss Player Screen"]');
        if (await dismiss.count()) {
          await dismiss.last().click();
          await session.inputIdle(page);
          await session.motionDone(page);
        }
        playing = await waitUntil(async () => (await markOn(order[0])) || ((await state()).currentItem ? "other" : null),
                                  "the first track to play").then(r => (r === "other" ? null : r));
      }
      assert.ok(playing, "the first row's track plays, marked");
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-playlist-playing.png") });

      // Next: the mark moves to the second row.
      assert.equal((await command(["open", "tonaricapp://next"])).out, "ok\n");
      await command(["open", "tonaricapp://pause"]);
      await waitUntil(() => markOn(order[1]), "the mark on the second row");
      await shootAllWays(page, "browse-playlist-next");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "lists-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await page.close();
      await command(["quit"]);
    }
  } finally {
    await peer.stop();
  }
});
