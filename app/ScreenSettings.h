#pragma once
// The phone's screen settings as the program takes them: brightness, the system text size
// and VoiceOver, from the command line and the control socket.
//
// Threads: main thread.

#include <optional>
#include <string>
#include <string_view>

namespace tonaric::program {

// "large", "accessibility-medium", ...: the content-size category of that name.
std::optional<std::string> contentSizeCategoryNamed(std::string_view name);
// The short name of a category ("large"), or the category itself when it has none.
std::string contentSizeCategoryShortName(std::string_view category);

// A brightness from 0 to 1, or a message naming what is wrong.
struct BrightnessValue {
    std::optional<double> value;
    std::string problem;
};
BrightnessValue parseBrightness(const std::string& text);

// Control-socket commands: "brightness V", "text-size NAME", "voiceover on|off". The answer
// line is "ok" or "error: ..." naming the cause.
std::string applyScreenCommand(const std::string& verb, const std::string& argument);

}  // namespace tonaric::program
