// Frames: the player sends the views that changed since the last frame (all of them in a
// full frame), each with the ids of its subviews, and the ids of views no longer shown. Each
// view keeps its element for as long as it is shown, so what a person points at stays the same
// element, and an unchanged view is not touched (its animations keep running).
"use strict";

const Frames = (() => {
  const screenEl = document.getElementById("screen");
  // id -> {el, kids, entry}
  const views = new Map();

  const curves = {
    linear: "linear", easeIn: "ease-in", easeOut: "ease-out", easeInOut: "ease-in-out",
    spring: "cubic-bezier(0.25, 1.1, 0.5, 1)",
  };
  function easing(name) { return curves[name] || "ease-in-out"; }

  // A change made inside an animation glides from where the element was.
  function glide(el, motion) {
    const ms = motion.duration * 1000;
    const props = ["left", "top", "width", "height", "opacity", "transform", "background-color"];
    el.style.transition = props.map(p => `${p} ${ms}ms ${easing(motion.curve)} ${(motion.delay || 0) * 1000}ms`).join(", ");
    clearTimeout(el._glide);
    el._glide = setTimeout(() => { el.style.transition = ""; }, ms + (motion.delay || 0) * 1000 + 50);
  }

  // A view that comes in (a pushed or presented screen, an alert) moves in from its offset.
  function enter(el, motion) {
    const from = motion.enterFrom || [0, 0];
    const start = { transform: `translate(${from[0]}px, ${from[1]}px)`, opacity: motion.enterAlpha !== undefined ? motion.enterAlpha : 1 };
    el.animate([start, { transform: "translate(0, 0)", opacity: 1 }],
               { duration: motion.duration * 1000, delay: (motion.delay || 0) * 1000, easing: easing(motion.curve), fill: "backwards" });
  }

  // Keyed layer animations, played for as long as the view has them; one that is already
  // playing is left alone.
  function keyframesFor(a, entry) {
    const from = parseFloat(a.from), to = parseFloat(a.to);
    switch (a.keyPath) {
      case "transform.rotation":
      case "transform.rotation.z": {
        const base = entry.style && entry.style.transform ? getRotation(entry.style.transform) : 0;
        return [{ rotate: (base + (from || 0)) + "rad" }, { rotate: (base + (isNaN(to) ? 2 * Math.PI : to)) + "rad" }];
      }
      case "opacity": return [{ opacity: isNaN(from) ? 0 : from }, { opacity: isNaN(to) ? 1 : to }];
      case "transform.translation.x": return [{ translate: (from || 0) + "px 0" }, { translate: (to || 0) + "px 0" }];
      case "transform.translation.y": return [{ translate: "0 " + (from || 0) + "px" }, { translate: "0 " + (to || 0) + "px" }];
      case "transform.scale": return [{ scale: isNaN(from) ? 1 : from }, { scale: isNaN(to) ? 1 : to }];
      case "bounds.size.height": {
        // Grows and shrinks from its bottom edge.
        const h = entry.local[3];
        return [{ transform: "scaleY(1)", transformOrigin: "bottom" }, { transform: `scaleY(${isNaN(to) || !h ? 0.3 : to / h})`, transformOrigin: "bottom" }];
      }
    }
    return null;
  }
  function getRotation(t) { return Math.atan2(t[1], t[0]); }

  function play(el, entry, target) {
    const wanted = ((entry.style || {}).animations || []);
    el._layerAnimations = el._layerAnimations || new Map();
    const keep = new Set();
    for (const a of wanted) {
      const signature = JSON.stringify(a);
      keep.add(a.key);
      const old = el._layerAnimations.get(a.key);
      if (old && old.signature === signature) continue;
      if (old) old.animation.cancel();
      const frames = keyframesFor(a, entry);
      if (!frames) continue;
      const options = {
        duration: a.duration * 1000, delay: (a.delay || 0) * 1000,
        iterations: a.repeat === -1 ? Infinity : Math.max(1, a.repeat || 1),
        direction: a.autoreverses ? "alternate" : "normal",
        easing: a.steps ? `steps(${a.steps}, end)` : easing(a.curve || "linear"),
      };
      el._layerAnimations.set(a.key, { signature, animation: target.animate(frames, options) });
    }
    for (const [key, old] of el._layerAnimations)
      if (!keep.has(key)) {
        old.animation.cancel();
        el._layerAnimations.delete(key);
      }
  }

  // A mask view's own animations move the mask over the view (the first screen's shine).
  function playMask(el, entry) {
    const mask = entry.style && entry.style.maskView;
    const a = mask && (mask.style || {}).animations && mask.style.animations.find(x => /^transform\.translation\.x$/.test(x.keyPath));
    const signature = a ? JSON.stringify(a) : "";
    if (el._maskSignature === signature) return;
    if (el._maskAnimation) el._maskAnimation.cancel();
    el._maskSignature = signature;
    el._maskAnimation = null;
    if (!a) return;
    const x = mask.local[0], y = mask.local[1];
    el._maskAnimation = el.animate(
      [{ maskPosition: `${x + parseFloat(a.from || 0)}px ${y}px`, webkitMaskPosition: `${x + parseFloat(a.from || 0)}px ${y}px` },
       { maskPosition: `${x + parseFloat(a.to || 0)}px ${y}px`, webkitMaskPosition: `${x + parseFloat(a.to || 0)}px ${y}px` }],
      { duration: a.duration * 1000, iterations: a.repeat === -1 ? Infinity : Math.max(1, a.repeat || 1), easing: easing(a.curve || "linear") });
  }

  function update(entry) {
    let record = views.get(entry.id);
    const fresh = !record;
    if (fresh) {
      record = { el: document.createElement("div") };
      views.set(entry.id, record);
    }
    const el = record.el;
    const keptKids = record.kids ? Array.from(record.kids.childNodes) : [];
    if (!fresh && entry.motion && !entry.motion.enterFrom) glide(el, entry.motion);
    const transition = el.style.transition;
    el.replaceChildren();
    el.removeAttribute("style");
    el.removeAttribute("aria-label");
    for (const key of Object.keys(el.dataset)) delete el.dataset[key];
    el.className = ["Window", "Keyboard", "StatusBar"].includes(entry.class) ? "v w" : "v";
    if (transition) el.style.transition = transition;
    Draw.tag(el, entry);
    Draw.look(el, entry);
    record.kids = Draw.content(el, entry);
    record.kids.append(...keptKids);
    record.entry = entry;
    if (entry.motion && entry.motion.enterFrom && (fresh || entry.motion.duration)) enter(el, entry.motion);
    play(el, entry, el);
    playMask(el, entry);
  }

  function arrange(entry) {
    const record = views.get(entry.id);
    if (!record || !entry.children) return;
    const wanted = entry.children.map(id => views.get(id)).filter(Boolean).map(r => r.el);
    const now = Array.from(record.kids.childNodes);
    const ghosts = now.filter(n => n.classList && n.classList.contains("ghost"));
    const kept = now.filter(n => !ghosts.includes(n));
    if (wanted.length === kept.length && wanted.every((el, i) => el === kept[i])) return;
    // A screen that leaves moving keeps moving where it was, also when the frame that pushes
    // or pops changes its siblings: its ghost stays right after the view it copies (under a
    // screen pushed over it), or, that view gone, before the first view that followed it.
    const places = ghosts.map(g => {
      if (wanted.includes(g._source)) return { after: g._source };
      let n = g.nextSibling;
      while (n && (ghosts.includes(n) || !wanted.includes(n))) n = n.nextSibling;
      return { before: n };  // none: at the end
    });
    record.kids.replaceChildren(...wanted);
    ghosts.forEach((g, i) => {
      if (places[i].after) places[i].after.after(g);
      else record.kids.insertBefore(g, places[i].before);
    });
  }

  // A view that leaves moving (a screen pushed away, a sheet dismissed): a copy of its element
  // moves away in its place, then goes; the copy is a picture only (no names, no lines).
  function leave(exit) {
    const record = views.get(exit.id);
    if (!record || !record.el.isConnected) return;
    const el = record.el;
    const ghost = el.cloneNode(true);
    for (const n of [ghost, ...ghost.querySelectorAll("*")]) {
      if (n.dataset) for (const key of Object.keys(n.dataset)) delete n.dataset[key];
      n.removeAttribute("aria-label");
      if (n.classList && n.classList.contains("line")) n.classList.replace("line", "gline");
    }
    ghost.classList.add("ghost");
    ghost._source = el;
    el.after(ghost);
    el.style.visibility = "hidden";
    const to = exit.to || [0, 0];
    const run = ghost.animate([{ transform: "translate(0, 0)", opacity: 1 },
                               { transform: `translate(${to[0]}px, ${to[1]}px)`, opacity: exit.alpha !== undefined ? exit.alpha : 1 }],
                              { duration: exit.duration * 1000, easing: easing(exit.curve), fill: "forwards" });
    run.finished.catch(() => {}).then(() => ghost.remove());
  }

  // Applies a frame: {frame, full, screen, windows: [ids], views: [entries], gone: [ids], exits}.
  function apply(frame) {
    for (const exit of frame.exits || []) leave(exit);
    if (frame.full) {
      for (const id of views.keys()) if (!frame.views.some(v => v.id === id)) views.delete(id);
    }
    for (const entry of frame.views) update(entry);
    for (const entry of frame.views) arrange(entry);
    for (const id of frame.gone || []) views.delete(id);
    const windows = frame.windows.map(id => views.get(id)).filter(Boolean).map(r => r.el);
    const now = Array.from(screenEl.childNodes);
    if (windows.length !== now.length || !windows.every((el, i) => el === now[i])) screenEl.replaceChildren(...windows);
    windows.forEach((el, i) => { el.dataset.level = views.get(frame.windows[i]).entry.level || frame.windows[i]; });
  }

  return { apply, views };
})();
