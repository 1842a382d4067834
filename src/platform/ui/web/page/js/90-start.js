// Frames arrive: the current one at once, then each change as it comes.
"use strict";

let lastFrame = 0;

function takeFrame(frame) {
  if (frame.frame < lastFrame) return;
  lastFrame = frame.frame;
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
  events.addEventListener("open", () => { statusEl.dataset.connected = "true"; });
  events.addEventListener("error", () => {
    statusEl.dataset.connected = "false";
    statusEl.textContent = "the player is not answering; trying again…";
  });
}

connect();
