// Debian's chromium under playwright-core (which downloads no browser of its own).
"use strict";

const { execFileSync } = require("node:child_process");

function chromiumPath() {
  try {
    return execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  } catch (e) {
    throw new Error("chromium is not installed (scripts/setup.sh installs it)");
  }
}

// `scale`: the pixels a point of the pages it opens. Two are drawn as a display of two pixels
// a point draws them (boxes snapped to device pixels), not as a page of one pixel a point
// scaled up, which snaps a half-point hairline to a whole point.
async function launchChromium({ scale = 1 } = {}) {
  let playwright;
  try {
    playwright = require("playwright-core");
  } catch (e) {
    throw new Error("playwright-core is not installed: run `npm ci` in tests/browser (scripts/setup.sh does)");
  }
  const args = [];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  if (scale !== 1) args.push("--force-device-scale-factor=" + scale);
  return playwright.chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

module.exports = { launchChromium, chromiumPath };
