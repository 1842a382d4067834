// What the browser tests share: one of our programs serving its screens from a fresh home,
// and a page in Debian's chromium that keeps every line of text it draws, with the frame that
// drew it. A test file is laid out so:
//
//   const suite = session.browserSuite();                 // chromium, ended after the file
//   test("...", async () => {
//     const { env } = suite.freshHome("tonaric-x-");
//     const { ok, state, addServer, online } = session.commandsFor(env);
//     const peer = await startPeerServer(suite.folders);  // ./peer.js
//     const player = await suite.startPlayer(env);        // or session.onboard after it
//     try { ... } finally { await suite.quitPlayer(player, env); await peer.stop(); }
//   });
//
// Every wait is on a condition, never a fixed time: `drawnSince(page, await tapLine(...), text)`
// for what a tap brings (tapLine, tapTab, tap and tapRow give the frame mark of just before
// the tap), `settled` for a page at rest, `deviceShown`/`setDevice` for a frame drawn for a new
// brightness, orientation or text size, `waitUntil` for anything else.
"use strict";

const { execFile, spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");

const deadline = 30000;  // generous: CI machines are loaded

// The player under test and where the tests leave their screenshots.
const program = process.env.TONARIC_PROGRAM;
const artifacts = process.env.TONARIC_BROWSER_ARTIFACTS || path.join(os.tmpdir(), "tonaric-browser-artifacts");

// A fresh home (data, settings and the runtime folder) for one program.
function freshHome(prefix) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return { home, env: Object.assign({}, process.env, { TONARIC_HOME: home, XDG_RUNTIME_DIR: home }) };
}

// Starts a program that serves its screens and waits for the address it prints. `output()`
// is all it has printed so far. The program starts in under a second at rest; it is given
// three deadlines, as a CI machine that builds beside the tests may first read its 190 MB
// (AddressSanitizer) back from the disk: one such start printed nothing in 30 s.
function startServing(program, args, env) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(path.basename(program) + " printed no address:\n" + output)),
                             3 * deadline);
    const take = chunk => {
      output += chunk;
      const m = /UI: (http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{32})/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on("data", take);
    child.stderr.on("data", take);
    child.on("exit", code => {
      clearTimeout(timer);
      reject(new Error(path.basename(program) + " ended (" + code + "):\n" + output));
    });
  });
  return { child, address, output: () => output };
}

// Opens the address in a new page (of `scale` pixels a point) that records, in `window.linesDrawn`, every line it draws,
// with the number of the last frame that drew it anew: a toast on a slow machine may come and
// go between two looks at the page. A line moved along with its view (a scrolled row) is not
// drawn anew; one whose view the player sent again (changed, shown, laid out) is.
async function openPage(browser, address, viewport = { width: 760, height: 760 }, scale = 1) {
  const page = await browser.newPage({ viewport: viewport || { width: 760, height: 760 }, deviceScaleFactor: scale });
  page.setDefaultTimeout(deadline);
  // A condition is looked at every 40 ms unless the caller asks otherwise. Playwright's own
  // default looks at every animation frame, which keeps the browser drawing sixty frames a
  // second for as long as a test waits: most of the CPU a browser test took.
  const waitForFunction = page.waitForFunction.bind(page);
  page.waitForFunction = (condition, arg, options) => waitForFunction(condition, arg, { polling: 40, ...options });
  // TONARIC_BROWSER_FRAME_DELAY_MS holds every frame back that long before the page draws it, as
  // a loaded machine may: a check that looks before the frame it needs has come then fails at
  // once instead of now and then.
  const frameDelay = Number(process.env.TONARIC_BROWSER_FRAME_DELAY_MS || 0);
  if (frameDelay > 0)
    await page.addInitScript(ms => {
      const Native = window.EventSource;
      window.EventSource = function (url, options) {
        const events = new Native(url, options);
        const add = events.addEventListener.bind(events);
        events.addEventListener = (type, listener, o) =>
          add(type, type === "frame" ? e => setTimeout(() => listener(e), ms) : listener, o);
        return events;
      };
      Object.assign(window.EventSource, { CONNECTING: 0, OPEN: 1, CLOSED: 2 });
    }, frameDelay);
  await page.addInitScript(() => {
    window.linesDrawn = new Map();
    const known = new WeakSet();
    const keep = node => {
      if (node.nodeType !== 1) return;
      const frame = Number(document.getElementById("screen").dataset.frame) || 0;
      const note = line => {
        if (known.has(line)) return;
        known.add(line);
        window.linesDrawn.set(line.textContent, frame);
      };
      if (node.classList.contains("line")) note(node);
      node.querySelectorAll(".line").forEach(note);
    };
    document.addEventListener("DOMContentLoaded", () => {
      new MutationObserver(records => records.forEach(r => r.addedNodes.forEach(keep)))
        .observe(document.getElementById("screen"), { childList: true, subtree: true });
    });
  });
  await page.goto(address);
  await page.locator("#screen .w").first().waitFor();
  return page;
}

// Waits until the page has drawn a line reading `text` (at any time since it loaded).
async function drawn(page, text) {
  await page.waitForFunction(t => window.linesDrawn.has(t), text);
}

// The number of the last frame the player has made (which the page may not show yet): what
// a frame drawn after an action is counted from.
async function frameMark(page) {
  return page.evaluate(() => fetch("/frame", { credentials: "same-origin" }).then(r => r.json()).then(f => f.frame));
}

// Waits until a frame after `mark` (taken before the action) has drawn a line reading `text`:
// a line that stood on the screen before the action and stayed does not count.
async function drawnSince(page, mark, text) {
  try {
    await page.waitForFunction(([t, n]) => (window.linesDrawn.get(t) ?? -1) > n, [text, mark]);
  } catch (e) {
    const last = await page.evaluate(t => window.linesDrawn.get(t) ?? null, text).catch(() => null);
    throw new Error(`no frame after ${mark} drew "${text}" (` + (last === null ? "never drawn" : "last drawn in frame " + last) +
                    "): " + e.message);
  }
}

// Waits until the page is at rest: every input answered, the last frame the player has made
// on the screen, and nothing on it moving. Frames that keep coming (a clock, a progress bar)
// are looked past after a few rounds.
async function settled(page) {
  await inputIdle(page);
  for (let round = 0; round < 5; round++) {
    const latest = await frameMark(page);
    await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, latest);
    await motionDone(page);
    if ((await frameMark(page)) === latest) return;
  }
}

// The input requests the page gave up on or saw fail since the last call (and forgets them).
async function takeInputFailures(page) {
  return page.evaluate(() => (window.inputFailures || []).splice(0));
}

// Waits until every input the page sent has been answered, so that what one test typed or
// pressed is done before the next begins; a request that failed or went unanswered fails here,
// naming the request and the cause.
async function inputIdle(page) {
  try {
    await page.waitForFunction(() => document.body.dataset.input !== "busy");
  } catch (e) {
    const failures = await takeInputFailures(page).catch(() => []);
    throw new Error("input is still on its way to the player" +
                    (failures.length ? " (failed: " + failures.join("; ") + ")" : "") + ": " + e.message);
  }
  const failures = await takeInputFailures(page);
  if (failures.length) throw new Error("input requests failed: " + failures.join("; "));
  await motionDone(page);
}

// Waits until the screens the page moves (a push, a presentation, a fade) have arrived: where
// an element is drawn while it moves is not where the player has it. Endless animations
// (spinners, the playing indicator) go on.
async function motionDone(page) {
  await page.waitForFunction(() => document.getAnimations().every(a => {
    const timing = a.effect && a.effect.getComputedTiming();
    return a.playState !== "running" || !timing || timing.iterations === Infinity;
  }));
}

// Waits until the page shows the last frame the player has made, with nothing on it moving: an
// input is answered before the frames it brings reach the page, and a tap aimed at a frame
// still on its way lands where the player no longer has what was aimed at.
async function caughtUp(page) {
  const latest = await frameMark(page);
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, latest);
  await motionDone(page);
}

// Clicks what the locator finds once the page shows the player's latest frame at rest.
async function click(page, locator) {
  await caughtUp(page);
  await locator.click();
}

// Taps the line of a row (or any drawn line) reading exactly `text` that a finger would
// reach: of the lines with that text, the last one whose centre is not covered (by the mini
// player, the tab bar or a screen on top). A line drawn but covered, such as a row left under
// the mini player, is never chosen; the page draws the player's own scroll views, so scrolling
// the page would not uncover it. Gives the frame mark of just before the tap (`drawnSince`).
async function tapLine(page, text, timeout = deadline) {
  const point = () => page.evaluate(wanted => {
    const lines = [...document.querySelectorAll("#screen .line")].filter(l => l.textContent.trim() === wanted && l.checkVisibility());
    for (const line of lines.reverse()) {
      let r = line.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      // The page itself may have scrolled the device partly out of its window: the window is
      // scrolled back over the line (never the player's own views, which the player scrolls).
      const dx = r.left < 0 ? r.left - 8 : r.right > innerWidth ? r.right - innerWidth + 8 : 0;
      const dy = r.top < 0 ? r.top - 8 : r.bottom > innerHeight ? r.bottom - innerHeight + 8 : 0;
      if (dx || dy) {
        window.scrollBy(dx, dy);
        r = line.getBoundingClientRect();
      }
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (hit && (line.contains(hit) || hit.contains(line))) return { x, y };
    }
    return null;
  }, text);
  const end = Date.now() + timeout;
  for (;;) {
    await caughtUp(page);
    const p = await point();
    if (p) {
      const mark = await frameMark(page);
      await page.mouse.click(p.x, p.y);
      await inputIdle(page);
      return mark;
    }
    if (Date.now() > end) throw new Error(`no line "${text}" within reach of a tap`);
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}

// The frame the player sent last, read through the page's own session.
async function pageFrame(page) {
  return page.evaluate(() => fetch("/frame", { credentials: "same-origin" }).then(r => r.json()));
}

// One command of a program (the running player's control socket, or one on its own): its exit
// code and all it printed. Asynchronous, so that a server of the test can answer meanwhile.
function runCommand(program, args, env, input) {
  return new Promise((resolve, reject) => {
    const child = execFile(program, args, { env, encoding: "utf8", timeout: 4 * deadline }, (error, stdout, stderr) => {
      if (error && typeof error.code !== "number") reject(error);
      else resolve({ rc: error ? error.code : 0, out: stdout + stderr });
    });
    // A command that has no use for its input can end before the input is written: the pipe
    // then reports EPIPE, which says nothing of the command (its exit code and output do).
    child.stdin.on("error", () => {});
    child.stdin.end(input || "");
  });
}

// One request to the player running in `env`'s home over its control socket, framed as the
// command line frames it (the length, a line break, the request), and what the command line
// would give for it: exit code 1 for an answer starting with "error", the answer and a line
// break as its output.
function askPlayer(env, request) {
  const net = require("node:net");
  const socketPath = path.join(env.XDG_RUNTIME_DIR, "tonaric.sock");
  return new Promise(resolve => {
    let received = Buffer.alloc(0), done = false;
    const socket = net.createConnection(socketPath);
    const finish = result => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      resolve(result);
    };
    const timer = setTimeout(() => finish({ rc: 1, out: `tonaric: the player did not answer within ${4 * deadline / 1000} s\n` }),
                             4 * deadline);
    socket.on("connect", () => socket.write(`${Buffer.byteLength(request)}\n${request}`));
    socket.on("data", chunk => {
      received = Buffer.concat([received, chunk]);
      const eol = received.indexOf(10);
      if (eol < 0) return;
      const size = Number(received.subarray(0, eol).toString());
      if (received.length < eol + 1 + size) return;
      const answer = received.subarray(eol + 1, eol + 1 + size).toString();
      finish({ rc: answer.startsWith("error") ? 1 : 0, out: answer + "\n" });
    });
    socket.on("error", error => finish({
      rc: 1,
      out: ["ENOENT", "ECONNREFUSED"].includes(error.code) ? "tonaric: no running player (start it with `tonaric`)\n"
                                                           : `tonaric: ${error.message}\n`,
    }));
    socket.on("close", () => finish({ rc: 1, out: "tonaric: the player closed the connection without an answer\n" }));
  });
}

// Asks `check` again and again, with the generous deadline (or `within` milliseconds), until
// it gives something true.
async function waitUntil(check, what, within = deadline) {
  const end = Date.now() + within;
  for (;;) {
    const answer = await check();
    if (answer) return answer;
    if (Date.now() > end) throw new Error("waited in vain for " + (typeof what === "function" ? what() : what));
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}

// The exit code of a child process, once it has ended.
function exited(child) {
  return child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve(child.exitCode)
    : new Promise(resolve => child.on("exit", resolve));
}

// Types into the field with that accessibility identifier.
async function fillIn(page, ax, text) {
  await click(page, page.locator(`[data-ax="${ax}"]`));
  await page.keyboard.type(text);
  await inputIdle(page);
}

// Adds the server through the onboarding screens under `name` and waits for the main screens.
async function onboard(page, server, name) {
  await drawn(page, "Get started");
  await click(page, page.locator("#screen .line", { hasText: /^Get started$/ }));
  await page.locator('[data-ax="serverAddress"]').waitFor();
  await fillIn(page, "serverAddress", server.url.replace(/^http:\/\//, ""));
  // Leaving the address named the server after its host; the name given replaces it.
  const host = new URL(server.url).hostname;
  await click(page, page.locator('[data-ax="serverName"]'));
  await drawn(page, host);
  for (let i = 0; i < host.length; i++) await page.keyboard.press("Backspace");
  await fillIn(page, "serverName", name);
  await fillIn(page, "username", server.user);
  await fillIn(page, "password", server.password);
  await page.keyboard.press("Escape");
  await inputIdle(page);
  await click(page, page.locator("#screen .line", { hasText: /^Connect$/ }));
  await inputIdle(page);
  await drawn(page, "Done !");
  await click(page, page.locator("#screen .line", { hasText: /^Done$/ }));
  await inputIdle(page);
  await drawn(page, "Favourites");
}

// Starts `program --ui` without sound and opens its page; the child joins `players`, which the
// test ends after a failed check.
async function startPlayer(browser, program, env, players, viewport, scale) {
  const serving = startServing(program, ["--ui", "--output", "none"], env);
  players.push(serving.child);
  const page = await openPage(browser, await serving.address, viewport, scale);
  return { serving, page };
}

// Quits the player through its socket and checks that it ended well; a player that did not
// take the command is ended so that the next test starts without it.
async function quitPlayer({ serving, page }, program, env) {
  const assert = require("node:assert/strict");
  await page.close();
  const answer = await runCommand(program, ["quit"], env);
  if (answer.out !== "ok\n") serving.child.kill("SIGTERM");
  const code = await exited(serving.child);
  assert.equal(answer.out, "ok\n");
  assert.equal(code, 0, serving.output());
}

// --- one test file's browser and what its tests start --------------------------------------

// Debian's chromium for one test file, launched before its first test and closed after its
// last, with the players its tests started ended and the folders they made removed, also after
// a failed check. `suite.browser` is the browser once the first test runs. Its pages draw
// `scale` pixels a point (2 for the files that compare the page's pixels with the renderer's).
function browserSuite({ scale = 1 } = {}) {
  const { before, after } = require("node:test");
  const assert = require("node:assert/strict");
  const { launchChromium } = require("./chromium");
  const suite = { browser: null, players: [], folders: [] };
  before(async () => {
    assert.ok(program && fs.existsSync(program), "set TONARIC_PROGRAM to the tonaric program");
    fs.mkdirSync(artifacts, { recursive: true });
    suite.browser = await launchChromium({ scale });
  });
  after(async () => {
    if (suite.browser) await suite.browser.close();
    for (const child of suite.players) {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited(child);
    }
    for (const folder of suite.folders) fs.rmSync(folder, { recursive: true, force: true });
  });
  // A fresh home, removed after the last test.
  suite.freshHome = prefix => {
    const made = freshHome(prefix);
    suite.folders.push(made.home);
    return made;
  };
  // `tonaric --ui` in that home, with its page (in a window of `viewport`, where given).
  suite.startPlayer = (env, viewport) => startPlayer(suite.browser, program, env, suite.players, viewport, scale);
  suite.quitPlayer = (player, env) => quitPlayer(player, program, env);
  return suite;
}

// The player's commands in one home: `command` gives the exit code and all it printed, `ok`
// checks that it answered "ok", `state` is the compact state and `tree` the kit's view tree.
function commandsFor(env, which = program) {
  const assert = require("node:assert/strict");
  const command = (args, input) => runCommand(which, args, env, input);
  // The requests the command line passes on word for word ("open URL", "state --compact") go
  // straight to the player's socket: a poll or a pause right after a tap does not wait for a
  // process to start (a second or more on a loaded machine); `ask` sends such a request the same way
  // and returns its answer. `command` runs the command line.
  const direct = which === program && Boolean(env.XDG_RUNTIME_DIR);
  const plain = args => args.length === 2 && ["open", "lifecycle", "remote", "shortcut", "brightness", "text-size",
                                              "voiceover"].includes(args[0]);
  const ask = args => (direct && (plain(args) || args.join(" ") === "state --compact") ? askPlayer(env, args.join(" "))
                                                                                        : command(args));
  const ok = async (...args) => {
    const r = await ask(args);
    assert.equal(r.out, "ok\n", args.join(" ") + " (exit code " + r.rc + ")");
  };
  const state = async () => {
    const r = await ask(["state", "--compact"]);
    assert.equal(r.rc, 0, r.out);
    return JSON.parse(r.out);
  };
  const tree = async () => {
    const r = await command(["ui", "tree"]);
    assert.equal(r.rc, 0, r.out);
    return JSON.parse(r.out);
  };
  // The kit's own description of the text of the view that shows a line reading `text` (its
  // runs with their colours and fonts), or "".
  const treeText = async text => {
    const view = (await tree()).views.find(v => v.text && v.text.lines.some(l => l.text === text));
    return view ? JSON.stringify(view.text) : "";
  };
  // Taps the back button of the screen on top; with `gone`, waits until no line reads that.
  const back = async (page, gone) => {
    const r = await command(["ui", "tap", "BackButton"]);
    assert.equal(r.rc, 0, r.out);
    if (gone) await waitUntil(async () => (await lines(page, gone).count()) === 0, `"${gone}" to go`);
    await inputIdle(page);
  };
  // Adds the server from the command line (the password on standard input), then waits until
  // the player has it online.
  const addServer = async server => {
    const r = await command(["server", "add", server.url, server.user], server.password + "\n");
    assert.equal(r.rc, 0, r.out);
  };
  // Opens a play link once the library holds what it names: right after the server comes
  // online the first harvest may still be on its way, and the player answers such a link
  // "error: no album named ..." until it is in. A link still loading what it plays when its
  // answer is due (a busy machine) is answered with what the player is doing.
  const play = link => waitUntil(async () => {
    const r = await ask(["open", link]);
    if (/^error: no \w+ named /.test(r.out)) return false;
    assert.match(r.out, /^ok(: loading .*)?\n$/, "open " + link + " (exit code " + r.rc + ")");
    assert.equal(r.rc, 0, "open " + link);
    return true;
  }, "the library to hold what " + link + " names");
  // Waits until the player plays with its sound started (the track marked as playing), not
  // only asked to play: a pause before the first sound holds the start.
  const sounding = what => waitUntil(async () => {
    const now = await state();
    return now.player === "playing" && now.progress && now.progress.seconds > 0 ? now : null;
  }, what);
  const online = () => waitUntil(async () => {
    const r = await ask(["state", "--compact"]);
    return r.rc === 0 && JSON.parse(r.out).serverStatus === "ServerStatusOnline";
  }, "the server to be online");
  return { command, ask, ok, state, tree, treeText, back, addServer, online, sounding, play };
}

// --- reading the screen --------------------------------------------------------------------

// The rows of the list on top (the last visible table with that accessibility identifier that
// lies on the screen), top to bottom: their class, their lines with their boxes, whether they
// show a picture (and which one), whether they carry the playing mark, and their boxes. Boxes
// are in points from the screen's top left corner.
function listRows(page, ax = "browseTable") {
  return page.evaluate(id => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    const onScreen = el => {
      const b = el.getBoundingClientRect();
      return b.right > screen.left + 1 && b.left < screen.right - 1;
    };
    const table = [...document.querySelectorAll(`#screen [data-ax="${id}"]`)].filter(t => visible(t) && onScreen(t)).pop();
    if (!table) return [];
    return [...table.querySelectorAll("[data-class]")]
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
  }, ax);
}

// The texts of the list's rows, top to bottom, one string per row ("Dawn / 0:02").
async function rowTexts(page, ax) {
  return (await listRows(page, ax)).map(r => r.texts.join(" / "));
}

// No two lines of a row overlap, and every line stays inside its row.
function assertLaidOut(rows) {
  const assert = require("node:assert/strict");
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

// The lines of the visible table whose accessibility identifier is `ax`, top to bottom.
function tableLines(page, ax) {
  return page.evaluate(id => {
    const table = [...document.querySelectorAll(`#screen [data-ax="${id}"]`)].find(t => t.checkVisibility());
    if (!table) return [];
    return [...table.querySelectorAll(".line")].filter(l => l.checkVisibility() && l.getBoundingClientRect().height > 0)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map(l => l.textContent);
  }, ax);
}

// The lines of the navigation bars on screen.
function barTitle(page) {
  return page.evaluate(() => [...document.querySelectorAll('#screen [data-class="NavigationBar"] .line')]
    .filter(l => l.checkVisibility()).map(l => l.textContent));
}

// The rows of a menu that drops from the bar, top to bottom: sub type (the cell's tag), text,
// whether it is marked (bold), box.
function menuRows(page) {
  return page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const visible = el => el.checkVisibility() && el.getBoundingClientRect().height > 0;
    return [...document.querySelectorAll('#screen [data-class="ContextMenuCell"]')].filter(visible).map(cell => {
      const box = cell.getBoundingClientRect();
      const line = [...cell.querySelectorAll(".line")].find(visible);
      return {
        tag: Number(cell.dataset.tag),
        text: line ? line.textContent : "",
        bold: line ? Number(getComputedStyle(line).fontWeight) >= 600 : false,
        box: [box.left - screen.left, box.top - screen.top, box.width, box.height],
      };
    }).sort((a, b) => a.box[1] - b.box[1]);
  });
}

// Opens the menu of kinds from the title of the list on top; waits for its rows (`count` of
// them, where given) and gives them.
async function openListKinds(page, count) {
  await tap(page, page.locator('#screen [aria-label="Choose List Type"]:visible').first());
  return waitUntil(async () => {
    const rows = await menuRows(page);
    return (count === undefined ? rows.length > 0 : rows.length === count) ? rows : null;
  }, `the ${count === undefined ? "" : count + " "}rows of the menu`);
}

// Shows the list of that kind from the menu of kinds of the list on top, and waits until the
// title names it.
async function chooseListKind(page, kind) {
  await openListKinds(page);
  await tapLine(page, kind);
  await waitUntil(async () => (await barTitle(page)).includes(kind), "the title " + kind);
  await settled(page);
}

// The pixels of what `locator` finds (its first match), as the page draws them, within
// `tolerance` of the colour [r, g, b] in every channel.
async function pixelsNear(page, locator, [r, g, b], tolerance) {
  const shot = decodePng(await locator.first().screenshot({ animations: "disabled" }));
  let n = 0;
  for (let i = 0; i < shot.data.length; i += 4)
    if (Math.abs(shot.data[i] - r) <= tolerance && Math.abs(shot.data[i + 1] - g) <= tolerance &&
        Math.abs(shot.data[i + 2] - b) <= tolerance) n++;
  return n;
}

// Every line of text on the screen, in one string (a wrapped message joins up again).
function screenText(page) {
  return page.evaluate(() => [...document.querySelectorAll("#screen .line")].filter(l => l.checkVisibility())
    .map(l => l.textContent).join(" "));
}

// --- acting on the screen ------------------------------------------------------------------

// Taps the line reading exactly `text`; of several (a screen's title and a row), the lowest,
// among the lines of the frame the player has now. Gives the frame mark of just before the tap.
async function tapLowestLine(page, text) {
  const found = lines(page, text);
  await found.first().waitFor();
  await caughtUp(page);
  let lowest = null, lowestY = -1;
  for (let i = 0; i < (await found.count()); i++) {
    const box = await found.nth(i).boundingBox();
    if (box && box.y > lowestY) { lowest = found.nth(i); lowestY = box.y; }
  }
  return tap(page, lowest || found.first());
}

// Taps what `target` (a locator, or a selector within the screen) finds and waits until the
// player has taken the tap; gives the frame mark of just before the tap (`drawnSince`).
async function tap(page, target) {
  const locator = typeof target === "string" ? page.locator("#screen " + target).last() : target;
  await locator.waitFor();
  await caughtUp(page);
  const mark = await frameMark(page);
  await locator.click();
  await inputIdle(page);
  return mark;
}

// Taps the tab titled `title` in the tab bar (the one drawn last, where a screen leaving or a
// screen presented over the tabs draws a tab bar of its own); gives the frame mark of just
// before the tap.
function tapTab(page, title) {
  return tap(page, page.locator('#screen [data-class="TabBar"] .line', { hasText: new RegExp(`^${title}$`) }).last());
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

// The lines reading exactly `text`.
function lines(page, text) {
  return page.locator("#screen .line").filter({ hasText: new RegExp(`^${escapeRegExp(text)}$`) });
}

// Wheels the screen until the `nth` line reading `text` is wholly on it, clear of the bars:
// at least `clear.top` pixels below the screen's top edge and `clear.bottom` above its bottom
// edge (more than the tab bar's height where a line must also clear the tab bar and a mini
// player).
async function scrollTo(page, text, nth = 0, clear = { top: 60, bottom: 40 }) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
  for (let step = 0; ; step++) {
    const line = lines(page, text).nth(nth);
    const box = (await line.count()) ? await line.boundingBox() : null;
    if (box && box.y >= screen.y + clear.top && box.y + box.height <= screen.y + screen.height - clear.bottom) return line;
    if (step >= 40) throw new Error(`"${text}" never scrolled into view`);
    await page.mouse.wheel(0, box && box.y < screen.y + clear.top ? -200 : 200);
    await inputIdle(page);
    await caughtUp(page);
  }
}

// Wheels back to the top of the screen's list.
async function scrollToTop(page) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
  for (let step = 0; step < 8; step++) await page.mouse.wheel(0, -600);
  await inputIdle(page);
}

// Scrolls the row titled `text` (the `nth` of that title) into view and taps it; gives the
// frame mark of just before the tap.
async function tapRow(page, text, nth = 0) {
  const line = await scrollTo(page, text, nth);
  const mark = await frameMark(page);
  await line.click();
  await inputIdle(page);
  return mark;
}

// Types into the text row titled `text` (the `nth` of that title) and ends its editing.
async function fillRow(page, text, value, nth = 0) {
  await tapRow(page, text, nth);
  await page.keyboard.type(value);
  await page.keyboard.press("Enter");
  await inputIdle(page);
}

// The text drawn beside a row's title (its detail), or null.
function rowDetail(page, title) {
  return page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t);
    let cell = line;
    while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
    const other = cell && [...cell.querySelectorAll(".line")].find(l => l !== line);
    return other ? other.textContent : null;
  }, title);
}

// Flips the switch of the row titled `title`.
async function flip(page, title) {
  await scrollTo(page, title);
  const box = await page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t);
    let cell = line;
    while (cell && !/Cell/.test(cell.dataset.class || "")) cell = cell.parentElement;
    const control = cell && cell.querySelector('[data-class="Switch"]');
    if (!control) return null;
    const r = control.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, title);
  if (!box) throw new Error(`the row "${title}" has no switch`);
  await page.mouse.click(box.x, box.y);
  await inputIdle(page);
}

// --- the car's panel beside the phone ---------------------------------------------------------

// The rows the car's panel shows, as "title|subtitle".
function carRows(page) {
  return page.$$eval("#car-list li[data-path]", items => items.map(li => {
    const t = li.querySelector(".car-row-title");
    const s = li.querySelector(".car-row-subtitle");
    return (t ? t.textContent : "") + "|" + (s ? s.textContent : "");
  }));
}

// Waits until the car's panel shows exactly these rows; fails showing the rows it has.
async function carRowsBecome(page, expected, what) {
  const assert = require("node:assert/strict");
  const want = JSON.stringify(expected);
  await waitUntil(async () => JSON.stringify(await carRows(page)) === want, what)
    .catch(async () => assert.deepEqual(await carRows(page), expected, what));
}

// --- the options card ---------------------------------------------------------------------

// The card on screen: its header's text and picture, its rows' texts top to bottom, and the
// boxes of the card's page and table, in points of the screen.
function card(page) {
  return page.evaluate(() => {
    const tables = [...document.querySelectorAll('#screen [data-ax="optionsMenuTable"]')].filter(t => t.checkVisibility());
    const table = tables[tables.length - 1];
    if (!table) return null;
    const screen = document.getElementById("screen");
    const s = screen.getBoundingClientRect();
    const scale = s.width / screen.offsetWidth || 1;
    const box = el => {
      const r = el.getBoundingClientRect();
      return { x: (r.left - s.left) / scale, y: (r.top - s.top) / scale, w: r.width / scale, h: r.height / scale };
    };
    // The page's view: the nearest box around both the header and the rows.
    let pageView = table.parentElement;
    while (pageView && !(pageView.querySelector('[data-ax="headerLabel"]') && pageView.getBoundingClientRect().width > 0))
      pageView = pageView.parentElement;
    const header = pageView.querySelector('[data-ax="headerLabel"]');
    const image = pageView.querySelector('[data-ax="headerImageView"]');
    const rows = [...table.querySelectorAll('[data-class="ContextMenuCell"]')].filter(c => c.checkVisibility())
      .map(c => ({ text: [...c.querySelectorAll(".line")].map(l => l.textContent).join(" "), box: box(c),
                   textBox: [...c.querySelectorAll(".line")].map(box) }))
      .sort((a, b) => a.box.y - b.box.y);
    const picture = image ? [...image.querySelectorAll(".img, img")].find(i => i.checkVisibility()) : null;
    return { title: header ? header.textContent : "",
             picture: picture ? (picture.getAttribute("src") || picture.style.backgroundImage || "") : "",
             rows, table: box(table), page: box(pageView), screenW: screen.offsetWidth, screenH: screen.offsetHeight };
  });
}

// The card is 288 points wide, centred, every row's text whole inside it and the table just
// tall enough for its rows (which grow with the text size).
function assertCardLaidOut(c, how) {
  const assert = require("node:assert/strict");
  assert.ok(Math.abs(c.page.w - 288) < 1, how + ": 288 points wide " + JSON.stringify(c.page));
  assert.ok(Math.abs(c.page.x + c.page.w / 2 - c.screenW / 2) < 1, how + ": centred " + JSON.stringify(c.page));
  const rowsHeight = c.rows.reduce((sum, r) => sum + r.box.h, 0);
  assert.ok(Math.abs(c.table.h - rowsHeight) < 1 || rowsHeight > c.table.h,
            how + ": the table fits its rows " + JSON.stringify(c.table) + " " + JSON.stringify(c.rows.map(r => r.box.h)));
  for (const r of c.rows)
    for (const t of r.textBox)
      assert.ok(t.x + t.w <= c.page.x + c.page.w + 0.5, how + ": the row text is whole: " + r.text + " " + JSON.stringify(t));
}

// Whether the card's header shows First Light's red cover (not the pale placeholder): the
// colour at the middle of its picture.
async function headerShowsCover(page) {
  const box = await page.evaluate(() => {
    const images = [...document.querySelectorAll('#screen [data-ax="headerImageView"]')].filter(i => i.checkVisibility());
    const r = images.length ? images[images.length - 1].getBoundingClientRect() : null;
    return r ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;
  });
  if (!box) return false;
  const shot = decodePng(await page.screenshot({ clip: { x: box.x - 1, y: box.y - 1, width: 2, height: 2 } }));
  const [r, g, b] = [shot.data[0], shot.data[1], shot.data[2]];
  return r > 150 && g < 110 && b < 110;
}

async function closeCard(page) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.click(screen.x + 8, screen.y + 30);
  await inputIdle(page);
  await page.waitForFunction(() => ![...document.querySelectorAll('#screen [data-ax="optionsMenuTable"]')].some(t => t.checkVisibility()));
}

// Where to press the row line reading `text`: its centre in the window's coordinates, or null
// while no such line shows uncovered. The point is found in the page's drawing and brought into
// the window by scrolling the page itself: never by asking Playwright to scroll an element of
// the app into view, which moves the page sideways when the screen is wider than the window.
async function pressPoint(page, text) {
  return page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t && l.checkVisibility());
    if (!line) return null;
    let r = line.getBoundingClientRect();
    const outX = r.left < 0 || r.right > window.innerWidth, outY = r.top < 0 || r.bottom > window.innerHeight;
    if (outX || outY) {
      window.scrollBy(outX ? r.left + r.width / 2 - window.innerWidth / 2 : 0, outY ? r.top + r.height / 2 - window.innerHeight / 2 : 0);
      r = line.getBoundingClientRect();
    }
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    // Covered by something drawn over it (the mini player, a card on its way out): not yet.
    const top = document.elementFromPoint(x, y);
    const row = line.closest('[data-class$="Cell"]') || line;
    return top && (row === top || row.contains(top)) ? { x, y } : null;
  }, text);
}

// The card on screen once it shows its row `row`, within `within` milliseconds; else null.
function cardWithRow(page, row, within) {
  return waitUntil(async () => {
    const now = await card(page);
    return now && now.rows.some(r => r.text === row) ? now : null;
  }, "the card with its row " + row, within).catch(() => null);
}

// Opens the album card of the row reading `album` with a long press, and waits for the card
// with its row `row` (sideways only four rows fit, and a later one lies below them). A press
// the app did not take for a long press (a loaded machine) is made again.
async function openAlbumCard(page, album, how, row) {
  let seen = "";
  for (let attempt = 0; attempt < 3; attempt++) {
    const at = await waitUntil(() => pressPoint(page, album), "the album's row, uncovered (" + how + ")");
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    // Held as long as a finger that means a long press.
    await new Promise(resolve => setTimeout(resolve, 900));
    await page.mouse.up();
    await inputIdle(page);
    const c = await cardWithRow(page, row, 8000);
    if (c) return c;
    const other = await card(page);
    seen = other ? JSON.stringify(other.rows.map(r => r.text)) : "no card";
    if (other) await closeCard(page);
  }
  throw new Error("three long presses gave no album card with its row " + row + " (" + how + "; last seen: " + seen + ")");
}

// Opens the playing track's card from the now-playing screen, which must be on top, and waits
// for it with its row `row`. The player tab's own screen lies under the presented one: the
// options button is the one drawn on top, so each candidate is tapped where it shows until the
// card opens.
async function openPlayingTrackCard(page, row) {
  await settled(page);
  const buttons = await page.evaluate(() => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    return [...document.querySelectorAll('#screen [data-ax="contexMenuButton"]')].filter(b => b.checkVisibility())
      .map(b => b.getBoundingClientRect()).map(r => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 }))
      .filter(p => p.x > screen.left && p.x < screen.right && p.y > screen.top && p.y < screen.bottom);
  });
  for (const b of buttons.reverse()) {
    await page.mouse.click(b.x, b.y);
    await inputIdle(page);
    const c = await cardWithRow(page, row, 3000);
    if (c) return c;
  }
  throw new Error("the playing track's card did not open from any of " + JSON.stringify(buttons));
}

// --- the device: brightness, text size, orientation ----------------------------------------

// Waits until the page shows a frame drawn for the device as `wanted` says ({brightness,
// textSize, orientation}: what is left out is not looked at), then until it is at rest: a
// check made after this sees the new layout, not the old one.
async function deviceShown(page, wanted) {
  await inputIdle(page);
  try {
    await page.waitForFunction(w => {
      const d = document.getElementById("screen").dataset;
      return (w.brightness === undefined || Math.abs(Number(d.brightness) - w.brightness) < 0.005) &&
             (w.textSize === undefined || d.textSize === w.textSize) &&
             (w.orientation === undefined || d.orientation === w.orientation);
    }, wanted);
  } catch (e) {
    const shown = await page.evaluate(() => Object.assign({}, document.getElementById("screen").dataset)).catch(() => ({}));
    throw new Error("the page never showed the device as " + JSON.stringify(wanted) + " (it shows " + JSON.stringify(shown) +
                    "): " + e.message);
  }
  await settled(page);
}

// Changes the device through the panel beside the screen, as a person would ({brightness,
// textSize, orientation}), and waits until the page shows it changed and at rest.
async function setDevice(page, wanted) {
  if (wanted.brightness !== undefined) await page.locator("#brightness").fill(String(wanted.brightness));
  if (wanted.textSize !== undefined) await page.locator("#text-size").selectOption(wanted.textSize);
  if (wanted.orientation !== undefined &&
      (await page.evaluate(() => document.getElementById("screen").dataset.orientation)) !== wanted.orientation)
    await page.locator("#rotate").click();
  await deviceShown(page, wanted);
}

// A screenshot of the phone at rest, in the artifacts folder as `name`.png.
async function shoot(page, name) {
  await settled(page);
  await page.locator("#device").screenshot({ path: path.join(artifacts, name + ".png") });
}

// Screenshots of the phone as it is, at night, sideways (at night) and at a large text size,
// for a person to look at; the phone is put back upright, by day, at the usual text size.
// `check(look)` runs before each screenshot ("day", "night", "sideways", "large-text"), on
// the layout of that look.
async function shootAllWays(page, name, check = async () => {}) {
  const looks = [
    ["day", {}],
    ["night", { brightness: 0 }],
    ["sideways", { orientation: "landscape" }],
    ["large-text", { orientation: "portrait", brightness: 1, textSize: "accessibility-large" }],
  ];
  for (const [look, device] of looks) {
    await setDevice(page, device);
    await check(look);
    await shoot(page, look === "day" ? name : name + "-" + look);
  }
  await setDevice(page, { textSize: "large" });
}

module.exports = { deadline, program, artifacts, freshHome, startServing, openPage, drawn, frameMark, drawnSince, settled, caughtUp, click,
                   inputIdle, motionDone, takeInputFailures, pageFrame, runCommand, tap, tapLine, tapLowestLine, tapTab, waitUntil, exited,
                   fillIn, onboard, startPlayer, quitPlayer, browserSuite, commandsFor, listRows, rowTexts, assertLaidOut,
                   tableLines, barTitle, menuRows, openListKinds, chooseListKind, screenText, pixelsNear, lines, scrollTo,
                   scrollToTop, tapRow, fillRow, rowDetail,
                   flip, carRows, carRowsBecome, card, assertCardLaidOut, headerShowsCover, closeCard, openAlbumCard, openPlayingTrackCard,
                   deviceShown, setDevice, shoot, shootAllWays };

// Compares the page's picture of the screen with the snapshot renderer's picture of the same
// frame (the player's /render.png, or /render@2x.png for a page of two pixels a point): both
// draw from the views' descriptions, so a visual that one of them drops or misplaces shows up
// as a patch of pixels that match nothing near them in the other picture. Anti-aliasing and
// glyph hinting differ between the two, so a pixel counts as matched when a pixel within one
// pixel of it in the other picture is within `tolerance` in every channel; what the caller
// judges is the largest patch of unmatched pixels. At two pixels a point a hairline or a
// chevron covers whole pixels in both pictures, so the tolerance can be tight: a dropped
// hairline (55 levels off the white under it), a grey chevron (59) or the keyboard's plate on
// white (46) leave unmatched patches. Corners rounded by the device frame are left out. Saves
// both pictures and the difference under `name` in `artifacts`.
async function compareWithSnapshot(page, name, artifacts, { tolerance = 32 } = {}) {
  const fs = require("node:fs");
  const path = require("node:path");
  const scale = await page.evaluate(() => window.devicePixelRatio);
  const address = scale === 2 ? "/render@2x.png" : "/render.png";
  // The same frame in both: the page has drawn the frame the renderer's picture is of, and
  // still shows it once its own picture is taken (a new frame, the status bar's clock turning
  // to the next minute say, may come in between).
  let rendered = null, shot = null;
  for (let attempt = 0; attempt < 20 && !rendered; attempt++) {
    await settled(page);
    const r = await page.evaluate(async url => {
      const res = await fetch(url, { credentials: "same-origin" });
      const frame = res.headers.get("X-Tonaric-Frame");
      const bytes = new Uint8Array(await res.arrayBuffer());
      let s = "";
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return { frame, shown: document.getElementById("screen").dataset.frame, png: btoa(s) };
    }, address);
    if (r.frame !== r.shown) continue;
    shot = await page.locator("#screen").screenshot({ animations: "disabled", caret: "hide" });
    if ((await page.evaluate(() => document.getElementById("screen").dataset.frame)) === r.frame) rendered = r;
  }
  if (!rendered) throw new Error(name + ": the page and the renderer never showed the same frame");
  fs.writeFileSync(path.join(artifacts, name + "-page.png"), shot);
  fs.writeFileSync(path.join(artifacts, name + "-snapshot.png"), Buffer.from(rendered.png, "base64"));
  const pa = decodePng(shot), pb = decodePng(Buffer.from(rendered.png, "base64"));
  const result = comparePictures(pa, pb, tolerance, 24 * scale);
  fs.writeFileSync(path.join(artifacts, name + "-diff.png"), encodePng(result.diff));
  delete result.diff;
  return result;
}

// Fails unless the page and the snapshot renderer draw the frame on screen alike: pictures of
// the same size whose largest unmatched patch is at most `maxPatch` pixels (see
// compareWithSnapshot). At two pixels a point the texts' edges leave patches of up to 84 pixels
// (a line of 10-point text placed a pixel apart); a grey chevron the page drops leaves one of
// 140, a back chevron in another tint 360, a dropped hairline a patch as long as the line.
async function expectSamePicture(page, name, { maxPatch = 100, tolerance } = {}) {
  const assert = require("node:assert/strict");
  const r = await compareWithSnapshot(page, name, artifacts, { tolerance });
  assert.deepEqual([r.sizes[0], r.sizes[1]], [r.sizes[2], r.sizes[3]], name + ": both pictures are of the whole screen");
  assert.ok(r.worst.size <= maxPatch, `${name}: the page and the snapshot renderer differ in a patch of ${r.worst.size} pixels ` +
            `at ${JSON.stringify(r.worst.box)} (${r.total} unmatched in all; see ${name}-diff.png)`);
  return r;
}

module.exports.expectSamePicture = expectSamePicture;
module.exports.compareWithSnapshot = compareWithSnapshot;
module.exports.decodePng = decodePng;

// PNG pictures as RGBA pixels (8 bits a channel, not interlaced: what chromium and the player write).
function decodePng(buffer) {
  const zlib = require("node:zlib");
  let pos = 8, width = 0, height = 0, colorType = 0;
  const data = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos), type = buffer.toString("ascii", pos + 4, pos + 8);
    const chunk = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") {
      width = chunk.readUInt32BE(0); height = chunk.readUInt32BE(4);
      if (chunk[8] !== 8 || chunk[12] !== 0) throw new Error("only 8-bit, non-interlaced PNG pictures are read");
      colorType = chunk[9];
    } else if (type === "IDAT") data.push(chunk);
    pos += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[colorType];
  if (!channels) throw new Error("PNG colour type " + colorType + " is not read");
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels, out = new Uint8Array(width * height * 4);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c, pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + p) & 255;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      out[o] = line[x * channels]; out[o + 1] = line[x * channels + 1]; out[o + 2] = line[x * channels + 2];
      out[o + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, data: out };
}

function encodePng(picture) {
  const zlib = require("node:zlib");
  const { width, height, data } = picture;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) Buffer.from(data.buffer, y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = buf => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, body) => {
    const head = Buffer.alloc(8); head.writeUInt32BE(body.length, 0); head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4); tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4); ihdr[8] = 8; ihdr[9] = 6;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr),
                        chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

// Unmatched pixels (no pixel within one pixel in the other picture close in colour), their
// largest 8-connected patch, and a picture of them in red over the faded first picture.
function comparePictures(a, b, tolerance, corner) {
  const w = Math.min(a.width, b.width), h = Math.min(a.height, b.height);
  const at = (p, x, y) => (y * p.width + x) * 4;
  const close = (p, i, q, j) => Math.abs(p.data[i] - q.data[j]) <= tolerance && Math.abs(p.data[i + 1] - q.data[j + 1]) <= tolerance &&
                                Math.abs(p.data[i + 2] - q.data[j + 2]) <= tolerance;
  const matchedIn = (p, q, x, y) => {
    const i = at(p, x, y);
    // Most pixels match the one in the same place: looked at first.
    if (close(p, i, q, at(q, x, y))) return true;
    for (let dy = -1; dy <= 1; dy++)
      for (let dx = -1; dx <= 1; dx++) {
        const xx = x + dx, yy = y + dy;
        if (xx >= 0 && yy >= 0 && xx < w && yy < h && close(p, i, q, at(q, xx, yy))) return true;
      }
    return false;
  };
  const unmatched = new Uint8Array(w * h);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      if ((x < corner || x >= w - corner) && (y < corner || y >= h - corner)) continue;
      if (!matchedIn(a, b, x, y) || !matchedIn(b, a, x, y)) unmatched[y * w + x] = 1;
    }
  const seen = new Uint8Array(w * h);
  let worst = { size: 0, box: null }, total = 0;
  for (let start = 0; start < w * h; start++) {
    if (!unmatched[start] || seen[start]) continue;
    const stack = [start];
    seen[start] = 1;
    let size = 0, x0 = w, y0 = h, x1 = 0, y1 = 0;
    while (stack.length) {
      const k = stack.pop();
      size++;
      const x = k % w, y = (k / w) | 0;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
          const n = yy * w + xx;
          if (unmatched[n] && !seen[n]) { seen[n] = 1; stack.push(n); }
        }
    }
    total += size;
    if (size > worst.size) worst = { size, box: [x0, y0, x1 - x0 + 1, y1 - y0 + 1] };
  }
  const diff = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const k = y * w + x, i = at(a, x, y), o = k * 4;
      const grey = 128 + (a.data[i] + a.data[i + 1] + a.data[i + 2]) / 6;
      diff[o] = unmatched[k] ? 255 : grey; diff[o + 1] = unmatched[k] ? 0 : grey; diff[o + 2] = unmatched[k] ? 0 : grey;
      diff[o + 3] = 255;
    }
  return { sizes: [a.width, a.height, b.width, b.height], worst, total, diff: { width: w, height: h, data: diff } };
}
