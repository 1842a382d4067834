// A real Subsonic server for the browser tests: supysonic on 127.0.0.1 from
// scripts/peer-server.sh, with its small library (two artists, three albums).
"use strict";

const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const session = require("./session");

// Starts it in a new folder (pushed on `folders`, for the caller to remove); its address,
// user, password and a `stop` that ends it.
async function startPeerServer(folders) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tonaric-browser-peer-"));
  folders.push(dir);
  const script = path.join(__dirname, "..", "..", "scripts", "peer-server.sh");
  const started = await new Promise(resolve =>
    execFile("bash", [script, "start", dir, "0", "admin"], { encoding: "utf8", timeout: 10 * session.deadline },
             (error, stdout, stderr) => resolve({ error, out: stdout + stderr })));
  assert.ok(!started.error, "the peer server did not start: " + started.out);
  const vars = {};
  for (const line of fs.readFileSync(path.join(dir, "peer.env"), "utf8").split("\n")) {
    const m = /^(\w+)=(.*)$/.exec(line.trim());
    if (m) vars[m[1]] = m[2].replace(/^["']|["']$/g, "");
  }
  const stop = () => new Promise(resolve => execFile("bash", [script, "stop", dir], () => resolve()));
  return { url: vars.PEER_URL, user: vars.PEER_USER, password: vars.PEER_PASSWORD, stop };
}

module.exports = { startPeerServer };
