// A real Subsonic server for the browser tests: supysonic on 127.0.0.1 from
// scripts/peer-server.sh, with its small library (two artists, three albums) or its long one.
"use strict";

const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const session = require("./session");

// Starts it in a new folder (pushed on `folders`, for the caller to remove); its address,
// user, password and a `stop` that ends it. `library: "long"` serves the script's other
// library (one artist, "Long Play", and its nine albums) and `user` names its user.
async function startPeerServer(folders, { library, user = "admin" } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tonaric-browser-peer-"));
  folders.push(dir);
  const script = path.join(__dirname, "..", "..", "scripts", "peer-server.sh");
  const started = await new Promise(resolve =>
    execFile("bash", [script, "start", dir, "0", user],
             { encoding: "utf8", timeout: 10 * session.deadline,
               env: library ? Object.assign({}, process.env, { PEER_LIBRARY: library }) : process.env },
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

// One call of the peer's Subsonic API (it speaks 1.10: the password travels hex-encoded), its
// "subsonic-response".
async function peerCall(peer, view, params) {
  const password = "enc:" + Buffer.from(peer.password, "utf8").toString("hex");
  const query = new URLSearchParams({ u: peer.user, p: password, v: "1.10.2", c: "tonaric-test", f: "json" });
  for (const [k, v] of params || []) query.append(k, v);
  const reply = await fetch(`${peer.url.replace(/\/$/, "")}/rest/${view}.view?${query}`);
  const body = (await reply.json())["subsonic-response"];
  assert.equal(body.status, "ok", JSON.stringify(body));
  return body;
}

module.exports = { startPeerServer, peerCall };
