// `tonaric --ui` in Debian's chromium against the tests' fake Subsonic server (the fake-subsonic
// program), whose library the peer server cannot hold: three music folders, where the filter
// pill's sheet narrows the Albums tab to one folder; albums from 1970 to 2019, which Music's
// Decades row lists as five decades, a decade opening on its artists and, through its title
// menu, on its albums in sections by year; and Home's feedback mail saved into the outbox.
//
//   node --test tests/browser/fakelibrary.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_FAKE_SUBSONIC: the fake server program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { launchChromium } = require("./chromium");
const { startFakeSubsonic } = require("./fakesubsonic");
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

// Adds the server through the onboarding screens and waits for the main screens.
async function onboard(page, peer) {
  await session.drawn(page, "Get started");
  await page.locator("#screen .line", { hasText: /^Get started$/ }).click();
  await page.locator('[data-ax="serverAddress"]').waitFor();
  await fillIn(page, "serverAddress", peer.url.replace(/^http:\/\//, ""));
  // Leaving the address named the server after its host; the user names it otherwise.
  await page.locator('[data-ax="serverName"]').click();
  await session.drawn(page, "127.0.0.1");
  for (let i = 0; i < "127.0.0.1".length; i++) await page.keyboard.press("Backspace");
  await fillIn(page, "serverName", "Fifty Years");
  await fillIn(page, "username", peer.user);
  await fillIn(page, "password", peer.password);
  await page.keyboard.press("Escape");
  await session.inputIdle(page);
  await page.locator("#screen .line", { hasText: /^Connect$/ }).click();
  await session.inputIdle(page);
  await session.drawn(page, "Done !");
  await page.locator("#screen .line", { hasText: /^Done$/ }).click();
  await session.inputIdle(page);
  await session.drawn(page, "Favourites");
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


function barTitle(page) {
  return page.evaluate(() => [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')]
    .filter(l => l.checkVisibility()).map(l => l.textContent));
}

// The texts of the visible rows, top to bottom, one string per row.
async function rowTexts(page) {
  return (await listRows(page)).map(r => r.texts.join(" / "));
}

// The colours of a row's text runs, through the kit's own tree: [text, colour] pairs.
async function runColours(text) {
  const r = await tonaricCommand(["ui", "tree"]);
  const tree = JSON.parse(r.out);
  const view = tree.views.find(v => v.text && v.text.lines.some(l => l.text === text));
  return view ? JSON.stringify(view.text) : "";
}

async function goBack(page) {
  const back = await tonaricCommand(["ui", "tap", "BackButton"]);
  assert.equal(back.rc, 0, back.out);
  await session.inputIdle(page);
}

async function settled(page) {
  await session.inputIdle(page);
  const frame = Number(await page.evaluate(() => document.getElementById("screen").dataset.frame));
  await new Promise(resolve => setTimeout(resolve, 700));
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, frame);
}

async function looks(page, name) {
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

function tableLines(page, ax) {
  return page.evaluate(id => {
    const table = [...document.querySelectorAll(`#screen [data-ax="${id}"]`)].find(t => t.checkVisibility());
    if (!table) return [];
    return [...table.querySelectorAll(".line")].filter(l => l.checkVisibility() && l.getBoundingClientRect().height > 0)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map(l => l.textContent);
  }, ax);
}

async function tapTab(page, title) {
  await page.locator('#screen [data-class="TabBar"] .line', { hasText: new RegExp(`^${title}$`) }).click();
  await session.inputIdle(page);
}

async function shoot(page, name) {
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + ".png") });
}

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


test("three folders narrow the albums, fifty years give five decades, and the feedback mail is saved", async () => {
  ({ home, env } = session.freshHome("tonaric-fakelibrary-"));
  homes.push(home);
  const fake = await startFakeSubsonic({ folders: 3, artists: 10, albums: 50, songsPerAlbum: 2 });
  try {
    const player = await startPlayer();
    const { page } = player;
    try {
      await onboard(page, fake);
      // The whole library is in before the lists are read.
      await waitUntil(async () => (await compactState()).harvesting === false, "the harvest to end");
      await tapTab(page, "Albums");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("Album 1")), "the albums");

      // The pill's sheet lists the three folders; a tap on Folder 2 chooses it and closes the
      // sheet, which shows it chosen when it opens again.
      await tapTab(page, "Music");
      const openFilter = async () => {
        await page.locator('#screen [data-ax="mediaFilterPill"]').click();
        await session.inputIdle(page);
        await session.drawn(page, "Media Filter");
        return waitUntil(async () => {
          const lines = await tableLines(page, "mediaFilterTable");
          return lines.includes("Folder 2") ? lines : null;
        }, "the three folders in the filter sheet");
      };
      const folders = await openFilter();
      assert.deepEqual(folders.filter(t => /^(All Media|Folder \d)$/.test(t)), ["All Media", "Folder 0", "Folder 1", "Folder 2"]);
      await page.locator('#screen [data-ax="mediaFilterTable"] .line', { hasText: /^Folder 2$/ }).click();
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "mediaFilterTable")).length === 0, "the filter sheet to close");
      await session.drawn(page, "Folder 2");
      await openFilter();
      await shoot(page, "browse-media-filter");
      await looks(page, "browse-media-filter");
      const screenBox = await page.locator("#screen").boundingBox();
      await page.mouse.click(screenBox.x + 12, screenBox.y + 60);
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "mediaFilterTable")).length === 0, "the filter sheet to close");

      // Albums: only Folder 2's (every third album, from Album 2), under a pill naming it.
      await tapTab(page, "Albums");
      const albums = await waitUntil(async () => {
        const rows = (await rowTexts(page)).map(t => t.split(" / ")[0]);
        return rows.length >= 3 && rows.every(t => /^Album \d+$/.test(t) && Number(t.slice(6)) % 3 === 2) ? rows : null;
      }, "only Folder 2's albums");
      assert.ok(albums.includes("Album 2"), JSON.stringify(albums));
      await session.drawn(page, "Folder 2");
      // The new rows start at the list's top, below the navigation bar.
      await settled(page);
      const top = await page.evaluate(() => {
        const screen = document.getElementById("screen").getBoundingClientRect();
        const bar = [...document.querySelectorAll('#screen [data-class="NavigationBar"]')].find(b => b.checkVisibility());
        return bar.getBoundingClientRect().bottom - screen.top;
      });
      const first = (await listRows(page))[0];
      assert.ok(first.box[1] >= top - 0.5, `the first row ${JSON.stringify(first.texts)} at ${first.box[1]}, the bar's bottom at ${top}`);
      await shoot(page, "browse-albums-folder2");
      await looks(page, "browse-albums-folder2");

      // Back to all folders for the decades.
      await tapTab(page, "Music");
      await openFilter();
      await page.locator('#screen [data-ax="mediaFilterTable"] .line', { hasText: /^All Media$/ }).click();
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "mediaFilterTable")).length === 0, "the filter sheet to close");
      await session.drawn(page, "All Media");

      // Decades sits low in Music's rows: scroll it out from under the mini player.
      await page.mouse.move(screenBox.x + screenBox.width / 2, screenBox.y + screenBox.height / 2);
      await page.mouse.wheel(0, 400);
      await settled(page);
      await tapLine(page, "Decades");
      const decades = await waitUntil(async () => {
        const rows = await rowTexts(page);
        return rows.length === 5 && rows.every(t => /^\d{4}s \/ \d+ Albums?$/.test(t)) ? rows : null;
      }, "the five decades");
      assert.deepEqual(decades, ["1970s / 10 Albums", "1980s / 10 Albums", "1990s / 10 Albums", "2000s / 10 Albums", "2010s / 10 Albums"]);
      await shoot(page, "browse-decades");
      await looks(page, "browse-decades");

      // 1980s: its artists (albums 10 to 19, one per artist), then its albums by year.
      await tapLine(page, "1980s");
      await waitUntil(async () => (await barTitle(page)).some(t => t.startsWith("All 1980s Artists")), "All 1980s Artists");
      await waitUntil(async () => (await rowTexts(page)).some(t => t.startsWith("Artist 0")), "the decade's artists");
      await page.locator('#screen [aria-label="Choose List Type"]').last().click();
      await session.inputIdle(page);
      await tapLine(page, "All 1980s Albums");
      await waitUntil(async () => (await barTitle(page)).includes("All 1980s Albums"), "All 1980s Albums in the title, whole");
      const decadeAlbums = await waitUntil(async () => {
        const rows = (await rowTexts(page)).map(t => t.split(" / ")[0]);
        return rows.length >= 3 ? rows : null;
      }, "the decade's albums");
      for (const name of decadeAlbums) assert.ok(/^Album 1\d$/.test(name), "an album of the 1980s: " + JSON.stringify(decadeAlbums));
      const sections = await page.evaluate(() => [...document.querySelectorAll('#screen .line')]
        .filter(l => l.checkVisibility()).map(l => l.textContent).filter(t => /^19[89]\d$/.test(t)));
      assert.ok(sections.length >= 2 && sections.every(s => s >= "1980" && s <= "1989"), "sections by year: " + JSON.stringify(sections));
      await shoot(page, "browse-decade-albums");
      await looks(page, "browse-decade-albums");

      // Home's Feedback: the composer, whose Save writes the mail into the outbox.
      await tapTab(page, "Tonaric");
      await session.drawn(page, "Feedback");
      await page.locator('#screen [data-ax="homeTable"] .line', { hasText: /^Feedback$/ }).click();
      await session.inputIdle(page);
      await session.drawn(page, "Tonaric support");
      await page.locator('#screen [data-ax="MailContent"]').waitFor();
      await shoot(page, "home-feedback-mail");
      await looks(page, "home-feedback-mail");
      await page.locator('#screen [data-ax="MailSave"]').click();
      await session.inputIdle(page);
      const outbox = path.join(home, "data", "Outbox");
      const saved = await waitUntil(() => fs.existsSync(outbox) && fs.readdirSync(outbox).filter(n => n.endsWith(".eml")), "the saved mail");
      assert.equal(saved.length, 1);
      const mail = fs.readFileSync(path.join(outbox, saved[0]), "utf8");
      assert.match(mail, /^Subject: Tonaric support\r$/m);
      assert.match(mail, /^Content-Type: multipart\/mixed; boundary=/m);
      await waitUntil(async () => !(await page.locator('#screen [data-ax="MailContent"]').count()), "the composer to close");
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "fakelibrary-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await quit(player);
    }
  } finally {
    await fake.stop();
  }
});
