// The home screen beside the phone: `tonaric --ui` and `tonaric-widgets host` against a real
// Subsonic server (supysonic from scripts/peer-server.sh). The panel shows the three widgets
// with the track that plays, and a click on the now-playing widget's next button moves the
// player on, after which the widget shows the next track.
//
//   node --test tests/browser/widgets.test.js   (TONARIC_PROGRAM, TONARIC_WIDGETS_PROGRAM: the
//                                                programs; TONARIC_BROWSER_ARTIFACTS: screenshots)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const path = require("node:path");
const session = require("./session");
const { waitUntil, exited } = session;
const { startPeerServer } = require("./peer");

const widgets = process.env.TONARIC_WIDGETS_PROGRAM;
const nowPlaying = "org.tonaric.widget.nowplaying";

const suite = session.browserSuite();

// What the page gets of the host's drawings, and a widget's picture, through the page's session.
function drawnWidgets(page) {
  return page.evaluate(() => fetch("/home-screen/widgets", { credentials: "same-origin" }).then(r => r.json()));
}
function picture(page, kind) {
  return page.evaluate(k => fetch("/home-screen/widget/" + k + ".svg", { credentials: "same-origin" }).then(r => r.text()), kind);
}
// The texts of a drawing, unescaped.
function texts(svg) {
  return [...svg.matchAll(/<text[^>]*>([^<]*)<\/text>/g)].map(m =>
    m[1].replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, "\"").replace(/&apos;/g, "'").replace(/&amp;/g, "&"));
}
// The width of the played part of the now-playing bar (the second filled rectangle 1 point high).
function playedWidth(svg) {
  const bar = [...svg.matchAll(/<rect x="[\d.]+" y="[\d.]+" width="([\d.]+)" height="1" fill=/g)].map(m => +m[1]);
  return bar.length > 1 ? bar[1] : 0;
}

test("the home screen shows the three widgets with the playing track, and next on the widget moves the player on", async () => {
  assert.ok(widgets, "set TONARIC_WIDGETS_PROGRAM to the tonaric-widgets program");
  const { env } = suite.freshHome("tonaric-widgets-");
  const { ask, ok, state, addServer, play } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env, { width: 1400, height: 820 });
    const { page } = player;
    const host = spawn(widgets, ["host"], { env, stdio: ["ignore", "pipe", "pipe"] });
    suite.players.push(host);
    let hostOutput = "";
    host.stdout.on("data", chunk => { hostOutput += chunk; });
    host.stderr.on("data", chunk => { hostOutput += chunk; });
    try {
      await page.locator("#home-screen figure img").nth(2).waitFor();

      // The album plays on repeat; it is paused part-way into a track, so that the bar shows
      // part of it and the track stays while the test looks.
      await ok("open", "tonaricapp://set?repeat=on");
      await play("tonaricapp://play?album=First%20Light");
      let paused, playing;
      await waitUntil(async () => {
        let s = await state();
        if (s.player !== "playing") await ask(["remote", "play"]);
        s = await waitUntil(async () => { const t = await state(); return t.player === "playing" && t.progress.seconds > 0.2 && t; },
                            "the album to play");
        playing = s;
        await ask(["remote", "pause"]);
        s = await waitUntil(async () => { const t = await state(); return t.player === "paused" && t; }, "the pause");
        paused = s;
        return s.progress.seconds > 0.05 && s.progress.seconds < s.progress.duration - 0.05;
      }, "a pause part-way into a track");
      const title = paused.currentItem.title;
      const index = paused.playlist.currentIndex;

      // The host draws what the app wrote: title, artist, cover, the bar part-filled, play.
      // The toggle's label says what it does: play, while paused.
      const toggleLabel = async () => (await drawnWidgets(page)).widgets.find(w => w.kind === nowPlaying).links[1].label;
      // A drawing of an earlier pause of the same track may still be there: the bar tells them apart.
      // The widget is written as the pause lands: its bar lies between where the track was when
      // last seen playing, before the pause was asked for, and where it stopped (within 5 points,
      // an eighth of a second of the two-second track, either side: a loaded machine's output can
      // move on a little after the widget is written).
      const points = seconds => 80 * seconds / paused.progress.duration;
      const expected = points(paused.progress.seconds);
      const lowest = Math.min(points(playing.progress.seconds), expected) - 5, highest = expected + 5;
      let seen = "nothing";
      let drawing = await waitUntil(async () => {
        const svg = await picture(page, nowPlaying);
        const width = playedWidth(svg);
        seen = texts(svg).join(" | ") + " with " + width + " points";
        return texts(svg).includes(title) && width > lowest && width < highest && (await toggleLabel()) === "Play" &&
               /<image [^>]*data-name="play\.circle\.fill"/.test(svg) && svg;
      }, () => "the now-playing widget to show the paused " + title + " with " + lowest.toFixed(1) + " to " + highest.toFixed(1) +
              " points of its bar (last drawn: " + seen + ")");
      assert.ok(texts(drawing).includes("Aurora Lane"), texts(drawing).join(" | "));
      assert.match(drawing, /<image [^>]*data-name="now_playing_image"/);
      const played = playedWidth(drawing);
      assert.ok(played > 0 && played < 80, "the bar is part-filled: " + played);
      const more = await picture(page, "org.tonaric.widget.morelikethis");
      assert.ok(texts(more).includes("Aurora Lane") && texts(more).includes("Play more like this..."), texts(more).join(" | "));
      const launchpad = await picture(page, "org.tonaric.widget.playsomethingforme");
      assert.ok(texts(launchpad).includes("Play Something For Me..."));
      const listed = await drawnWidgets(page);
      assert.deepEqual(listed.widgets.map(w => w.links.length), [3, 4, 8]);
      // The page shows the newest drawing before the screenshot.
      // (A drawing made since, the track's bar moving on, say, will do as well.)
      await page.waitForFunction(g => Number(document.getElementById("home-screen").dataset.generation) >= g, listed.generation);
      await page.screenshot({ path: path.join(session.artifacts, "widgets-home-screen.png") });

      // Next, clicked on the widget's picture where its button is.
      const widget = listed.widgets.find(w => w.kind === nowPlaying);
      const next = widget.links.find(l => l.label === "Next track");
      // The panels beside the phone may put the home screen past the window's edge.
      const figure = page.locator(`#home-screen figure[data-kind="${nowPlaying}"] img`);
      // A new drawing replaces the picture's element, so the scroll starts again on the new one.
      const box = await waitUntil(async () => {
        try {
          await figure.scrollIntoViewIfNeeded({ timeout: 2000 });
          return await figure.boundingBox();
        } catch (e) {
          if (/not attached|detached/i.test(e.message)) return false;
          throw e;
        }
      }, () => "the now-playing widget's picture to stay in the page while it is scrolled into view");
      await page.mouse.click(box.x + (next.x + next.width / 2) * box.width / widget.width,
                             box.y + (next.y + next.height / 2) * box.height / widget.height);
      const moved = await waitUntil(async () => { const s = await state(); return s.playlist.currentIndex === (index + 1) % 3 && s; },
                                    "the player to move to the track after " + title);
      assert.notEqual(moved.currentItem.title, title);
      drawing = await waitUntil(async () => {
        const svg = await picture(page, nowPlaying);
        return texts(svg).includes(moved.currentItem.title) && svg;
      }, "the widget to show " + moved.currentItem.title);
      const after = await drawnWidgets(page);
      await page.waitForFunction(g => document.getElementById("home-screen").dataset.generation !== undefined &&
                                    Number(document.getElementById("home-screen").dataset.generation) >= g, after.generation);
      await page.screenshot({ path: path.join(session.artifacts, "widgets-after-next.png") });
      // The night theme with the phone held sideways: the home screen stays beside it.
      await ok("brightness", "0.2");
      await ok("rotate");
      await session.deviceShown(page, { brightness: 0.2, orientation: "landscape" });
      const phone = await page.locator("#device").boundingBox();
      const homeScreen = await page.locator("#home-screen").boundingBox();
      assert.ok(homeScreen.x >= phone.x + phone.width, "the home screen is beside the phone");
      await page.screenshot({ path: path.join(session.artifacts, "widgets-night-sideways.png") });
      const shown = await page.locator(`#home-screen figure[data-kind="${nowPlaying}"] img`).getAttribute("src");
      assert.match(shown, /\/home-screen\/widget\/org\.tonaric\.widget\.nowplaying\.svg\?g=\d+/);

      // A picture of a kind that is not the app's, or a tap on a link that is not there, is refused.
      assert.equal(await page.evaluate(() => fetch("/home-screen/widget/..%2Flinks.json.svg").then(r => r.status)), 404);
      const refused = await page.evaluate(k => fetch("/home-screen/tap", {
        method: "POST", credentials: "same-origin", body: JSON.stringify({ kind: k, link: 99 }) }).then(r => r.json()), nowPlaying);
      assert.equal(refused.ok, false);
      assert.match(refused.error, /no such link/);
    } finally {
      await suite.quitPlayer(player, env);
      host.kill("SIGTERM");
      await exited(host);
      assert.equal(host.exitCode, 0, hostOutput);
    }
  } finally {
    await peer.stop();
  }
});
