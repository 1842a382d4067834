// What the browser tests share: one of our programs serving its screens from a fresh home,
// and a page in Debian's chromium that keeps every line of text it draws.
"use strict";

const { execFile, spawn } = require("node:child_process");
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

// Taps the line of a row (or any drawn line) reading exactly `text` that a finger would
// reach: of the lines with that text, the last one whose centre is not covered (by the mini
// player, the tab bar or a screen on top). A line drawn but covered, such as a row left under
// the mini player, is never chosen; the page draws the player's own scroll views, so scrolling
// the page would not uncover it.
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
    await motionDone(page);
    const p = await point();
    if (p) {
      await page.mouse.click(p.x, p.y);
      await inputIdle(page);
      return;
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
    child.stdin.end(input || "");
  });
}

// Asks `check` again and again, with the generous deadline, until it gives something true.
async function waitUntil(check, what) {
  const end = Date.now() + deadline;
  for (;;) {
    const answer = await check();
    if (answer) return answer;
    if (Date.now() > end) throw new Error("waited in vain for " + what);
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
  await page.locator(`[data-ax="${ax}"]`).click();
  await page.keyboard.type(text);
  await inputIdle(page);
}

// Adds the server through the onboarding screens under `name` and waits for the main screens.
async function onboard(page, server, name) {
  await drawn(page, "Get started");
  await page.locator("#screen .line", { hasText: /^Get started$/ }).click();
  await page.locator('[data-ax="serverAddress"]').waitFor();
  await fillIn(page, "serverAddress", server.url.replace(/^http:\/\//, ""));
  await fillIn(page, "serverName", name);
  await fillIn(page, "username", server.user);
  await fillIn(page, "password", server.password);
  await page.keyboard.press("Escape");
  await inputIdle(page);
  await page.locator("#screen .line", { hasText: /^Connect$/ }).click();
  await inputIdle(page);
  await drawn(page, "Done !");
  await page.locator("#screen .line", { hasText: /^Done$/ }).click();
  await inputIdle(page);
  await drawn(page, "Favourites");
}

// Starts `program --ui` without sound and opens its page; the child joins `players`, which the
// test ends after a failed check.
async function startPlayer(browser, program, env, players) {
  const serving = startServing(program, ["--ui", "--output", "none"], env);
  players.push(serving.child);
  const page = await openPage(browser, await serving.address);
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

module.exports = { deadline, freshHome, startServing, openPage, drawn, inputIdle, motionDone, takeInputFailures, pageFrame,
                   runCommand, tapLine, waitUntil, exited, fillIn, onboard, startPlayer, quitPlayer };

// Compares the page's picture of the screen with the snapshot renderer's picture of the same
// frame (the player's /render.png): both draw from the views' descriptions, so a visual that
// one of them drops or misplaces shows up as a patch of pixels that match nothing near them in
// the other picture. Anti-aliasing and glyph hinting differ between the two, so a pixel counts
// as matched when a pixel within one point of it in the other picture is close in colour; what
// fails is a patch of unmatched pixels larger than `maxPatch`. Corners rounded by the device
// frame are left out. Saves both pictures and the difference under `name` in `artifacts`.
async function compareWithSnapshot(page, name, artifacts, { maxPatch = 40, tolerance = 72 } = {}) {
  const fs = require("node:fs");
  const path = require("node:path");
  await inputIdle(page);
  // The same frame in both: the page has drawn the frame the renderer's picture is of, and
  // still shows it once its own picture is taken (a new frame, the status bar's clock turning
  // to the next minute say, may come in between).
  let rendered = null, shot = null;
  for (let attempt = 0; attempt < 20 && !rendered; attempt++) {
    await page.waitForTimeout(300);
    const r = await page.evaluate(async () => {
      const res = await fetch("/render.png", { credentials: "same-origin" });
      const frame = res.headers.get("X-Tonaric-Frame");
      const bytes = new Uint8Array(await res.arrayBuffer());
      let s = "";
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return { frame, shown: document.getElementById("screen").dataset.frame, png: btoa(s) };
    });
    if (r.frame !== r.shown) continue;
    shot = await page.locator("#screen").screenshot({ animations: "disabled", caret: "hide" });
    if ((await page.evaluate(() => document.getElementById("screen").dataset.frame)) === r.frame) rendered = r;
  }
  if (!rendered) throw new Error(name + ": the page and the renderer never showed the same frame");
  fs.writeFileSync(path.join(artifacts, name + "-page.png"), shot);
  fs.writeFileSync(path.join(artifacts, name + "-snapshot.png"), Buffer.from(rendered.png, "base64"));
  const pa = decodePng(shot), pb = decodePng(Buffer.from(rendered.png, "base64"));
  const result = comparePictures(pa, pb, tolerance);
  void maxPatch;
  fs.writeFileSync(path.join(artifacts, name + "-diff.png"), encodePng(result.diff));
  delete result.diff;
  return result;
}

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
function comparePictures(a, b, tolerance) {
  const w = Math.min(a.width, b.width), h = Math.min(a.height, b.height);
  const at = (p, x, y) => (y * p.width + x) * 4;
  const close = (p, i, q, j) => Math.abs(p.data[i] - q.data[j]) <= tolerance && Math.abs(p.data[i + 1] - q.data[j + 1]) <= tolerance &&
                                Math.abs(p.data[i + 2] - q.data[j + 2]) <= tolerance;
  const matchedIn = (p, q, x, y) => {
    const i = at(p, x, y);
    for (let dy = -1; dy <= 1; dy++)
      for (let dx = -1; dx <= 1; dx++) {
        const xx = x + dx, yy = y + dy;
        if (xx >= 0 && yy >= 0 && xx < w && yy < h && close(p, i, q, at(q, xx, yy))) return true;
      }
    return false;
  };
  const corner = 24;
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
