#include "platform/ui/TreeDump.h"

#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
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
    return "natural";
}

Value dumpImageValue(const ImagePtr& image) {
    if (!image) return Value();
    Dictionary d;
    d.set("ref", Value(image->ref()));
    if (!image->name().empty()) d.set("name", Value(image->name()));
    Size s = image->size();
    d.set("size", Value(Array{Value(TreeDump::round(s.width)), Value(TreeDump::round(s.height))}));
    d.set("scale", Value(image->scale()));
    const char* modes[] = {"automatic", "original", "template"};
    d.set("renderingMode", Value(modes[static_cast<int>(image->renderingMode()) % 3]));
    if (image->isSnapshot()) d.set("snapshot", Value(true));
    return Value(std::move(d));
}

// The laid-out lines of a text, with their runs.
Value textValue(const graphics::TextLayout& layout, const Color& baseColor, TextAlignment alignment) {
    Array lines;
    for (const auto& line : layout.lines) {
        Dictionary l;
        l.set("text", Value(line.text));
        l.set("width", Value(TreeDump::round(line.width)));
        l.set("top", Value(TreeDump::round(line.top)));
        l.set("height", Value(TreeDump::round(line.height)));
        l.set("baseline", Value(TreeDump::round(line.baseline)));
        if (line.truncated) l.set("truncated", Value(true));
        Array runs;
        for (const auto& run : line.runs) {
            Dictionary r;
            r.set("text", Value(run.text));
            r.set("font", fontValue(run.font));
            r.set("color", TreeDump::color(run.color ? *run.color : baseColor));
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

Value dumpTraitNames(std::uint64_t traits) {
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

}  // namespace

Value TreeDump::color(const Color& c) { return Value(c.description()); }
Value TreeDump::font(const Font& f) { return fontValue(f); }
Value TreeDump::image(const ImagePtr& image) { return dumpImageValue(image); }

Value TreeDump::barLook(const BarLook& look, const Color& tint) {
    Dictionary bar;
    bar.set("barStyle", Value(look.style == BarStyle::Black ? "black" : "default"));
    bar.set("translucent", Value(look.translucent));
    if (look.barTint) bar.set("barTint", color(*look.barTint));
    bar.set("tint", color(tint));
    return Value(std::move(bar));
}

Value TreeDump::text(const Label& label) {
    return textValue(label.textLayout(), label.textColor(), label.textAlignment());
}

double TreeDump::round(double v) {
    double r = std::round(v * 100) / 100;
    return r == 0 ? 0 : r;  // no "-0"
}

Value TreeDump::rect(double x, double y, double w, double h) {
    return Value(Array{Value(round(x)), Value(round(y)), Value(round(w)), Value(round(h))});
}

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
    const_cast<Window&>(w).layoutIfNeeded();
    return view(w);
}

Value TreeDump::screen() {
    Application::shared().layoutAllWindows();
    Dictionary screenInfo;
    auto& s = Screen::main();
    screenInfo.set("width", Value(round(s.bounds().width())));
    screenInfo.set("height", Value(round(s.bounds().height())));
    screenInfo.set("scale", Value(s.scale()));
    EdgeInsets safe = s.safeAreaInsets();
    screenInfo.set("safeArea", Value(Array{Value(round(safe.top)), Value(round(safe.left)), Value(round(safe.bottom)),
                                           Value(round(safe.right))}));
    screenInfo.set("interfaceStyle", Value(s.userInterfaceStyle() == UserInterfaceStyle::Dark ? "dark" : "light"));
    if (Rect k = s.keyboardFrame(); k.size != Size{0, 0}) screenInfo.set("keyboard", rect(k.x(), k.y(), k.width(), k.height()));
    Array windows;
    for (auto& w : Application::shared().windows())
        if (!w->isHidden()) windows.push_back(window(*w));
    Dictionary out;
    out.set("version", Value(kVersion));
    out.set("screen", Value(std::move(screenInfo)));
    out.set("windows", Value(std::move(windows)));
    return Value(std::move(out));
}

std::string TreeDump::screenJson(bool pretty) {
    JsonWriteOptions options;
    options.pretty = pretty;
    return toJson(screen(), options);
}

// --- what each class adds ---------------------------------------------------------------

void View::describe(Dictionary& out) const {
    out.set("id", Value(dumpId()));
    out.set("class", Value(className()));
    Rect f = frameInWindow();
    out.set("frame", TreeDump::rect(f.x(), f.y(), f.width(), f.height()));
    if (owningController_) out.set("controller", Value(owningController_->className()));
    if (tag_ != 0) out.set("tag", Value(tag_));

    Dictionary a;
    if (!accessibilityIdentifier().empty()) a.set("identifier", Value(accessibilityIdentifier()));
    if (auto label = accessibilityLabel(); !label.empty()) a.set("label", Value(label));
    if (!accessibility_.hint.empty()) a.set("hint", Value(accessibility_.hint));
    if (auto value = accessibilityValue(); !value.empty()) a.set("value", Value(value));
    if (auto traits = accessibilityTraits(); traits != 0) a.set("traits", dumpTraitNames(traits));
    if (isAccessibilityElement()) a.set("element", Value(true));
    if (!a.empty()) out.set("accessibility", Value(std::move(a)));

    Dictionary s;
    if (backgroundColor_) s.set("background", TreeDump::color(*backgroundColor_));
    if (alpha_ != 1) s.set("alpha", Value(TreeDump::round(alpha_)));
    if (hidden_) s.set("hidden", Value(true));
    if (clipsToBounds_) s.set("clips", Value(true));
    if (!userInteractionEnabled_) s.set("interaction", Value(false));
    if (tintColor_) s.set("tint", TreeDump::color(*tintColor_));
    if (overrideStyle_ != UserInterfaceStyle::Unspecified)
        s.set("interfaceStyle", Value(overrideStyle_ == UserInterfaceStyle::Dark ? "dark" : "light"));
    if (!transform_.isIdentity()) s.set("rotation", Value(TreeDump::round(transform_.angle())));
    if (layer_.cornerRadius != 0) s.set("cornerRadius", Value(TreeDump::round(layer_.cornerRadius)));
    if (layer_.borderWidth != 0) {
        s.set("borderWidth", Value(TreeDump::round(layer_.borderWidth)));
        if (layer_.borderColor) s.set("borderColor", TreeDump::color(*layer_.borderColor));
    }
    if (layer_.shadowOpacity > 0 && layer_.shadowColor) {
        Dictionary sh;
        sh.set("color", TreeDump::color(*layer_.shadowColor));
        sh.set("opacity", Value(TreeDump::round(layer_.shadowOpacity)));
        sh.set("radius", Value(TreeDump::round(layer_.shadowRadius)));
        sh.set("offset", Value(Array{Value(TreeDump::round(layer_.shadowOffset.width)),
                                     Value(TreeDump::round(layer_.shadowOffset.height))}));
        s.set("shadow", Value(std::move(sh)));
    }
    if (layer_.gradient) {
        Array colors, locations;
        for (auto& c : layer_.gradient->colors) colors.push_back(TreeDump::color(c));
        for (auto l : layer_.gradient->locations) locations.push_back(Value(TreeDump::round(l)));
        Dictionary g;
        g.set("colors", Value(std::move(colors)));
        g.set("locations", Value(std::move(locations)));
        s.set("gradient", Value(std::move(g)));
    }
    if (!layer_.animations.empty()) {
        Array anims;
        for (auto& [key, anim] : layer_.animations) {
            Dictionary an;
            an.set("key", Value(key));
            an.set("keyPath", Value(anim.keyPath));
            an.set("duration", Value(anim.duration));
            anims.push_back(Value(std::move(an)));
        }
        s.set("animations", Value(std::move(anims)));
    }
    if (!s.empty()) out.set("style", Value(std::move(s)));
}

void Window::describe(Dictionary& out) const {
    View::describe(out);
    Rect f = frame();
    out.set("frame", TreeDump::rect(f.x(), f.y(), f.width(), f.height()));
    out.set("level", Value(TreeDump::round(level_)));
    out.set("key", Value(isKeyWindow()));
    if (root_) out.set("rootController", Value(root_->className()));
}

void Label::describe(Dictionary& out) const {
    View::describe(out);
    out.set("font", fontValue(font_));
    out.set("textColor", TreeDump::color(textColor_));
    out.set("numberOfLines", Value(numberOfLines_));
    out.set("text", textValue(textLayout(), textColor_, alignment_));
}

void Control::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary c;
    c.set("enabled", Value(enabled_));
    c.set("selected", Value(selected_));
    c.set("highlighted", Value(highlighted_));
    out.set("control", Value(std::move(c)));
}

void Button::describe(Dictionary& out) const {
    Control::describe(out);
    const char* types[] = {"custom", "system", "detailDisclosure", "infoLight", "infoDark", "contactAdd", "plain", "close"};
    out.set("buttonType", Value(types[static_cast<int>(type_) % 8]));
    if (auto t = currentTitle()) out.set("title", Value(*t));
    if (auto bg = backgroundImageForState(static_cast<ControlState>(state()))) out.set("backgroundImage", TreeDump::image(bg));
}

void ImageView::describe(Dictionary& out) const {
    View::describe(out);
    if (auto shown = shownImage()) {
        out.set("image", TreeDump::image(shown));
        const char* modes[] = {"scaleToFill", "scaleAspectFit", "scaleAspectFill", "redraw", "center", "top", "bottom",
                               "left", "right", "topLeft", "topRight", "bottomLeft", "bottomRight"};
        out.set("contentMode", Value(modes[static_cast<int>(contentMode()) % 13]));
        if (shown->renderingMode() == graphics::ImageRenderingMode::AlwaysTemplate)
            out.set("imageTint", TreeDump::color(tintColor()));
    }
}

}  // namespace platform::ui
