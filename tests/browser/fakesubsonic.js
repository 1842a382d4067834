// The tests' fake Subsonic server (the fake-subsonic program, TONARIC_FAKE_SUBSONIC) for the
// browser tests whose library the peer server cannot hold: several music folders, albums from
// 1970 to 2019. It listens on 127.0.0.1 and ends with the test (its standard input closes).
"use strict";

const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const session = require("./session");

// Starts it with the given options ({ folders, artists, albums, songsPerAlbum, views, cover:
// a picture file served as every cover }); its
// address, user, password and a `stop` that ends it. `views` maps a view's name to the JSON
// members of its answer (such as { getAlbumInfo2: '"albumInfo":{...}' }).
async function startFakeSubsonic(options = {}) {
  const program = process.env.TONARIC_FAKE_SUBSONIC;
  assert.ok(program, "set TONARIC_FAKE_SUBSONIC to the fake-subsonic program");
  const args = [];
  const flags = { folders: "--folders", artists: "--artists", albums: "--albums", songsPerAlbum: "--songs-per-album" };
  for (const [key, flag] of Object.entries(flags)) if (options[key] !== undefined) args.push(flag, String(options[key]));
  if (options.cover) args.push("--cover", options.cover);
  const viewDir = options.views ? fs.mkdtempSync(path.join(os.tmpdir(), "tonaric-fake-views-")) : null;
  for (const [name, members] of Object.entries(options.views || {})) {
    const file = path.join(viewDir, name + ".json");
    fs.writeFileSync(file, members);
    args.push("--view", name + "=" + file);
  }
  const child = spawn(program, args, { stdio: ["pipe", "pipe", "pipe"] });
  // Its input only tells it to end: a server that ended first reports EPIPE there, and its
  // exit is what `stop` waits for.
  child.stdin.on("error", () => {});
  let output = "";
  child.stderr.on("data", d => { output += d; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the fake server did not start: " + output)), session.deadline);
    child.stdout.on("data", d => {
      output += d;
      const m = /^url=(\S+)$/m.exec(output);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on("exit", code => {
      clearTimeout(timer);
      if (viewDir) fs.rmSync(viewDir, { recursive: true, force: true });
      reject(new Error(`the fake server ended (${code}): ${output}`));
    });
  });
  const stop = () => new Promise(resolve => {
    if (viewDir) fs.rmSync(viewDir, { recursive: true, force: true });
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on("exit", () => resolve());
    child.stdin.end();
  });
  return { url, user: "admin", password: "sesame", stop };
}

module.exports = { startFakeSubsonic };
