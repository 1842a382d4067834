// What the onboarding and server-form walks share (player.test.js, serverforms.test.js): a
// fresh home per test with the commands of the player in it, Subsonic servers that answer a
// ping and nothing else, and the looks they check.
"use strict";

const { execFile } = require("node:child_process");
const http = require("node:http");
const https = require("node:https");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const session = require("./session");

// A fresh home per test for one test file's suite; `fixture.home` and `fixture.env` are the
// current test's. The commands and the player are that home's.
function homePerTest(suite, prefix) {
  const fixture = { home: null, env: null };
  fixture.useFreshHome = () => {
    ({ home: fixture.home, env: fixture.env } = suite.freshHome(prefix));
  };
  // One command to the running player (or, for `server add`, without one): its exit code and
  // all it printed.
  fixture.tonaricCommand = (args, input) => session.commandsFor(fixture.env).command(args, input);
  fixture.compactState = () => session.commandsFor(fixture.env).state();
  // The player's log files, all of them.
  fixture.logText = () => {
    let all = "";
    const walk = dir => {
      for (const entry of fs.existsSync(dir) ? fs.readdirSync(dir, { withFileTypes: true }) : []) {
        const p = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(p);
        else if (entry.name.endsWith(".log")) all += fs.readFileSync(p, "utf8");
      }
    };
    walk(path.join(fixture.home, "cache"));
    return all;
  };
  fixture.startPlayer = () => suite.startPlayer(fixture.env);
  // Quits the player through its socket and checks that it ended well; a player left running
  // by a failed check is ended so that the next test starts without it.
  fixture.quit = player => suite.quitPlayer(player, fixture.env);
  return fixture;
}

// A Subsonic server that answers a ping and nothing else: enough to be added. The player
// sends its parameters in the query or as a form body.
function answerPings(server) {
  return (req, res) => {
    let body = "";
    req.on("data", chunk => { body += chunk; });
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      if (!/^\/rest\/ping(\.view)?$/.test(url.pathname)) {
        res.writeHead(404, { "Content-Type": "text/plain" });
        res.end("not here");
        return;
      }
      server.pings++;
      const format = url.searchParams.get("f") || new URLSearchParams(body).get("f");
      if (format === "json") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end('{"subsonic-response":{"status":"ok","version":"1.16.1"}}');
      } else {
        res.writeHead(200, { "Content-Type": "text/xml; charset=utf-8" });
        res.end('<?xml version="1.0" encoding="UTF-8"?>\n' +
                '<subsonic-response xmlns="http://subsonic.org/restapi" status="ok" version="1.16.1"/>');
      }
    });
  };
}

async function startPingServer() {
  const server = http.createServer((req, res) => handler(req, res));
  const handler = answerPings(server);
  server.pings = 0;
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  return server;
}

// The same server over https with a self-signed certificate for 127.0.0.1, made by openssl
// in the test's home; `keySha256` is the SHA-256 of its public key, as the player shows it.
async function startSelfSignedPingServer(dir) {
  const key = path.join(dir, "server.key"), cert = path.join(dir, "server.pem");
  await new Promise((resolve, reject) => execFile("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=home-nas",
    "-addext", "subjectAltName=IP:127.0.0.1"], error => (error ? reject(error) : resolve())));
  const pem = fs.readFileSync(cert, "utf8");
  const spki = new crypto.X509Certificate(pem).publicKey.export({ type: "spki", format: "der" });
  const server = https.createServer({ key: fs.readFileSync(key), cert: pem }, (req, res) => handler(req, res));
  const handler = answerPings(server);
  server.pings = 0;
  server.keySha256 = crypto.createHash("sha256").update(spki).digest("hex");
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  return server;
}

// The number a table row shows beside its title, as the page drew it; null while there is none.
function rowNumber(page, title) {
  return page.evaluate(t => {
    const line = [...document.querySelectorAll("#screen .line")].find(l => l.textContent === t);
    for (let n = line && line.parentElement; n; n = n.parentElement) {
      const other = [...n.querySelectorAll(".line")].find(l => l !== line && /^\d+$/.test(l.textContent));
      if (other) return other.textContent;
    }
    return null;
  }, title);
}

// The page and the snapshot renderer draw the same frame alike (session.compareWithSnapshot), at
// full brightness and at 0.3.
async function samePictureInBothLights(page, name) {
  for (const [light, brightness] of [["day", 1], ["dim", 0.3]]) {
    await session.setDevice(page, { brightness });
    const r = await session.expectSamePicture(page, `compare-${name}-${light}`);
    console.log(`compare-${name}-${light}: largest unmatched patch ${r.worst.size} pixels at ${JSON.stringify(r.worst.box)}, ${r.total} unmatched in all`);
  }
  await session.setDevice(page, { brightness: 1 });
}

// The main screens open on Music; the server status screen is Home's first row.
async function openServerStatus(page) {
  await session.drawn(page, "Music");
  await session.tapTab(page, "Tonaric");
  await session.tap(page, page.locator('#screen [data-ax="currentServerLabel"]').first());
}

module.exports = { homePerTest, startPingServer, startSelfSignedPingServer, rowNumber, samePictureInBothLights,
                   openServerStatus };
