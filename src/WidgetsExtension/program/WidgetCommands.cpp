/*
 * Dispatches one command line to the code that answers it. The command is looked up in a table
 * that also names its allowed options, and the rest is parsed against that row. host and tap then
 * go to their own files, while the other commands first fix one moment in time and work from it.
 * Results go to stdout or a file and problems to stderr, so the output can be piped.
 */
#include "WidgetsExtension/program/WidgetCommands.h"

#include <cstdio>
#include <optional>

#include "WidgetsExtension/TimelineJson.h"
#include "WidgetsExtension/TonaricWidgets.h"
#include "WidgetsExtension/program/HostCommand.h"
#include "WidgetsExtension/program/TapCommand.h"
#include "WidgetsExtension/program/WidgetArguments.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/widgetkit/SvgWriter.h"

namespace tonaric::widgets::program {

namespace {

using platform::widgetkit::StaticConfiguration;
using platform::widgetkit::TimelineProviderContext;
using platform::widgetkit::WidgetEnvironment;

// Returns the exit code for a failed command, so a caller can report and leave in one statement.
int fail(const std::string& problem) {
    std::fprintf(stderr, "tonaric-widgets: %s\n", problem.c_str());
    return 1;
}

void printJson(const platform::Value& value) {
    platform::JsonWriteOptions options;
    options.pretty = true;
    std::printf("%s\n", platform::toJson(value, options).c_str());
}

// The moment the command works at: --now, else the clock's.
std::optional<platform::Date> nowOf(const WidgetArguments& args, std::string* problem) {
    auto text = args.option("--now");
    // The clock is read once here and the value handed on, so the timeline and the choice of entry
    // within one command agree on the time.
    if (!text) return platform::Date::now();
    auto now = parseNow(*text);
    if (!now) *problem = "--now takes a date (2026-01-01T12:00:00Z) or seconds since 1970, not \"" + *text + "\"";
    return now;
}

// The drawing of a widget's entry shown at `now`, from a timeline made at `now`.
std::optional<platform::widgetkit::DisplayList> drawingAt(const WidgetArguments& args, platform::Date now, std::string* problem) {
    const auto kind = args.option("--kind");
    if (!kind) {
        *problem = "`" + args.command + "` needs --kind (nowplaying, morelikethis or playsomethingforme)";
        return std::nullopt;
    }
    // The widgets get a clock frozen at `now`, which makes the result repeatable for a given
    // --now. The vector has to stay alive in this function, because findWidget returns a pointer
    // into it.
    const auto widgets = TNTonaricWidgets::body([now] { return now; });
    const StaticConfiguration* widget = findWidget(widgets, *kind);
    if (!widget) {
        *problem = "no widget of the kind \"" + *kind + "\" (nowplaying, morelikethis or playsomethingforme)";
        return std::nullopt;
    }
    const WidgetEnvironment environment;
    TimelineProviderContext context;
    // The timeline is asked for at the size the entry is later drawn at.
    context.displaySize = environment.size;
    auto timeline = widget->timeline(context);
    // Empty entries must be turned away here: below, the result of entryShownAt is dereferenced
    // and used as an index without another check.
    if (!timeline || timeline->entries.empty()) {
        *problem = "the widget " + widget->kind() + " gave no timeline";
        return std::nullopt;
    }
    return timeline->entries[*platform::widgetkit::entryShownAt(timeline->entries, now)].draw(environment);
}

int render(const WidgetArguments& args, platform::Date now) {
    std::string problem;
    auto drawing = drawingAt(args, now, &problem);
    if (!drawing) return fail(problem);
    const std::string svg = platform::widgetkit::svgDocument(*drawing);
    // With --out the SVG goes to the file and stdout stays empty; without it the document goes to
    // stdout.
    if (auto out = args.option("--out")) {
        platform::Error error;
        if (!platform::files::writeFileAtomically(*out, svg, &error)) return fail(*out + " cannot be written: " + error.description());
        return 0;
    }
    // Written by length, so exactly the document's bytes come out, with no newline added.
    std::fwrite(svg.data(), 1, svg.size(), stdout);
    return 0;
}

int links(const WidgetArguments& args, platform::Date now) {
    std::string problem;
    auto drawing = drawingAt(args, now, &problem);
    if (!drawing) return fail(problem);
    platform::Array list;
    // A drawing without links still prints an empty list and counts as success. A point inside one
    // of these frames is what `tap` takes as --x and --y.
    for (const auto& link : drawing->links())
        list.push_back(platform::Value::dictionary({{"x", link.frame.x()},
                                                    {"y", link.frame.y()},
                                                    {"width", link.frame.width()},
                                                    {"height", link.frame.height()},
                                                    {"url", link.url},
                                                    {"label", link.label}}));
    printJson(platform::Value(std::move(list)));
    return 0;
}

void usage() {
    std::fputs(
        "usage: tonaric-widgets host [--out DIR]          draw the widgets into DIR and keep them current\n"
        "       tonaric-widgets placeholder|snapshot|timeline [--now DATE]   the provider's answers as JSON\n"
        "       tonaric-widgets render --kind KIND [--now DATE] [--out FILE]   a widget drawn as SVG\n"
        "       tonaric-widgets links --kind KIND [--now DATE]   the links of a widget's buttons as JSON\n"
        "       tonaric-widgets tap --kind KIND --x X --y Y [--out DIR]   open the link under a point in the app\n"
        "KIND: nowplaying, morelikethis or playsomethingforme; DATE: 2026-01-01T12:00:00Z or seconds since 1970;\n"
        "DIR: the host's folder (default $XDG_RUNTIME_DIR/tonaric/widgets).\n",
        stderr);
}

}  // namespace

int runWidgetCommand(const std::vector<std::string>& args) {
    // Asking for help succeeds with 0, while giving no command at all is a usage error with 2,
    // though both print the same text.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        usage();
        return args.empty() ? 2 : 0;
    }
    struct Known {
        const char* command;
        std::vector<std::string> options;
    };
    // Each row pairs a command with the options parse() will accept for it. A new command needs a
    // row here and a branch below: a row without a branch would pass the checks, do nothing and
    // exit with 0.
    const Known known[] = {
        {"host", {"--out"}},
        {"placeholder", {"--now"}},
        {"snapshot", {"--now"}},
        {"timeline", {"--now"}},
        {"render", {"--kind", "--now", "--out"}},
        {"links", {"--kind", "--now"}},
        {"tap", {"--kind", "--x", "--y", "--out"}},
    };
    const Known* command = nullptr;
    for (const auto& k : known)
        if (args[0] == k.command) command = &k;
    if (!command) {
        std::fprintf(stderr, "tonaric-widgets: unknown command \"%s\"\n", args[0].c_str());
        usage();
        return 2;
    }
    std::string problem;
    // args still starts with the command, which parse() expects at index 0.
    auto parsed = WidgetArguments::parse(args, command->options, &problem);
    if (!parsed) {
        std::fprintf(stderr, "tonaric-widgets: %s\n", problem.c_str());
        return 2;
    }
    // These two leave before the time is worked out, since their rows do not allow --now.
    if (parsed->command == "host") return runHost(*parsed);
    if (parsed->command == "tap") return tap(*parsed);
    auto now = nowOf(*parsed, &problem);
    if (!now) {
        std::fprintf(stderr, "tonaric-widgets: %s\n", problem.c_str());
        return 2;
    }
    // The clock captures `now` by reference, so the provider must not outlive this function.
    const NowPlayingTimelineProvider provider([now] { return *now; });
    const TimelineProviderContext context;
    if (parsed->command == "placeholder") {
        printJson(entryValue(provider.placeholder(context)));
    } else if (parsed->command == "snapshot") {
        // The answer is printed inside the callback and nothing here waits for it, so the provider
        // has to call it before getSnapshot returns; the same holds for getTimeline below.
        provider.getSnapshot(context, [](NowPlayingTimelineEntry entry) { printJson(entryValue(entry)); });
    } else if (parsed->command == "timeline") {
        provider.getTimeline(context, [](NowPlayingTimeline timeline) { printJson(timelineValue(timeline)); });
    } else if (parsed->command == "render") {
        return render(*parsed, *now);
    } else if (parsed->command == "links") {
        return links(*parsed, *now);
    }
    return 0;
}

}  // namespace tonaric::widgets::program
