// The phone's screen in the browser: frames are drawn by Draw and Frames; this part sends the
// pointer, the wheel and the keys back as touches and typing.
"use strict";

const screenEl = document.getElementById("screen");
const statusEl = document.getElementById("status");
const problemEl = document.getElementById("problem");
const keysEl = document.getElementById("keys");

let screenSize = { width: 0, height: 0 };

// --- input -----------------------------------------------------------------------------

// Input goes out one request at a time, in order; pointer moves waiting to go are merged.
const queue = [];
let sending = false;

// How long one input request may take before the page gives up on it and says so. The player
// answers in a main-loop turn; a request older than this is lost, not slow, and waiting on it
// would hold back everything typed or pressed after it.
const inputTimeoutMs = 20000;

// Input requests that failed or got no answer in time, oldest first ("touch tap: ..."): shown
// in the panel and kept for whoever checks the page. An answer of the player refusing an input
// ({"ok": false}) is shown too, but is not a lost request.
window.inputFailures = [];

// Whether input is still on its way to the player ("busy") or all of it answered ("idle").
function showInputState() {
  document.body.dataset.input = queue.length || sending ? "busy" : "idle";
  document.body.dataset.inputFailures = String(window.inputFailures.length);
}

function describeInput(event) {
  return event.type + (event.phase ? " " + event.phase : event.key ? " " + event.key : event.command ? " " + event.command : "");
}

function inputFailed(event, why) {
  const text = describeInput(event) + ": " + why;
  window.inputFailures.push(text);
  problemEl.textContent = text;
}

function send(event) {
  if (event.type === "touch" && event.phase === "move") {
    const last = queue[queue.length - 1];
    if (last && last.type === "touch" && last.phase === "move") {
      queue[queue.length - 1] = event;
      return;
    }
  }
  queue.push(event);
  pump();
  showInputState();
}

// Posts one input; resolves to the player's answer, rejects naming why there is none.
async function postInput(event) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), inputTimeoutMs);
  try {
    const r = await fetch("/input", {
      method: "POST", credentials: "same-origin", signal: abort.signal,
      headers: { "Content-Type": "application/json" }, body: JSON.stringify(event),
    });
    if (!r.ok) throw new Error("HTTP " + r.status + " " + (await r.text()).trim());
    return await r.json();
  } catch (e) {
    if (abort.signal.aborted) throw new Error("the player did not answer within " + inputTimeoutMs / 1000 + " s");
    throw e;
  } finally {
    clearTimeout(timer);
  }
}

async function pump() {
  if (sending) return;
  sending = true;
  while (queue.length) {
    const event = queue.shift();
    try {
      const answer = await postInput(event);
      problemEl.textContent = answer.ok ? "" : answer.error;
    } catch (e) {
      inputFailed(event, e.message);
    } finally {
      if (event.type === "device") deviceCommandsInFlight--;
    }
  }
  sending = false;
  showInputState();
}

function screenPoint(e) {
  const r = screenEl.getBoundingClientRect();
  const sx = r.width ? screenSize.width / r.width : 1;
  const sy = r.height ? screenSize.height / r.height : 1;
  return { x: Math.round((e.clientX - r.left) * sx * 100) / 100, y: Math.round((e.clientY - r.top) * sy * 100) / 100 };
}

// A press stays in the page while it may still be a quick tap: a pointer that comes up soon,
// near where it went down, goes out as one "tap" request, so however slowly requests travel
// on a busy machine the player never holds a finger down between a tap's down and its up
// (which its long press would take for a press). A press held longer, or one that moves,
// goes out as down, moves and up, and the player times it on its own clock.
const tapHoldMs = 200;  // well under the half second of a long press
const tapSlop = 10;     // screen points a tap may move, as in the kit
let pointerDown = false;
let pendingPress = null;  // {x, y, timer} while the press may still be a tap

function sendPendingPress() {
  if (!pendingPress) return;
  clearTimeout(pendingPress.timer);
  send({ type: "touch", phase: "down", x: pendingPress.x, y: pendingPress.y });
  pendingPress = null;
}

screenEl.addEventListener("pointerdown", e => {
  if (e.button !== 0) return;
  e.preventDefault();
  screenEl.setPointerCapture(e.pointerId);
  pointerDown = true;
  if (pendingPress) clearTimeout(pendingPress.timer);
  pendingPress = Object.assign({ timer: setTimeout(sendPendingPress, tapHoldMs) }, screenPoint(e));
});
screenEl.addEventListener("pointermove", e => {
  if (!pointerDown) return;
  const p = screenPoint(e);
  if (pendingPress) {
    if (Math.hypot(p.x - pendingPress.x, p.y - pendingPress.y) <= tapSlop) return;
    // Moved before it was held: down and this move go as one request, so the player never
    // holds the finger still between them (which its long press would take for a press).
    clearTimeout(pendingPress.timer);
    send({ type: "touch", phase: "drag", x: pendingPress.x, y: pendingPress.y, toX: p.x, toY: p.y });
    pendingPress = null;
    return;
  }
  send(Object.assign({ type: "touch", phase: "move" }, p));
});
function pointerEnd(e) {
  if (!pointerDown) return;
  pointerDown = false;
  if (pendingPress) {
    // Never sent: a quick tap goes as one request; a cancelled one never reached the player.
    clearTimeout(pendingPress.timer);
    if (e.type === "pointerup") send({ type: "touch", phase: "tap", x: pendingPress.x, y: pendingPress.y });
    pendingPress = null;
  } else {
    send(Object.assign({ type: "touch", phase: "up" }, screenPoint(e)));
  }
  keysEl.focus({ preventScroll: true });
}
screenEl.addEventListener("pointerup", pointerEnd);
screenEl.addEventListener("pointercancel", pointerEnd);
screenEl.addEventListener("wheel", e => {
  e.preventDefault();
  const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? screenSize.height : 1;
  send(Object.assign({ type: "wheel", dx: e.deltaX * unit, dy: e.deltaY * unit }, screenPoint(e)));
}, { passive: false });

keysEl.addEventListener("keydown", e => {
  if (e.key === "Enter" || e.key === "Tab" || e.key === "Backspace" || e.key === "Escape") {
    e.preventDefault();
    send({ type: "key", key: e.key });
  }
});
keysEl.addEventListener("input", () => {
  const text = keysEl.value;
  keysEl.value = "";
  if (text) send({ type: "text", text });
});

