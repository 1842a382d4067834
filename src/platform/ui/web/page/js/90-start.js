// Frames arrive: the current one at once, then each change as it comes.
"use strict";

let lastFrame = 0;

// The pictures the browser holds already. A frame that shows others waits, with every frame
// after it in order, a moment for them (a picture served from this machine comes within it):
// the last frame stays on screen meanwhile, so that a new screen does not flash its empty
// picture boxes. Pictures slower than that (covers the server makes) fill in where the frame
// drew their boxes; a frame is never held for them.
const loadedImages = new Set();
const waitingFrames = [];
let holdingFrames = false;
const pictureGraceMs = 120;

function missingImages(frame) {
  const urls = new Set();
  for (const entry of frame.views || [])
    for (const it of entry.draw || [])
      if (it.shape === "image" && it.image && !it.image.snapshot && !loadedImages.has(Draw.imageUrl(it.image)))
        urls.add(Draw.imageUrl(it.image));
  return [...urls];
}

function loadImage(url) {
  return new Promise(resolve => {
    const img = new Image();
    img.onload = img.onerror = () => { loadedImages.add(url); resolve(); };
    img.src = url;
  });
}

function takeFrame(frame) {
  if (frame.frame < lastFrame) return;
  lastFrame = frame.frame;
  waitingFrames.push(frame);
  if (!holdingFrames) showWaitingFrames();
}

function showWaitingFrames() {
  while (waitingFrames.length) {
    const missing = missingImages(waitingFrames[0]);
    if (missing.length) {
      holdingFrames = true;
      const patience = new Promise(resolve => setTimeout(resolve, pictureGraceMs));
      Promise.race([Promise.all(missing.map(loadImage)), patience]).then(() => {
        missing.forEach(url => loadedImages.add(url));  // late ones are drawn when they come
        holdingFrames = false;
        showWaitingFrames();
      });
      return;
    }
    showFrame(waitingFrames.shift());
  }
}

function showFrame(frame) {
  const s = frame.screen;
  screenSize = { width: s.width, height: s.height };
  screenEl.style.width = Draw.px(s.width);
  screenEl.style.height = Draw.px(s.height);
  Frames.apply(frame);
  screenEl.dataset.frame = frame.frame;
  screenEl.dataset.style = s.interfaceStyle;
  showDevice(frame.device || {});
  statusEl.textContent = "frame " + frame.frame + " · " + s.width + " × " + s.height + " @" + s.scale + "x";
}

function connect() {
  fetch("/frame", { credentials: "same-origin" })
    .then(r => (r.ok ? r.json() : Promise.reject(new Error("HTTP " + r.status))))
    .then(takeFrame)
    .catch(err => { problemEl.textContent = "no frame: " + err.message; });
  const events = new EventSource("/events");
  events.addEventListener("frame", e => {
    try {
      takeFrame(JSON.parse(e.data));
    } catch (err) {
      problemEl.textContent = "a frame could not be drawn: " + err.message;
    }
  });
  // The program's panels beside the phone (the home screen, the car) hear of their changes
  // here, as "tonaric-panel" events on the document: {name, value}. Each one's newest state
  // stays in document.tonaricPanels for a panel whose script runs after it came.
  events.addEventListener("panel", e => {
    let panel;
    try {
      panel = JSON.parse(e.data);
    } catch (err) {
      problemEl.textContent = "a panel's state could not be read: " + err.message;
      return;
    }
    document.tonaricPanels = Object.assign(document.tonaricPanels || {}, { [panel.name]: panel.value });
    document.dispatchEvent(new CustomEvent("tonaric-panel", { detail: panel }));
  });
  // A player that has quit takes its screen with it: the page says so, and the address a new
  // run prints opens here as anywhere.
  events.addEventListener("open", () => {
    statusEl.dataset.connected = "true";
    document.body.dataset.player = "running";
  });
  events.addEventListener("error", () => {
    statusEl.dataset.connected = "false";
    document.body.dataset.player = "gone";
    statusEl.textContent = events.readyState === EventSource.CLOSED
      ? "the player has quit: open the address a new run prints"
      : "the player is not running (it has quit or stopped); trying again…";
  });
}

connect();
