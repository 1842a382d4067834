/*
 * Turns short text settings into values the kit takes, and applies those that arrive as commands.
 * The parsers return either a value or a message about the problem; applyDeviceCommand puts
 * "error: " before such a message or passes the value on to the main screen, the application or
 * the accessibility settings. parseScreen builds an upright screen and hands it to rotatedScreen
 * when the size was given wider than tall, so the upright insets are written in both and must stay
 * equal.
 */
#include "platform/ui/DeviceSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"

namespace platform::ui {

namespace {

// Searched in both directions by the lookups below; the order of the rows is also the order of the
// names in error messages.
constexpr std::pair<std::string_view, std::string_view> kDeviceTextSizeNames[] = {
    {"extra-small", "UICTContentSizeCategoryXS"},
    {"small", "UICTContentSizeCategoryS"},
    {"medium", "UICTContentSizeCategoryM"},
    {"large", "UICTContentSizeCategoryL"},
    {"extra-large", "UICTContentSizeCategoryXL"},
    {"extra-extra-large", "UICTContentSizeCategoryXXL"},
    {"extra-extra-extra-large", "UICTContentSizeCategoryXXXL"},
    {"accessibility-medium", "UICTContentSizeCategoryAccessibilityM"},
    {"accessibility-large", "UICTContentSizeCategoryAccessibilityL"},
    {"accessibility-extra-large", "UICTContentSizeCategoryAccessibilityXL"},
    {"accessibility-extra-extra-large", "UICTContentSizeCategoryAccessibilityXXL"},
    {"accessibility-extra-extra-extra-large", "UICTContentSizeCategoryAccessibilityXXXL"},
};

// A whole number from 1 to 4096 taking all of `text`.
std::optional<int> screenDimension(std::string_view text) {
    // Four digits at most keep v at 9999 or less, so the sum below cannot overflow. Leading zeros
    // count towards the length: "0375" passes and "00375" does not.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 4096) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string> contentSizeCategoryNamed(std::string_view name) {
    for (const auto& [shortName, category] : kDeviceTextSizeNames)
        if (name == shortName) return std::string(category);
    return std::nullopt;
}

std::string contentSizeCategoryShortName(std::string_view category) {
    for (const auto& [shortName, cat] : kDeviceTextSizeNames)
        if (category == cat) return std::string(shortName);
    return std::string(category);
}

std::string contentSizeCategoryNameList() {
    std::string list;
    for (const auto& [name, category] : kDeviceTextSizeNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

BrightnessValue parseBrightness(const std::string& text) {
    char* end = nullptr;
    double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    // strtod leaves end at the first character it did not take, so "0.5x" fails on the 'x'. It
    // also accepts "nan" and "inf", which the finite check turns away.
    if (text.empty() || !end || *end != '\0' || !std::isfinite(v))
        return {std::nullopt, "the brightness must be a number from 0 to 1, not \"" + text + "\""};
    if (v < 0 || v > 1) return {std::nullopt, "the brightness must be from 0 to 1, not " + text};
    return {v, {}};
}

ScreenValue parseScreen(const std::string& spec, const std::string& idiom) {
    const std::string shape = "the screen is WIDTHxHEIGHT@SCALE (like 375x667@2), not \"" + spec + "\"";
    // The first 'x' and the first '@' split the text: in "390x844@3" they stand at 3 and 7, giving
    // 390, 844 and 3. A second separator falls inside one of the parts and fails its digit check.
    std::size_t x = spec.find('x'), at = spec.find('@');
    if (x == std::string::npos || at == std::string::npos || at < x) return {std::nullopt, shape};
    auto w = screenDimension(std::string_view(spec).substr(0, x));
    auto h = screenDimension(std::string_view(spec).substr(x + 1, at - x - 1));
    auto scale = screenDimension(std::string_view(spec).substr(at + 1));
    if (!w || !h || !scale) return {std::nullopt, shape};
    if (*scale > 3) return {std::nullopt, "the screen's scale is 1, 2 or 3, not " + std::to_string(*scale)};
    if (idiom != "phone" && idiom != "pad") return {std::nullopt, "the idiom is phone or pad, not \"" + idiom + "\""};
    // Built upright, then turned when the size was given sideways.
    const int uw = std::min(*w, *h), uh = std::max(*w, *h);
    ScreenConfiguration c;
    c.size = {static_cast<double>(uw), static_cast<double>(uh)};
    c.scale = *scale;
    if (idiom == "pad") {
        c.idiom = UserInterfaceIdiom::Pad;
        c.horizontalSizeClass = SizeClass::Regular;
        c.verticalSizeClass = SizeClass::Regular;
        c.statusBarFrame = {0, 0, c.size.width, 24};
        c.safeAreaInsets = {24, 0, 20, 0};
    } else {
        // 375 by 667 has no notch, as 667 is under 750, and gets a 20 point bar; 390 by 844 has
        // one, as 844 reaches 780, and gets 47 at the top.
        const bool notch = uh >= 2 * uw;
        const double top = notch ? (uw >= 390 ? 47 : 44) : 20;
        c.statusBarFrame = {0, 0, c.size.width, top};
        c.safeAreaInsets = {top, 0, notch ? 34.0 : 0.0, 0};
    }
    // "667x375@2" was built as 375 by 667, and the turn brings it back to 667 by 375.
    if (*w > *h) c = rotatedScreen(c);
    return {c, {}};
}

ScreenConfiguration rotatedScreen(const ScreenConfiguration& s) {
    // Starting from a copy carries over the scale, the idiom and, for a pad, the size classes.
    ScreenConfiguration c = s;
    c.size = {s.size.height, s.size.width};
    const bool nowSideways = c.size.width > c.size.height;
    // Compares the longer side with the shorter, so the answer is the same whichever way the
    // screen is held.
    const bool notch = std::max(s.size.width, s.size.height) >= 2 * std::min(s.size.width, s.size.height);
    if (s.idiom == UserInterfaceIdiom::Pad) {
        c.statusBarFrame = {0, 0, c.size.width, 24};
        c.safeAreaInsets = {24, 0, 20, 0};
        return c;
    }
    c.horizontalSizeClass = SizeClass::Compact;
    c.verticalSizeClass = nowSideways ? SizeClass::Compact : SizeClass::Regular;
    if (nowSideways) {
        // A phone held sideways shows no status bar; the notch's side is kept clear.
        c.statusBarFrame = {0, 0, 0, 0};
        c.safeAreaInsets = notch ? EdgeInsets{0, 44, 21, 44} : EdgeInsets{0, 0, 0, 0};
    } else {
        // The width is that of the turned screen: 844 by 390 becomes 390 wide and so gets 47.
        const double top = notch ? (c.size.width >= 390 ? 47 : 44) : 20;
        c.statusBarFrame = {0, 0, c.size.width, top};
        c.safeAreaInsets = {top, 0, notch ? 34.0 : 0.0, 0};
    }
    return c;
}

std::string applyDeviceCommand(const std::string& verb, const std::string& argument) {
    if (verb == "brightness") {
        // Each argument is checked before anything is set, so a command that answers with an error
        // leaves the settings as they were.
        auto b = parseBrightness(argument);
        if (!b.value) return "error: " + b.problem;
        Screen::main().setBrightness(*b.value);
        return "ok";
    }
    if (verb == "text-size") {
        auto category = contentSizeCategoryNamed(argument);
        if (!category)
            return "error: unknown text size \"" + argument + "\" (one of " + contentSizeCategoryNameList() + ")";
        Application::shared().setPreferredContentSizeCategory(*category);
        return "ok";
    }
    if (verb == "voiceover") {
        if (argument != "on" && argument != "off") return "error: voiceover takes on or off";
        Accessibility::setVoiceOverRunning(argument == "on");
        return "ok";
    }
    if (verb == "rotate") {
        if (!argument.empty()) return "error: rotate takes no argument";
        // Turns whatever configuration is current, so two of these in a row bring the size back.
        Screen::main().configure(rotatedScreen(Screen::main().configuration()));
        return "ok";
    }
    return "error: unknown device command \"" + verb + "\"";
}

}  // namespace platform::ui
