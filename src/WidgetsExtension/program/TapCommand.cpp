/*
 * Resolves a point on a drawn widget to a link and sends that link to the app. The options are
 * checked first, then the list in the host's folder is read, the kind is matched to a listed
 * widget and the link at the point is looked up. Exit code 2 means bad options and 1 a failed step
 * before sending; after that the code is sendCommand's.
 */
#include "WidgetsExtension/program/TapCommand.h"

#include <cstdio>

#include "ControlCommands.h"
#include "platform/widgetkit/RenderedWidgets.h"

namespace tonaric::widgets::program {

namespace {

int usageProblem(const std::string& problem) {
    std::fprintf(stderr, "tonaric-widgets: %s\n", problem.c_str());
    return 2;
}

}  // namespace

int tap(const WidgetArguments& args) {
    const auto kind = args.option("--kind");
    const auto xText = args.option("--x");
    const auto yText = args.option("--y");
    // A missing option becomes empty text, which parseNumber refuses, so absent and malformed
    // coordinates end in the same usage message.
    const auto x = parseNumber(xText.value_or(""));
    const auto y = parseNumber(yText.value_or(""));
    if (!kind || !x || !y) return usageProblem("`tap` needs --kind and the point's --x and --y (numbers, in points)");
    const std::filesystem::path folder = args.option("--out").value_or(platform::widgetkit::defaultWidgetHostFolder().string());
    std::string problem;
    auto rendered = platform::widgetkit::RenderedWidgets::read(folder, &problem);
    if (!rendered) {
        std::fprintf(stderr, "tonaric-widgets: %s; is `tonaric-widgets host` running?\n", problem.c_str());
        return 1;
    }
    // The kind as the host wrote it, or its last part.
    std::string placed;
    // The loop runs to the end, so among several matches the last one listed wins. For
    // "org.tonaric.widget.nowplaying" the text after the last dot is "nowplaying"; placed keeps
    // the whole kind for linkAt.
    for (const auto& widget : rendered->widgets) {
        const auto dot = widget.kind.rfind('.');
        if (widget.kind == *kind || (dot != std::string::npos && widget.kind.substr(dot + 1) == *kind)) placed = widget.kind;
    }
    if (placed.empty()) {
        std::fprintf(stderr, "tonaric-widgets: no widget of the kind \"%s\" is drawn in %s\n", kind->c_str(), folder.c_str());
        return 1;
    }
    auto link = rendered->linkAt(placed, platform::graphics::Point{*x, *y});
    if (!link) {
        std::fprintf(stderr, "tonaric-widgets: nothing to tap at %g,%g on %s (a tap outside the buttons opens the app only)\n", *x, *y,
                     placed.c_str());
        return 1;
    }
    // With position 0, rfind can match at the start of the text alone, so this is a prefix test.
    if (link->url.rfind("tonaricapp://", 0) != 0) {
        std::fprintf(stderr, "tonaric-widgets: the link at that point is not one of the app's (tonaricapp://...)\n");
        return 1;
    }
    std::fprintf(stderr, "tonaric-widgets: %s opens %s\n", link->label.c_str(), link->url.c_str());
    return tonaric::program::sendCommand("open " + link->url, std::chrono::seconds(15), "tonaric-widgets");
}

}  // namespace tonaric::widgets::program
