// What the browser tests share: one of our programs serving its screens from a fresh home,
// and a page in Debian's chromium that keeps every line of text it draws.
"use strict";

const { spawn, execFile } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");

const deadline = 30000;  // generous: CI machines are loaded

// A fresh home (data, settings and the runtime folder) for one program.
function freshHome(prefix) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  return { home, env: Object.assign({}, process.env, { TONARIC_HOME: home, XDG_RUNTIME_DIR: home }) };
}

// Starts a program that serves its screens and waits for the address it prints. `output()`
// is all it has printed so far.
function startServing(program, args, env) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(path.basename(program) + " printed no address:\n" + output)), deadline);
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

// Opens the address in a new page that records, in `window.linesDrawn`, every line it draws:
// a toast on a slow machine may come and go between two looks at the page.
async function openPage(browser, address) {
  const page = await browser.newPage({ viewport: { width: 760, height: 760 } });
  page.setDefaultTimeout(deadline);
  await page.addInitScript(() => {
    window.linesDrawn = new Set();
    const keep = node => {
      if (node.nodeType !== 1) return;
      if (node.classList.contains("line")) window.linesDrawn.add(node.textContent);
      node.querySelectorAll(".line").forEach(l => window.linesDrawn.add(l.textContent));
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
    child.stdin.end(input || "");
  });
}

// A real Subsonic server in `dir`: supysonic on 127.0.0.1 with the small library of
// scripts/peer-server.sh (two artists, three albums, one cover), its address and credentials,
// and `stop`.
async function startPeerServer(dir) {
  const script = path.join(__dirname, "..", "..", "scripts", "peer-server.sh");
  const started = await new Promise(resolve =>
    execFile("bash", [script, "start", dir, "0", "admin"], { encoding: "utf8", timeout: 10 * deadline },
             (error, stdout, stderr) => resolve({ error, out: stdout + stderr })));
  if (started.error) throw new Error("the peer server did not start: " + started.out);
  const vars = {};
  for (const line of fs.readFileSync(path.join(dir, "peer.env"), "utf8").split("\n")) {
    const m = /^(\w+)=(.*)$/.exec(line.trim());
    if (m) vars[m[1]] = m[2].replace(/^["']|["']$/g, "");
  }
  const stop = () => new Promise(resolve => execFile("bash", [script, "stop", dir], () => resolve()));
  return { url: vars.PEER_URL, user: vars.PEER_USER, password: vars.PEER_PASSWORD, stop };
}

module.exports = { deadline, freshHome, startServing, openPage, drawn, inputIdle, takeInputFailures, pageFrame,
                   runCommand, startPeerServer };
