#pragma once
// The phone's settings as a host gives them to the kit: the screen (size, scale, idiom and
// orientation), brightness, the system text size and VoiceOver, from command lines, the
// control socket and the browser's device panel.
//
// Threads: main thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Screen.h"

namespace platform::ui {

// "large", "accessibility-medium", ...: the content-size category of that name.
std::optional<std::string> contentSizeCategoryNamed(std::string_view name);
// The short name of a category ("large"), or the category itself when it has none.
std::string contentSizeCategoryShortName(std::string_view category);
// The short names, comma separated, for messages.
std::string contentSizeCategoryNameList();

// A brightness from 0 to 1, or a message naming what is wrong.
struct BrightnessValue {
    std::optional<double> value;
    std::string problem;
};
BrightnessValue parseBrightness(const std::string& text);

// A screen held upright from "WIDTHxHEIGHT@SCALE" ("375x667@2", "390x844@3") and an idiom
// ("phone" or "pad"), or a message naming what is wrong. A phone at least twice as tall as
// wide has the notch's safe area; a pad is regular in both directions.
struct ScreenValue {
    std::optional<ScreenConfiguration> value;
    std::string problem;
};
ScreenValue parseScreen(const std::string& spec, const std::string& idiom = "phone");

// The same screen turned a quarter (upright to sideways and back): size, size classes,
// status bar and safe area follow.
ScreenConfiguration rotatedScreen(const ScreenConfiguration& screen);

// The device commands: "brightness V", "text-size NAME", "voiceover on|off" and "rotate"
// (no argument). The answer is "ok" or "error: ..." naming the cause.
std::string applyDeviceCommand(const std::string& verb, const std::string& argument);

}  // namespace platform::ui
