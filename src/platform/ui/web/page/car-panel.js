// The car's display beside the phone: what the scripted car shows (its tab row, the list it
// has open with titles, subtitles and artwork), and clicks sent to the car: a tab or a list
// row opens, a playable row plays, the back button goes up. A program without a car (the UI
// gallery) shows no panel.
//
//   panel "car" (on the page's event stream, whenever the car's screen changes)
//                       {"connected", "generation", "tabs": [row], "shown": "0.7", "title",
//                        "items": [row], "played"}, a row {"title", "subtitle", "container",
//                        "playable", "artwork": its place ("item-3") or ""}
//   GET  /car/artwork/PLACE.png   a row's picture
//   POST /car/command   {"command": "connect"|"open"|"play"|"back"|"disconnect", "path"}
//
// Artwork is shown through <img> only, so nothing in it can run.
"use strict";

(() => {
  const stage = document.getElementById("stage");
  const device = document.getElementById("device");
  if (!stage || !device) return;

  const section = document.createElement("section");
  section.id = "car";
  section.setAttribute("aria-label", "Car");
  Object.assign(section.style, {
    display: "none", flexDirection: "column", width: "460px", height: "520px", borderRadius: "18px", overflow: "hidden",
    background: "#0b0c0f", color: "#f2f3f5", boxShadow: "0 8px 30px rgba(0,0,0,.5), inset 0 0 0 6px #222", flex: "0 0 auto",
    font: "14px DejaVu Sans, sans-serif", padding: "6px",
  });
  const header = document.createElement("div");
  Object.assign(header.style, { display: "flex", alignItems: "center", gap: "8px", padding: "8px 12px", minHeight: "28px",
                                borderBottom: "1px solid #23262d" });
  const back = document.createElement("button");
  back.type = "button";
  back.textContent = "‹";
  back.setAttribute("aria-label", "Back");
  Object.assign(back.style, { font: "bold 22px sans-serif", color: "#3d9bff", background: "none", border: "0", cursor: "pointer",
                              padding: "0 4px", visibility: "hidden" });
  const title = document.createElement("h1");
  title.id = "car-title";
  Object.assign(title.style, { fontSize: "16px", margin: "0", flex: "1", textAlign: "center", whiteSpace: "nowrap",
                               overflow: "hidden", textOverflow: "ellipsis" });
  const connect = document.createElement("button");
  connect.type = "button";
  Object.assign(connect.style, { fontSize: "12px", color: "#f2f3f5", background: "#2a2e37", border: "0", borderRadius: "6px",
                                 padding: "4px 8px", cursor: "pointer" });
  header.append(back, title, connect);
  const list = document.createElement("ol");
  list.id = "car-list";
  Object.assign(list.style, { listStyle: "none", margin: "0", padding: "0", flex: "1", overflowY: "auto" });
  const note = document.createElement("p");
  Object.assign(note.style, { margin: "0", padding: "4px 12px", color: "#f5a3a3", fontSize: "12px", minHeight: "0" });
  const tabs = document.createElement("nav");
  tabs.id = "car-tabs";
  Object.assign(tabs.style, { display: "flex", borderTop: "1px solid #23262d", background: "#14161b" });
  section.append(header, list, note, tabs);
  device.after(section);

  let screen = null;

  function picture(src, size) {
    const img = document.createElement("img");
    img.alt = "";
    img.width = size;
    img.height = size;
    Object.assign(img.style, { width: size + "px", height: size + "px", objectFit: "contain", flex: "0 0 auto" });
    if (src) img.src = "/car/artwork/" + src + ".png?g=" + (screen ? screen.generation : 0);
    else img.style.visibility = "hidden";
    return img;
  }

  function rowElement(row, path) {
    const li = document.createElement("li");
    li.dataset.path = path;
    li.setAttribute("role", "button");
    li.tabIndex = 0;
    Object.assign(li.style, { display: "flex", alignItems: "center", gap: "12px", padding: "7px 12px",
                              borderBottom: "1px solid #1c1f25", cursor: row.container || row.playable ? "pointer" : "default" });
    const texts = document.createElement("div");
    Object.assign(texts.style, { flex: "1", minWidth: "0" });
    const t = document.createElement("div");
    t.className = "car-row-title";
    t.textContent = row.title;
    Object.assign(t.style, { whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" });
    texts.append(t);
    if (row.subtitle) {
      const s = document.createElement("div");
      s.className = "car-row-subtitle";
      s.textContent = row.subtitle;
      Object.assign(s.style, { fontSize: "12px", color: "#9aa1ad", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" });
      texts.append(s);
    }
    const mark = document.createElement("span");
    mark.textContent = row.container ? "›" : row.playable ? "▶" : "";
    Object.assign(mark.style, { color: "#6b7280", fontSize: row.container ? "20px" : "12px" });
    li.append(picture(row.artwork, 32), texts, mark);
    const act = () => {
      if (row.container) send("open", path);
      else if (row.playable) send("play", path);
    };
    li.addEventListener("click", act);
    li.addEventListener("keydown", e => { if (e.key === "Enter") act(); });
    return li;
  }

  function tabElement(tab, index, selected) {
    const b = document.createElement("button");
    b.type = "button";
    b.dataset.tab = String(index);
    Object.assign(b.style, { flex: "1", display: "flex", flexDirection: "column", alignItems: "center", gap: "2px", padding: "6px 2px",
                             background: "none", border: "0", cursor: "pointer", fontSize: "11px",
                             color: selected ? "#3d9bff" : "#9aa1ad" });
    const label = document.createElement("span");
    label.textContent = tab.title;
    b.append(picture(tab.artwork, 22), label);
    if (!selected) b.querySelector("img").style.opacity = "0.6";
    b.addEventListener("click", () => send("open", String(index)));
    return b;
  }

  function show(answer) {
    if (answer.error) {
      note.textContent = answer.error;
      return;
    }
    note.textContent = "";
    screen = answer;
    section.dataset.shown = answer.shown || "";
    section.dataset.connected = String(!!answer.connected);
    connect.textContent = answer.connected ? "Disconnect" : "Connect";
    if (!answer.connected) {
      title.textContent = "Car";
      back.style.visibility = "hidden";
      const hint = document.createElement("li");
      hint.textContent = "No car is connected. Connect one here or with `tonaric car connect`.";
      Object.assign(hint.style, { padding: "24px", color: "#9aa1ad", textAlign: "center" });
      list.replaceChildren(hint);
      tabs.replaceChildren();
      return;
    }
    const depth = answer.shown ? answer.shown.split(".").length : 0;
    title.textContent = answer.title || "";
    back.style.visibility = depth > 1 ? "visible" : "hidden";
    list.replaceChildren(...answer.items.map((row, i) => rowElement(row, answer.shown + "." + i)));
    const selected = answer.shown ? Number(answer.shown.split(".")[0]) : -1;
    tabs.replaceChildren(...answer.tabs.map((tab, i) => tabElement(tab, i, i === selected)));
  }

  async function send(command, path) {
    try {
      const r = await fetch("/car/command", {
        method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ command, path: path || "" }),
      });
      const answer = await r.json();
      // The screen after the command comes on the event stream, in order with every other
      // change; only what went wrong is told here.
      note.textContent = answer.error || "";
    } catch (e) {
      note.textContent = "the car did not answer: " + e.message;
    }
  }
  back.addEventListener("click", () => send("back"));
  connect.addEventListener("click", () => send(screen && screen.connected ? "disconnect" : "connect"));

  function take(answer) {
    if (!answer) return;
    section.style.display = "flex";
    if (!screen || JSON.stringify(answer) !== JSON.stringify(screen)) show(answer);
  }
  document.addEventListener("tonaric-panel", e => {
    if (e.detail && e.detail.name === "car") take(e.detail.value);
  });
  // What came on the stream before this script ran.
  take((document.tonaricPanels || {}).car);
})();
