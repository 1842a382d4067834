// The phone's home screen beside it: the widgets a widget host drew for the program, shown as
// pictures, and a click on one of their buttons sent back as that button's tap. A program that
// serves no widgets (the UI gallery) shows no home screen.
//
//   panel "widgets" (on the page's event stream, whenever the host draws again)
//                               {"generation": N, "widgets": [{"kind", "name", "width", "height",
//                                "picture": URL, "links": [{"x", "y", "width", "height", "label"}]}]}
//                                or {"problem": "..."} while there is nothing to show
//   POST /home-screen/tap       {"kind": K, "link": index}: {"ok": true} or {"ok": false, "error"}
//
// The pictures are shown through <img> only, so nothing in them can run.
"use strict";

(() => {
  const stage = document.getElementById("stage");
  const device = document.getElementById("device");
  if (!stage || !device) return;

  const section = document.createElement("section");
  section.id = "home-screen";
  section.setAttribute("aria-label", "Home screen");
  Object.assign(section.style, {
    display: "none", flexDirection: "column", gap: "14px", padding: "18px 16px 20px", borderRadius: "28px",
    background: "linear-gradient(160deg, #2b3350 0%, #1b1e2b 55%, #141519 100%)",
    boxShadow: "0 8px 30px rgba(0,0,0,.45)", flex: "0 0 auto",
  });
  const title = document.createElement("h1");
  title.textContent = "Home screen";
  Object.assign(title.style, { fontSize: "16px", margin: "0 4px" });
  const list = document.createElement("div");
  Object.assign(list.style, { display: "flex", flexDirection: "column", gap: "14px" });
  const note = document.createElement("p");
  Object.assign(note.style, { margin: "0 4px", maxWidth: "300px", color: "#9ab", fontSize: "12px", whiteSpace: "pre-wrap" });
  section.append(title, list, note);
  // After the device panel, so the phone and its controls keep their places in a narrow window.
  document.getElementById("panel").after(section);

  let generation = -1;

  // The link of a widget under a point of its picture (in the widget's points), or -1.
  function linkAt(widget, x, y) {
    return widget.links.findIndex(l => x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + l.height);
  }

  function pointIn(img, widget, event) {
    const box = img.getBoundingClientRect();
    return {
      x: (event.clientX - box.left) * widget.width / box.width,
      y: (event.clientY - box.top) * widget.height / box.height,
    };
  }

  async function tap(widget, index, img) {
    img.style.opacity = "0.75";
    setTimeout(() => { img.style.opacity = ""; }, 150);
    try {
      const r = await fetch("/home-screen/tap", {
        method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ kind: widget.kind, link: index }),
      });
      const answer = await r.json();
      note.textContent = answer.ok ? "" : (widget.links[index].label + ": " + answer.error);
    } catch (e) {
      note.textContent = "the tap did not reach the player: " + e.message;
    }
  }

  function widgetElement(widget) {
    const figure = document.createElement("figure");
    figure.dataset.kind = widget.kind;
    Object.assign(figure.style, { margin: "0", display: "flex", flexDirection: "column", alignItems: "center", gap: "5px" });
    const img = document.createElement("img");
    img.src = widget.picture;
    img.alt = widget.name;
    img.width = widget.width;
    img.height = widget.height;
    img.draggable = false;
    Object.assign(img.style, { display: "block", borderRadius: "22px", userSelect: "none", transition: "opacity .15s" });
    img.addEventListener("mousemove", e => {
      const p = pointIn(img, widget, e);
      const index = linkAt(widget, p.x, p.y);
      img.style.cursor = index >= 0 ? "pointer" : "default";
      img.title = index >= 0 ? widget.links[index].label : widget.name;
    });
    img.addEventListener("click", e => {
      const p = pointIn(img, widget, e);
      const index = linkAt(widget, p.x, p.y);
      if (index >= 0) tap(widget, index, img);
    });
    const caption = document.createElement("figcaption");
    caption.textContent = widget.name;
    Object.assign(caption.style, { fontSize: "11px", color: "#d8dbe6", textShadow: "0 1px 2px rgba(0,0,0,.6)" });
    figure.append(img, caption);
    return figure;
  }

  // The newest drawing shown; one that comes while another is being made ready waits its turn.
  let showing = Promise.resolve();
  function show(answer) {
    showing = showing.then(async () => {
      section.style.display = "flex";
      if (answer.problem) {
        list.replaceChildren();
        generation = -1;
        note.textContent = answer.problem;
        return;
      }
      if (answer.generation === generation) return;
      const figures = answer.widgets.map(widgetElement);
      // The new pictures replace the old ones once they are ready, so nothing blinks.
      await Promise.all(figures.map(f => f.querySelector("img").decode().catch(() => {})));
      generation = answer.generation;
      list.replaceChildren(...figures);
      note.textContent = "";
      section.dataset.generation = String(generation);
    });
  }

  document.addEventListener("tonaric-panel", e => {
    if (e.detail && e.detail.name === "widgets" && e.detail.value) show(e.detail.value);
  });
  // What came on the stream before this script ran.
  const early = (document.tonaricPanels || {}).widgets;
  if (early) show(early);
})();
