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

struct Walk {
    bool full;
    const std::unordered_set<std::uint64_t>& before;
    std::unordered_set<std::uint64_t>* shown;  // null: leave the marks and the shown set alone
    Array entries;

    void visit(const View& v) {
        const std::uint64_t n = v.dumpNumber();
        const bool isNew = !before.contains(n);
        const bool marked = shown ? v.takeNeedsDisplay() : v.needsDisplay();
        if (shown) shown->insert(n);
        const auto subs = v.isHidden() ? std::vector<std::shared_ptr<View>>{} : v.dumpedSubviews();
        if (full || isNew || marked) {
            Dictionary entry;
            v.describe(entry);
            Array children;
            for (auto& s : subs) children.push_back(Value(s->dumpId()));
            entry.set("children", Value(std::move(children)));
            if (shown) v.clearPendingMotion();
            entries.push_back(Value(std::move(entry)));
        }
        for (auto& s : subs) visit(*s);
    }
};

}  // namespace

std::string FrameBuilder::full(std::uint64_t number, const Value& device) {
    return build(number, device, true, nullptr);
}

std::string FrameBuilder::changes(std::uint64_t number, const Value& device) {
    std::unordered_set<std::uint64_t> now;
    std::string frame = build(number, device, false, &now);
    shown_ = std::move(now);
    return frame;
}

std::string FrameBuilder::build(std::uint64_t number, const Value& device, bool full,
                                std::unordered_set<std::uint64_t>* shown) {
    Application::shared().layoutAllWindows();
    const Value screen = TreeDump::screenInfo();
    static const std::unordered_set<std::uint64_t> none;
    Walk walk{full, full ? none : shown_, shown, {}};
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
        bar = toJson(entry, {});
        windows.push_back(Value("statusbar"));
        if (full || bar != lastStatusBar_) walk.entries.push_back(std::move(entry));
    }
    std::string keyboard;
    if (Rect k = s.keyboardFrame(); k.size != Size{0, 0}) {
        Value entry = onScreenKeyboardEntry(k, s.userInterfaceStyle() == UserInterfaceStyle::Dark);
        keyboard = toJson(entry, {});
        windows.push_back(Value("keyboard"));
        if (full || keyboard != lastKeyboard_) walk.entries.push_back(std::move(entry));
    }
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
    if (!full && walk.entries.empty() && gone.empty() && exits.empty() && screenText == lastScreen_ && windowsText == lastWindows_ &&
        deviceText == lastDevice_ && keyboard == lastKeyboard_ && bar == lastStatusBar_)
        return {};
    if (shown) {
        lastScreen_ = screenText, lastWindows_ = windowsText, lastDevice_ = deviceText;
        lastKeyboard_ = keyboard;
        lastStatusBar_ = bar;
    }
    Dictionary frame;
    frame.set("frame", Value(static_cast<std::int64_t>(number)));
    frame.set("full", Value(full));
    frame.set("device", device);
    frame.set("screen", screen);
    frame.set("windows", Value(std::move(windows)));
    frame.set("views", Value(std::move(walk.entries)));
    frame.set("gone", Value(std::move(gone)));
    if (!exits.empty()) frame.set("exits", Value(std::move(exits)));
    return toJson(Value(std::move(frame)), {});
}

}  // namespace platform::ui::web
