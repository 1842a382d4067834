/*
 * Picks a bar's fill and hairline colours from its look and the interface style, then adds the
 * fill and after it the line to the draw list.
 */
#include "platform/ui/BarBackdrop.h"

#include "platform/ui/TreeDump.h"
#include "platform/ui/View.h"

namespace platform::ui {

void describeBarBackdrop(const View& bar, const BarLook& look, BarEdge hairline, double reachUp, DrawList& draw,
                         Dictionary& entry) {
    if (bar.backgroundColor()) return;  // a bar given a background draws that instead
    const bool dark = look.style == BarStyle::Black || bar.effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
    const Rect b = bar.bounds();
    Color fill = look.barTint.value_or(dark ? Color::rgb255(22, 22, 24) : Color::rgb255(248, 248, 248));
    // A bar tint is drawn as given, with neither the alpha nor the blur, even when the look is
    // translucent.
    if (look.translucent && !look.barTint) {
        fill = fill.withAlpha(0.94);
        Dictionary effect;
        effect.set("style", Value(dark ? "dark" : "light"));
        effect.set("blur", Value(20.0));
        effect.set("tint", TreeDump::color(Color::clearColor()));
        // The effect joins a "style" dictionary already in the entry; without one it is dropped.
        if (Value* style = entry.find("style"); style && style->mutableDictionary())
            style->mutableDictionary()->set("effect", Value(std::move(effect)));
    }
    // With a height of 44 and reachUp of 20 this starts at -20 and is 64 high, so it still ends at
    // 44.
    draw.rect({0, -reachUp, b.width(), b.height() + reachUp}, fill);
    const Color line = dark ? Color::rgba(1, 1, 1, 0.15) : Color::rgba(0, 0, 0, 0.3);
    draw.rect({0, hairline == BarEdge::Bottom ? b.height() - 0.5 : 0, b.width(), 0.5}, line);
}

}  // namespace platform::ui
