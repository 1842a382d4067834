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

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { startPeerServer } = require("./peer");
const { waitUntil, settled, listRows, assertLaidOut, tableLines, tapTab, tapLine, shootAllWays, artifacts } = session;

const suite = session.browserSuite();

test("the Albums tab lists the albums; an album opens under its header with its tracks and plays, a link marks the playing row, and a tap plays another track", async () => {
  const { env } = suite.freshHome("tonaric-browse-");
  const { command, ask, state, play, sounding } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, peer, "Peer");
      await tapTab(page, "Albums");

      // The three albums with their artists and detail lines, each with its own cover.
      const albums = await waitUntil(async () => {
        const rows = await listRows(page);
        const titles = ["First Light", "Second Wind", "Granite"];
        const ok = titles.every(t => rows.some(r => r.texts.includes(t))) &&
                   rows.every(r => r.image && !/placeholder/i.test(r.image));
        return ok ? rows : null;
      }, "the three albums with their covers");
      await session.shoot(page, "browse-library-albums");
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
      await session.shoot(page, "browse-album-header");
      await page.locator('#screen [data-class="TNStretchyHeaderView"] [aria-label="Play"]').last().click();
      await session.inputIdle(page);
      await waitUntil(async () => {
        const st = await state();
        return (st.toasts || []).includes("Playing") && st.currentItem ? st : null;
      }, "Granite to play with the toast");
      await ask(["remote", "pause"]);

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
      await session.shoot(page, "browse-album-scrolled");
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
      await session.shoot(page, "browse-search-sec");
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
      await play("tonaricapp://play?album=First%20Light");
      // Paused once its sound started, so that the album does not play to its end while the
      // rows are read: a pause before the first sound holds the start, and a track that was
      // never heard is not marked.
      await sounding("the album to play");
      await ask(["remote", "pause"]);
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
        const current = (await state()).currentItem;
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
        assert.fail("the album's list stayed covered: " + JSON.stringify(await state()));
      };
      // The peer's two-second tracks at half speed: on a loaded machine a tapped track could
      // otherwise end before the pause that follows the tap lands.
      assert.equal((await command(["open", "tonaricapp://set?rate=0.5"])).out, "ok\n");
      const held = [];
      for (let attempt = 0; attempt < 4; attempt++) {
        if (attempt > 0) {
          // The player the last tap opened, if it opened one.
          const open = await dismiss.waitFor({ timeout: 5000 }).then(() => true, () => false);
          if (open) await closePlayer();
        }
        await play("tonaricapp://play?album=First%20Light");
        // The list knows the album plays before the tap (a tap on a list that does not play
        // offers the track's resume point instead of playing it).
        // Looked for a short while only: the two-second tracks may have played the album out,
        // and the tap is then made again.
        for (const end = Date.now() + 3000; Date.now() < end && !(await markAgrees());) await new Promise(r => setTimeout(r, 100));
        await listOnTop();
        await tapLine(page, "Morning");
        await ask(["remote", "pause"]);
        // The tap's play may land a moment after the pause's answer: looked at for a while.
        let title;
        for (const end = Date.now() + 3000; Date.now() < end; await new Promise(r => setTimeout(r, 100))) {
          title = ((await state()).currentItem || {}).title;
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
      await session.shoot(page, "browse-album-playing");

      // The same lists at night, sideways and at a large text size, for a person to look at;
      // the rows keep their lines apart and inside themselves.
      await shootAllWays(page, "browse-album-playing", async look => {
        const rows = await listRows(page);
        if (look === "sideways") {
          assert.ok(rows.length && rows[0].box[2] > 600, "the rows span the wide screen: " + JSON.stringify(rows));
          // The header is only as tall as its text and commands: two whole rows show under it,
          // above the mini player and the tab bar (about 92 points), where one and a half did.
          const room = await page.evaluate(() => {
            const screen = document.getElementById("screen").getBoundingClientRect();
            const headers = [...document.querySelectorAll('#screen [data-class="TNStretchyHeaderView"]')].filter(h => h.checkVisibility());
            const h = headers[headers.length - 1].getBoundingClientRect();
            return { top: h.bottom - screen.top, bottom: screen.height - 92 };
          });
          const whole = rows.filter(r => r.box[1] >= room.top - 0.5 && r.box[1] + r.box[3] <= room.bottom + 0.5);
          assert.ok(whole.length >= 2, "two whole rows under the header sideways: " + JSON.stringify({ room, rows: rows.map(r => r.box) }));
        }
        assertLaidOut(rows);
      });
      await session.setDevice(page, { textSize: "accessibility-large" });
      await tapTab(page, "Albums");
      await settled(page);
      assertLaidOut(await listRows(page));
      await session.shoot(page, "browse-library-albums-large-text");
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "browse-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});

test("the main screens: five tabs, Music's rows, the server picker, the media filter, Home's offline switch, and the tab kept across a restart", async () => {
  const { env } = suite.freshHome("tonaric-tabs-");
  const { state, back } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    let player = await suite.startPlayer(env);
    try {
      const { page } = player;
      await session.onboard(page, peer, "Peer");
      await session.shoot(page, "browse-tabs-first");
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
      await shootAllWays(page, "browse-tabs-music");

      // The server button: the picker lists the one server.
      let mark = await session.tap(page, page.locator('#screen [aria-label="Select Server"]').first());
      await session.drawnSince(page, mark, "Select Server");
      await waitUntil(async () => (await tableLines(page, "serverTable")).some(t => /Peer/.test(t)), "the server in the picker");
      await session.shoot(page, "browse-server-picker");
      // A tap beside the card closes it.
      const screenBox = await page.locator("#screen").boundingBox();
      await page.mouse.click(screenBox.x + 12, screenBox.y + screenBox.height / 2);
      await session.inputIdle(page);
      await waitUntil(async () => (await tableLines(page, "serverTable")).length === 0, "the picker to close");
      await settled(page);

      // The pill opens the filter sheet: All Media and the server's folders.
      mark = await session.tap(page, '[data-ax="mediaFilterPill"]');
      await session.drawnSince(page, mark, "Media Filter");
      const folders = await waitUntil(async () => {
        const lines = await tableLines(page, "mediaFilterTable");
        return lines.length >= 2 ? lines : null;
      }, "the folders in the filter sheet");
      assert.equal(folders[0], "All Media");
      await shootAllWays(page, "browse-media-filter-peer");
      await page.locator('#screen [data-ax="mediaFilterTable"] .line', { hasText: /^All Media$/ }).click();
      await settled(page);

      // Home: the server, the offline switch, Downloads, Settings and the app rows that lead
      // somewhere (this build names no tips page and no store page).
      mark = await tapTab(page, "Tonaric");
      await session.drawnSince(page, mark, "Offline Mode");
      const homeRows = await tableLines(page, "homeTable");
      for (const row of ["Offline Mode", "Downloads", "Settings", "Feedback", "Credits"])
        assert.ok(homeRows.includes(row), `"${row}" on Home: ${JSON.stringify(homeRows)}`);
      for (const row of ["Tips and Tricks", "Please Rate Tonaric"])
        assert.ok(!homeRows.includes(row), `"${row}" on Home leads nowhere: ${JSON.stringify(homeRows)}`);
      assert.ok(homeRows.some(t => /Peer$/.test(t)), JSON.stringify(homeRows));
      await shootAllWays(page, "browse-home");

      // Downloads with nothing queued says what would wait there, where it was a blank page.
      mark = await tapLine(page, "Downloads");
      await session.drawnSince(page, mark, "Nothing is waiting to download.");
      await shootAllWays(page, "browse-downloads-empty", async look =>
        assert.ok((await session.screenText(page)).includes("Nothing is waiting to download."), look + ": the empty queue's words"));
      await back(page, "Download queue");

      // The offline switch: the Home icon turns offline and the server cell says so.
      await page.locator('#screen [data-ax="offlineModeSwitch"]').click();
      await session.inputIdle(page);
      await waitUntil(async () => (await state()).effectiveOfflineMode === true, "offline mode");
      await waitUntil(async () => (await tableLines(page, "homeTable")).includes("Offline"), "Offline in the server cell");
      await session.shoot(page, "browse-home-offline");
      await page.locator('#screen [data-ax="offlineModeSwitch"]').click();
      await session.inputIdle(page);
      await waitUntil(async () => (await state()).effectiveOfflineMode === false, "back online");
    } catch (error) {
      await player.page.screenshot({ path: path.join(artifacts, "browse-tabs-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }

    // The last tab comes back after a restart.
    player = await suite.startPlayer(env);
    try {
      const { page } = player;
      await session.drawn(page, "Offline Mode");
      assert.ok(await page.evaluate(() => [...document.querySelectorAll("#screen .line")]
        .some(l => l.checkVisibility() && l.textContent === "Offline Mode")), "Home is the selected tab");
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
