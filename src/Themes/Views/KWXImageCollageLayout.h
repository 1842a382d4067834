#pragma once
// Where each cover of a header collage goes: for a number of pictures and a collage size,
// the tile of every picture index, in pixels (points times the main screen's scale at the
// moment the layout is made). Pictures without a tile are not drawn.
//
//   fewer than 4   one tile, the whole collage
//   4 to 9         a 2 x 2 grid of the first four
//   10 or more     the ten-tile pattern: big covers top-left and bottom-right, four small
//                  covers in each of the other two quarters (made for square collages)
//
// Threads: any thread, but made where the main screen's scale may be read (main thread).

#include <cstddef>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace tonaric {

class KWXImageCollageLayout {
public:
    using Rect = platform::graphics::Rect;
    using Size = platform::graphics::Size;

    static KWXImageCollageLayout layoutForItemCount(std::size_t count, Size size);

    explicit KWXImageCollageLayout(Size size);

    // The tile of that index, or the zero rectangle when there is none.
    Rect rectForIndex(std::size_t index) const;
    const std::vector<Rect>& rectsForIndexes() const { return rects_; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }

    void configureFor1();
    void configureFor4();
    void configureFor10();
    // A 4 x 4 grid; no collage chooses it.
    void configureFor16();
    // R rows and C columns with a margin round the grid and between the tiles.
    void configureForRows(int rows, int columns, double margin);

private:
    void add(double x, double y, double width, double height);

    Size size_;
    std::vector<Rect> rects_;
    double screenScale_ = 1;
    double scale_ = 0;
};

}  // namespace tonaric
