/*
 * Turns the visible windows into one JSON frame. Both public calls go through build, which lays
 * out the windows, walks their views and then adds the status bar, the keyboard and what has gone.
 * A changes call compares with what the last changes call left in shown_ and the last... texts,
 * and then replaces them. A full call leaves that memory alone, so it can come between two changes
 * calls without hiding a change from the second.
 */
#include "platform/ui/web/FrameBuilder.h"

#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/OnScreenKeyboard.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui::web {

namespace {

// The entries are written as JSON as the views are walked: a description lives only while it
// is written, so a full frame of thousands of views goes through its text and little else.
struct Walk {
    bool full;
    const std::unordered_set<std::uint64_t>& before;
    std::unordered_set<std::uint64_t>* shown;  // null: leave the marks and the shown set alone
    std::string entries;                       // the entries' JSON, joined by commas
    // Places the commas, and at zero tells build that no entry was written.
    std::size_t count = 0;
    Dictionary scratch;                        // its room is reused from view to view

    void add(const Value& entry) {
        if (count++) entries += ',';
        appendJson(entries, entry);
    }

    void visit(const View& v) {
        const std::uint64_t n = v.dumpNumber();
        const bool isNew = !before.contains(n);
        const bool marked = shown ? v.takeNeedsDisplay() : v.needsDisplay();
        // A hidden view is itself recorded and may be described, but its subviews are not walked.
        // They drop out of the shown set, are reported as gone, and count as new when the view is
        // unhidden.
        if (shown) shown->insert(n);
        const auto subs = v.isHidden() ? std::vector<std::shared_ptr<View>>{} : v.dumpedSubviews();
        if (full || isNew || marked) {
            scratch.clear();
            v.describe(scratch);
            Array children;
            children.reserve(subs.size());
            for (auto& s : subs) children.push_back(Value(s->dumpId()));
            scratch.set("children", Value(std::move(children)));
            if (shown) v.clearPendingMotion();
            if (count++) entries += ',';
            entries += '{';
            appendJsonMembers(entries, scratch);
            entries += '}';
            // All levels of the walk share this scratch, so a view's entry must be written out
            // before its subviews are visited.
            scratch.clear();
        }
        for (auto& s : subs) visit(*s);
    }
};

}  // namespace

std::string FrameBuilder::full(std::uint64_t number, const Value& device) {
    return build(number, device, true, nullptr);
}

std::string FrameBuilder::changes(std::uint64_t number, const Value& device) {
    // Collected apart from shown_, which the walk still reads to tell new views from known ones
    // and build reads to find the gone ones.
    std::unordered_set<std::uint64_t> now;
    std::string frame = build(number, device, false, &now);
    shown_ = std::move(now);
    return frame;
}

std::string FrameBuilder::build(std::uint64_t number, const Value& device, bool full,
                                std::unordered_set<std::uint64_t>* shown) {
    // Must come before the walk, so that the entries describe views already laid out.
    Application::shared().layoutAllWindows();
    const Value screen = TreeDump::screenInfo();
    static const std::unordered_set<std::uint64_t> none;
    Walk walk{full, full ? none : shown_, shown, {}, 0, {}};
    walk.entries.reserve(full ? lastFullSize_ : 0);
    Array windows;
    for (auto& w : Application::shared().windows()) {
        if (w->isHidden()) continue;
        windows.push_back(Value(w->dumpId()));
        walk.visit(*w);
    }
    auto& s = Screen::main();
    // The status bar: sent again when its minute or its style changes.
    std::string bar;
    if (Value entry = statusBarEntry(s.statusBarFrame(), statusBarShowsLightContent(),
                                     platform::Clock::wallClockNow());
        !entry.isNone()) {
        // The text serves twice: compared with the last one it shows a change, and when empty it
        // means there is no bar. The keyboard below works the same way.
        bar = toJson(entry, {});
        windows.push_back(Value("statusbar"));
        if (full || bar != lastStatusBar_) walk.add(entry);
    }
    std::string keyboard;
    if (Rect k = s.keyboardFrame(); k.size != Size{0, 0}) {
        Value entry = onScreenKeyboardEntry(k, s.userInterfaceStyle() == UserInterfaceStyle::Dark);
        keyboard = toJson(entry, {});
        windows.push_back(Value("keyboard"));
        if (full || keyboard != lastKeyboard_) walk.add(entry);
    }
    // With 3 and 5 shown before and 3 and 8 now, "v5" is gone, while 8 was written as a new entry
    // by the walk.
    Array gone;
    if (shown)
        for (auto n : shown_)
            if (!shown->contains(n)) gone.push_back(Value("v" + std::to_string(n)));
    if (!lastKeyboard_.empty() && keyboard.empty()) gone.push_back(Value("keyboard"));
    if (!lastStatusBar_.empty() && bar.empty()) gone.push_back(Value("statusbar"));
    Array exits;
    if (shown)
        for (auto& e : View::takeExits()) exits.push_back(std::move(e));
    const std::string screenText = toJson(screen, {}), windowsText = toJson(Value(windows), {}),
                      deviceText = toJson(device, {});
    // Returning early needs no update of the last texts, since each equals its new value.
    if (!full && walk.count == 0 && gone.empty() && exits.empty() && screenText == lastScreen_ && windowsText == lastWindows_ &&
        deviceText == lastDevice_ && keyboard == lastKeyboard_ && bar == lastStatusBar_)
        return {};
    // Only a changes call stores these; if a full one did, the next changes call would miss what
    // differed.
    if (shown) {
        lastScreen_ = screenText, lastWindows_ = windowsText, lastDevice_ = deviceText;
        lastKeyboard_ = keyboard;
        lastStatusBar_ = bar;
    }
    // The frame's members in this order: frame, full, device, screen, windows, views, gone, exits.
    std::string out;
    out.reserve(walk.entries.size() + screenText.size() + windowsText.size() + deviceText.size() + 256);
    out += "{\"frame\":" + std::to_string(number) + ",\"full\":" + (full ? "true" : "false");
    if (device.exists()) out += ",\"device\":" + deviceText;
    out += ",\"screen\":" + screenText + ",\"windows\":" + windowsText + ",\"views\":[";
    out += walk.entries;
    out += "],\"gone\":";
    appendJson(out, Value(std::move(gone)));
    if (!exits.empty()) {
        out += ",\"exits\":";
        appendJson(out, Value(std::move(exits)));
    }
    out += '}';
    if (full) lastFullSize_ = walk.entries.size();
    return out;
}

}  // namespace platform::ui::web
