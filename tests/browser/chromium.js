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

async function launchChromium() {
  let playwright;
  try {
    playwright = require("playwright-core");
  } catch (e) {
    throw new Error("playwright-core is not installed: run `npm ci` in tests/browser (scripts/setup.sh does)");
  }
  const args = [];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return playwright.chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

module.exports = { launchChromium, chromiumPath };
