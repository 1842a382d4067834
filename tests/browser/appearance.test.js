// The appearance settings forms in Debian's chromium: `tonaric --ui` against a real Subsonic
// server (supysonic from scripts/peer-server.sh). `ui present form:ThemeSettingsForm` pushes
// the theme screen over the server status screen; a tap on "Dark Theme" moves the checkmark
// and turns the table dark. Then the user-interface, quick-action and app-icon forms. Each
// screen is photographed by day, at night, sideways and with a large text size.
//
//   node --test tests/browser/appearance.test.js   (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, scrollTo, flip, shoot, shootAllWays } = session;
const tap = session.tapRow;
const { startPeerServer } = require("./peer");

const suite = session.browserSuite();


// Facts of the cell that shows the line `title`: its background, whether it carries a
// checkmark, and the background of the table it sits in.
function cellFacts(page, title) {
  return page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t);
    let cell = line;
    while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
    let table = cell;
    while (table && table.dataset.class !== "TableView") table = table.parentElement;
    if (!cell) return null;
    return {
      checked: !!cell.querySelector('[data-ax="accessory-checkmark"]'),
      background: getComputedStyle(cell).backgroundColor,
      tableBackground: table ? getComputedStyle(table).backgroundColor : null,
      textColor: getComputedStyle(line).color,
      fontSize: parseFloat(getComputedStyle(line.firstElementChild || line).fontSize),
      height: cell.getBoundingClientRect().height,
    };
  }, title);
}

test("the theme form moves its checkmark and darkens at a tap on Dark Theme; the other appearance forms open by name", async () => {
  const { env } = suite.freshHome("tonaric-appearance-");
  const { command, ok, addServer } = session.commandsFor(env);
  const peer = await startPeerServer(suite.folders);
  try {
    await addServer(peer);
    const player = await suite.startPlayer(env);
    const { page } = player;
    // Presents the settings form and waits for a frame after that to draw `shows`.
    const present = async (form, shows) => {
      const mark = await session.frameMark(page);
      await ok("ui", "present", form);
      await session.drawnSince(page, mark, shows);
    };
    try {
      await session.drawn(page, "Favourites");
      const unknown = await command(["ui", "present", "form:NoSuchForm"]);
      assert.match(unknown.out, /^error: no settings form is called "NoSuchForm"/);

      await present("form:ThemeSettingsForm", "Day Theme");
      await scrollTo(page, "Day Theme");
      const day = await cellFacts(page, "Day Theme");
      assert.equal(day.checked, true, "the day theme is active on a bright screen");
      assert.equal(day.tableBackground, "rgb(230, 230, 230)");
      await shootAllWays(page, "appearance-theme", async look => {
        if (look !== "night") return;
        // The night theme's rows are black and their titles light; section titles stay readable.
        await page.waitForFunction(() => {
          const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Day Theme");
          let cell = line;
          while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
          return cell && getComputedStyle(cell).backgroundColor === "rgb(0, 0, 0)";
        });
        const black = await cellFacts(page, "Black Theme");
        assert.equal(black.checked, true, "the automatic switch chose the black theme");
        assert.notEqual(black.textColor, "rgb(0, 0, 0)");
      });

      await scrollTo(page, "Dark Theme");
      await tap(page, "Dark Theme");
      await page.waitForFunction(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Dark Theme");
        let cell = line;
        while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
        return cell && cell.querySelector('[data-ax="accessory-checkmark"]');
      });
      // The wait above is on the checkmark alone: the table is looked at until it shows the dark
      // theme's background too, not only in the frame that moved the checkmark.
      let dark = null;
      await waitUntil(async () => (dark = await cellFacts(page, "Dark Theme")) && dark.tableBackground === "rgb(68, 68, 68)",
                      () => "the dark theme's table background: " + JSON.stringify(dark));
      // The checkmark takes the tint the theme gives the window, the night theme's orange: the
      // page draws it orange, not in a blue of its own.
      const mark = page.locator('#screen [data-ax="accessory-checkmark"]').filter({ visible: true });
      assert.ok(await session.pixelsNear(page, mark, [255, 128, 0], 24) >= 10, "the checkmark is drawn orange");
      assert.equal(await session.pixelsNear(page, mark, [0, 122, 255], 60), 0, "no blue in the checkmark");
      assert.equal((await cellFacts(page, "Day Theme")).checked, false);
      const tree = JSON.parse((await command(["ui", "tree"])).out);
      // Every object of the tree that describes a cell, with the texts inside it.
      const cells = [];
      (function walk(v) {
        if (Array.isArray(v)) return v.forEach(walk);
        if (!v || typeof v !== "object") return;
        if (v.cell && typeof v.cell === "object") cells.push({ cell: v.cell, text: JSON.stringify(v) });
        Object.values(v).forEach(walk);
      })(tree);
      const checked = cells.filter(c => c.cell.accessoryType === 3).map(c => c.text);
      assert.equal(checked.length, 1, "one row carries the checkmark");
      assert.ok(checked[0].includes('"Dark Theme"') && !checked[0].includes('"Day Theme"'), "the tree's checkmark is on the Dark Theme row");
      await shoot(page, "appearance-theme-dark-chosen");
      await scrollTo(page, "Selected Dark Theme");
      await shoot(page, "appearance-theme-dark-chosen-lower");
      // The automatic switch back on: the bright screen brings the day theme again.
      await flip(page, "Enabled");
      await page.waitForFunction(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Enabled");
        let table = line;
        while (table && table.dataset.class !== "TableView") table = table.parentElement;
        return table && getComputedStyle(table).backgroundColor === "rgb(230, 230, 230)";
      });

      // The user-interface form: seven "A" buttons growing from step 1 to step 7.
      await present("form:UIConfigForm", "Use System Text Size");
      await scrollTo(page, "Use System Text Size");
      const sizes = await page.evaluate(() => [...document.querySelectorAll("#screen .line")]
        .filter(l => l.textContent === "A").map(l => parseFloat(getComputedStyle(l.firstElementChild || l).fontSize)));
      assert.equal(sizes.length, 7, "seven text-size buttons");
      for (let i = 1; i < sizes.length; i++) assert.ok(sizes[i] >= sizes[i - 1], `the buttons grow: ${sizes}`);
      assert.ok(sizes[6] > sizes[0], `the buttons grow: ${sizes}`);
      await shoot(page, "appearance-ui-config-system-size");
      await flip(page, "Use System Text Size");
      await shootAllWays(page, "appearance-ui-config");
      await scrollTo(page, "Nitpicky Details");
      await shoot(page, "appearance-ui-config-lower");
      await session.drawnSince(page, await tap(page, "Nitpicky Details"), "Simple Subsonic Name");
      await shootAllWays(page, "appearance-ui-tweaks");

      // Quick actions and app icons: a choice of icon moves the checkmark and the page's icon.
      await present("form:AppQuickActionsForm", "First Quick Action");
      await shootAllWays(page, "appearance-quick-actions");
      await present("form:AppIconSelectorForm", "Default icon");
      assert.equal((await cellFacts(page, "Default")).checked, true);
      await shootAllWays(page, "appearance-app-icons");
      await tap(page, "pride 3");
      await page.waitForFunction(() => document.body.dataset.appIcon === "pride3");
      await page.waitForFunction(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "pride 3");
        let cell = line;
        while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
        return cell && cell.querySelector('[data-ax="accessory-checkmark"]');
      });
      const favicon = await page.evaluate(async () => {
        const r = await fetch(document.querySelector('link[rel="icon"]').href);
        return { status: r.status, type: r.headers.get("content-type"), size: (await r.arrayBuffer()).byteLength };
      });
      assert.equal(favicon.status, 200);
      assert.equal(favicon.type, "image/png");
      assert.ok(favicon.size > 500, "the pride 3 picture");
      await shoot(page, "appearance-app-icons-pride3");
    } catch (error) {
      await page.screenshot({ path: path.join(session.artifacts, "appearance-failed.png") });
      throw error;
    } finally {
      await suite.quitPlayer(player, env);
    }
  } finally {
    await peer.stop();
  }
});
