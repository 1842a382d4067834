// What the browser tests share: one of our programs serving its screens from a fresh home,
// and a page in Debian's chromium that keeps every line of text it draws.
"use strict";

const { spawn } = require("node:child_process");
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
async function openPage(browser, address, viewport = { width: 760, height: 760 }) {
  const page = await browser.newPage({ viewport });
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

module.exports = { deadline, freshHome, startServing, openPage, drawn, inputIdle, takeInputFailures, pageFrame };
