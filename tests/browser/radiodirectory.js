// A small public radio directory for the browser tests, served over https from 127.0.0.1 only:
// a test root and a server certificate for 127.0.0.1 it signs (openssl), the station list the
// directory client asks for ("/json/stations"), two station icons (ffmpeg) and an endless MP3
// stream looped from a short tone (sox and lame), sent at about the pace it plays, as a radio
// station sends it. The program reaches it through the mirror-host setting and trusts its root
// through TONARIC_TEST_EXTRA_CA.
"use strict";

const { execFile } = require("node:child_process");
const fs = require("node:fs");
const https = require("node:https");
const path = require("node:path");

function run(program, args) {
  return new Promise((resolve, reject) => execFile(program, args, { encoding: "utf8" }, (error, stdout, stderr) =>
    error ? reject(new Error(`${program} ${args.join(" ")}: ${stderr || error.message}`)) : resolve(stdout)));
}

// A root and a certificate for 127.0.0.1 signed by it, in `folder`.
async function makeCertificates(folder) {
  const f = name => path.join(folder, name);
  await run("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", f("root.key"), "-out", f("root.pem"), "-days", "2", "-subj", "/CN=Tonaric test directory root",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  await run("openssl", ["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", f("server.key"), "-out", f("server.csr"), "-subj", "/CN=127.0.0.1"]);
  fs.writeFileSync(f("server.ext"), "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n");
  await run("openssl", ["x509", "-req", "-in", f("server.csr"), "-CA", f("root.pem"), "-CAkey", f("root.key"),
                        "-CAcreateserial", "-out", f("server.pem"), "-days", "2", "-extfile", f("server.ext")]);
  return { root: f("root.pem"), key: f("server.key"), cert: f("server.pem") };
}

// Two seconds of a tone as MP3 frames without a tag, so that the file can follow itself.
async function makeStreamLoop(folder) {
  const wav = path.join(folder, "loop.wav"), mp3 = path.join(folder, "loop.mp3");
  await run("sox", ["-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "523", "vol", "0.3"]);
  await run("lame", ["--quiet", "-t", "-b", "128", wav, mp3]);
  return fs.readFileSync(mp3);
}

async function makeIcon(folder, name, colour) {
  const file = path.join(folder, name);
  await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", `color=c=${colour}:s=96x96`,
                       "-frames:v", "1", "-y", file]);
  return fs.readFileSync(file);
}

// The stations: names under several letters and a digit, countries that sort by case and
// accent ("austria", "Germany", "Österreich"), some tagged jazz (one only by its tags).
function stationsFor(base) {
  const s = (name, country, language, tags, icon) => {
    const slug = name.toLowerCase().replace(/[^a-z0-9]+/g, "-");
    return { stationuuid: "test-" + slug, name, url: `${base}/stream/${slug}`, url_resolved: `${base}/stream/${slug}`,
             homepage: `${base}/home/${slug}`, favicon: icon ? `${base}/icons/${icon}` : "", tags, country,
             countrycode: "", language, codec: "MP3", bitrate: 128 };
  };
  return [
    s("Alpine Jazz Lounge", "austria", "german", "jazz,lounge", "amber.png"),
    s("Berlin Beats", "Germany", "german", "electronic,dance", "teal.png"),
    s("Blue Note Café", "Österreich", "german", "Jazz,Blues", ""),
    s("Danube Talk", "austria", "german", "news,talk", ""),
    s("Elbe Klassik", "Germany", "german", "classical", "teal.png"),
    s("Midnight Swing", "Germany", "english", "swing,jazz", "amber.png"),
    s("1 Radio Nord", "Germany", "german", "pop,hits", ""),
  ];
}

// Starts the directory in `folder`; its host ("127.0.0.1:PORT", for the mirror-host setting),
// the root to trust, its stations, the stream requests it has answered and a `stop`.
async function startRadioDirectory(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const [certificates, loop, amber, teal] = await Promise.all([
    makeCertificates(folder), makeStreamLoop(folder), makeIcon(folder, "amber.png", "0xF5A623"), makeIcon(folder, "teal.png", "0x1FA39A")]);
  const icons = { "amber.png": amber, "teal.png": teal };
  let stations = [];
  const streamRequests = [], open = new Set();
  const server = https.createServer({ key: fs.readFileSync(certificates.key), cert: fs.readFileSync(certificates.cert) }, (req, res) => {
    const url = new URL(req.url, "https://127.0.0.1");
    if (req.method === "GET" && url.pathname === "/json/stations") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(stations));
    } else if (req.method === "GET" && url.pathname.startsWith("/icons/") && icons[url.pathname.slice(7)]) {
      res.writeHead(200, { "Content-Type": "image/png" });
      res.end(icons[url.pathname.slice(7)]);
    } else if (req.method === "GET" && url.pathname.startsWith("/stream/")) {
      streamRequests.push(url.pathname);
      res.writeHead(200, { "Content-Type": "audio/mpeg", "icy-name": url.pathname.slice(8), "Cache-Control": "no-cache" });
      // Four seconds of sound at once (what a station's server sends a new listener, so that a
      // late timer here does not starve the player), then about as fast as it plays (128 kbit/s),
      // looping.
      let at = 0;
      const send = bytes => {
        while (bytes > 0) {
          const n = Math.min(bytes, loop.length - at);
          res.write(loop.subarray(at, at + n));
          at = (at + n) % loop.length;
          bytes -= n;
        }
      };
      send(64000);
      const timer = setInterval(() => send(4000), 250);
      open.add(timer);
      const end = () => { clearInterval(timer); open.delete(timer); };
      req.on("close", end);
      res.on("error", end);
    } else {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not here\n");
    }
  });
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  const host = `127.0.0.1:${server.address().port}`;
  stations = stationsFor(`https://${host}`);
  const stop = () => new Promise(resolve => {
    for (const timer of open) clearInterval(timer);
    server.closeAllConnections();
    server.close(() => resolve());
  });
  return { host, root: certificates.root, stations, streamRequests, stop };
}

// The user settings that name the directory: a property list for the program's config folder.
function mirrorHostSettings(host) {
  return '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" ' +
         '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>' +
         `<key>kRadioBrowserMirrorHosts</key><array><string>${host}</string></array></dict></plist>\n`;
}

module.exports = { startRadioDirectory, mirrorHostSettings };
