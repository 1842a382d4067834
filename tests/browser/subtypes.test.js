// `tonaric --ui` in Debian's chromium against a real Subsonic server (supysonic from
// scripts/peer-server.sh): the Albums tab opens on "All albums"; a tap on the title drops the
// menu of the eight kinds of album list from the bar, the current one marked; "Random albums"
// renames the list and shows the three albums; offline the three kinds the server answers are
// greyed (disabled in the tree) and a tap on one changes nothing.
//
//   node --test tests/browser/subtypes.test.js    (TONARIC_PROGRAM: the tonaric program;
//                                                  TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { startPeerServer } = require("./peer");
const { waitUntil, listRows, menuRows, barTitle, tapTab, tapLine, shoot, shootAllWays } = session;

const suite = session.browserSuite();

const openMenu = page => session.openListKinds(page, 8);

const kinds = ["All albums", "Random albums", "Starred albums", "Recently added albums", "Recently added folders",
               "Frequently played albums", "Recently played albums", "Cached albums"];
const serverKinds = ["Recently added folders", "Frequently played albums", "Recently played albums"];

test("the albums list's kinds: the menu from the title, Random albums, and the server's kinds greyed offline", async () => {
  const { env } = suite.freshHome("tonaric-subtypes-");
  const { ok, tree } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    const player = await suite.startPlayer(env);
    const { page } = player;
    try {
      await session.onboard(page, peer, "Peer");
      await tapTab(page, "Albums");
      const titles = ["First Light", "Second Wind", "Granite"];
      await waitUntil(async () => {
        const rows = await listRows(page);
        return titles.every(t => rows.some(r => r.texts.includes(t))) ? rows : null;
      }, "the three albums");
      assert.ok((await barTitle(page)).includes("All albums"), JSON.stringify(await barTitle(page)));

      // The menu hangs from the bar: eight kinds with their icons, "All albums" marked.
      const rows = await openMenu(page);
      assert.deepEqual(rows.map(r => r.text), kinds);
      assert.deepEqual(rows.map(r => r.tag), [1, 2, 3, 4, 12, 6, 5, 7]);
      const bar = await page.evaluate(() => {
        const b = [...document.querySelectorAll('#screen [data-class="NavigationBar"]')].find(e => e.checkVisibility());
        const s = document.getElementById("screen").getBoundingClientRect();
        return b ? b.getBoundingClientRect().bottom - s.top : 0;
      });
      assert.ok(rows[0].box[1] >= bar - 0.5, `the menu's rows start under the bar (${bar}): ${JSON.stringify(rows[0])}`);
      await shoot(page, "browse-subtype-menu");

      // Random albums: the list is renamed and shows the three albums.
      await tapLine(page, "Random albums");
      await waitUntil(async () => (await menuRows(page)).length === 0, "the menu to close");
      await waitUntil(async () => (await barTitle(page)).includes("Random albums"), "the title Random albums");
      const random = await waitUntil(async () => {
        const listed = await listRows(page);
        return listed.length === 3 && titles.every(t => listed.some(r => r.texts.includes(t))) ? listed : null;
      }, "the three albums in a random order");
      assert.equal(random.length, 3);
      await shoot(page, "browse-subtype-random");

      // Offline the server's kinds are greyed and disabled, and a tap on one changes nothing.
      await ok("open", "tonaricapp://set?offlinemode=1");
      const disabledInTree = async () => {
        const views = (await tree()).views;
        const named = text => views.filter(v => v.text && v.text.lines.some(l => l.text === text));
        const greyed = serverKinds.every(k => named(k).some(v => JSON.stringify(v).includes("notEnabled")));
        const others = kinds.filter(k => !serverKinds.includes(k))
          .every(k => named(k).length > 0 && named(k).every(v => !JSON.stringify(v).includes("notEnabled")));
        return greyed && others;
      };
      await waitUntil(async () => {
        if ((await menuRows(page)).length === 0) await openMenu(page);
        if (await disabledInTree()) return true;
        // The menu shows the offline state it was opened in: open it again.
        await page.mouse.click(5, 5);
        await session.inputIdle(page);
        return false;
      }, "the server's kinds disabled in the tree");
      await tapLine(page, "Recently played albums");
      await session.settled(page);
      assert.equal((await menuRows(page)).length, 8, "the menu stays open");
      assert.ok((await barTitle(page)).includes("Random albums"), "the list is unchanged");

      // The menu at night, sideways and at a large text size, for a person to look at.
      await shootAllWays(page, "browse-subtype-offline");
    } catch (error) {
      await player.page.screenshot({ path: path.join(session.artifacts, "subtypes-failed.png") }).catch(() => {});
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
