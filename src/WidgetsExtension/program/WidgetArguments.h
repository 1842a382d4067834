#pragma once
// The options of the widget program's command line: "--name value" pairs after the command.
//
// Threads: any; plain values.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/widgetkit/StaticConfiguration.h"

namespace tonaric::widgets::program {

struct WidgetArguments {
    std::string command;
    std::map<std::string, std::string> options;  // "--kind" -> "nowplaying"

    // The command and its options, or the problem with them: an option the command does not
    // take, one given twice or without its value.
    static std::optional<WidgetArguments> parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                                                std::string* problem);
    std::optional<std::string> option(const std::string& name) const;
};

// "2026-01-01T12:00:00Z" or seconds since 1970; nothing for anything else.
std::optional<platform::Date> parseNow(const std::string& text);
// A finite number; nothing for anything else.
std::optional<double> parseNumber(const std::string& text);
// The widget of the bundle with that kind, whole ("org.tonaric.widget.nowplaying") or its last
// part ("nowplaying"); nothing when none has it.
const platform::widgetkit::StaticConfiguration* findWidget(const std::vector<platform::widgetkit::StaticConfiguration>& widgets,
                                                           const std::string& kind);

}  // namespace tonaric::widgets::program
