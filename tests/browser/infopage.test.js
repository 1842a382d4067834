// `tonaric --ui` in Debian's chromium, the information page of an album ("About"). Against the
// tests' fake Subsonic server, whose album and artist information answers are scripted: the
// album's notes with bold and italic runs and a line feed, the artist's biography with a web
// link and a script. The page offers "Artist" and "Album"; the notes show as formatted text in a
// row as tall as its text; the biography shows its link in the link colour and nothing of the
// script; a tap on the link probes the music service's wiki page (a HEAD request to a loopback
// server of the test) and opens the in-app web page sheet on it. Against the real peer server
// (API 1.10.2, which has no album information) the Album segment says the server must be
// upgraded.
//
//   node --test tests/browser/infopage.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                 TONARIC_FAKE_SUBSONIC: the fake server program;
//                                                 TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const path = require("node:path");
const { startFakeSubsonic } = require("./fakesubsonic");
const { startPeerServer } = require("./peer");
const session = require("./session");
const { waitUntil, screenText, shootAllWays, tapTab } = session;

const suite = session.browserSuite();

// The home of the test that runs.
let env;

// The player's own tree of views, as `tonaric ui tree` prints it.
const tree = () => session.commandsFor(env).tree();

// The tree's views by id, with a way to walk from one to everything under it.
function index(t) {
  const byId = new Map(t.views.map(v => [v.id, v]));
  const under = (v, out = []) => {
    for (const id of v.children || []) {
      const child = byId.get(id);
      if (child) { out.push(child); under(child, out); }
    }
    return out;
  };
  return { byId, under };
}

const labelText = v => (v.text ? v.text.lines.map(l => l.text).join("\n") : "");
const runsOf = v => (v.text ? v.text.lines.flatMap(l => l.runs) : []);

// The information page's formatted-text rows: the cell's frame, its web view's laid-out height
// and the label the web view laid its text out in.
function textRows(t) {
  const { under } = index(t);
  return t.views.filter(v => v.class === "WebViewTableViewCell").map(cell => {
    const web = under(cell).find(v => v.class === "WebView");
    const label = web && under(web).find(v => v.class === "Label" && v.text);
    return { cell, web, label, text: label ? labelText(label) : "" };
  });
}

// Waits for the one formatted-text row showing `words`, laid out and sized: the row is its
// text's height and a margin above and below, so that nothing is cut and no blank space is left.
async function sizedTextRow(words) {
  return waitUntil(async () => {
    const t = await tree();
    const row = textRows(t).find(r => r.text.includes(words));
    if (!row || !row.label) return null;
    const lines = row.label.text.lines, last = lines[lines.length - 1];
    const textHeight = last.top + last.height;
    const sized = Math.abs(row.web.contentHeight - textHeight) < 1 && Math.abs(row.cell.frame[3] - (row.web.contentHeight + 20)) < 0.5 &&
                  Math.abs(row.web.frame[3] - row.web.contentHeight) < 0.5;
    return sized ? { t, row } : null;
  }, `the row of "${words}" sized to its text`);
}

function segments(t) {
  const control = t.views.find(v => v.class === "SegmentedControl" && v.accessibility && v.accessibility.identifier === "InfoTypeSegmentedControl");
  assert.ok(control, "the page has its segmented control");
  return control.segmented;
}

// The header's lines of text, and its buttons (the information page's header has none).
function header(t) {
  const { under } = index(t);
  const view = t.views.find(v => v.class === "TNStretchyHeaderView");
  assert.ok(view, "the page has its cover header");
  const inside = under(view);
  return {
    texts: inside.filter(v => v.text).flatMap(v => v.text.lines.map(l => l.text)),
    buttons: inside.filter(v => v.control && v.accessibility && v.accessibility.label).map(v => v.accessibility.label),
  };
}

// Taps the point of the player's screen at (x, y) in its own points, as a finger would.
async function tapAt(page, t, x, y) {
  const box = await page.locator("#screen").boundingBox();
  const scale = box.width / t.screen.width;
  await page.mouse.click(box.x + x * scale, box.y + y * scale);
  await session.inputIdle(page);
}

// A turned page keeps its segmented control in the middle, and its list shows content, not
// blank space past its end (nor before its start).
async function turnedLayout() {
  const t = await tree();
  const control = t.views.find(v => v.class === "SegmentedControl" && v.accessibility && v.accessibility.identifier === "InfoTypeSegmentedControl");
  if (control) assert.ok(Math.abs(control.frame[0] + control.frame[2] / 2 - t.screen.width / 2) < 1, `the control is off centre: ${JSON.stringify(control.frame)}`);
  const table = t.views.find(v => v.scroll && v.accessibility && v.accessibility.identifier === "browseTable");
  assert.ok(table, "the page has its list");
  const { contentOffset: [, y], contentSize: [, h], contentInset: [top, , bottom] } = table.scroll;
  const most = Math.max(-top, h + bottom - table.frame[3]);
  assert.ok(y >= -top - 0.5 && y <= most + 0.5, `the list is scrolled past its content: ${JSON.stringify(table.scroll)}`);
}

// The screen by day, at night, sideways and in a large text size. `words`: a formatted-text
// row that must keep the height of its text through each (the text wraps anew in every one);
// `also`: a check that must hold in each.
async function looks(page, name, words, also) {
  const check = async () => {
    if (words) await sizedTextRow(words);
    if (also) await also();
  };
  await shootAllWays(page, name, async look => {
    await check();
    if (look === "sideways") await turnedLayout();
  });
  await check();
}

// The lines drawn for `sentence` (wrapped over one or more lines) that a finger would reach:
// none of them covered by the mini player, the tab bar or anything else. Empty when a line is
// covered or the sentence is not drawn whole.
function uncoveredLines(page, sentence) {
  return page.evaluate(wanted => {
    const lines = [...document.querySelectorAll("#screen .line")]
      .filter(l => l.checkVisibility() && l.textContent.trim().length > 3 && wanted.includes(l.textContent.trim()));
    if (lines.map(l => l.textContent.trim()).join(" ") !== wanted) return [];
    for (const line of lines) {
      const r = line.getBoundingClientRect();
      for (const [x, y] of [[r.left + 2, r.top + r.height / 2], [r.right - 2, r.top + r.height / 2]]) {
        const hit = document.elementFromPoint(x, y);
        if (!hit || !(line.contains(hit) || hit.contains(line))) return [];
      }
    }
    return lines.map(l => l.textContent.trim());
  }, sentence);
}

async function openAlbumInfo(page, album) {
  await tapTab(page, "Albums");
  await session.tapLine(page, album);
  await page.locator('#screen [aria-label="Info"]:visible').first().click();
  await session.inputIdle(page);
  await waitUntil(async () => (await tree()).views.some(v => v.class === "SegmentedControl"), "the information page");
}

// A loopback stand-in for the music service's web pages: HEAD "<artist page>/+wiki" answers
// 200, everything else 404; it keeps the requests it saw.
async function startWikiServer() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.method + " " + req.url);
    res.writeHead(req.method === "HEAD" && req.url.endsWith("/+wiki") ? 200 : 404, { "Content-Type": "text/html" });
    res.end();
  });
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, seen, stop: () => new Promise(r => server.close(r)) };
}

test("an album's information page shows its notes and the artist's biography, and a link opens the wiki sheet", async () => {
  ({ env } = suite.freshHome("tonaric-infopage-"));
  const wiki = await startWikiServer();
  const artistPage = wiki.base + "/music/Artist+0";
  const notes = "The <b>first</b> album, recorded <i>live</i> in one take.\nMixed at home.";
  const biography = `<b>Artist 0</b> began playing in 1970.<script>document.title = "scripted"</script> ` +
                    `Read more on <a href="${artistPage}">the music service</a>.`;
  const fake = await startFakeSubsonic({
    folders: 1, artists: 1, albums: 2, songsPerAlbum: 2,
    views: {
      getAlbumInfo2: `"albumInfo":${JSON.stringify({ notes })}`,
      getArtistInfo2: `"artistInfo2":${JSON.stringify({ biography })}`,
    },
  });
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, fake, "Info");
      await openAlbumInfo(page, "Album 0");

      // The album's page opens on its notes: bold and italic runs in the text's colour, the
      // line feed a line of its own, the row as tall as its three lines.
      const album = await sizedTextRow("first album");
      assert.deepEqual(segments(album.t).segments.map(s => [s.title, s.selected]), [["Artist", false], ["Album", true]]);
      assert.equal(album.row.text, "The first album, recorded live in\none take.\nMixed at home.");
      const albumRuns = runsOf(album.row.label);
      const run = text => albumRuns.find(r => r.text.trim() === text);
      assert.match(run("first").font.name, /Bold/);
      assert.match(run("live").font.name, /Oblique|Italic/);
      assert.doesNotMatch(run("The").font.name, /Bold|Oblique|Italic/);
      for (const r of albumRuns) assert.equal(r.color, album.row.label.textColor, JSON.stringify(r));
      assert.equal(album.row.label.text.lines.length, 3);
      const albumHeader = header(album.t);
      assert.ok(albumHeader.texts.includes("Album 0"), JSON.stringify(albumHeader));
      assert.deepEqual(albumHeader.buttons, []);
      await looks(page, "browse-info-album", "first album");

      // The artist's segment: the biography, its link in the link colour, nothing of the
      // script; the header turns to the artist.
      await session.tapLine(page, "Artist");
      const artist = await sizedTextRow("began playing");
      assert.deepEqual(segments(artist.t).segments.map(s => [s.title, s.selected]), [["Artist", true], ["Album", false]]);
      assert.equal(artist.row.text.replace(/\n/g, " "), "Artist 0 began playing in 1970. Read more on the music service.");
      const everything = JSON.stringify(artist.t) + (await screenText(page));
      for (const trace of ["scripted", "document.title", "<script", "script>"])
        assert.ok(!everything.includes(trace), `"${trace}" shows on the page`);
      const bioRuns = runsOf(artist.row.label);
      const links = bioRuns.filter(r => r.link);
      assert.deepEqual([...new Set(links.map(r => r.link))], [artistPage]);
      assert.equal(links.map(r => r.text).join("").replace(/\s+/g, " ").trim(), "the music service");
      // The link colour is the theme's tint, which the web view carries too.
      for (const r of links) {
        assert.notEqual(r.color, artist.row.label.textColor, "the link is drawn apart from the text");
        assert.equal(r.color, artist.row.web.style.tint, "the link in the theme's tint");
      }
      assert.match(bioRuns.find(r => r.text.startsWith("Artist 0")).font.name, /Bold/);
      const artistHeader = header(artist.t);
      assert.ok(artistHeader.texts.includes("Artist 0") && !artistHeader.texts.includes("Album 0"), JSON.stringify(artistHeader));
      assert.deepEqual(artistHeader.buttons, []);
      await looks(page, "browse-info-artist", "began playing");

      // The link: the wiki probe finds the page, and the in-app sheet opens on it.
      const { t } = await sizedTextRow("began playing");
      const label = textRows(t).find(r => r.text.includes("began playing")).label;
      const line = label.text.lines.find(l => l.runs.some(r => r.link));
      let x = label.frame[0];
      for (const r of line.runs) {
        if (r.link) break;
        x += r.width;
      }
      const first = line.runs.find(r => r.link);
      await tapAt(page, t, x + first.width / 2, label.frame[1] + line.top + line.height / 2);
      const sheet = await waitUntil(async () => (await tree()).views.find(v => v.webPage), "the web page sheet");
      assert.equal(sheet.webPage.url, artistPage + "/+wiki");
      assert.deepEqual(wiki.seen, ["HEAD /music/Artist+0/+wiki"]);
      // The page offers the sheet's address whole (its bar shortens it to the width it has).
      await page.locator(`#screen a[href="${artistPage}/+wiki"]`).waitFor();
      await looks(page, "browse-info-wiki-sheet");
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "infopage-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await fake.stop();
    await wiki.stop();
  }
});

test("against a server without album information the Album segment asks for an upgrade", async () => {
  ({ env } = suite.freshHome("tonaric-infopage-peer-"));
  const peer = await startPeerServer(suite.folders);
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, peer, "Info");
      await tapTab(page, "Albums");
      const albums = await waitUntil(async () => {
        const t = await tree();
        const table = t.views.find(v => v.accessibility && v.accessibility.identifier === "browseTable");
        const lines = table ? index(t).under(table).filter(v => v.text).map(v => v.text.lines[0].text) : [];
        return lines.length ? lines : null;
      }, "the peer's albums");
      await session.tapLine(page, albums[0]);
      await page.locator('#screen [aria-label="Info"]:visible').first().click();
      await session.inputIdle(page);
      const upgrade = "The server must be upgraded to use this feature.";
      await waitUntil(async () => (await screenText(page)).includes(upgrade), "the upgrade message");
      const t = await tree();
      const control = segments(t);
      assert.equal(control.segments[control.selected].title, "Album");
      assert.ok(t.views.some(v => v.text && labelText(v).replace(/\n/g, " ").includes(upgrade)), "the tree has the message");
      // Below the tall cover the message would start under the mini player: the list starts
      // scrolled just enough for all of it to show, without the user scrolling.
      // (The device panel's controls scroll the page sideways: the screen comes back into view first.)
      const shownWhole = async () => {
        await page.locator("#device").scrollIntoViewIfNeeded();
        await waitUntil(async () => (await uncoveredLines(page, upgrade)).length, "the whole message clear of the mini player");
      };
      await shownWhole();
      await looks(page, "browse-info-supysonic", null, shownWhole);
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "infopage-peer-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
