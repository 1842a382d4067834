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

// The rows of the list on screen: their texts, whether the playing mark shows, their boxes.
function listRows(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    const onScreen = el => {
      const b = el.getBoundingClientRect();
      return b.right > screen.left + 1 && b.left < screen.right - 1;
    };
    const table = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].find(t => visible(t) && onScreen(t));
    if (!table) return [];
    return [...table.querySelectorAll("[data-class]")]
      .filter(el => /Cell$/.test(el.dataset.class) && visible(el))
      .map(cell => {
        const box = cell.getBoundingClientRect();
        return {
          texts: [...cell.querySelectorAll(".line")].filter(visible).map(l => l.textContent),
          marked: [...cell.querySelectorAll('[data-class="TNPlaybackIndicatorView"]')].some(visible),
          box: [box.left - screen.left, box.top - screen.top, box.width, box.height],
        };
      })
      .sort((a, b) => a.box[1] - b.box[1]);
  });
}

// A sideways drag across the middle of the phone's screen (negative: to the left).
async function swipe(page, fraction) {
  const box = await page.locator("#screen").boundingBox();
  const y = box.y + box.height * 0.55;
  const from = box.x + box.width * (fraction < 0 ? 0.85 : 0.15);
  await page.mouse.move(from, y);
  await page.mouse.down();
  for (let i = 1; i <= 12; i++) await page.mouse.move(from + (box.width * fraction * i) / 12, y);
  await page.mouse.up();
  await session.inputIdle(page);
}

async function shot(page, name) {
  await session.inputIdle(page);
  await new Promise(resolve => setTimeout(resolve, 600));
  await page.locator("#screen").screenshot({ path: path.join(artifacts, name) });
}

test("the player's pages over supysonic: now playing, the queue in order with its mark, a tap on the third row plays it; day, night, sideways and large text", async () => {
  const { home, env } = session.freshHome("tonaric-playerpages-");
  folders.push(home);
  const peer = await startPeerServer(folders);
  const command = (args, input) => session.runCommand(tonaric, args, env, input);
  const state = async () => JSON.parse((await command(["state", "--compact"])).out);
  try {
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
      // The album plays on repeat, paused at once so that the pages hold still.
      const album = ["Dawn", "Morning", "Noon"];
      assert.equal((await command(["open", "tonaricapp://set?repeat=on"])).out, "ok\n");
      assert.equal((await command(["open", "tonaricapp://play?album=First%20Light"])).out, "ok\n");
      await waitUntil(async () => (await state()).player === "playing", "the album to play");
      assert.equal((await command(["open", "tonaricapp://pause"])).out, "ok\n");
      const first = (await state()).currentItem.title;
      assert.ok(album.includes(first), "paused on " + first);

      assert.equal((await command(["ui", "present", "playerPageVC"])).out, "ok\n");
      await session.drawn(page, first);
      await page.locator('#screen [aria-label="Dismiss Player Screen"]').waitFor();
      await shot(page, "playerpages-nowplaying-day.png");

      // A swipe to the left turns to the queue: the album in order, the playing track marked.
      await swipe(page, -0.7);
      const rows = await waitUntil(async () => {
        const r = await listRows(page);
        return r.length === album.length ? r : null;
      }, "the queue's rows");
      assert.deepEqual(rows.map(r => r.texts[0]), album);
      assert.deepEqual(rows.map(r => r.marked), album.map(t => t === first), JSON.stringify(rows));
      await shot(page, "playerpages-queue-day.png");

      // A tap on the third row plays it; the now-playing page shows it.
      const screenBox = await page.locator("#screen").boundingBox();
      // Paused at once: a two-second track could otherwise end while the mark is looked for.
      // On a loaded machine it can end even before the pause lands (the album repeats and
      // Dawn plays): the tap is then made again, at most three times, on the row where it
      // stands then, with the tracks played at half speed.
      assert.equal((await command(["open", "tonaricapp://set?rate=0.5"])).out, "ok\n");
      const played = [];
      for (let attempt = 0; attempt < 3; attempt++) {
        const noon = (await listRows(page)).find(r => r.texts[0] === "Noon");
        assert.ok(noon, "the queue shows Noon");
        const third = noon.box;
        await page.mouse.click(screenBox.x + third[0] + third[2] / 2, screenBox.y + third[1] + third[3] / 2);
        await session.inputIdle(page);
        assert.equal((await command(["open", "tonaricapp://pause"])).out, "ok\n");
        played.push((await state()).currentItem.title);
        if (played[played.length - 1] === "Noon") break;
      }
      assert.equal(played[played.length - 1], "Noon", "after the taps the player held " + played.join(", "));
      await waitUntil(async () => (await listRows(page)).map(r => r.marked).join() === "false,false,true", "the mark to move");
      await swipe(page, 0.7);
      await session.drawn(page, "Noon");
      await shot(page, "playerpages-nowplaying-third.png");

      // The information page, a swipe to the right of now playing (the pages wrap).
      await swipe(page, 0.7);
      await shot(page, "playerpages-info-day.png");
      await swipe(page, -0.7);
      await swipe(page, -0.7);
      await waitUntil(async () => (await listRows(page)).length === album.length, "the queue again");

      // The queue at night, sideways and in the largest text size.
      assert.equal((await command(["brightness", "0.1"])).out, "ok\n");
      await new Promise(resolve => setTimeout(resolve, 1500));
      await shot(page, "playerpages-queue-night.png");
      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width > r.height;
      });
      await waitUntil(async () => (await listRows(page)).length >= 2, "the queue sideways");
      await shot(page, "playerpages-queue-sideways.png");
      await swipe(page, 0.7);
      await shot(page, "playerpages-nowplaying-sideways.png");
      await swipe(page, -0.7);
      assert.equal((await command(["rotate"])).out, "ok\n");
      await page.waitForFunction(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        return r.width < r.height;
      });
      assert.equal((await command(["brightness", "1"])).out, "ok\n");
      assert.equal((await command(["text-size", "accessibility-large"])).out, "ok\n");
      await new Promise(resolve => setTimeout(resolve, 1000));
      const large = await waitUntil(async () => {
        const r = await listRows(page);
        return r.length === album.length ? r : null;
      }, "the queue in large text");
      for (const r of large) assert.ok(r.box[0] >= -0.5 && r.box[0] + r.box[2] <= screenBox.width + 0.5, JSON.stringify(r));
      await shot(page, "playerpages-queue-large-text.png");
    } finally {
      await page.close();
      const answer = await command(["quit"]);
      if (answer.out !== "ok\n") serving.child.kill("SIGTERM");
      await new Promise(resolve => (serving.child.exitCode !== null ? resolve() : serving.child.on("exit", resolve)));
      assert.equal(answer.out, "ok\n");
    }
  } finally {
    await peer.stop();
  }
});
