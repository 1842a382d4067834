// The gallery in Debian's chromium, driven as a person would: pointer, wheel and keys on the
// page, checked on what the page shows and on the frames the player sent.
//
//   node --test tests/browser/gallery.test.js     (TONARIC_UI_GALLERY: the ui-gallery program;
//                                                  TONARIC_BROWSER_ARTIFACTS: where screenshots go)
"use strict";

const { test, before, after, beforeEach, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { launchChromium } = require("./chromium");
const session = require("./session");

const gallery = process.env.TONARIC_UI_GALLERY;
const artifacts = process.env.TONARIC_BROWSER_ARTIFACTS || path.join(os.tmpdir(), "tonaric-browser-artifacts");

let child, serving, browser, page, address, home;

async function frame() { return session.pageFrame(page); }

function view(ax) { return page.locator(`[data-ax="${ax}"]`).first(); }
function text(t) { return page.locator("#screen .line", { hasText: t }).first(); }
async function centre(locator) {
  const box = await locator.boundingBox();
  assert.ok(box, "not on screen");
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
async function drawn(t) { await session.drawn(page, t); }
async function tapTab(title) {
  await page.locator("#screen .line", { hasText: new RegExp("^" + title + "$") }).last().click();
  await session.inputIdle(page);
}
async function backgroundOf(ax) { return view(ax).evaluate(el => getComputedStyle(el).backgroundColor); }

// Holds each input request back for `ms` on its way to the player, as a loaded machine
// would, and keeps what the page sent.
async function withSlowInput(ms, body) {
  const sent = [];
  const hold = route => {
    sent.push(route.request().postDataJSON());
    setTimeout(() => route.continue().catch(() => {}), ms);
  };
  await page.route("**/input", hold);
  try {
    await body();
  } finally {
    await page.unroute("**/input", hold);
  }
  return sent;
}

before(async () => {
  assert.ok(gallery && fs.existsSync(gallery), "set TONARIC_UI_GALLERY to the ui-gallery program");
  fs.mkdirSync(artifacts, { recursive: true });
  let env;
  ({ home, env } = session.freshHome("tonaric-gallery-"));
  serving = session.startServing(gallery, [], env);
  child = serving.child;
  address = await serving.address;
  browser = await launchChromium({ scale: 2 });
  // Two pixels a point, as the renderer's picture it is compared with.
  page = await session.openPage(browser, address, undefined, 2);
});

// Each test starts on the gallery's first screen as it started, whatever the test before it
// left behind (a failure halfway included): the gallery resets on SIGHUP and says so.
let resets = 0;
beforeEach(async () => {
  const want = `gallery reset ${++resets}\n`;
  child.kill("SIGHUP");
  const until = Date.now() + session.deadline;
  while (!serving.output().includes(want)) {
    assert.ok(Date.now() < until, "the gallery did not reset:\n" + serving.output());
    await new Promise(r => setTimeout(r, 20));
  }
  const now = await frame();
  await page.waitForFunction(n => Number(document.getElementById("screen").dataset.frame) >= n, now.frame);
  await view("albumTable").waitFor();
});

// What a test typed or pressed is done before the next one starts.
afterEach(async () => { await session.inputIdle(page); });

after(async () => {
  if (browser) await browser.close();
  if (child) child.kill("SIGTERM");
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

test("the token is traded for a cookie and leaves the address bar", async () => {
  assert.equal(new URL(page.url()).search, "");
  const cookies = await page.context().cookies();
  const cookie = cookies.find(c => c.name.startsWith("tonaric_ui_"));
  assert.ok(cookie && cookie.httpOnly && cookie.sameSite === "Strict");
});

test("day theme, then the pure black theme at brightness 0.3, with screenshots", async () => {
  await view("albumTable").waitFor();
  assert.equal(await backgroundOf("albumTable"), "rgb(230, 230, 230)");
  await page.screenshot({ path: path.join(artifacts, "gallery-day.png") });
  await page.locator("#brightness").fill("0.3");
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-ax="albumTable"]');
    return t && getComputedStyle(t).backgroundColor === "rgb(0, 0, 0)";
  });
  await page.screenshot({ path: path.join(artifacts, "gallery-night.png") });
  await page.locator("#brightness").fill("1");
  await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-ax="albumTable"]')).backgroundColor === "rgb(230, 230, 230)");
});

// The page and the snapshot renderer draw the same frame alike (see session.compareWithSnapshot).
async function samePicture(name) {
  const r = await session.expectSamePicture(page, name);
  console.log(`${name}: largest unmatched patch ${r.worst.size} pixels at ${JSON.stringify(r.worst.box)}, ${r.total} unmatched in all`);
}

test("the page draws what the snapshot renderer draws, every tab in both themes", async () => {
  for (const [theme, brightness] of [["day", "1"], ["night", "0.3"]]) {
    await page.locator("#brightness").fill(brightness);
    await page.waitForFunction(b => {
      const t = document.querySelector('[data-ax="albumTable"]');
      return t && getComputedStyle(t).backgroundColor === (b === "1" ? "rgb(230, 230, 230)" : "rgb(0, 0, 0)");
    }, brightness);
    for (const tab of ["Library", "Controls", "Views"]) {
      await tapTab(tab);
      await session.inputIdle(page);
      await samePicture(`compare-${theme}-${tab.toLowerCase()}`);
    }
    await tapTab("Library");
  }
  await page.locator("#brightness").fill("1");
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-ax="albumTable"]');
    return t && getComputedStyle(t).backgroundColor === "rgb(230, 230, 230)";
  });
});

test("names from servers show as the characters they are", async () => {
  await view("albumSearch").click();
  await page.keyboard.type("markup");
  await text("<img src=x onerror=alert(1)>").waitFor();
  assert.equal(await page.locator("#screen img").count(), 0);
  for (let i = 0; i < 6; i++) await page.keyboard.press("Backspace");
  await page.keyboard.press("Escape");
});

test("typing in the search bar filters the table", async () => {
  await view("albumSearch").click();
  await page.keyboard.type("lanterns");
  await text("Daybreak Sessions").waitFor();
  await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Blue Hours"));
  for (let i = 0; i < 8; i++) await page.keyboard.press("Backspace");
  await text("Blue Hours").waitFor();
  await page.keyboard.press("Escape");
});

test("tapping a row pushes its detail, however slowly input travels; back returns", async () => {
  // Each request a second late: a click sent as a separate down and up would hold the
  // finger long enough for the row's long press.
  const sent = await withSlowInput(1000, async () => {
    await text("Blue Hours").click();
    await view("detailArtist").waitFor();
  });
  assert.deepEqual(sent.map(e => e.type + " " + e.phase), ["touch tap"]);
  assert.equal(await page.locator("#screen .line", { hasText: "Play Next" }).count(), 0);
  assert.equal(await view("detailArtist").innerText(), "Mara Lind");
  await page.locator("#screen .line", { hasText: "Albums" }).first().click();
  await view("albumTable").waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-ax="detailArtist"]'));
});

test("a push slides the new screen in: the page moves it between two of its frames", async () => {
  // The page's animations are recorded as they start; the one that brings in the pushed screen
  // is then held and looked at part way through, so that a loaded machine drawing few frames
  // still shows where it passes.
  await page.evaluate(() => {
    window.entered = [];
    if (!Element.prototype.animateUnrecorded) {
      Element.prototype.animateUnrecorded = Element.prototype.animate;
      Element.prototype.animate = function (keyframes, options) {
        const animation = this.animateUnrecorded(keyframes, options);
        if (window.entered) window.entered.push({ el: this, keyframes, animation });
        return animation;
      };
    }
  });
  const slide = () => page.evaluate(() => {
    const label = document.querySelector('[data-ax="detailArtist"]');
    if (!label) return null;
    const sideways = k => /translate\((-?[\d.]+)px/.exec((k && k.transform) || "");
    const found = window.entered.filter(r => r.el.contains(label) && sideways(r.keyframes[0]) && +sideways(r.keyframes[0])[1] !== 0).pop();
    if (!found) return null;
    const { animation } = found;
    animation.pause();
    const timing = animation.effect.getComputedTiming();
    const at = ms => {
      animation.currentTime = ms;
      return Math.round(label.getBoundingClientRect().x);
    };
    const xs = [0, 0.25, 0.5, 0.75].map(f => at(timing.delay + f * timing.duration));
    animation.finish();
    xs.push(Math.round(label.getBoundingClientRect().x));
    return xs;
  });
  const back = async () => {
    await session.inputIdle(page);
    await page.locator("#screen .line", { hasText: "Albums" }).first().click();
    await view("albumTable").waitFor();
    await session.inputIdle(page);
  };
  try {
    await text("Blue Hours").click();
    const xs = await session.waitUntil(slide, "the pushed screen's entrance");
    assert.ok(xs[0] > xs[xs.length - 1], "the detail comes in from the right: " + JSON.stringify(xs));
    assert.ok(xs.every((x, i) => i === 0 || x <= xs[i - 1]) && new Set(xs).size >= 3,
              "it passes through places between: " + JSON.stringify(xs));
  } finally {
    await page.evaluate(() => { window.entered = null; });
  }
  await back();
});

test("a row swiped left offers Delete, which removes it", async () => {
  const row = await centre(text("Carousel"));
  await page.mouse.move(row.x + 100, row.y);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(row.x + 100 - i * 16, row.y);
  await page.mouse.up();
  await text("Delete").click();
  await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Carousel"));
});

test("a long press shows the edit menu", async () => {
  const row = await centre(text("Cold Harbour"));
  await page.mouse.move(row.x, row.y);
  await page.mouse.down();
  await text("Play Next").waitFor();
  await page.mouse.up();
  await session.caughtUp(page);
  const mark = await session.frameMark(page);
  await text("Play Next").click();
  await session.drawnSince(page, mark, "Playing next: Cold Harbour");
});

test("a press held while the page is too busy to send it in time is still a long press, not a tap", async () => {
  const row = await centre(text("Cold Harbour"));
  await page.mouse.move(row.x, row.y);
  const sent = await withSlowInput(0, async () => {
    await page.mouse.down();
    // The page's script is held up for longer than the press: its handlers and timers run
    // late and together, after the pointer came up.
    const busy = page.evaluate(() => { const end = Date.now() + 1600; while (Date.now() < end); });
    await new Promise(resolve => setTimeout(resolve, 900));
    await page.mouse.up();
    await busy;
    await text("Play Next").waitFor();
    await session.inputIdle(page);
  });
  assert.deepEqual(sent.map(e => e.type + " " + e.phase), ["touch down", "touch up"]);
  assert.equal(await page.locator('[data-ax="detailArtist"]').count(), 0, "the row was not tapped");
  // The toast of the test before may still show: only one drawn after this tap counts.
  await session.caughtUp(page);
  const mark = await session.frameMark(page);
  await text("Play Next").click();
  await session.drawnSince(page, mark, "Playing next: Cold Harbour");
});

test("the controls: switch, slider, segments, stepper", async () => {
  await tapTab("Controls");
  await view("gallerySwitch").click();
  await page.waitForFunction(() => document.querySelector('[data-ax="switchState"]').innerText.trim() === "On");
  const slider = await view("gallerySlider").boundingBox();
  await page.mouse.move(slider.x + slider.width * 0.25, slider.y + slider.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(slider.x + slider.width * (0.25 + i * 0.05), slider.y + slider.height / 2);
  await page.mouse.up();
  await page.waitForFunction(() => parseInt(document.querySelector('[data-ax="sliderValue"]').innerText, 10) >= 60);
  const stepper = await view("galleryStepper").boundingBox();
  await page.mouse.click(stepper.x + stepper.width * 0.75, stepper.y + stepper.height / 2);
  await page.waitForFunction(() => document.querySelector('[data-ax="stepperValue"]').innerText.trim() === "4");
});

test("the password field shows bullets and its text reaches no frame", async () => {
  await tapTab("Controls");
  await view("passwordField").click();
  await page.keyboard.type("hunter2-secret");
  await page.waitForFunction(() => [...document.querySelectorAll('[data-ax="passwordField"] .line')].some(l => /^•+$/.test(l.textContent)));
  const sent = JSON.stringify(await frame());
  assert.ok(!sent.includes("hunter2"), "the password is in a frame");
  assert.ok(!(await page.content()).includes("hunter2"), "the password is in the page");
  await page.keyboard.press("Escape");
});

test("an action sheet closes with Cancel; a toast in each look comes and goes, with screenshots", async () => {
  await tapTab("Controls");
  await view("showActionSheet").click();
  await text("Sort albums").waitFor();
  await text("Cancel").click();
  await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Sort albums"));
  await view("showToast").click();
  await drawn("Added to the queue");
  await page.screenshot({ path: path.join(artifacts, "gallery-toast-success.png") });
  await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Added to the queue"));
  // The error toast waited for the first: its title over its message.
  await drawn("Download failed");
  await drawn("The server did not answer");
  await page.screenshot({ path: path.join(artifacts, "gallery-toast-error.png") });
  await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => l.textContent === "Download failed"));
});

test("a multi-line label's lines in the page are the kit's lines", async () => {
  await tapTab("Controls");
  await view("showFormSheet").click();
  await text("A form sheet.").waitFor();
  const label = (await frame()).views.find(v => v.text && v.text.lines.some(l => /^A form sheet/.test(l.text)));
  assert.ok(label && label.text.lines.length >= 2, "the label wraps: " + JSON.stringify(label && label.text.lines));
  const shown = await page.locator(`[data-id="${label.id}"] > .text > .line`).allTextContents();
  assert.deepEqual(shown, label.text.lines.map(l => l.text));
  await page.locator("#screen .line", { hasText: /^Close$/ }).click();
  await page.waitForFunction(() => ![...document.querySelectorAll("#screen .line")].some(l => /^A form sheet/.test(l.textContent)));
});

test("the shared views: a collage of ten covers, badges, indicators and a header gradient, with a screenshot", async () => {
  await tapTab("Views");
  await view("galleryCollage").waitFor();
  await text("Electric Meadow").waitFor();
  const collage = await view("galleryCollage").boundingBox();
  const tiles = await view("galleryCollage").locator(":scope > .k > *").count();
  assert.equal(tiles, 10);
  const five = await view("galleryBadge5").boundingBox();
  assert.ok(Math.abs(five.width - five.height) < 1, "a one-digit badge is round");
  const many = await view("galleryBadge42").boundingBox();
  assert.ok(many.width > many.height, "a two-digit badge is wider");
  assert.equal(await view("galleryBadge42").innerText(), "42");
  const gradient = await view("galleryGradient").evaluate(el => [...el.children].map(c => getComputedStyle(c).backgroundImage).join(" "));
  // The header's shade: clear over the top half, darkening to 60 % black at the bottom.
  const stops = [...gradient.matchAll(/rgba?\(([^)]*)\)\s*([\d.]+)%/g)].map(m => [m[1].split(",").map(Number), Number(m[2])]);
  assert.deepEqual(stops.map(([c, at]) => [c.slice(0, 3).join(","), Math.round((c[3] ?? 1) * 100), at]),
                   [["0,0,0", 2, 0], ["0,0,0", 0, 50], ["0,0,0", 20, 70], ["0,0,0", 60, 100]], gradient);
  assert.ok(collage.width > 150 && collage.height > 150);
  await page.screenshot({ path: path.join(artifacts, "gallery-views.png") });
  await tapTab("Controls");
  await view("gallerySwitch").waitFor();
});

// Wheels the Views tab down until the view is wholly on the screen. Each look is at the page
// showing the player's latest frame at rest: the frames a wheel brings reach the page after
// the wheel is answered, and a view looked at in between moves on under the test.
async function scrollViewsTo(ax) {
  const screen = await page.locator("#screen").boundingBox();
  await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
  const until = Date.now() + session.deadline;
  for (;;) {
    await session.caughtUp(page);
    const box = await view(ax).boundingBox();
    if (box && box.y >= screen.y && box.y + box.height <= screen.y + screen.height) return;
    assert.ok(Date.now() < until, `${ax} never scrolled into view`);
    await page.mouse.wheel(0, 300);
    await session.inputIdle(page);
  }
}

test("the info footer shows its message wrapped inside the screen, with a screenshot", async () => {
  await tapTab("Views");
  await view("galleryCollage").waitFor();
  await scrollViewsTo("galleryInfoFooter");
  const screen = await page.locator("#screen").boundingBox();
  const footer = await view("galleryInfoFooter").boundingBox();
  // The footer spans the screen's width where the layout put it; its message sits inside it.
  assert.ok(Math.abs(footer.x - screen.x) < 1 && Math.abs(footer.width - screen.width) < 1,
    `the footer is at ${footer.x}..${footer.x + footer.width}, the screen at ${screen.x}..${screen.x + screen.width}`);
  const message = view("galleryInfoFooter").locator(":scope > .k > .v").first();
  const box = await message.boundingBox();
  assert.ok(box.x >= footer.x + footer.width * 0.1 - 1 && box.x + box.width <= footer.x + footer.width * 0.9 + 1,
    "the message keeps a tenth of the width as its margin");
  assert.ok(box.y >= footer.y && box.y + box.height <= footer.y + footer.height, "the message is inside the footer");
  const lines = await message.locator(".line").allTextContents();
  assert.ok(lines.length >= 2, "the message wraps: " + JSON.stringify(lines));
  assert.equal(lines.join(" "), "No albums are cached on this device yet. Downloaded albums show here.");
  // What is drawn at the message's centre is the message.
  const hit = await page.evaluate(([x, y]) => {
    const el = document.elementFromPoint(x, y);
    return el && el.closest("[data-ax]") && el.closest("[data-ax]").dataset.ax;
  }, [box.x + box.width / 2, box.y + box.height / 2]);
  assert.equal(hit, "galleryInfoFooter");
  await page.screenshot({ path: path.join(artifacts, "gallery-info-footer.png") });
  await tapTab("Controls");
  await view("gallerySwitch").waitFor();
});

test("a line of each script is drawn with faces that have its characters, as the snapshot renderer draws it", async () => {
  await tapTab("Views");
  await view("galleryCollage").waitFor();
  await scrollViewsTo("galleryScript_Emoji");
  const lines = {};
  for (const script of ["Japanese", "Chinese", "Korean", "Cyrillic", "Greek", "Arabic", "Hebrew", "Emoji"])
    lines[script] = (await view("galleryScript_" + script).locator(".line").allTextContents()).join("");
  assert.equal(lines.Japanese, "夜明けのうた");
  assert.equal(lines.Emoji, "Emoji 😀🎧❤️🇯🇵");
  // The fallback faces the kit measured with are the ones the page loaded and drew with.
  await page.evaluate(() => document.fonts.ready);
  const faces = await page.evaluate(() => [...document.fonts].filter(f => /^"?TN/.test(f.family))
    .map(f => f.family.replace(/"/g, "") + ":" + f.status));
  for (const family of ["TNEmojiFirst", "TNFallback0"])
    assert.ok(faces.includes(family + ":loaded"), `${family} is loaded: ${faces.join(", ")}`);
  await samePicture("compare-scripts");
  await tapTab("Controls");
  await view("gallerySwitch").waitFor();
});

function rgbOf(css) {
  const m = /rgba?\((\d+), (\d+), (\d+)/.exec(css);
  assert.ok(m, `not a colour: ${css}`);
  return m.slice(1, 4).map(Number);
}

test("the app colours and pictures show, and the colour picker reports a hue picked on its bar, with a screenshot", async () => {
  await tapTab("Views");
  await view("galleryCollage").waitFor();
  await scrollViewsTo("galleryPickColour");
  await view("gallerySwatch_tonaric_orange").waitFor();
  await view("galleryBlurred").waitFor();
  await page.screenshot({ path: path.join(artifacts, "gallery-colours-and-pictures.png") });

  await view("galleryPickColour").click();
  await view("colorPickerHue").waitFor();
  await session.inputIdle(page);
  const bar = await view("colorPickerHue").boundingBox();
  await page.mouse.click(bar.x + bar.width / 3, bar.y + bar.height / 2);  // a third of the way: green
  await page.waitForFunction(() => {
    const el = document.querySelector('[data-ax="colorPickerSwatch"]');
    const m = el && /rgba?\((\d+), (\d+), (\d+)/.exec(getComputedStyle(el).backgroundColor);
    return m && Number(m[2]) > Number(m[1]) && Number(m[2]) > Number(m[3]);
  });
  const picked = rgbOf(await backgroundOf("colorPickerSwatch"));
  await page.screenshot({ path: path.join(artifacts, "gallery-color-picker.png") });

  await view("colorPickerDone").click();
  await page.waitForFunction(() => !document.querySelector('[data-ax="colorPickerHue"]'));
  assert.deepEqual(rgbOf(await backgroundOf("galleryPickedColour")), picked, "Done hands the picked colour back");
  await tapTab("Controls");
  await view("gallerySwitch").waitFor();
});

// The artwork the app names, as the Views tab shows it: template icons in the tint, the rest
// in their own colours.
const artwork = [
  ["DefaultCover", "picture"], ["DefaultCoverSmall", "picture"], ["DefaultCoverDark2018", "picture"],
  ["DefaultCoverDark2018Small", "picture"], ["subsonic-server", "template"], ["madsonic-server", "picture"],
  ["airsonic-server", "picture"], ["libresonic-server", "picture"], ["ampache-server", "picture"],
  ["funkwhale-server", "picture"], ["booksonic-server", "picture"], ["navidrome-server", "picture"],
  ["gonic-server", "picture"], ["NavBarDownArrow", "template"],
];

test("the app's artwork is drawn: every named image loads in the page, with a screenshot", async () => {
  await tapTab("Views");
  await view("galleryCollage").waitFor();
  await scrollViewsTo("galleryArtwork_NavBarDownArrow");
  for (const [name, kind] of artwork) {
    const drawnImage = await view("galleryArtwork_" + name).evaluate(async el => {
      const d = el.querySelector(":scope > .img");
      if (!d) return { problem: "no image drawn" };
      const style = getComputedStyle(d);
      const url = (d.classList.contains("mask") ? (style.maskImage || style.webkitMaskImage) : style.backgroundImage);
      const m = /url\("?([^")]+)"?\)/.exec(url);
      if (!m) return { problem: "no image address in " + url };
      const img = new Image();
      img.src = m[1];
      try { await img.decode(); } catch (e) { return { problem: "the image does not load: " + m[1] }; }
      return { mask: d.classList.contains("mask"), width: img.naturalWidth, height: img.naturalHeight,
               tint: style.backgroundColor };
    });
    assert.ok(!drawnImage.problem, `${name}: ${drawnImage.problem}`);
    assert.ok(drawnImage.width > 0 && drawnImage.height > 0, `${name} has pixels`);
    assert.equal(drawnImage.mask, kind === "template", `${name} is drawn as a ${kind}`);
  }
  await page.screenshot({ path: path.join(artifacts, "gallery-artwork.png") });
  await tapTab("Controls");
  await view("gallerySwitch").waitFor();
});

test("rotate gives the landscape layout", async () => {
  const before = await frame();
  await page.locator("#rotate").click();
  await page.waitForFunction(w => document.querySelector("#screen").offsetWidth > w, before.screen.width);
  const after = await frame();
  assert.equal(after.screen.width, before.screen.height);
  assert.equal(after.device.orientation, "landscape");
  await page.locator("#rotate").click();
  await page.waitForFunction(w => document.querySelector("#screen").offsetWidth === w, before.screen.width);
});

test("an input request that fails or is never answered is reported, and the input after it still goes", async () => {
  // A second page of the same session, with a clock of its own to run the page's timeout.
  const context = await browser.newContext({ viewport: { width: 760, height: 760 } });
  await context.addCookies(await page.context().cookies());
  const second = await context.newPage();
  second.setDefaultTimeout(session.deadline);
  try {
    await second.clock.install();
    await second.goto(new URL("/", address).href);
    await second.locator("#screen .w").first().waitFor();
    await second.route("**/input", route => route.abort("connectionrefused"), { times: 1 });
    await second.locator("#keys").press("Escape");
    await second.waitForFunction(() => window.inputFailures.length === 1);
    let failures = await session.takeInputFailures(second);
    assert.match(failures[0], /^key Escape: /);
    assert.equal(await second.locator("#problem").textContent(), failures[0]);
    // Held forever: the page gives up after its timeout instead of waiting behind it.
    const held = [];
    await second.route("**/input", route => { held.push(route); }, { times: 1 });
    await second.locator("#keys").press("Escape");
    await second.waitForFunction(() => document.body.dataset.input === "busy");
    await second.clock.runFor(21000);
    await second.waitForFunction(() => window.inputFailures.length === 1);
    failures = await session.takeInputFailures(second);
    assert.deepEqual(failures, ["key Escape: the player did not answer within 20 s"]);
    assert.equal(held.length, 1);
    // The queue goes on: the next key reaches the player, whose answer the page shows (with
    // nothing being edited, Escape has nothing to leave).
    await second.locator("#keys").press("Escape");
    await session.inputIdle(second);
    assert.equal(await second.locator("#problem").textContent(), "nothing to leave: no first responder");
  } finally {
    await context.close();
  }
});

test("requests without the page's session are refused", async () => {
  const port = new URL(address).port;
  const status = execFileSync("curl", ["-s", "-o", "/dev/null", "-w", "%{http_code}", `http://127.0.0.1:${port}/frame`]).toString();
  assert.equal(status, "403");
});
