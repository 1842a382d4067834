/*
 * Turns a picture count and a collage size into a list of tiles indexed by picture.
 * layoutForItemCount() picks a configure method, and each of these empties rects_ and refills it
 * through add(), where points become pixels. A layout can therefore be configured again without
 * keeping old tiles.
 */
#include "Themes/Views/KWXImageCollageLayout.h"

#include "platform/ui/Screen.h"

namespace tonaric {

KWXImageCollageLayout KWXImageCollageLayout::layoutForItemCount(std::size_t count, Size size) {
    KWXImageCollageLayout layout(size);
    if (count < 4)
        layout.configureFor1();
    else if (count < 10)
        layout.configureFor4();
    else
        layout.configureFor10();
    return layout;
}

KWXImageCollageLayout::KWXImageCollageLayout(Size size) : size_(size), screenScale_(platform::ui::Screen::main().scale()) {}

KWXImageCollageLayout::Rect KWXImageCollageLayout::rectForIndex(std::size_t index) const {
    return index < rects_.size() ? rects_[index] : Rect();
}

void KWXImageCollageLayout::add(double x, double y, double width, double height) {
    rects_.emplace_back(x * screenScale_, y * screenScale_, width * screenScale_, height * screenScale_);
}

void KWXImageCollageLayout::configureFor1() {
    rects_.clear();
    add(0, 0, size_.width, size_.height);
}

// Four covers fill a 2 x 2 grid; in a grid of sixteen they would fill one row and leave
// three quarters of the picture empty.
void KWXImageCollageLayout::configureFor4() { configureForRows(2, 2, 0); }

void KWXImageCollageLayout::configureFor16() { configureForRows(4, 4, 0); }

void KWXImageCollageLayout::configureForRows(int rows, int columns, double margin) {
    rects_.clear();
    // Two outer margins and the gaps between columns come off before dividing. Width 100, margin 4
    // and two columns give (100 - 8 - 4) / 2 = 44, with tiles at x = 4 and x = 52.
    const double w = (size_.width - 2 * margin - (columns - 1) * margin) / columns;
    const double h = (size_.height - 2 * margin - (rows - 1) * margin) / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) add(margin + c * (w + margin), margin + r * (h + margin), w, h);
}

void KWXImageCollageLayout::configureFor10() {
    rects_.clear();
    const double W = size_.width, H = size_.height;
    // Both tile sizes come from the height, 200 and 100 for a 400 x 400 collage. The order of the
    // calls below is the picture order, so indexes 0 and 5 get the big tiles.
    const double big = H / 2, small = H / 4;
    add(0, 0, big, big);
    add(W / 2, 0, small, small);
    add(W / 2 + small, 0, small, small);
    add(W / 2, small, small, small);
    add(W / 2 + small, small, small, small);
    add(W / 2, H / 2, big, big);
    add(0, H / 2, small, small);
    add(small, H / 2, small, small);
    add(0, H / 2 + small, small, small);
    add(small, H / 2 + small, small, small);
}

}  // namespace tonaric
