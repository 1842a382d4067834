// The phone's screen in the browser: draws the frames the player sends (its whole view tree)
// and sends the pointer, the wheel and the keys back as touches and typing.
// Everything a frame holds is data: text goes in as text, never as markup.
"use strict";

const screenEl = document.getElementById("screen");
const statusEl = document.getElementById("status");
const problemEl = document.getElementById("problem");
const keysEl = document.getElementById("keys");
const brightnessEl = document.getElementById("brightness");
const brightnessValueEl = document.getElementById("brightness-value");
const textSizeEl = document.getElementById("text-size");
const voiceoverEl = document.getElementById("voiceover");
const rotateEl = document.getElementById("rotate");

let lastFrame = 0;
let screenSize = { width: 0, height: 0 };

// --- drawing ---------------------------------------------------------------------------

function px(v) { return v + "px"; }

function imageUrl(image) { return "/img/" + encodeURIComponent(image.ref) + ".png"; }

const contentSizes = {
  scaleToFill: "100% 100%", scaleAspectFit: "contain", scaleAspectFill: "cover", redraw: "100% 100%",
};

// Modes that do not stretch the image show it at its size in points, not in pixels.
function imageSize(image, contentMode) {
  if (contentSizes[contentMode]) return contentSizes[contentMode];
  return image.size ? px(image.size[0]) + " " + px(image.size[1]) : "auto";
}

function addImage(el, image, contentMode, tint) {
  const d = document.createElement("div");
  d.className = "img";
  if (image.snapshot) {
    drawSnapshot(d, image);
  } else if (image.renderingMode === "template" && tint) {
    d.classList.add("mask");
    d.style.backgroundColor = tint;
    d.style.webkitMaskImage = d.style.maskImage = "url(" + imageUrl(image) + ")";
    d.style.webkitMaskSize = d.style.maskSize = imageSize(image, contentMode);
  } else {
    d.style.backgroundImage = "url(" + imageUrl(image) + ")";
    d.style.backgroundSize = imageSize(image, contentMode);
  }
  el.appendChild(d);
}

// A snapshot image is a frozen copy of a view subtree: drawn from that tree.
function drawSnapshot(el, image) {
  fetch("/snapshot/" + encodeURIComponent(image.ref) + ".json", { credentials: "same-origin" })
    .then(r => (r.ok ? r.json() : null))
    .then(tree => {
      if (!tree || !tree.frame) return;
      el.appendChild(drawView(tree, tree.frame, false));
    })
    .catch(() => {});
}

function fontFamily(font) { return font && /Bold/.test(font.name) ? "bold" : "normal"; }

function addText(el, view, frame) {
  const text = view.text;
  if (!text || !text.lines || !text.lines.length) return;
  // A label centres its lines vertically, as the kit measured them.
  const last = text.lines[text.lines.length - 1];
  const spare = frame[3] - (last.top + last.height);
  const offset = spare > 0 ? spare / 2 : 0;
  for (const line of text.lines) {
    const l = document.createElement("div");
    l.className = "line";
    l.style.top = px(offset + line.top);
    l.style.height = l.style.lineHeight = px(line.height);
    let left = 0;
    if (text.alignment === "center") left = (frame[2] - line.width) / 2;
    else if (text.alignment === "right") left = frame[2] - line.width;
    l.style.left = px(left);
    for (const run of line.runs || []) {
      const s = document.createElement("span");
      s.textContent = run.text;
      s.style.fontFamily = "TNSans";
      s.style.fontWeight = fontFamily(run.font);
      s.style.fontSize = px(run.font ? run.font.size : 17);
      if (run.color) s.style.color = run.color;
      l.appendChild(s);
    }
    el.appendChild(l);
  }
}

function addSwitch(el, view) {
  const s = document.createElement("div");
  s.className = "switch" + (view.switch.on ? " on" : "");
  if (view.switch.on) s.style.background = view.switch.onTint || "rgba(52,199,89,1)";
  const knob = document.createElement("div");
  knob.className = "knob";
  if (view.switch.thumbTint) knob.style.background = view.switch.thumbTint;
  s.appendChild(knob);
  el.appendChild(s);
}

function addSlider(el, view, frame) {
  const s = view.slider;
  const thumb = s.thumb;  // in the window's coordinates
  const mid = frame[3] / 2;
  const thumbX = thumb ? thumb[0] - frame[0] + thumb[2] / 2 : frame[2] * (s.value - s.minimum) / ((s.maximum - s.minimum) || 1);
  const min = document.createElement("div");
  min.className = "track";
  min.style.top = px(mid - 2);
  min.style.width = px(thumbX);
  min.style.background = s.minimumTrackTint || view.tint || "rgba(0,122,255,1)";
  const max = document.createElement("div");
  max.className = "track";
  max.style.top = px(mid - 2);
  max.style.left = px(thumbX);
  max.style.width = px(Math.max(0, frame[2] - thumbX));
  max.style.background = s.maximumTrackTint || "rgba(120,120,128,0.3)";
  el.appendChild(min);
  el.appendChild(max);
  if (thumb) {
    const t = document.createElement("div");
    t.className = "thumb";
    t.style.left = px(thumb[0] - frame[0]);
    t.style.top = px(thumb[1] - frame[1]);
    t.style.width = px(thumb[2]);
    t.style.height = px(thumb[3]);
    el.appendChild(t);
  }
}

function addSegments(el, view, frame) {
  const tint = (view.style && view.style.tint) || "rgba(0,122,255,1)";
  el.style.borderRadius = px(8);
  el.style.background = el.style.background || "rgba(118,118,128,0.12)";
  for (const seg of view.segmented.segments) {
    const s = document.createElement("div");
    s.className = "segment";
    const f = seg.frame;
    s.style.left = px(f[0] - frame[0]);
    s.style.top = px(f[1] - frame[1]);
    s.style.width = px(f[2]);
    s.style.height = px(f[3]);
    if (seg.selected) {
      s.style.background = view.segmented.selectedTint || tint;
      s.style.borderRadius = px(7);
      s.style.color = seg.titleColor || "#fff";
    } else {
      s.style.color = seg.titleColor || tint;
    }
    if (seg.enabled === false) s.style.opacity = "0.4";
    if (seg.font) s.style.fontSize = px(seg.font.size);
    s.textContent = seg.title || "";
    el.appendChild(s);
  }
}

function addStepper(el, view) {
  const s = document.createElement("div");
  s.className = "stepper";
  const minus = document.createElement("span");
  minus.textContent = "\u2212";
  const plus = document.createElement("span");
  plus.textContent = "+";
  s.append(minus, plus);
  el.appendChild(s);
}

function addProgress(el, view, frame) {
  const p = view.progress;
  const track = document.createElement("div");
  track.className = "track";
  track.style.top = "0";
  track.style.width = px(frame[2]);
  track.style.background = p.trackTint || "rgba(120,120,128,0.2)";
  const bar = document.createElement("div");
  bar.className = "track";
  bar.style.top = "0";
  bar.style.width = px(frame[2] * Math.max(0, Math.min(1, p.progress)));
  bar.style.background = p.progressTint || (view.style && view.style.tint) || "rgba(0,122,255,1)";
  el.append(track, bar);
}

function addDots(el, view) {
  const p = view.pageControl;
  const d = document.createElement("div");
  d.className = "dots";
  for (let i = 0; i < p.pages; i++) {
    const dot = document.createElement("i");
    dot.style.background = i === p.current ? (p.currentPageTint || "#fff") : (p.pageTint || "rgba(255,255,255,0.35)");
    d.appendChild(dot);
  }
  el.appendChild(d);
}

function addSpinner(el, view) {
  if (!view.activity.animating) return;
  const large = view.activity.style === 0 || view.activity.style === 101;
  const size = large ? 30 : 16;
  const s = document.createElement("div");
  s.className = "spinner";
  s.style.width = s.style.height = px(size);
  s.style.borderWidth = px(large ? 3 : 2);
  s.style.borderColor = view.activity.color;
  el.appendChild(s);
}

// Bars draw their own backdrop: the bar tint, else the system's translucent light or dark.
function addBar(el, view) {
  const bar = view.bar;
  const dark = bar.barStyle === "black";
  el.style.backgroundColor = bar.barTint || (dark ? "rgba(22,22,24,0.94)" : "rgba(248,248,248,0.94)");
  if (bar.translucent) el.classList.add("translucent");
  el.classList.add(view.class === "TabBar" ? "bar-top-line" : "bar-bottom-line");
}

function applyStyle(el, style) {
  if (!style) return;
  if (style.background) el.style.backgroundColor = style.background;
  if (style.alpha !== undefined) el.style.opacity = style.alpha;
  if (style.hidden) el.style.display = "none";
  if (style.clips) el.classList.add("clip");
  if (style.cornerRadius) el.style.borderRadius = px(style.cornerRadius);
  if (style.borderWidth) el.style.border = px(style.borderWidth) + " solid " + (style.borderColor || "rgba(0,0,0,1)");
  if (style.shadow) {
    const sh = style.shadow;
    const c = sh.color.replace(/,\s*([\d.]+)\)$/, (m, a) => "," + (parseFloat(a) * sh.opacity) + ")");
    el.style.boxShadow = px(sh.offset[0]) + " " + px(sh.offset[1]) + " " + px(sh.radius) + " " + c;
  }
  if (style.gradient && style.gradient.colors && style.gradient.colors.length) {
    const g = style.gradient;
    const stops = g.colors.map((c, i) => c + (g.locations && g.locations[i] !== undefined ? " " + g.locations[i] * 100 + "%" : ""));
    el.style.backgroundImage = "linear-gradient(to bottom, " + stops.join(", ") + ")";
  }
}

// The element of each view id in the last frame: a view keeps its element from frame to
// frame, so what a person points at stays the same element while the screen updates.
let elements = new Map();
let nextElements = new Map();

function elementFor(view, reuse) {
  let el = reuse ? elements.get(view.id) : null;
  if (el && !nextElements.has(view.id)) {
    el.replaceChildren();
    el.removeAttribute("style");
    el.removeAttribute("aria-label");
    for (const key of Object.keys(el.dataset)) delete el.dataset[key];
  } else {
    el = document.createElement("div");
  }
  if (reuse) nextElements.set(view.id, el);
  return el;
}

// Draws a view and its subviews; `origin` is the parent's frame (window coordinates). A
// snapshot's frozen tree gets elements of its own (`reuse` false).
function drawView(view, origin, reuse = true) {
  const el = elementFor(view, reuse);
  el.className = "v";
  const f = view.frame;
  el.style.left = px(f[0] - origin[0]);
  el.style.top = px(f[1] - origin[1]);
  el.style.width = px(f[2]);
  el.style.height = px(f[3]);
  el.dataset.id = view.id;
  el.dataset.class = view.class;
  const ax = view.accessibility || {};
  if (ax.identifier) el.dataset.ax = ax.identifier;
  if (ax.label) el.setAttribute("aria-label", ax.label);
  if (view.tag) el.dataset.tag = view.tag;
  applyStyle(el, view.style);
  const tint = view.style && view.style.tint;
  if (view.bar && !(view.style && view.style.background)) addBar(el, view);
  if (view.image) addImage(el, view.image, view.contentMode, view.imageTint);
  if (view.backgroundImage) addImage(el, view.backgroundImage, "scaleToFill", null);
  if (view.switch) addSwitch(el, view);
  if (view.slider) addSlider(el, Object.assign({ tint }, view), f);
  if (view.segmented) addSegments(el, view, f);
  if (view.stepper) addStepper(el, view);
  if (view.progress) addProgress(el, view, f);
  if (view.pageControl) addDots(el, view);
  if (view.activity) addSpinner(el, view);
  if (view.text) addText(el, view, f);
  if (view.textField) {
    el.dataset.secure = view.textField.secure ? "true" : "false";
    if (view.textField.editing) el.dataset.editing = "true";
  }
  if (view.webPage && /^https?:\/\//i.test(view.webPage.url)) {
    const a = document.createElement("a");
    a.className = "weblink";
    a.href = view.webPage.url;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.textContent = "Open " + view.webPage.url + " in a new tab";
    el.appendChild(a);
  }
  for (const sub of view.subviews || []) el.appendChild(drawView(sub, f, reuse));
  return el;
}

function draw(frame) {
  const tree = frame.tree;
  const s = tree.screen;
  screenSize = { width: s.width, height: s.height };
  screenEl.style.width = px(s.width);
  screenEl.style.height = px(s.height);
  const layer = document.createDocumentFragment();
  nextElements = new Map();
  for (const w of tree.windows) {
    const el = drawView(w, [0, 0]);
    el.classList.add("w");
    el.dataset.level = w.level;
    layer.appendChild(el);
  }
  screenEl.replaceChildren(layer);
  elements = nextElements;
  screenEl.dataset.frame = frame.frame;
  screenEl.dataset.style = s.interfaceStyle;
  showDevice(frame.device || {});
  statusEl.textContent = "frame " + frame.frame + " · " + s.width + " × " + s.height + " @" + s.scale + "x";
}

// Device settings sent and not yet answered: the panel keeps what the person chose until
// the player has taken it, instead of showing an older frame's value.
let deviceCommandsInFlight = 0;

function showDevice(device) {
  screenEl.dataset.orientation = device.orientation || "portrait";
  if (deviceCommandsInFlight > 0) return;
  if (document.activeElement !== brightnessEl && device.brightness !== undefined) brightnessEl.value = device.brightness;
  if (device.brightness !== undefined) brightnessValueEl.textContent = Number(device.brightness).toFixed(2);
  if (document.activeElement !== textSizeEl && device.textSize) textSizeEl.value = device.textSize;
  voiceoverEl.checked = !!device.voiceover;
}

function takeFrame(frame) {
  if (frame.frame < lastFrame) return;
  lastFrame = frame.frame;
  draw(frame);
}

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
  if (e.key === "Enter" || e.key === "Backspace" || e.key === "Escape") {
    e.preventDefault();
    send({ type: "key", key: e.key });
  }
});
keysEl.addEventListener("input", () => {
  const text = keysEl.value;
  keysEl.value = "";
  if (text) send({ type: "text", text });
});

function device(command, argument) {
  deviceCommandsInFlight++;
  send({ type: "device", command, argument: String(argument) });
}
brightnessEl.addEventListener("input", () => { brightnessValueEl.textContent = Number(brightnessEl.value).toFixed(2); });
brightnessEl.addEventListener("change", () => device("brightness", brightnessEl.value));
textSizeEl.addEventListener("change", () => device("text-size", textSizeEl.value));
voiceoverEl.addEventListener("change", () => device("voiceover", voiceoverEl.checked ? "on" : "off"));
rotateEl.addEventListener("click", () => device("rotate", ""));

// --- frames ----------------------------------------------------------------------------

function connect() {
  // The current frame at once; then every new one as it comes.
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
