#pragma once
// The frames the browser page draws: a full frame (every view shown, each with the ids of its
// subviews) for a page that connects, and after that only the views whose marks say they
// changed (View::setNeedsDisplay), the views newly shown and the ids of the views gone. A view
// that did not change costs a walk past it, not a description.
//
//   {"frame": N, "full": bool, "device": {...}, "screen": {...},
//    "windows": [id, ...], "views": [entry, ...], "gone": [id, ...],
//    "exits": [{"id", "to": [dx, dy], "alpha", "duration", "curve"}, ...] (views that leave moving)}
//   entry: the view's dump entry (TreeDump.h) without "subviews", plus "children": [id, ...]
//
// Threads: main thread only.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "platform/foundation/Value.h"

namespace platform::ui {
class View;
}

namespace platform::ui::web {

class FrameBuilder {
public:
    // Every view, without touching the marks (a page that connects, a request for /frame).
    std::string full(std::uint64_t number, const Value& device);
    // The changes since the last call: empty when nothing changed. Takes the marks.
    std::string changes(std::uint64_t number, const Value& device);

private:
    std::string build(std::uint64_t number, const Value& device, bool full, std::unordered_set<std::uint64_t>* shown);
    std::unordered_set<std::uint64_t> shown_;
    std::string lastScreen_, lastWindows_, lastDevice_, lastKeyboard_, lastStatusBar_;
    std::size_t lastFullSize_ = 0;  // of the last full frame's views: the next one is about as large
};

}  // namespace platform::ui::web
