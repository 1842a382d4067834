/*
 * Works out the key positions from the frame's width, paints each key into a draw list and
 * attaches that list to the dictionary it returns. The keys are placed relative to the keyboard's
 * own top left corner, so the frame's origin does not enter into the drawing.
 */
#include "platform/ui/OnScreenKeyboard.h"

#include <string>
#include <vector>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/Label.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

Value onScreenKeyboardEntry(Rect frame, bool dark) {
    Dictionary out;
    out.set("id", Value("keyboard"));
    out.set("class", Value("Keyboard"));
    out.set("frame", TreeDump::rect(frame.x(), frame.y(), frame.width(), frame.height()));
    out.set("local", TreeDump::rect(frame.x(), frame.y(), frame.width(), frame.height()));
    Dictionary style;
    style.set("background", TreeDump::color(dark ? Color::rgb255(43, 43, 43) : Color::rgb255(209, 212, 217)));
    style.set("interaction", Value(false));
    out.set("style", Value(std::move(style)));
    const Color key = dark ? Color::rgb255(107, 107, 107) : Color::whiteColor();
    const Color special = dark ? Color::rgb255(70, 70, 70) : Color::rgb255(172, 177, 186);
    const Color ink = dark ? Color::whiteColor() : Color::blackColor();
    const std::vector<std::string> rows{"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const double gap = 6, top = 8, rowHeight = 42, keyHeight = rowHeight - 11;
    // Ten keys with nine gaps between them and one at each side make eleven gaps: a width of 390
    // gives (390 - 66) / 10 = 32.4.
    const double keyWidth = (frame.width() - gap * 11) / 10;
    const auto measurer = graphics::TextMeasurer::shared();
    DrawList d;
    // The shadow is the same shape one unit lower and has to be drawn first, so that only its
    // bottom edge shows below the key.
    auto keyCap = [&](Rect r, const Color& fill, const std::string& label, double size) {
        d.rect({r.x(), r.y() + 1, r.width(), r.height()}, Color::rgba(0, 0, 0, 0.3), 5);
        d.rect(r, fill, 5);
        if (!label.empty())
            d.text(r, measurer->layout(AttributedString(label), Font::systemFont(size), r.width(), 1), ink,
                   TextAlignment::Center);
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto& letters = rows[row];
        // Each row is centred by its own width. At 390, nine keys take 9 * 32.4 + 8 * 6 = 339.6,
        // so that row starts at x 25.2.
        const double width = letters.size() * keyWidth + (letters.size() - 1) * gap;
        double x = (frame.width() - width) / 2;
        const double y = top + row * rowHeight;
        for (char c : letters) {
            keyCap({x, y, keyWidth, keyHeight}, key, std::string(1, c), 20);
            x += keyWidth + gap;
        }
    }
    const double wide = keyWidth * 1.3;
    keyCap({gap / 2 + 1, top + 2 * rowHeight, wide, keyHeight}, special, "\u21e7", 16);
    keyCap({frame.width() - gap / 2 - 1 - wide, top + 2 * rowHeight, wide, keyHeight}, special, "\u232b", 16);
    const double y = top + 3 * rowHeight;
    keyCap({gap / 2 + 1, y, wide * 1.4, keyHeight}, special, "123", 15);
    // Takes what the two outer keys leave over, with a gap on each side. At 390 those are about 59
    // wide, so this one runs from about 69 to 321 and the next starts at 327.
    keyCap({gap / 2 + 1 + wide * 1.4 + gap, y, frame.width() - (wide * 1.4 + gap) * 2 - gap - 2, keyHeight}, key, "space", 15);
    keyCap({frame.width() - gap / 2 - 1 - wide * 1.4, y, wide * 1.4, keyHeight}, special, "return", 15);
    d.addTo(out);
    return Value(std::move(out));
}

}  // namespace platform::ui
