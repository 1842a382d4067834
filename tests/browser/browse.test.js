// `tonaric --ui` in Debian's chromium against a real Subsonic server (supysonic from
// scripts/peer-server.sh), after onboarding: the five tabs, Music's library rows, the server
// picker, Home with its offline switch, the media filter sheet, and the tab kept across a
// restart; the Albums tab lists the server's albums with their covers and detail lines; an
// album opens under its cover with its facts and commands and loads its tracks from the
// server; Play plays it; a link that plays an album marks the playing row of its open list; a
// tap on another track plays it.
//
//   node --test tests/browser/browse.test.js      (TONARIC_PROGRAM: the tonaric program;
//                                                  TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { launchChromium } = require("./chromium");
const session = require("./session");
const { waitUntil, exited, fillIn } = session;

const tonaric = process.env.TONARIC_PROGRAM;
const artifacts = process.env.TONARIC_BROWSER_ARTIFACTS || path.join(os.tmpdir(), "tonaric-browser-artifacts");

let browser, home, env;
const players = [];
const homes = [];

function tonaricCommand(args, input) {
  return new Promise((resolve, reject) => {
    const child = execFile(tonaric, args, { env, encoding: "utf8", timeout: 4 * session.deadline }, (error, stdout, stderr) => {
      if (error && typeof error.code !== "number") reject(error);
      else resolve({ rc: error ? error.code : 0, out: stdout + stderr });
    });
    child.stdin.end(input || "");
  });
}

async function compactState() {
  const r = await tonaricCommand(["state", "--compact"]);
  assert.equal(r.rc, 0, r.out);
  return JSON.parse(r.out);
}

const startPlayer = () => session.startPlayer(browser, tonaric, env, players);

const quit = player => session.quitPlayer(player, tonaric, env);

// supysonic on 127.0.0.1 with its small library (two artists, three albums, a cover each).
async function startPeerServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tonaric-browser-peer-"));
  homes.push(dir);
  const script = path.join(__dirname, "..", "..", "scripts", "peer-server.sh");
  const started = await new Promise(resolve =>
    execFile("bash", [script, "start", dir, "0", "admin"], { encoding: "utf8", timeout: 10 * session.deadline },
             (error, stdout, stderr) => resolve({ error, out: stdout + stderr })));
  assert.ok(!started.error, "the peer server did not start: " + started.out);
  const vars = {};
  for (const line of fs.readFileSync(path.join(dir, "peer.env"), "utf8").split("\n")) {
    const m = /^(\w+)=(.*)$/.exec(line.trim());
    if (m) vars[m[1]] = m[2].replace(/^["']|["']$/g, "");
  }
  const stop = () => new Promise(resolve => execFile("bash", [script, "stop", dir], () => resolve()));
  return { url: vars.PEER_URL, user: vars.PEER_USER, password: vars.PEER_PASSWORD, stop };
}

// Adds the server through the onboarding screens and waits for the main screens.
const onboard = (page, server) => session.onboard(page, server, "Peer");

// Taps the tab titled `title` in the tab bar.
async function tapTab(page, title) {
  await page.locator('#screen [data-class="TabBar"] .line', { hasText: new RegExp(`^${title}$`) }).click();
  await session.inputIdle(page);
}

// Waits until the page is still: its input handled and no new frame for a moment.
async function settled(page) {
  await session.inputIdle(page);
  const frame = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
  await new Promise(resolve => setTimeout(resolve, 700));
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, frame);
}

// The lines of the visible table whose accessibility identifier is `ax`, top to bottom.
function tableLines(page, ax) {
  return page.evaluate(id => {
    const table = [...document.querySelectorAll(`#screen [data-ax="${id}"]`)].find(t => t.checkVisibility());
    if (!table) return [];
    return [...table.querySelectorAll(".line")].filter(l => l.checkVisibility() && l.getBoundingClientRect().height > 0)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map(l => l.textContent);
  }, ax);
}

// Screenshots of the phone in the day, at night, sideways and at a large text size.
async function shootAllWays(page, name) {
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

// The list rows on screen, top to bottom: their lines, whether they show a picture (and which
// one), whether they carry the playing mark, and their boxes.
function listRows(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const table = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].find(t => t.checkVisibility());
    if (!table) return [];
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    return [...table.querySelectorAll('[data-class]')]
      .filter(el => /Cell$/.test(el.dataset.class) && visible(el))
      .map(cell => {
        const box = cell.getBoundingClientRect();
        const lines = [...cell.querySelectorAll(".line")].filter(visible).map(l => {
          const b = l.getBoundingClientRect();
          return { text: l.textContent, box: [b.left - screen.left, b.top - screen.top, b.width, b.height] };
        });
        const img = [...cell.querySelectorAll(".img, img")].find(visible);
        return {
          cls: cell.dataset.class,
          lines,
          texts: lines.map(l => l.text),
          image: img ? (img.getAttribute("src") || img.style.backgroundImage || img.style.webkitMaskImage || "") : null,
          marked: [...cell.querySelectorAll('[data-class="TNPlaybackIndicatorView"]')].some(visible),
          box: [box.left - screen.left, box.top - screen.top, box.width, box.height],
        };
      })
      .sort((a, b) => a.box[1] - b.box[1]);
  });
}

// No two lines of a row overlap, and every line stays inside its row.
function assertLaidOut(rows) {
  for (const row of rows) {
    for (const l of row.lines) {
      const [x, y, w, h] = l.box;
      assert.ok(x >= row.box[0] - 0.5 && x + w <= row.box[0] + row.box[2] + 0.5 && y >= row.box[1] - 0.5 &&
                y + h <= row.box[1] + row.box[3] + 0.5, `"${l.text}" leaves its row: ${JSON.stringify(row)}`);
    }
    for (let i = 0; i < row.lines.length; i++)
      for (let j = i + 1; j < row.lines.length; j++) {
        const [a, b] = [row.lines[i].box, row.lines[j].box];
        const apart = a[0] + a[2] <= b[0] + 0.5 || b[0] + b[2] <= a[0] + 0.5 || a[1] + a[3] <= b[1] + 0.5 || b[1] + b[3] <= a[1] + 0.5;
        assert.ok(apart, `"${row.lines[i].text}" and "${row.lines[j].text}" overlap: ${JSON.stringify(row)}`);
      }
  }
}

const tapLine = (page, text) => session.tapLine(page, text);

before(async () => {
  assert.ok(tonaric && fs.existsSync(tonaric), "set TONARIC_PROGRAM to the tonaric program");
  fs.mkdirSync(artifacts, { recursive: true });
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  for (const child of players) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited(child);
  }
  for (const h of homes) fs.rmSync(h, { recursive: true, force: true });
});

test("the Albums tab lists the albums; an album opens under its header with its tracks and plays, a link marks the playing row, and a tap plays another track", async () => {
  ({ home, env } = session.freshHome("tonaric-browse-"));
  homes.push(home);
  const peer = await startPeerServer();
  try {
    const player = await startPlayer();
    const { page } = player;
    try {
      await onboard(page, peer);
      await tapTab(page, "Albums");

      // The three albums with their artists and detail lines, each with its own cover.
      const albums = await waitUntil(async () => {
        const rows = await listRows(page);
        const titles = ["First Light", "Second Wind", "Granite"];
        const ok = titles.every(t => rows.some(r => r.texts.includes(t))) &&
                   rows.every(r => r.image && !/placeholder/i.test(r.image));
        return ok ? rows : null;
      }, "the three albums with their covers");
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-library-albums.png") });
      assert.equal(albums.length, 3, JSON.stringify(albums));
      const row = title => albums.find(r => r.texts.includes(title));
      assert.ok(row("First Light").texts.some(t => /Aurora Lane/.test(t)), JSON.stringify(row("First Light")));
      assert.ok(row("First Light").texts.some(t => /2021/.test(t) && /3 /.test(t)), JSON.stringify(row("First Light")));
      assert.ok(row("Granite").texts.some(t => /Basalt Quartet/.test(t)), JSON.stringify(row("Granite")));
      assert.ok(row("Second Wind").texts.some(t => /2022/.test(t)), JSON.stringify(row("Second Wind")));
      assert.equal(new Set(albums.map(r => r.image)).size, 3, "three different covers");
      assertLaidOut(albums);

      // Granite opens under its cover: the appearance asks the server for the album, so its
      // tracks load; the header names it with its artist, year and track count, and Play
      // plays it with the "Playing" toast.
      await tapLine(page, "Granite");
      const headerLines = () => page.evaluate(() =>
        [...document.querySelectorAll('#screen [data-class="TNStretchyHeaderView"] .line')]
          .filter(l => l.checkVisibility()).map(l => l.textContent));
      const header = await waitUntil(async () => {
        const text = (await headerLines()).join(" ");
        const rows = await listRows(page);
        return /3 tracks/.test(text) && rows.length === 3 && rows.some(r => r.texts.includes("Quarry")) ? text : null;
      }, "Granite's header and tracks");
      assert.match(header, /Granite/, header);
      assert.match(header, /Basalt Quartet/, header);
      assert.match(header, /\b(19|20)\d\d\b/, header);
      assert.match(header, /\b3\b/, header);
      const buttons = await page.evaluate(() =>
        [...document.querySelectorAll('#screen [data-class="TNStretchyHeaderView"] [aria-label]')]
          .filter(b => b.checkVisibility()).map(b => b.getAttribute("aria-label")));
      for (const b of ["Play", "Shuffle", "Add to play-queue"]) assert.ok(buttons.includes(b), JSON.stringify(buttons));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-album-header.png") });
      await page.locator('#screen [data-class="TNStretchyHeaderView"] [aria-label="Play"]').last().click();
      await session.inputIdle(page);
      await waitUntil(async () => {
        const st = await compactState();
        return (st.toasts || []).includes("Playing") && st.currentItem ? st : null;
      }, "Granite to play with the toast");
      await tonaricCommand(["remote", "pause"]);

      // The bar is faded out over the cover; the screen's own back button sits centred where
      // the bar is. Scrolled 300 points the header has gone under the bar, which shows the
      // album's name and its own back button.
      const barBox = () => page.evaluate(() => {
        const bar = [...document.querySelectorAll('#screen [data-class="NavigationBar"]')].find(b => b.checkVisibility());
        const r = bar.getBoundingClientRect();
        return { top: r.top, height: r.height, opacity: Number(getComputedStyle(bar).opacity) };
      });
      const backBox = () => page.evaluate(() => {
        const b = [...document.querySelectorAll('#screen [data-class="BrowseViewController"] [aria-label="Back"], #screen [data-ax="browseTable"] [aria-label="Back"]')]
          .find(el => el.checkVisibility() && el.getBoundingClientRect().height > 0);
        if (!b) return null;
        const r = b.getBoundingClientRect();
        return { top: r.top, height: r.height };
      });
      const back = await waitUntil(backBox, "the back button over the cover");
      const bar = await barBox();
      assert.ok(Math.abs(back.top + back.height / 2 - (bar.top + bar.height / 2)) <= 1,
                `the back button is centred on the bar: ${JSON.stringify({ back, bar })}`);
      const table = page.locator('#screen [data-ax="browseTable"]').last();
      const tableBox = await table.boundingBox();
      await page.mouse.move(tableBox.x + tableBox.width / 2, tableBox.y + tableBox.height * 0.7);
      await page.mouse.wheel(0, 300);
      await session.inputIdle(page);
      await waitUntil(async () => {
        const b = await barBox();
        return b.opacity === 1 && !(await backBox()) ? b : null;
      }, "the bar over the scrolled header");
      const barTitle = await page.evaluate(() =>
        [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')].filter(l => l.checkVisibility()).map(l => l.textContent));
      assert.ok(barTitle.includes("Granite"), JSON.stringify(barTitle));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-album-scrolled.png") });
      await page.mouse.wheel(0, -300);
      await session.inputIdle(page);
      await waitUntil(backBox, "the back button once the header shows again");
      await page.locator('#screen [aria-label="Back"]').last().click();
      await session.inputIdle(page);

      // Search on the albums: "sec" leaves Second Wind alone after the delay; Cancel brings
      // all three back.
      const titlesShown = async () => (await listRows(page)).map(r => r.texts.find(t => ["First Light", "Second Wind", "Granite"].includes(t)));
      await waitUntil(async () => ((await titlesShown()).length === 3 ? true : null), "the three albums again");
      await page.locator('#screen [data-class="NavigationBar"] [aria-label="Search"]').last().click();
      await session.inputIdle(page);
      await page.locator('#screen [data-class="SearchBar"]').last().waitFor();
      await page.keyboard.type("sec");
      await session.inputIdle(page);
      await waitUntil(async () => {
        const rows = await listRows(page);
        const t = await titlesShown();
        return t.length === 1 && t[0] === "Second Wind" && rows[0].image && !/placeholder/i.test(rows[0].image) ? t : null;
      }, "Second Wind alone, with its cover");
      await new Promise(resolve => setTimeout(resolve, 500));  // the cover's fade-in
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-search-sec.png") });
      await page.locator('#screen [data-class="SearchBar"] .line', { hasText: /^Cancel$/ }).last().click();
      await session.inputIdle(page);
      await waitUntil(async () => ((await titlesShown()).length === 3 ? true : null), "the three albums after Cancel");

      // The album opens (the appearance asks the server for its tracks).
      await tapLine(page, "First Light");
      // (Its bar is hidden under the list's own header, as the album page asks.)
      await waitUntil(async () => (await page.evaluate(() => {
        const tables = [...document.querySelectorAll('#screen [data-ax="browseTable"]')].filter(t => t.checkVisibility());
        const lines = [...document.querySelectorAll("#screen .line")].filter(l => l.checkVisibility()).map(l => l.textContent);
        return tables.length === 1 && !lines.includes("Second Wind");
      })), "the album's list");

      // A link plays the album: the playing track of the open list is marked.
      // The peer's tracks last two seconds: rows and state are compared until they agree.
      const framesBefore = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
      const opened = await tonaricCommand(["open", "tonaricapp://play?album=First%20Light"]);
      assert.equal(opened.out, "ok\n", opened.out);
      // Paused at once, so that the album does not play to its end while the rows are read.
      await tonaricCommand(["remote", "pause"]);
      const tracks = await waitUntil(async () => {
        const rows = await listRows(page);
        return rows.length === 3 && rows.some(r => r.marked) ? rows : null;
      }, "the album's tracks with the playing mark");
      assert.ok(Number(await page.evaluate(() => document.getElementById("screen").dataset.frame)) > framesBefore);
      const titles = ["Dawn", "Morning", "Noon"];
      const titleOf = r => r.texts.find(t => titles.includes(t));
      assert.deepEqual(tracks.map(titleOf), titles);
      assert.deepEqual(tracks.map(r => r.texts[0]), ["1", "2", "3"], JSON.stringify(tracks));
      // Only the row of what plays carries the mark.
      const markAgrees = async () => {
        const current = (await compactState()).currentItem;
        const rows = await listRows(page);
        const marked = rows.filter(r => r.marked).map(titleOf);
        return current && rows.length === 3 && marked.length === 1 && marked[0] === current.title ? rows : null;
      };
      await waitUntil(markAgrees, "the mark on the playing row only");

      // A tap on the second track plays it, and the mark moves there. The album is played
      // afresh first: a tap on a track of a list that is not playing (one played to its end)
      // would offer the track's resume point instead.
      // A track tapped in a list opens the full-screen player over it: closed again, the list
      // shows where the mark went.
      const dismiss = page.locator('#screen [aria-label="Dismiss Player Screen"]');
      const closePlayer = async () => {
        await dismiss.waitFor();
        await dismiss.click();
        await session.inputIdle(page);
        await session.motionDone(page);
      };
      // Paused at once: the tracks last two seconds, and the list must not play to its end
      // while the player is closed. On a loaded machine Morning can end even before the pause
      // lands: the tap is then made again, at most three times.
      // Before a tap the list must be on top: the player the last tap opened can come up late
      // on a loaded machine, after a first look found it closed, and then covers the row.
      // (The mini player holds a faded "Morning" of its own, for a drag to the previous track:
      // any line of that text that a tap reaches will do.)
      const morningOnTop = () => page.evaluate(() =>
        [...document.querySelectorAll("#screen .line")].filter(l => l.textContent.trim() === "Morning" && l.checkVisibility()).some(line => {
          let r = line.getBoundingClientRect();
          if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) {
            window.scrollBy(r.left < 0 ? r.left - 8 : Math.max(0, r.right - innerWidth + 8),
                            r.top < 0 ? r.top - 8 : Math.max(0, r.bottom - innerHeight + 8));
            r = line.getBoundingClientRect();
          }
          const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
          return !!hit && (line.contains(hit) || hit.contains(line));
        }));
      const listOnTop = async () => {
        for (const end = Date.now() + 20000; Date.now() < end;) {
          if (await dismiss.isVisible()) {
            await closePlayer();
            continue;
          }
          // A tap on a list that had played out offers the track's choices in a card instead:
          // a tap beside the card closes it.
          const card = await page.evaluate(() =>
            [...document.querySelectorAll('#screen [data-ax="optionsMenuTable"]')].some(t => t.checkVisibility()));
          if (card) {
            const screen = await page.locator("#screen").boundingBox();
            await page.mouse.click(screen.x + 8, screen.y + 30);
            await session.inputIdle(page);
            await session.motionDone(page);
            continue;
          }
          await session.motionDone(page);
          if (!(await dismiss.isVisible()) && await morningOnTop()) return;
          await new Promise(r => setTimeout(r, 200));
        }
        assert.fail("the album's list stayed covered: " + JSON.stringify(await compactState()));
      };
      // The peer's two-second tracks at half speed: on a loaded machine a tapped track could
      // otherwise end before the pause that follows the tap lands.
      assert.equal((await tonaricCommand(["open", "tonaricapp://set?rate=0.5"])).out, "ok\n");
      const held = [];
      for (let attempt = 0; attempt < 4; attempt++) {
        if (attempt > 0) {
          // The player the last tap opened, if it opened one.
          const open = await dismiss.waitFor({ timeout: 5000 }).then(() => true, () => false);
          if (open) await closePlayer();
        }
        assert.equal((await tonaricCommand(["open", "tonaricapp://play?album=First%20Light"])).out, "ok\n");
        // The list knows the album plays before the tap (a tap on a list that does not play
        // offers the track's resume point instead of playing it).
        // Looked for a short while only: the two-second tracks may have played the album out,
        // and the tap is then made again.
        for (const end = Date.now() + 3000; Date.now() < end && !(await markAgrees());) await new Promise(r => setTimeout(r, 100));
        await listOnTop();
        await tapLine(page, "Morning");
        await tonaricCommand(["remote", "pause"]);
        // The tap's play may land a moment after the pause's answer: looked at for a while.
        let title;
        for (const end = Date.now() + 3000; Date.now() < end; await new Promise(r => setTimeout(r, 100))) {
          title = ((await compactState()).currentItem || {}).title;
          if (title === "Morning" || title === "Noon") break;
        }
        // A tap on a list that had played out by then offers a card instead of opening the
        // player, and the player may still have come to Morning on its own: that try does not
        // count (the next one closes the card).
        const shown = await dismiss.waitFor({ timeout: 5000 }).then(() => true, () => false);
        held.push(shown ? title : title + " (no player)");
        if (title === "Morning" && shown) break;
      }
      assert.equal(held[held.length - 1], "Morning", "after the taps the player held " + held.join(", "));
      await closePlayer();
      const moved = await waitUntil(markAgrees, "the mark to follow the tapped track");
      assert.ok(moved.every(r => r.texts.some(t => /^\d+:\d\d$/.test(t))), "every track shows its duration: " + JSON.stringify(moved));
      assertLaidOut(moved);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-album-playing.png") });

      // The same lists at night, sideways and at a large text size, for a person to look at;
      // the rows keep their lines apart and inside themselves.
      const settledHere = () => settled(page);
      await page.locator("#brightness").fill("0");
      await settledHere();
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-album-playing-night.png") });
      await page.locator("#rotate").click();
      await settledHere();
      await page.waitForFunction(() => [...document.querySelectorAll('#screen [data-ax="browseTable"]')]
        .some(t => t.checkVisibility() && t.getBoundingClientRect().width > 600));
      assertLaidOut(await listRows(page));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-album-playing-sideways.png") });
      await page.locator("#rotate").click();
      await page.locator("#brightness").fill("1");
      await page.locator("#text-size").selectOption("accessibility-large");
      await settledHere();
      assertLaidOut(await listRows(page));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-album-playing-large-text.png") });
      await tapTab(page, "Albums");
      await settledHere();
      assertLaidOut(await listRows(page));
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-library-albums-large-text.png") });
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "browse-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await quit(player);
    }
  } finally {
    await peer.stop();
  }
});

test("the main screens: five tabs, Music's rows, the server picker, the media filter, Home's offline switch, and the tab kept across a restart", async () => {
  ({ home, env } = session.freshHome("tonaric-tabs-"));
  homes.push(home);
  const peer = await startPeerServer();
  try {
    let player = await startPlayer();
    try {
      const { page } = player;
      await onboard(page, peer);
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-tabs-first.png") });
      // The five tabs, Music selected, its rows under the filter pill and the title over the server's name.
      const tabTitles = await page.evaluate(() => [...document.querySelectorAll('#screen [data-class="TabBar"] .line')]
        .filter(l => l.checkVisibility()).map(l => l.textContent));
      assert.deepEqual(tabTitles, ["Music", "Artists", "Albums", "Favourites", "Tonaric"]);
      await session.drawn(page, "All Media");
      const rows = await waitUntil(async () => {
        const lines = await tableLines(page, "musicLibraryTable");
        return lines.includes("Radio Stations") ? lines : null;
      }, "the library rows");
      for (const row of ["Songs", "Albums", "Artists", "Playlists", "Favourites", "Radio Stations"])
        assert.ok(rows.includes(row), `"${row}" in ${JSON.stringify(rows)}`);
      assert.ok(await page.evaluate(() => [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')]
        .some(l => l.checkVisibility() && /Peer$/.test(l.textContent))), "the server's name under the title");
      await settled(page);
      await shootAllWays(page, "browse-tabs-music");

      // The server button: the picker lists the one server.
      await page.locator('#screen [aria-label="Select Server"]').first().click();
      await session.inputIdle(page);
      await session.drawn(page, "Select Server");
      await waitUntil(async () => (await tableLines(page, "serverTable")).some(t => /Peer/.test(t)), "the server in the picker");
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-server-picker.png") });
      // A tap beside the card closes it.
      const screenBox = await page.locator("#screen").boundingBox();
      await page.mouse.click(screenBox.x + 12, screenBox.y + screenBox.height / 2);
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "serverTable")).length === 0, "the picker to close");
      await settled(page);

      // The pill opens the filter sheet: All Media and the server's folders.
      await page.locator('#screen [data-ax="mediaFilterPill"]').click();
      await session.inputIdle(page);
      await session.drawn(page, "Media Filter");
      const folders = await waitUntil(async () => {
        const lines = await tableLines(page, "mediaFilterTable");
        return lines.length >= 2 ? lines : null;
      }, "the folders in the filter sheet");
      assert.equal(folders[0], "All Media");
      await settled(page);
      await shootAllWays(page, "browse-media-filter-peer");
      await page.locator('#screen [data-ax="mediaFilterTable"] .line', { hasText: /^All Media$/ }).click();
      await settled(page);

      // Home: the server, the offline switch, Downloads, Settings and the app rows.
      await tapTab(page, "Tonaric");
      await session.drawn(page, "Offline Mode");
      const homeRows = await tableLines(page, "homeTable");
      for (const row of ["Offline Mode", "Downloads", "Settings", "Tips and Tricks", "Please Rate Tonaric", "Feedback", "Credits"])
        assert.ok(homeRows.includes(row), `"${row}" on Home: ${JSON.stringify(homeRows)}`);
      assert.ok(homeRows.some(t => /Peer$/.test(t)), JSON.stringify(homeRows));
      await settled(page);
      await shootAllWays(page, "browse-home");

      // The offline switch: the Home icon turns offline and the server cell says so.
      await page.locator('#screen [data-ax="offlineModeSwitch"]').click();
      await session.inputIdle(page);
      await waitUntil(async () => (await compactState()).effectiveOfflineMode === true, "offline mode");
      await waitUntil(async () => (await tableLines(page, "homeTable")).includes("Offline"), "Offline in the server cell");
      await settled(page);
      await page.locator("#device").screenshot({ path: path.join(artifacts, "browse-home-offline.png") });
      await page.locator('#screen [data-ax="offlineModeSwitch"]').click();
      await session.inputIdle(page);
      await waitUntil(async () => (await compactState()).effectiveOfflineMode === false, "back online");
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "browse-tabs-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await quit(player);
    }

    // The last tab comes back after a restart.
    player = await startPlayer();
    try {
      const { page } = player;
      await session.drawn(page, "Offline Mode");
      assert.ok(await page.evaluate(() => [...document.querySelectorAll("#screen .line")]
        .some(l => l.checkVisibility() && l.textContent === "Offline Mode")), "Home is the selected tab");
    } finally {
      await quit(player);
    }
  } finally {
    await peer.stop();
  }
});
