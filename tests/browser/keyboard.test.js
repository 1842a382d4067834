// `tonaric --ui` in Debian's chromium: a field that leaves the screen while it has the keyboard
// takes the keyboard along, and the player lives on. A new user's first run taps Connect and
// then Done with the password's keyboard up; Back leaves the add-server form and a tab follows;
// a search's keyboard stays with its tab; the cast credentials are typed and left with Back; a
// second server is saved with the keyboard up. No Escape and no return before the taps.
//
//   node --test tests/browser/keyboard.test.js  (TONARIC_PROGRAM: the tonaric program;
//                                                TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const session = require("./session");
const { waitUntil, click, artifacts } = session;
const { startPeerServer } = require("./peer");
const { homePerTest, startPingServer, openServerStatus } = require("./serverwalk");

const suite = session.browserSuite();
const fixture = homePerTest(suite, "tonaric-keyboard-");
const { useFreshHome, compactState, startPlayer, quit } = fixture;

// Whether the page shows the phone's keyboard in the last frame the player made.
async function keyboardShown(page) {
  await session.caughtUp(page);
  return page.evaluate(() => document.querySelector('#screen [data-class="Keyboard"]') !== null);
}

async function expectKeyboard(page, shown, where) {
  await waitUntil(async () => (await keyboardShown(page)) === shown,
                  `the keyboard to ${shown ? "show" : "be gone"} ${where}`);
}

// The player still answers on its socket.
async function alive(what) {
  const state = await compactState();
  assert.ok(state.server, `${what}: the player answers with its state`);
}

function line(page, text) {
  return page.locator("#screen .line", { hasText: new RegExp(`^${text}$`) }).last();
}

// Gives the field of the form row titled `title` the keyboard and types, staying in the row.
async function typeInRow(page, title, text, clear = 0) {
  await session.tapLine(page, title);
  for (let i = 0; i < clear; i++) await page.keyboard.press("Backspace");
  await page.keyboard.type(text);
  await session.inputIdle(page);
}

// The row, where the bar's title reads the same.
const tapLowest = session.tapLowestLine;

// Taps a tab where the keyboard is drawn over the tab bar: the page passes the pointer to the
// screen beneath the keyboard's picture.
async function tapTabUnderKeyboard(page, title) {
  const tab = page.locator('#screen [data-class="TabBar"] .line', { hasText: new RegExp(`^${title}$`) }).last();
  await session.caughtUp(page);
  const box = await tab.boundingBox();
  assert.ok(box, `the tab "${title}" is drawn`);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await session.inputIdle(page);
}

// The Tonaric tab at its first screen (Back until it shows).
async function homeTab(page) {
  await session.tapTab(page, "Tonaric");
  await waitUntil(async () => {
    await session.caughtUp(page);
    if ((await session.lines(page, "Settings").count()) > 0) return true;
    await session.tap(page, '[data-ax="BackButton"]');
    return false;
  }, "the Tonaric tab's first screen");
}

// Wheels the screen until a line reading `text` stands above the keyboard.
async function scrollAboveKeyboard(page, text) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 4);
  await waitUntil(async () => {
    await session.caughtUp(page);
    const clear = await page.evaluate(t => {
      const keyboard = document.querySelector('#screen [data-class="Keyboard"]');
      const top = keyboard ? keyboard.getBoundingClientRect().top : Infinity;
      return [...document.querySelectorAll("#screen .line")].some(l => {
        const r = l.getBoundingClientRect();
        return l.textContent === t && l.checkVisibility() && r.height > 0 && r.bottom < top - 4 && r.top > 60;
      });
    }, text);
    if (clear) return true;
    await page.mouse.wheel(0, 120);
    await session.inputIdle(page);
    return false;
  }, `"${text}" above the keyboard`);
}

async function shot(page, name) {
  await session.settled(page);
  await page.screenshot({ path: path.join(artifacts, name + ".png") });
}

test("fields that leave the screen with the keyboard up take it along, and the player lives on", async () => {
  useFreshHome();
  const peer = await startPeerServer(suite.folders);
  const second = await startPingServer();
  const secondUrl = `http://127.0.0.1:${second.address().port}/`;
  let player;
  try {
    player = await startPlayer();
    const { page } = player;
    try {
      // Welcome, "Get started", the address, return, a name, return, the user, return, the
      // password, and Connect with the keyboard still up.
      await session.drawn(page, "Get started");
      await click(page, line(page, "Get started"));
      await click(page, page.locator('[data-ax="serverAddress"]'));
      const address = peer.url.replace(/^http:\/\//, "").replace(/\/$/, "");
      await page.keyboard.type(address);
      await page.keyboard.press("Enter");
      await session.inputIdle(page);
      // Leaving the address named the server after its host: the name typed replaces it.
      const host = new URL(peer.url).hostname;
      await session.drawn(page, host);
      for (let i = 0; i < host.length; i++) await page.keyboard.press("Backspace");
      for (const [text, last] of [["Attic", false], [peer.user, false], [peer.password, true]]) {
        await page.keyboard.type(text);
        if (!last) await page.keyboard.press("Enter");
        await session.inputIdle(page);
      }
      await expectKeyboard(page, true, "while the password is typed");
      await click(page, line(page, "Connect"));
      await session.inputIdle(page);
      await session.drawn(page, "Done !");
      await expectKeyboard(page, false, "over the load screen");
      await shot(page, "keyboard-onboarding-load-screen");
      await click(page, line(page, "Done"));
      await session.inputIdle(page);
      await session.drawn(page, "Favourites");
      await session.settled(page);
      await alive("after Done");

      // Add Server, a name typed, Back with the keyboard up, then a tab.
      await openServerStatus(page);
      await session.drawn(page, "Selected server");
      await tapLowest(page, "Attic");
      await session.drawn(page, "Add Server");
      await session.tapLine(page, "Add Server");
      await session.drawn(page, "http://host:port");
      await typeInRow(page, "Server Name", "Lab");
      await expectKeyboard(page, true, "while the name is typed");
      await session.tap(page, '[data-ax="BackButton"]');
      await waitUntil(async () => (await session.lines(page, "Server Address").count()) === 0, "the add form to close");
      await expectKeyboard(page, false, "over Select Server after Back");
      await shot(page, "keyboard-select-server-after-back");
      await session.tapTab(page, "Music");
      await session.settled(page);
      await alive("after Back and a tab");

      // A search typed on one tab, then another tab.
      await session.tapTab(page, "Albums");
      await session.tap(page, page.locator('#screen [data-class="NavigationBar"] [aria-label="Search"]').last());
      await page.locator('#screen [data-class="SearchBar"]').last().waitFor();
      await page.keyboard.type("sec");
      await session.inputIdle(page);
      await expectKeyboard(page, true, "while the search is typed");
      await tapTabUnderKeyboard(page, "Artists");
      await expectKeyboard(page, false, "over the next tab after a search");
      await session.shootAllWays(page, "keyboard-artists-after-search");
      await alive("after a tab left with the search's keyboard");

      // Settings, Integrations, Username and Password typed, Back.
      // The Tonaric tab still shows the server list.
      await homeTab(page);
      await session.drawnSince(page, await session.tapRow(page, "Settings"), "Equalizer Presets");
      await session.scrollTo(page, "Integrations");
      await session.drawnSince(page, await session.tapRow(page, "Integrations"), "Username");
      await typeInRow(page, "Username", "anna");
      await typeInRow(page, "Password", "sesame");
      await expectKeyboard(page, true, "while the password is typed");
      await session.tap(page, '[data-ax="BackButton"]');
      await waitUntil(async () => (await session.lines(page, "Username").count()) === 0, "the credentials to close");
      await expectKeyboard(page, false, "over the settings after Back");
      await page.mouse.wheel(0, -400);
      await session.settled(page);
      await alive("after Back from the credentials");

      // A second server added from Select Server and saved with the keyboard up.
      await homeTab(page);
      await session.tap(page, page.locator('#screen [data-ax="currentServerLabel"]').first());
      await session.drawn(page, "Selected server");
      await tapLowest(page, "Attic");
      await session.tapLine(page, "Add Server");
      await session.drawn(page, "http://host:port");
      await typeInRow(page, "Server Address", `127.0.0.1:${second.address().port}`, "http://host:port".length);
      await typeInRow(page, "Server Name", "Second", "Lab".length);  // the form kept the name typed before Back
      await typeInRow(page, "Username", "admin");
      await typeInRow(page, "Password", "sesame");
      await expectKeyboard(page, true, "while the new server's password is typed");
      // Save is under the keyboard: the form scrolls it above, and the keyboard stays.
      await scrollAboveKeyboard(page, "Save");
      await session.tapLine(page, "Save");
      await waitUntil(async () => (await compactState()).server === secondUrl, "the second server to be selected");
      await session.drawn(page, "Second");
      await expectKeyboard(page, false, "over the new server's status");
      await session.tapTab(page, "Albums");
      await session.settled(page);
      await alive("after Save");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "keyboard-failed.png") }).catch(() => {});
      throw error;
    }
  } finally {
    if (player) await quit(player);
    second.closeAllConnections();
    await new Promise(resolve => second.close(resolve));
    await peer.stop();
  }
});
