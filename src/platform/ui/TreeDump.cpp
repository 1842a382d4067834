/*
 * Describes the screen, its windows and their view trees as values or JSON text. Each view fills a
 * Dictionary through describe(), and the walk adds its dumped subviews unless the view is hidden.
 * screen() builds the whole tree as a Value, while screenJson() without pretty writes the text as
 * it walks, through ViewJsonWriter. The two paths must give the same content in the same order, so
 * a change to one belongs in the other. Windows are laid out before they are described.
 */
#include "platform/ui/TreeDump.h"

#include <cmath>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/OnScreenKeyboard.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

Value fontValue(const Font& f) {
    Dictionary d;
    d.set("name", Value(f.fontName()));
    d.set("size", Value(TreeDump::round(f.pointSize())));
    return Value(std::move(d));
}

const char* alignmentName(TextAlignment a) {
    switch (a) {
        case TextAlignment::Left: return "left";
        case TextAlignment::Center: return "center";
        case TextAlignment::Right: return "right";
        case TextAlignment::Justified: return "justified";
        case TextAlignment::Natural: return "natural";
    }
    // Reached only for a value outside the enum.
    return "natural";
}

// A missing image becomes an empty Value. The name and the snapshot mark are written only when
// there is something to say.
Value dumpImageValue(const ImagePtr& image) {
    if (!image) return Value();
    Dictionary d;
    d.set("ref", Value(image->ref()));
    if (!image->name().empty()) d.set("name", Value(image->name()));
    Size s = image->size();
    d.set("size", Value(Array{Value(TreeDump::round(s.width)), Value(TreeDump::round(s.height))}));
    d.set("scale", Value(image->scale()));
    const char* modes[] = {"automatic", "original", "template"};
    // The names are picked by the enum's number, so their order must follow RenderingMode's; the
    // modulo keeps the index inside the table.
    d.set("renderingMode", Value(modes[static_cast<int>(image->renderingMode()) % 3]));
    if (image->isSnapshot()) d.set("snapshot", Value(true));
    return Value(std::move(d));
}

// Writes views as TreeDump::view describes them straight into JSON text, a view at a time: the
// description of the view in hand is all it holds besides the text, however large the tree.
// (Built as values first, a dump of thousands of views went through several times the memory
// of its text, and cost more per view the more views there were.)
class ViewJsonWriter {
public:
    explicit ViewJsonWriter(std::string& out) : out_(out) {}

    // The text counterpart of TreeDump::view: members first, subviews last, and no subviews for a
    // hidden view.
    void view(const View& v) {
        // One dictionary per depth, kept between views: its room is reused.
        if (depth_ == scratch_.size()) scratch_.emplace_back();
        Dictionary& entry = scratch_[depth_];
        entry.clear();
        v.describe(entry);
        out_ += '{';
        appendJsonMembers(out_, entry);
        // `entry` must not be used after this point: a deeper view may grow scratch_, which can
        // move its dictionaries and leave the reference dangling.
        entry.clear();
        if (!v.isHidden()) {
            bool first = true;
            for (auto& sub : v.dumpedSubviews()) {
                // The first subview opens the array, later ones add a comma. If the text still
                // ends in '{', the view wrote no members and the key needs no comma before it:
                // {"subviews":[ as against {"a":1,"subviews":[.
                out_ += first ? (out_.back() == '{' ? "\"subviews\":[" : ",\"subviews\":[") : ",";
                first = false;
                ++depth_;
                view(*sub);
                --depth_;
            }
            // `first` still true means no array was opened, so a view without subviews has no
            // "subviews" key, as in TreeDump::view.
            if (!first) out_ += ']';
        }
        out_ += '}';
    }

private:
    std::string& out_;
    std::vector<Dictionary> scratch_;
    std::size_t depth_ = 0;
};

}  // namespace

// The laid-out lines of a text, with their runs.
Value TreeDump::textLayout(const graphics::TextLayout& layout, const Color& baseColor, TextAlignment alignment) {
    Array lines;
    for (const auto& line : layout.lines) {
        Dictionary l;
        l.set("text", Value(line.text));
        l.set("width", Value(TreeDump::round(line.width)));
        l.set("top", Value(TreeDump::round(line.top)));
        l.set("height", Value(TreeDump::round(line.height)));
        l.set("baseline", Value(TreeDump::round(line.baseline)));
        // Written only when true, so readers must take a missing key as not truncated; the run's
        // link below works the same way.
        if (line.truncated) l.set("truncated", Value(true));
        Array runs;
        for (const auto& run : line.runs) {
            Dictionary r;
            r.set("text", Value(run.text));
            r.set("font", fontValue(run.font));
            // A run without a colour of its own takes the base colour, which for a disabled label
            // is already dimmed.
            r.set("color", TreeDump::color(run.color ? *run.color : baseColor));
            if (run.link) r.set("link", Value(*run.link));
            r.set("width", Value(TreeDump::round(run.width)));
            runs.push_back(Value(std::move(r)));
        }
        l.set("runs", Value(std::move(runs)));
        lines.push_back(Value(std::move(l)));
    }
    Dictionary t;
    t.set("alignment", Value(alignmentName(alignment)));
    t.set("lines", Value(std::move(lines)));
    return Value(std::move(t));
}

// The names come out in the table's order, whatever the bits' values. A bit with no entry in the
// table is dropped, and no traits give an empty array.
Value TreeDump::traits(std::uint64_t traits) {
    static const std::pair<std::uint64_t, const char*> names[] = {
        {kTraitButton, "button"},       {kTraitLink, "link"},
        {kTraitImage, "image"},         {kTraitSelected, "selected"},
        {kTraitStaticText, "staticText"}, {kTraitNotEnabled, "notEnabled"},
        {kTraitUpdatesFrequently, "updatesFrequently"}, {kTraitAdjustable, "adjustable"},
        {kTraitHeader, "header"},
    };
    Array out;
    for (auto& [bit, name] : names)
        if (traits & bit) out.push_back(Value(name));
    return Value(std::move(out));
}

Value TreeDump::color(const Color& c) { return Value(c.description()); }
Value TreeDump::font(const Font& f) { return fontValue(f); }
Value TreeDump::image(const ImagePtr& image) { return dumpImageValue(image); }

Value TreeDump::barLook(const BarLook& look, const Color& tint) {
    Dictionary bar;
    bar.set("barStyle", Value(look.style == BarStyle::Black ? "black" : "default"));
    bar.set("translucent", Value(look.translucent));
    // The bar's own tint appears only if one is set, while the tint passed in is always written.
    if (look.barTint) bar.set("barTint", color(*look.barTint));
    bar.set("tint", color(tint));
    return Value(std::move(bar));
}

Value TreeDump::text(const Label& label) {
    // A disabled label is dumped at a third of its text colour's alpha, so 0.9 becomes 0.3.
    const Color color = label.isEnabled() ? label.textColor() : label.textColor().withAlpha(label.textColor().alpha() / 3);
    return textLayout(label.textLayout(), color, label.textAlignment());
}

double TreeDump::round(double v) {
    // Keeps two decimals: 33.3333 becomes 3333 and then 33.33. A value such as -0.004 rounds to
    // negative zero, which the next line turns into plain 0.
    double r = std::round(v * 100) / 100;
    return r == 0 ? 0 : r;  // no "-0"
}

Value TreeDump::rect(double x, double y, double w, double h) {
    return Value(Array{Value(round(x)), Value(round(y)), Value(round(w)), Value(round(h))});
}

// Builds the whole subtree in memory. ViewJsonWriter::view writes the same structure as text, so
// keep the two in step.
Value TreeDump::view(const View& v) {
    Dictionary out;
    v.describe(out);
    if (!v.isHidden()) {
        Array subs;
        for (auto& sub : v.dumpedSubviews()) subs.push_back(view(*sub));
        if (!subs.empty()) out.set("subviews", Value(std::move(subs)));
    }
    return Value(std::move(out));
}

Value TreeDump::window(const Window& w) {
    // Layout changes the window, hence the cast; without it the dump could describe frames from
    // before pending layout.
    const_cast<Window&>(w).layoutIfNeeded();
    return view(w);
}

Value TreeDump::screenInfo() {
    Dictionary screenInfo;
    auto& s = Screen::main();
    screenInfo.set("width", Value(round(s.bounds().width())));
    screenInfo.set("height", Value(round(s.bounds().height())));
    screenInfo.set("scale", Value(s.scale()));
    EdgeInsets safe = s.safeAreaInsets();
    // The order is top, left, bottom, right.
    screenInfo.set("safeArea", Value(Array{Value(round(safe.top)), Value(round(safe.left)), Value(round(safe.bottom)),
                                           Value(round(safe.right))}));
    screenInfo.set("interfaceStyle", Value(s.userInterfaceStyle() == UserInterfaceStyle::Dark ? "dark" : "light"));
    // The keyboard's frame has zero size when there is none to report, and the key is then left
    // out.
    if (Rect k = s.keyboardFrame(); k.size != Size{0, 0}) screenInfo.set("keyboard", rect(k.x(), k.y(), k.width(), k.height()));
    return Value(std::move(screenInfo));
}

// The app's visible windows come first, then the status bar's entry if it has one, then the
// keyboard's if its frame has a size. screenJson() repeats this order.
Value TreeDump::screen() {
    Application::shared().layoutAllWindows();
    auto& s = Screen::main();
    Array windows;
    for (auto& w : Application::shared().windows())
        if (!w->isHidden()) windows.push_back(window(*w));
    if (auto bar = statusBarEntry(s.statusBarFrame(), statusBarShowsLightContent(),
                                  platform::Clock::wallClockNow());
        !bar.isNone())
        windows.push_back(std::move(bar));
    if (Rect k = s.keyboardFrame(); k.size != Size{0, 0})
        windows.push_back(onScreenKeyboardEntry(k, s.userInterfaceStyle() == UserInterfaceStyle::Dark));
    Dictionary out;
    out.set("version", Value(kVersion));
    out.set("screen", screenInfo());
    out.set("windows", Value(std::move(windows)));
    return Value(std::move(out));
}

// Pretty text goes through the value tree from screen(); the compact form skips that tree.
std::string TreeDump::screenJson(bool pretty) {
    if (pretty) {
        JsonWriteOptions options;
        options.pretty = true;
        return toJson(screen(), options);
    }
    // The same text as toJson(screen()), written as the views are walked.
    Application::shared().layoutAllWindows();
    static std::size_t lastSize = 0;  // the text grows to about the size it had last time
    std::string out;
    // Reserves an eighth more than the last dump took: after 800000 bytes, 900000. The first call
    // reserves nothing.
    out.reserve(lastSize + lastSize / 8);
    // These keys are written by hand and must match the names and order that screen() sets.
    out += "{\"version\":" + std::to_string(kVersion) + ",\"screen\":";
    appendJson(out, screenInfo());
    out += ",\"windows\":[";
    ViewJsonWriter writer(out);
    bool first = true;
    // Called before each entry of the windows array, whichever source it comes from, so commas
    // fall only between entries even when no window is visible.
    auto next = [&] {
        if (!first) out += ',';
        first = false;
    };
    auto& s = Screen::main();
    for (auto& w : Application::shared().windows()) {
        if (w->isHidden()) continue;
        next();
        // Does for this path what window() does for screen().
        w->layoutIfNeeded();
        writer.view(*w);
    }
    if (auto bar = statusBarEntry(s.statusBarFrame(), statusBarShowsLightContent(), platform::Clock::wallClockNow()); !bar.isNone()) {
        next();
        appendJson(out, bar);
    }
    if (Rect k = s.keyboardFrame(); k.size != Size{0, 0}) {
        next();
        appendJson(out, onScreenKeyboardEntry(k, s.userInterfaceStyle() == UserInterfaceStyle::Dark));
    }
    out += "]}";
    // Remembered across calls as the size guess for the next dump.
    lastSize = out.size();
    return out;
}

}  // namespace platform::ui
