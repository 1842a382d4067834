/*
 * Turns the words of a command line into a command with a map of options, and converts option
 * texts into numbers, dates and widgets. parse() checks names against the list its caller allows
 * but leaves values as text, for the converters to judge later. Failures come back as empty
 * optionals or a null pointer.
 */
#include "WidgetsExtension/program/WidgetArguments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/DateFormat.h"

namespace tonaric::widgets::program {

std::optional<WidgetArguments> WidgetArguments::parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                                                      std::string* problem) {
    WidgetArguments parsed;
    if (args.empty()) {
        *problem = "no command";
        return std::nullopt;
    }
    parsed.command = args[0];
    // Names sit at odd indexes with their values right after: in {"tap", "--x", "-5"}, i = 1
    // covers both. Values are not inspected, so a leading dash is accepted.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            *problem = "`" + parsed.command + "` takes no \"" + name + "\"";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *problem = name + " needs a value";
            return std::nullopt;
        }
        // emplace leaves an existing key alone and reports false, which exposes the repeat.
        if (!parsed.options.emplace(name, args[i + 1]).second) {
            *problem = name + " is given twice";
            return std::nullopt;
        }
    }
    return parsed;
}

std::optional<std::string> WidgetArguments::option(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "12px" stops at the p. isfinite refuses "inf", "nan" and an
    // overflow such as "1e999".
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<platform::Date> parseNow(const std::string& text) {
    // Numbers are tried first, so "2026" means 2026 seconds after 1970, not a year.
    if (auto seconds = parseNumber(text)) return platform::Date(*seconds);
    return platform::parseIso8601(text);
}

// The first match wins. The result points into the caller's vector, so it holds as long as that
// vector is neither destroyed nor changed.
const platform::widgetkit::StaticConfiguration* findWidget(const std::vector<platform::widgetkit::StaticConfiguration>& widgets,
                                                           const std::string& kind) {
    for (const auto& widget : widgets) {
        const std::string& full = widget.kind();
        const auto dot = full.rfind('.');
        if (full == kind || (dot != std::string::npos && full.substr(dot + 1) == kind)) return &widget;
    }
    return nullptr;
}

}  // namespace tonaric::widgets::program
