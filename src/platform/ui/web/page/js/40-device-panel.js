// The device panel beside the screen: brightness, text size, VoiceOver and rotation, sent to
// the player as device commands; it shows what each frame says the device is.
"use strict";

const brightnessEl = document.getElementById("brightness");
const brightnessValueEl = document.getElementById("brightness-value");
const textSizeEl = document.getElementById("text-size");
const voiceoverEl = document.getElementById("voiceover");
const rotateEl = document.getElementById("rotate");

// Device settings sent and not yet answered: the panel keeps what the person chose until
// the player has taken it, instead of showing an older frame's value.
let deviceCommandsInFlight = 0;

let shownAppIcon = null;

function showDevice(device) {
  // What the frame on screen was drawn for, for whoever waits on a change of the device.
  screenEl.dataset.orientation = device.orientation || "portrait";
  if (device.brightness !== undefined) screenEl.dataset.brightness = device.brightness;
  if (device.textSize) screenEl.dataset.textSize = device.textSize;
  // The tab's icon is the app's icon in use.
  if (device.appIcon !== undefined && device.appIcon !== shownAppIcon) {
    shownAppIcon = device.appIcon;
    let link = document.querySelector('link[rel="icon"]');
    if (!link) {
      link = document.createElement("link");
      link.rel = "icon";
      document.head.appendChild(link);
    }
    link.href = "/favicon.ico?icon=" + encodeURIComponent(shownAppIcon || "default");
    document.body.dataset.appIcon = shownAppIcon || "default";
  }
  if (deviceCommandsInFlight > 0) return;
  if (document.activeElement !== brightnessEl && device.brightness !== undefined) brightnessEl.value = device.brightness;
  if (device.brightness !== undefined) brightnessValueEl.textContent = Number(device.brightness).toFixed(2);
  if (document.activeElement !== textSizeEl && device.textSize) textSizeEl.value = device.textSize;
  voiceoverEl.checked = !!device.voiceover;
}

function device(command, argument) {
  deviceCommandsInFlight++;
  send({ type: "device", command, argument: String(argument) });
}
brightnessEl.addEventListener("input", () => { brightnessValueEl.textContent = Number(brightnessEl.value).toFixed(2); });
brightnessEl.addEventListener("change", () => device("brightness", brightnessEl.value));
textSizeEl.addEventListener("change", () => device("text-size", textSizeEl.value));
voiceoverEl.addEventListener("change", () => device("voiceover", voiceoverEl.checked ? "on" : "off"));
rotateEl.addEventListener("click", () => device("rotate", ""));

