// `tonaric --ui` in Debian's chromium: the server forms. A self-signed server's certificate
// question, a second server added from the server list and the first activated again, a new
// user's mistakes while adding a server, and two users of one host told apart.
//
//   node --test tests/browser/serverforms.test.js  (TONARIC_PROGRAM: the tonaric program;
//                                                    TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const path = require("node:path");
const session = require("./session");
const { waitUntil, click, artifacts } = session;
const { startPeerServer } = require("./peer");
const { homePerTest, startPingServer, startSelfSignedPingServer, rowNumber, samePictureInBothLights,
        openServerStatus } = require("./serverwalk");

// Two pixels a point, as the renderer's pictures the pages are compared with.
const suite = session.browserSuite({ scale: 2 });
const fixture = homePerTest(suite, "tonaric-serverforms-");
const { useFreshHome, tonaricCommand, compactState, logText, startPlayer, quit } = fixture;

// Types into the text row of a form titled `title`: a tap on the row gives its field the
// keyboard; `clear` characters already there go first.
async function fillRow(page, title, text, clear = 0) {
  await click(page, page.locator("#screen .line", { hasText: new RegExp(`^${title}$`) }));
  await session.inputIdle(page);
  for (let i = 0; i < clear; i++) await page.keyboard.press("Backspace");
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  await session.inputIdle(page);
}

const tapLine = session.tapLowestLine;

test("onboarding with a self-signed server: the certificate question shows the key's fingerprint, and accepting adds the server", async () => {
  useFreshHome();
  const nas = await startSelfSignedPingServer(fixture.home);
  const player = await startPlayer();
  const { page } = player;
  try {
    await session.drawn(page, "Get started");
    await click(page, page.locator("#screen .line", { hasText: /^Get started$/ }));
    await page.locator('[data-ax="serverAddress"]').waitFor();
    const address = `https://127.0.0.1:${nas.address().port}/`;
    // The field starts with "http://", which goes first.
    await click(page, page.locator('[data-ax="serverAddress"]'));
    for (let i = 0; i < "http://".length; i++) await page.keyboard.press("Backspace");
    await session.inputIdle(page);
    for (const [ax, text] of [["serverAddress", address], ["serverName", "NAS"], ["username", "admin"], ["password", "sesame"]]) {
      await click(page, page.locator(`[data-ax="${ax}"]`));
      await page.keyboard.type(text);
      await session.inputIdle(page);
    }
    await page.keyboard.press("Escape");
    await session.drawn(page, address);
    await click(page, page.locator("#screen .line", { hasText: /^Connect$/ }));
    await session.inputIdle(page);

    // The sheet: the question, the key's fingerprint in four lines, and the two answers.
    await session.drawn(page, "Server SSL certificate untrusted.");
    const pairs = nas.keySha256.toUpperCase().match(/../g);
    for (let line = 0; line < 4; line++) await session.drawn(page, pairs.slice(8 * line, 8 * line + 8).join(":"));
    await session.drawn(page, "Use insecure certificate");
    await page.screenshot({ path: path.join(artifacts, "player-onboarding-certificate.png") });
    assert.equal(nas.pings, 0, "nothing reached the server before the user accepted its certificate");

    // Accepting trusts exactly that certificate: the test passes and the server is added.
    await click(page, page.locator("#screen .line", { hasText: /^Use insecure certificate$/ }));
    await session.inputIdle(page);
    await waitUntil(async () => (await compactState()).server === address, "the server to be added");
    assert.ok(nas.pings >= 1, "the server was asked once its certificate was accepted");
  } finally {
    await quit(player);
    nas.closeAllConnections();
    await new Promise(resolve => nas.close(resolve));
  }
});

test("the server forms: a second server is added from the server list, the first is activated again, and the second deleted", async () => {
  useFreshHome();
  const first = await startPingServer();
  const second = await startPingServer();
  const firstUrl = `http://127.0.0.1:${first.address().port}/`;
  const secondUrl = `http://127.0.0.1:${second.address().port}/`;
  try {
    const added = await tonaricCommand(["server", "add", firstUrl, "admin"], "sesame\n");
    assert.equal(added.rc, 0, added.out);
    const player = await startPlayer();
    const { page } = player;
    try {
      await openServerStatus(page);
      await session.drawn(page, "Selected server");
      await tapLine(page, "127.0.0.1");  // the selected server's row opens the server list
      await session.drawn(page, "Add Server");

      // The add row shows its picture before its title, drawn in the tint from a served image.
      await page.waitForFunction(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Add Server");
        for (let n = line; n; n = n.parentElement)
          if (/Cell/.test(n.dataset.class || "")) return n.querySelector(".img") !== null;
        return false;
      });
      const addPicture = await page.evaluate(() => {
        const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Add Server");
        let cell = line;
        while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
        const img = cell.querySelector(".img");
        const box = img.getBoundingClientRect(), text = line.getBoundingClientRect();
        return { mask: img.style.webkitMaskImage || img.style.maskImage, size: [box.width, box.height],
                 right: box.right, textLeft: text.left };
      });
      assert.match(addPicture.mask, /^url\(.*\/img\/.*\.png.*\)$/, `the add row's picture is drawn in the tint: ${JSON.stringify(addPicture)}`);
      assert.ok(addPicture.size[0] >= 16 && addPicture.size[1] >= 16, `the add row's picture is visible: ${addPicture.size}`);
      assert.ok(addPicture.right <= addPicture.textLeft, `the picture stands before the title: ${JSON.stringify(addPicture)}`);
      const addPictureServed = await page.evaluate(async url => (await fetch(url, { credentials: "same-origin" })).status,
                                                   addPicture.mask.replace(/^url\("?/, "").replace(/"?\)$/, ""));
      assert.equal(addPictureServed, 200, "the add row's picture is served");

      // The list's bar shows its "+" and Share buttons as drawn icons, side by side on the
      // bar's right, and `ui tap` on "+" opens the add form.
      await page.waitForFunction(() => document.querySelectorAll('#screen [aria-label="Add server"] .img').length > 0);
      const barButtons = await page.evaluate(() => {
        const screen = document.getElementById("screen").getBoundingClientRect();
        return ["Add server", "Share servers"].map(label => {
          const buttons = [...document.querySelectorAll(`#screen [data-class="NavigationBar"] [aria-label="${label}"]`)]
            .filter(el => el.checkVisibility());
          const el = buttons[0];
          const icon = el && el.querySelector(".img");
          const box = el ? el.getBoundingClientRect() : null;
          const iconBox = icon ? icon.getBoundingClientRect() : null;
          const mask = icon ? icon.style.webkitMaskImage || icon.style.maskImage : "";
          return {
            label, count: buttons.length, mask,
            box: box && [box.left - screen.left, box.top - screen.top, box.width, box.height],
            icon: iconBox && [iconBox.width, iconBox.height], screenWidth: screen.width,
          };
        });
      });
      for (const b of barButtons) {
        assert.equal(b.count, 1, `one "${b.label}" button in the bar: ${JSON.stringify(barButtons)}`);
        assert.match(b.mask, /^url\(.*\/img\/.*\.png.*\)$/, `"${b.label}" is drawn with an icon`);
        assert.ok(b.icon[0] >= 16 && b.icon[1] >= 16, `"${b.label}" icon is drawn at a visible size: ${b.icon}`);
        assert.ok(b.box[0] > b.screenWidth / 2 && b.box[0] + b.box[2] <= b.screenWidth && b.box[1] >= 0,
                  `"${b.label}" sits on the bar's right, on screen: ${b.box}`);
        const png = await page.evaluate(async url => (await fetch(url, { credentials: "same-origin" })).status,
                                        b.mask.replace(/^url\("?/, "").replace(/"?\)$/, ""));
        assert.equal(png, 200, `"${b.label}" icon image is served`);
      }
      const [plus, share] = barButtons;
      assert.ok(plus.box[0] + plus.box[2] <= share.box[0] || share.box[0] + share.box[2] <= plus.box[0],
                `"+" and Share do not overlap: ${plus.box} ${share.box}`);
      await page.screenshot({ path: path.join(artifacts, "player-server-list.png") });
      await samePictureInBothLights(page, "server-list");
      const tapped = await tonaricCommand(["ui", "tap", "Add server"]);
      assert.equal(tapped.rc, 0, tapped.out);
      await session.drawn(page, "http://host:port");
      await waitUntil(async () => (await page.locator("#screen .line", { hasText: /^Server Address$/ }).count()) > 0,
                      "the add form opened by \"+\"");
      const back = await tonaricCommand(["ui", "tap", "BackButton"]);
      assert.equal(back.rc, 0, back.out);
      await waitUntil(async () => (await page.locator("#screen .line", { hasText: /^Server Address$/ }).count()) === 0,
                      "the add form to close");
      await session.drawnSince(page, await tapLine(page, "Add Server"), "http://host:port");

      // A bare host and port gets "http://" when the row is left.
      await fillRow(page, "Server Address", `127.0.0.1:${second.address().port}`, "http://host:port".length);
      await session.drawn(page, `http://127.0.0.1:${second.address().port}`);
      await fillRow(page, "Server Name", "Second");
      await fillRow(page, "Username", "admin");
      await fillRow(page, "Password", "sesame");
      await page.screenshot({ path: path.join(artifacts, "player-add-server-form.png") });
      await samePictureInBothLights(page, "add-server-form");
      const pingsBefore = second.pings;
      await tapLine(page, "Save");

      // Tested, stored and selected: the status screen of the second server.
      await waitUntil(async () => (await compactState()).server === secondUrl, "the second server to be selected");
      assert.ok(second.pings > pingsBefore, "the settings were tested before they were stored");
      await session.drawn(page, "Second");
      await page.screenshot({ path: path.join(artifacts, "player-second-server-status.png") });

      // Back to the first server from the list.
      // The list names its servers; the first has no name of its own and goes by its host.
      await session.drawnSince(page, await tapLine(page, "Second"), "Inactive Servers");
      await session.drawnSince(page, await tapLine(page, "127.0.0.1"), "Activate");
      await tapLine(page, "Activate");
      await waitUntil(async () => (await compactState()).server === firstUrl, "the first server to be selected again");

      // The list follows: the first server active, the second under the inactive ones, where
      // deleting it takes it away.
      await waitUntil(async () => (await page.evaluate(() => {
        const lines = [...document.querySelectorAll("#screen .line")];
        const inactive = lines.find(l => l.textContent === "Inactive Servers");
        const row = lines.find(l => l.textContent === "Second");
        return !!(inactive && row && row.getBoundingClientRect().top > inactive.getBoundingClientRect().top);
      })), "the list to show the second server as inactive");
      await session.drawnSince(page, await tapLine(page, "Second"), "Delete");
      await session.drawnSince(page, await tapLine(page, "Delete"), "Really delete?");
      await tapLine(page, "Delete");
      // Its row's detail line named its address.
      await waitUntil(async () => (await page.locator("#screen .line", { hasText: secondUrl }).count()) === 0,
                      "the second server to leave the list");
      await page.screenshot({ path: path.join(artifacts, "player-server-deleted.png") });
      assert.equal((await compactState()).server, firstUrl);
      assert.ok(!logText().includes("sesame"), "a password reached the log");
    } catch (error) {
      await page.screenshot({ path: path.join(artifacts, "player-server-forms-failed.png") });
      throw error;
    } finally {
      await quit(player);
    }
  } finally {
    for (const s of [first, second]) {
      s.closeAllConnections();
      await new Promise(resolve => s.close(resolve));
    }
  }
});

// Deletes what a field holds: a tap gives it the keyboard, then one Backspace a character.
async function clearField(page, ax, length) {
  await click(page, page.locator(`[data-ax="${ax}"]`));
  for (let i = 0; i < length; i++) await page.keyboard.press("Backspace");
  await session.inputIdle(page);
}

// Waits until the page shows the text, which may be broken into several lines.
async function shows(page, text) {
  const squeezed = text.replace(/\s+/g, "");
  await page.waitForFunction(t => [...document.querySelectorAll("#screen .line")].map(l => l.textContent).join("").replace(/\s+/g, "").includes(t),
                             squeezed);
}

// The alert showing the message; its OK closes it.
async function answerAlertWithOk(page, message) {
  await shows(page, message);
  await tapLine(page, "OK");
  await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "OK"));
}

test("a new user's first use: a wrong password, an address where nothing answers and a web page that is no server each say why, the right server is added once and shows its counts, in the night theme and sideways too", async () => {
  useFreshHome();
  const peer = await startPeerServer(suite.folders);
  const webPage = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<html><body>My router</body></html>");
  });
  await new Promise(resolve => webPage.listen(0, "127.0.0.1", resolve));
  const nobody = http.createServer();
  await new Promise(resolve => nobody.listen(0, "127.0.0.1", resolve));
  const silentPort = nobody.address().port;
  await new Promise(resolve => nobody.close(resolve));
  const player = await startPlayer();
  const { page } = player;
  await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
  // The phone alone: sideways it is wider than the page's window, beside the panels.
  const shot = name => page.locator("#device").screenshot({ path: path.join(artifacts, "firstuse-" + name + ".png") });
  try {
    await session.drawn(page, "Get started");
    await tapLine(page, "Get started");
    await page.locator('[data-ax="serverAddress"]').waitFor();

    // The address without its scheme: "http://" goes before it when the field is left.
    const peerHostPort = peer.url.replace(/^http:\/\//, "").replace(/\/$/, "");
    await clearField(page, "serverAddress", "http://".length);
    await page.keyboard.type(peerHostPort);
    await page.keyboard.press("Tab");
    await session.inputIdle(page);
    await session.drawn(page, "http://" + peerHostPort);
    await clearField(page, "serverName", "127.0.0.1".length);
    await page.keyboard.type("Peer");
    await page.keyboard.press("Tab");
    await page.keyboard.type(peer.user);
    await page.keyboard.press("Tab");
    await page.keyboard.type("wrong");
    await page.keyboard.press("Escape");
    await session.inputIdle(page);
    await shot("add-server");

    // A wrong password.
    await tapLine(page, "Connect");
    await session.drawn(page, "Server login failed");
    await shot("wrong-password");
    await answerAlertWithOk(page, "Server login failed");

    // Nothing answers at the address.
    let typed = "http://" + peerHostPort + "/";
    const tryAddress = async address => {
      await clearField(page, "serverAddress", typed.length);
      await page.keyboard.type(address);
      await page.keyboard.press("Escape");
      await session.inputIdle(page);
      typed = address;
      await tapLine(page, "Connect");
      typed = address.endsWith("/") ? address : address + "/";
    };
    await clearField(page, "password", "wrong".length);
    await page.keyboard.type(peer.password);
    await page.keyboard.press("Escape");
    await session.inputIdle(page);
    const silent = `http://127.0.0.1:${silentPort}/`;
    await tryAddress(silent);
    await answerAlertWithOk(page, "Subsonic server not found at " + silent);

    // A web page that is no Subsonic server.
    const router = `http://127.0.0.1:${webPage.address().port}/`;
    await tryAddress(router);
    await shows(page, "Subsonic server not found at " + router);
    await shot("not-a-server");
    await answerAlertWithOk(page, "Subsonic server not found at " + router);
    assert.equal((await compactState()).server, null, "nothing is stored by a failed test");

    // The right one: the first library load, then the main screens.
    await tryAddress(peer.url);
    await session.drawn(page, "Done !");
    await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Initializing"));
    // The load ends saying what it loaded: the songs as the albums count them (none of the
    // songs themselves is stored yet).
    await waitUntil(async () => (await session.screenText(page)).includes("Your library: 2 artists, 3 albums and 8 songs."),
                    "the summary of what was loaded");
    await shot("first-load-done");
    await tapLine(page, "Done");
    // The first screen shows again while the main screens are made: its logo is there, faint
    // under its shine as it moves, never a blank screen.
    const logo = page.locator('#screen [data-ax="logoImageView"]');
    await logo.waitFor();
    // On a quick machine the main screens can replace it between two looks: then there is no
    // blank screen to see either.
    const box = await logo.boundingBox();
    const logoPng = box && await page.screenshot({ clip: box }).catch(() => null);
    if (logoPng && await logo.isVisible()) {
      const picture = session.decodePng(logoPng);
      const [r0, g0, b0] = picture.data;
      let inked = 0;
      for (let i = 0; i < picture.data.length; i += 4)
        if (Math.abs(picture.data[i] - r0) + Math.abs(picture.data[i + 1] - g0) + Math.abs(picture.data[i + 2] - b0) > 12) inked++;
      assert.ok(inked > picture.data.length / 4 / 20, `the logo is drawn (${inked} of ${picture.data.length / 4} pixels)`);
    }
    await shot("first-screen-again");
    await openServerStatus(page);
    await session.drawn(page, "Online");
    await waitUntil(async () => (await rowNumber(page, "Artist Count")) === "2" && (await rowNumber(page, "Album Count")) === "3",
                    "the status screen to show the library's two artists and three albums");
    await shot("status");

    // Night: every row in the theme's colours; sideways; a large text.
    await session.setDevice(page, { brightness: 0.1 });
    // The night theme's rows are black, their titles light.
    await page.waitForFunction(() => {
      const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Connection Status");
      let cell = line;
      while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
      return cell && getComputedStyle(cell).backgroundColor === "rgb(0, 0, 0)";
    });
    await shot("status-night");

    // The server's web page at night: a sheet naming the page and what to do with it, in light
    // letters on a dark page, where it was a black sheet with a tiny link in a corner.
    await session.drawnSince(page, await tapLine(page, peer.url), "Open in Browser");
    await session.settled(page);
    const web = await page.evaluate(() => {
      const light = c => { const [r, g, b] = c.match(/[\d.]+/g).map(Number); return (0.299 * r + 0.587 * g + 0.114 * b) / 255; };
      const sheet = [...document.querySelectorAll('#screen [data-class="WebPageView"]')].filter(v => v.checkVisibility()).pop();
      const lines = sheet ? [...sheet.querySelectorAll(".line")].filter(l => l.checkVisibility()) : [];
      return { page: sheet ? light(getComputedStyle(sheet).backgroundColor) : null,
               text: lines.map(l => l.textContent).join(" "),
               dimmest: Math.min(...lines.filter(l => l.textContent !== "Open in Browser").map(l => light(getComputedStyle(l).color))) };
    });
    assert.ok(web.page !== null && web.page < 0.2, "a dark sheet at night: " + JSON.stringify(web));
    for (const words of [peer.url, "Web pages open in your web browser, beside the player.", "Open in Browser"])
      assert.ok(web.text.includes(words), `"${words}" on the sheet: ` + JSON.stringify(web));
    assert.ok(web.dimmest > 0.5, "every word readable on it: " + JSON.stringify(web));
    await shot("server-web-page-night");
    await tapLine(page, "Done");
    await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Open in Browser"));
    await session.setDevice(page, { orientation: "landscape" });
    await session.drawn(page, "Online");
    const sideways = await page.evaluate(() => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const rows = [...document.querySelectorAll("#screen .line")].filter(l => l.textContent === "Connection Status");
      return { width: screen.width, height: screen.height, rowRight: rows.length ? rows[0].closest(".v").getBoundingClientRect().right - screen.left : 0 };
    });
    assert.ok(sideways.width > sideways.height, `the screen is sideways: ${JSON.stringify(sideways)}`);
    await shot("status-night-sideways");
    await session.setDevice(page, { textSize: "accessibility-large" });
    await shot("status-night-sideways-large-text");
    await session.setDevice(page, { textSize: "large", orientation: "portrait" });

    // Exactly one server: the list holds the one that answered.
    await tapLine(page, "Peer");
    await session.drawn(page, "Add Server");
    // Each row's detail line reads its user and address.
    const listed = await page.evaluate(() =>
      [...document.querySelectorAll("#screen .line")].map(l => /^\w+ @ (http:\/\/127\.0\.0\.1:\d+\/)/.exec(l.textContent))
        .filter(m => m).map(m => m[1]));
    assert.deepEqual(listed, [peer.url], "the list holds exactly the server that answered");
    await session.drawn(page, peer.user);
    await shot("server-list-night");

    // The sharing choices at night: a dark card, its title and note in light letters, where it
    // was a white card over the night screen.
    await session.drawnSince(page, await session.tap(page, page.locator('#screen [aria-label="Share servers"]:visible').first()),
                             "Share without passwords");
    await session.settled(page);
    const sheet = await page.evaluate(() => {
      const rgb = el => getComputedStyle(el).backgroundColor.match(/[\d.]+/g).map(Number);
      const light = ([r, g, b]) => (0.299 * r + 0.587 * g + 0.114 * b) / 255;
      const share = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === "Share without passwords");
      let cardView = share.parentElement;
      while (cardView && (rgb(cardView).length < 3 || rgb(cardView)[3] === 0)) cardView = cardView.parentElement;
      const texts = [...cardView.querySelectorAll(".line")].sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
      const colour = l => getComputedStyle(l).color.match(/[\d.]+/g).map(Number);
      return { card: light(rgb(cardView)), texts: texts.map(l => [l.textContent, light(colour(l))]) };
    });
    assert.ok(sheet.card < 0.3, "a dark card at night: " + JSON.stringify(sheet));
    const title = sheet.texts.find(([t]) => t === "Share servers");
    const note = sheet.texts.find(([t]) => /^The shared text/.test(t));
    assert.ok(title && title[1] > 0.5, "its title in light letters: " + JSON.stringify(sheet));
    assert.ok(note && note[1] > 0.5, "its note in light letters: " + JSON.stringify(sheet));
    await shot("server-sheet-night");
    await tapLine(page, "Cancel");
    await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Share without passwords"));
    assert.equal((await compactState()).server, peer.url);
    assert.ok(!logText().includes(peer.password), "the password reached the log");

    // Every picture came over the wire once: the browser keeps them, so a frame that shows
    // one again, or a screen held back until its pictures are in, fetches nothing more.
    const fetched = await page.evaluate(() => performance.getEntriesByType("resource")
      .filter(e => new URL(e.name).pathname.startsWith("/img/") && e.transferSize > 0).map(e => new URL(e.name).pathname));
    assert.ok(fetched.length > 0, "the screens showed pictures");
    const again = fetched.filter((url, i) => fetched.indexOf(url) !== i);
    assert.deepEqual(again, [], `pictures fetched again (of ${fetched.length} fetches)`);
  } catch (error) {
    await shot("failed");
    throw error;
  } finally {
    await quit(player);
    await new Promise(resolve => webPage.close(resolve));
    await peer.stop();
  }
});

test("two servers on one host with different users are told apart in the server list by their user names", async () => {
  useFreshHome();
  const box = await startPingServer();
  const url = `http://127.0.0.1:${box.address().port}/`;
  try {
    for (const user of ["anna", "ben"]) {
      const added = await tonaricCommand(["server", "add", url, user], "sesame\n");
      assert.equal(added.rc, 0, added.out);
    }
    const player = await startPlayer();
    const { page } = player;
    try {
      await openServerStatus(page);
      await session.drawn(page, "Selected server");
      await tapLine(page, "127.0.0.1");
      await session.drawn(page, "Inactive Servers");
      // Each row: the server's name (its host here) told apart by its user, and below it the
      // user and the address (the inactive one with its last use).
      const details = await page.evaluate(() => {
        const titled = /^127\.0\.0\.1 \((anna|ben)\)$/;
        const rows = [...document.querySelectorAll("#screen .line")].filter(l => titled.test(l.textContent));
        return rows.map(row => {
          let cell = row;
          while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
          const lines = [...cell.querySelectorAll(".line")].map(l => ({ text: l.textContent, top: l.getBoundingClientRect().top }));
          const title = lines.find(l => titled.test(l.text));
          return title.text + ": " + lines.filter(l => l !== title && l.top > title.top).map(l => l.text).join(" ");
        });
      });
      assert.equal(details.length, 2, JSON.stringify(details));
      for (const user of ["anna", "ben"])
        assert.ok(details.some(d => d.startsWith(`127.0.0.1 (${user}): ${user} @ ${url}`)),
                  `each row shows its user and address below its name: ${JSON.stringify(details)}`);
      await page.screenshot({ path: path.join(artifacts, "server-list-two-users.png") });
    } finally {
      await quit(player);
    }
  } finally {
    box.closeAllConnections();
    await new Promise(resolve => box.close(resolve));
  }
});
