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
// The up of a press that went out late, waiting to go as long after its down as it was held
// ({event, timer}); see the pointer's handlers below.
let heldUp = null;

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
  document.body.dataset.input = queue.length || sending || heldUp ? "busy" : "idle";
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
      if (event.answered) event.answered();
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
//
// The pointer events' own times say how long a press was held, not the timer nor the moment a
// handler runs: a page busy drawing runs its handlers and timers late and together, and a
// press held for a second would go out as a tap, or as a down and an up so close together
// that the player sees a tap. So a press held past the tap's time goes out as a down and an
// up at least as far apart as the press was held.
const tapHoldMs = 200;  // well under the half second of a long press
const tapSlop = 10;     // screen points a tap may move, as in the kit
let pointerDown = false;
let pendingPress = null;  // {x, y, at, timer} while the press may still be a tap
let downSent = null;      // the sent press: {at, answeredAt, held, up} until its up goes

function sendPendingPress() {
  if (!pendingPress) return;
  clearTimeout(pendingPress.timer);
  // The player times the press from when it took the down.
  const press = { at: pendingPress.at, answeredAt: null, held: 0, up: null };
  downSent = press;
  send({ type: "touch", phase: "down", x: pendingPress.x, y: pendingPress.y,
         answered: () => { press.answeredAt = performance.now(); if (press.up) holdUp(press); } });
  pendingPress = null;
}

function sendHeldUp() {
  if (!heldUp) return;
  clearTimeout(heldUp.timer);
  const { press } = heldUp;
  heldUp = null;
  if (press.up) send(press.up);
  press.up = null;
}

// The up of a press sent still goes once the player has had its down as long as the press was
// held (a press that moved goes up at once).
function holdUp(press) {
  if (heldUp && heldUp.press !== press) sendHeldUp();
  clearTimeout(heldUp ? heldUp.timer : undefined);
  const wait = press.answeredAt === null ? null : press.answeredAt + press.held - performance.now();
  if (wait !== null && wait <= 0) {
    heldUp = null;
    send(press.up);
    press.up = null;
    return;
  }
  // Without the down's answer yet, the up waits for it.
  heldUp = { press, timer: wait === null ? undefined : setTimeout(sendHeldUp, wait) };
  showInputState();
}

function sendUp(e) {
  const up = Object.assign({ type: "touch", phase: "up" }, screenPoint(e));
  const press = downSent;
  downSent = null;
  if (!press) {
    send(up);
    return;
  }
  press.up = up;
  press.held = e.timeStamp - press.at;
  holdUp(press);
}

screenEl.addEventListener("pointerdown", e => {
  if (e.button !== 0) return;
  // A page link is the browser's to follow, not a touch of the phone.
  if (e.target.closest && e.target.closest("a.weblink")) return;
  e.preventDefault();
  screenEl.setPointerCapture(e.pointerId);
  pointerDown = true;
  sendHeldUp();
  if (pendingPress) clearTimeout(pendingPress.timer);
  pendingPress = Object.assign({ at: e.timeStamp, timer: setTimeout(sendPendingPress, tapHoldMs) }, screenPoint(e));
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
    downSent = null;
    return;
  }
  // A press that moved is no long press any more: its up need not wait.
  downSent = null;
  send(Object.assign({ type: "touch", phase: "move" }, p));
});
function pointerEnd(e) {
  if (!pointerDown) return;
  pointerDown = false;
  if (pendingPress) {
    // Never sent: a quick tap goes as one request; a cancelled one never reached the player.
    clearTimeout(pendingPress.timer);
    if (e.type === "pointerup" && e.timeStamp - pendingPress.at < tapHoldMs) {
      send({ type: "touch", phase: "tap", x: pendingPress.x, y: pendingPress.y });
      pendingPress = null;
    } else if (e.type === "pointerup") {
      sendPendingPress();
      sendUp(e);
    } else {
      pendingPress = null;
    }
  } else {
    sendUp(e);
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

