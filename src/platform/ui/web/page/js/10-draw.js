// Drawing one view from its description: the view's own element (its box, look, transform,
// mask and motion) holding the shapes it draws, a container for its subviews (moved by its
// bounds origin, for scrolling) and its border over them. Everything a description holds is
// data: text goes in as text, never as markup.
"use strict";

const Draw = (() => {
  const svgNs = "http://www.w3.org/2000/svg";

  function px(v) { return v + "px"; }

  function imageUrl(image) { return "/img/" + encodeURIComponent(image.ref) + ".png"; }

  // A box thinner than a pixel of the display (a hairline at one pixel a point) is drawn a
  // pixel thick and as much fainter, as the snapshot renderer covers the pixel it falls in: the
  // browser would round it to nothing. On a display of two pixels a point a half-point line is
  // a whole pixel, drawn as it is.
  function place(el, r) {
    const pixel = 1 / (window.devicePixelRatio || 1);
    const thick = v => (v > 0 && v < pixel ? pixel : v);
    el.style.left = px(r[0]);
    el.style.top = px(r[1]);
    el.style.width = px(thick(r[2]));
    el.style.height = px(thick(r[3]));
    return (thick(r[2]) === r[2] ? 1 : r[2] / pixel) * (thick(r[3]) === r[3] ? 1 : r[3] / pixel);
  }

  // CSS radii for a radius and an optional corner mask [tl, tr, br, bl].
  function radii(radius, corners) {
    if (!radius) return "";
    if (!corners) return px(radius);
    return corners.map(on => (on ? px(radius) : "0")).join(" ");
  }

  // A linear gradient from start to end (unit points of the box) as CSS sees it: CSS runs the
  // line through the centre, so the stops are moved to where the kit's line puts them.
  function cssGradient(item, w, h) {
    const s = item.start || [0.5, 0], e = item.end || [0.5, 1];
    const dx = (e[0] - s[0]) * w, dy = (e[1] - s[1]) * h;
    const len = Math.hypot(dx, dy) || 1;
    const angle = Math.atan2(dx, -dy);
    const ux = Math.sin(angle), uy = -Math.cos(angle);
    const L = Math.abs(w * ux) + Math.abs(h * uy) || 1;
    const cs = (w / 2 - s[0] * w) * ux + (h / 2 - s[1] * h) * uy;
    const stops = item.colors.map((c, i) => {
      const at = (item.locations[i] * len + L / 2 - cs) / L;
      return c + " " + (at * 100).toFixed(3) + "%";
    });
    return "linear-gradient(" + (angle * 180 / Math.PI).toFixed(3) + "deg, " + stops.join(", ") + ")";
  }

  function textLines(el, text, rect) {
    if (!text || !text.lines || !text.lines.length) return;
    // The lines are centred vertically in the rectangle, as the kit measured them.
    const last = text.lines[text.lines.length - 1];
    const spare = rect[3] - (last.top + last.height);
    const offset = spare > 0 ? spare / 2 : 0;
    for (const line of text.lines) {
      const l = document.createElement("div");
      l.className = "line";
      l.style.top = px(offset + line.top);
      l.style.height = l.style.lineHeight = px(line.height);
      let left = 0;
      if (text.alignment === "center") left = (rect[2] - line.width) / 2;
      else if (text.alignment === "right") left = rect[2] - line.width;
      l.style.left = px(left);
      for (const run of line.runs || []) {
        const s = document.createElement("span");
        s.textContent = run.text;
        s.style.fontWeight = run.font && /Bold/.test(run.font.name) ? "bold" : "normal";
        s.style.fontStyle = run.font && /Oblique/.test(run.font.name) ? "italic" : "normal";
        s.style.fontSize = px(run.font ? run.font.size : 17);
        if (run.color) s.style.color = run.color;
        l.appendChild(s);
      }
      el.appendChild(l);
    }
  }

  function svgPath(item) {
    const svg = document.createElementNS(svgNs, "svg");
    svg.setAttribute("class", "d path");
    const shape = document.createElementNS(svgNs, item.closed && item.fill ? "polygon" : item.closed ? "polygon" : "polyline");
    shape.setAttribute("points", item.points.map(p => p[0] + "," + p[1]).join(" "));
    shape.setAttribute("fill", item.fill || "none");
    if (item.stroke) {
      shape.setAttribute("stroke", item.stroke);
      shape.setAttribute("stroke-width", item.lineWidth);
      shape.setAttribute("stroke-linecap", "round");
      shape.setAttribute("stroke-linejoin", "round");
    }
    svg.appendChild(shape);
    return svg;
  }

  // One item of a view's "draw" list; `entry` is the view's description.
  function item(it, entry) {
    if (it.shape === "path") return svgPath(it);
    const d = document.createElement("div");
    d.className = "d";
    const r = it.rect;
    if (it.shape === "rect") {
      const thin = place(d, r);
      if (thin !== 1) d.style.opacity = thin;
      if (it.fill) d.style.backgroundColor = it.fill;
      if (it.stroke) d.style.border = px(it.lineWidth) + " solid " + it.stroke;
      d.style.borderRadius = radii(it.radius, it.corners);
    } else if (it.shape === "ellipse") {
      // A stroke is centred on the edge: the element grows by half of it each side.
      const grow = it.stroke ? it.lineWidth / 2 : 0;
      place(d, [r[0] - grow, r[1] - grow, r[2] + 2 * grow, r[3] + 2 * grow]);
      d.style.borderRadius = "50%";
      if (it.fill) d.style.backgroundColor = it.fill;
      if (it.stroke) d.style.border = px(it.lineWidth) + " solid " + it.stroke;
      if (it.fill && it.stroke) d.style.backgroundClip = "content-box";
    } else if (it.shape === "text") {
      place(d, r);
      d.classList.add("text");
      textLines(d, it.text || entry.text, r);
    } else if (it.shape === "image") {
      place(d, r);
      d.classList.add("img");
      if (it.image.snapshot) {
        drawSnapshot(d, it.image);
      } else if (it.tint) {
        d.classList.add("mask");
        d.style.backgroundColor = it.tint;
        d.style.webkitMaskImage = d.style.maskImage = "url(" + imageUrl(it.image) + ")";
      } else {
        d.style.backgroundImage = "url(" + imageUrl(it.image) + ")";
      }
    } else if (it.shape === "gradient") {
      place(d, r);
      d.style.backgroundImage = cssGradient(it, r[2], r[3]);
      d.style.borderRadius = radii(it.radius);
    }
    return d;
  }

  // A snapshot image is a frozen copy of a view subtree: drawn from that tree.
  function drawSnapshot(el, image) {
    fetch("/snapshot/" + encodeURIComponent(image.ref) + ".json", { credentials: "same-origin" })
      .then(r => (r.ok ? r.json() : null))
      .then(tree => {
        if (!tree || !tree.local) return;
        const copy = Object.assign({}, tree, { local: [0, 0, tree.local[2], tree.local[3]] });
        el.appendChild(tree_(copy));
      })
      .catch(() => {});
  }

  // A mask (shape items or a mask view's tree) as an SVG picture for mask-image.
  function maskSvg(items, tree, w, h) {
    const parts = [];
    let defs = "", n = 0;
    const esc = s => String(s).replace(/[<>&"]/g, "");
    const addItems = (list, ox, oy) => {
      for (const it of list || []) {
        const r = it.rect;
        if (it.shape === "rect" && it.fill) parts.push(`<rect x="${ox + r[0]}" y="${oy + r[1]}" width="${r[2]}" height="${r[3]}" rx="${it.radius || 0}" fill="${esc(it.fill)}"/>`);
        else if (it.shape === "ellipse" && it.fill) parts.push(`<ellipse cx="${ox + r[0] + r[2] / 2}" cy="${oy + r[1] + r[3] / 2}" rx="${r[2] / 2}" ry="${r[3] / 2}" fill="${esc(it.fill)}"/>`);
        else if (it.shape === "path" && it.fill) parts.push(`<polygon points="${it.points.map(p => (ox + p[0]) + "," + (oy + p[1])).join(" ")}" fill="${esc(it.fill)}"/>`);
        else if (it.shape === "gradient") {
          const id = "g" + n++;
          const s = it.start || [0.5, 0], e = it.end || [0.5, 1];
          defs += `<linearGradient id="${id}" x1="${s[0]}" y1="${s[1]}" x2="${e[0]}" y2="${e[1]}">` +
            it.colors.map((c, i) => `<stop offset="${it.locations[i]}" stop-color="${esc(c)}"/>`).join("") + "</linearGradient>";
          parts.push(`<rect x="${ox + r[0]}" y="${oy + r[1]}" width="${r[2]}" height="${r[3]}" fill="url(#${id})"/>`);
        }
      }
    };
    const addTree = (t, ox, oy) => {
      const st = t.style || {};
      if (st.hidden) return;
      const x = ox + t.local[0], y = oy + t.local[1];
      if (st.background) parts.push(`<rect x="${x}" y="${y}" width="${t.local[2]}" height="${t.local[3]}" rx="${st.cornerRadius || 0}" fill="${esc(st.background)}"/>`);
      addItems(t.draw, x, y);
      for (const sub of t.subviews || []) addTree(sub, x - (t.boundsOrigin ? t.boundsOrigin[0] : 0), y - (t.boundsOrigin ? t.boundsOrigin[1] : 0));
    };
    addItems(items, 0, 0);
    if (tree) addTree(tree, 0, 0);
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"><defs>${defs}</defs>${parts.join("")}</svg>`;
    return "url(\"data:image/svg+xml," + encodeURIComponent(svg) + "\")";
  }

  // The view's own look, on its element (everything set afresh: the element keeps nothing
  // from the view's last description).
  function look(el, entry) {
    const st = entry.style || {};
    const r = entry.local;
    const thin = place(el, r);
    if (st.hidden) el.style.display = "none";
    const alpha = (st.alpha !== undefined ? st.alpha : 1) * thin;
    if (alpha !== 1) el.style.opacity = alpha;
    // The kit's hit test passes through a view this faint, and so does the pointer here.
    if (alpha <= 0.01) el.classList.add("see-through");
    if (st.background) el.style.backgroundColor = st.background;
    el.style.borderRadius = radii(st.cornerRadius, st.corners);
    if (st.clips) el.classList.add("clip");
    if (st.interaction === false) el.classList.add("inert");
    if (st.transform) {
      const t = st.transform;
      el.style.transform = `matrix(${t[0]}, ${t[1]}, ${t[2]}, ${t[3]}, ${t[4]}, ${t[5]})`;
    }
    if (st.shadow) {
      const sh = st.shadow;
      const c = sh.color.replace(/,\s*([\d.]+)\)$/, (m, a) => "," + (parseFloat(a) * sh.opacity) + ")");
      const cast = px(sh.offset[0]) + " " + px(sh.offset[1]) + " " + px(sh.radius) + " " + c;
      // Without a background of its own a view casts the shadow of what it draws (a label's
      // glyphs), not of its box.
      if (st.background) el.style.boxShadow = cast;
      else el.style.filter = "drop-shadow(" + cast + ")";
    }
    if (st.effect) {
      el.style.backdropFilter = el.style.webkitBackdropFilter = "blur(" + px(st.effect.blur) + ")";
      if (st.effect.tint && !st.background) el.style.backgroundColor = st.effect.tint;
    }
    if (st.mask || st.maskView) {
      // A mask view is a picture of its own size where it stands: a mask wider than the view
      // (the first screen's shine, three widths) still covers it wherever it is moved to.
      // Shape items are in the view's own space.
      const m = st.maskView;
      const [mx, my, mw, mh] = m ? m.local : [0, 0, r[2], r[3]];
      const items = (st.mask || []).map(it => Object.assign({}, it, {
        rect: it.rect && [it.rect[0] - mx, it.rect[1] - my, it.rect[2], it.rect[3]],
        points: it.points && it.points.map(p => [p[0] - mx, p[1] - my]) }));
      const url = maskSvg(items, m ? Object.assign({}, m, { local: [0, 0, mw, mh] }) : null, mw, mh);
      el.style.webkitMaskImage = el.style.maskImage = url;
      el.style.webkitMaskRepeat = el.style.maskRepeat = "no-repeat";
      el.style.webkitMaskSize = el.style.maskSize = px(mw) + " " + px(mh);
      el.style.webkitMaskPosition = el.style.maskPosition = px(mx) + " " + px(my);
    }
  }

  // Fills a view element with what the view draws; returns the container for its subviews.
  function content(el, entry) {
    for (const it of entry.draw || []) el.appendChild(item(it, entry));
    if (entry.webPage && /^https?:\/\//i.test(entry.webPage.url)) {
      // A web page view cannot show the page inside the phone: a link opens it beside. Where
      // the view draws a button for it, the link lies over that button, unseen.
      const a = document.createElement("a");
      a.className = "weblink";
      a.href = entry.webPage.url;
      a.target = "_blank";
      a.rel = "noopener noreferrer";
      a.textContent = "Open " + entry.webPage.url + " in a new tab";
      const over = entry.webPage.link;
      if (over) {
        a.classList.add("over");
        a.style.left = px(over[0]);
        a.style.top = px(over[1]);
        a.style.width = px(over[2]);
        a.style.height = px(over[3]);
      }
      el.appendChild(a);
    }
    const kids = document.createElement("div");
    kids.className = "k";
    if (entry.boundsOrigin) kids.style.transform = `translate(${-entry.boundsOrigin[0]}px, ${-entry.boundsOrigin[1]}px)`;
    el.appendChild(kids);
    const st = entry.style || {};
    if (st.borderWidth) {
      const b = document.createElement("div");
      b.className = "b";
      b.style.border = px(st.borderWidth) + " solid " + st.borderColor;
      b.style.borderRadius = radii(st.cornerRadius, st.corners);
      el.appendChild(b);
    }
    return kids;
  }

  function tag(el, entry) {
    el.dataset.id = entry.id;
    el.dataset.class = entry.class;
    const ax = entry.accessibility || {};
    if (ax.identifier) el.dataset.ax = ax.identifier;
    if (ax.label) el.setAttribute("aria-label", ax.label);
    if (entry.tag) el.dataset.tag = entry.tag;
    if (entry.textField) {
      el.dataset.secure = entry.textField.secure ? "true" : "false";
      if (entry.textField.editing) el.dataset.editing = "true";
    }
  }

  // A whole nested tree (a snapshot's frozen views), elements of its own.
  function tree_(entry) {
    const el = document.createElement("div");
    el.className = "v";
    tag(el, entry);
    look(el, entry);
    const kids = content(el, entry);
    for (const sub of entry.subviews || []) kids.appendChild(tree_(sub));
    return el;
  }

  return { px, look, content, tag, tree: tree_, imageUrl };
})();
