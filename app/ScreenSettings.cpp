/*
 * Checks a setting given as text and hands it to the UI kit's shared screen, application or
 * accessibility object. One table of text sizes serves the lookups in both directions and the list
 * in the error message. Each command validates its argument before it calls the kit, so a refused
 * one changes nothing.
 */
#include "ScreenSettings.h"

#include <cmath>
#include <cstdlib>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace tonaric::program {

namespace {

// The order here is the order in which the error message lists the names.
constexpr std::pair<std::string_view, std::string_view> kTextSizeNames[] = {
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

std::string textSizeNameList() {
    std::string list;
    for (const auto& [name, category] : kTextSizeNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

}  // namespace

// The match is exact and case-sensitive: "large" is found, "Large" is not.
std::optional<std::string> contentSizeCategoryNamed(std::string_view name) {
    for (const auto& [shortName, category] : kTextSizeNames)
        if (name == shortName) return std::string(category);
    return std::nullopt;
}

std::string contentSizeCategoryShortName(std::string_view category) {
    for (const auto& [shortName, cat] : kTextSizeNames)
        if (category == cat) return std::string(shortName);
    return std::string(category);
}

BrightnessValue parseBrightness(const std::string& text) {
    char* end = nullptr;
    double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    // `end` short of the terminating null means trailing text, as in "0.5x". "nan" and "inf" parse
    // whole and "1e999" overflows to infinity, so the finite check refuses those. Empty text never
    // reaches strtod and leaves `end` null.
    if (text.empty() || !end || *end != '\0' || !std::isfinite(v))
        return {std::nullopt, "the brightness must be a number from 0 to 1, not \"" + text + "\""};
    // Both ends are allowed: "0" and "1" pass, "1.5" is refused.
    if (v < 0 || v > 1) return {std::nullopt, "the brightness must be from 0 to 1, not " + text};
    return {v, {}};
}

std::string applyScreenCommand(const std::string& verb, const std::string& argument) {
    if (verb == "brightness") {
        auto b = parseBrightness(argument);
        if (!b.value) return "error: " + b.problem;
        platform::ui::Screen::main().setBrightness(*b.value);
        return "ok";
    }
    if (verb == "text-size") {
        auto category = contentSizeCategoryNamed(argument);
        if (!category) return "error: unknown text size \"" + argument + "\" (one of " + textSizeNameList() + ")";
        platform::ui::Application::shared().setPreferredContentSizeCategory(*category);
        return "ok";
    }
    if (verb == "voiceover") {
        // With anything else refused here, comparing with "on" is enough below.
        if (argument != "on" && argument != "off") return "error: voiceover takes on or off";
        platform::ui::Accessibility::setVoiceOverRunning(argument == "on");
        return "ok";
    }
    return "error: unknown command";
}

}  // namespace tonaric::program
