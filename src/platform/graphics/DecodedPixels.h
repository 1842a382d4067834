#pragma once
// Where the image decoders put the pixels they read: straight into the bitmap when the picture
// fits the size asked for, else into a smaller bitmap in which each pixel is the average of the
// source pixels it covers. Only the output and a row of sums (a full set of sums for an
// interlaced PNG, whose rows come in seven passes) are held, never the source at full size.
//
// Threads: one decoder at a time. Nothing here throws: running out of memory is an answer.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace platform::graphics {

class DecodedPixels {
public:
    // The size a picture of that size is kept at when no side may pass maxSide (aspect kept).
    static std::pair<int, int> fittedSize(int width, int height, int maxSide);
    // What `begin` with these arguments takes, in bytes: the decoders count it before they
    // read a pixel.
    static std::size_t heldBytes(int sourceWidth, int sourceHeight, int maxSide, bool rowsInOrder);

    // Makes room for a picture of that size. `rowsInOrder`: every row comes once, top to
    // bottom, before the next. False when there is not enough memory.
    bool begin(int sourceWidth, int sourceHeight, int maxSide, bool rowsInOrder) noexcept;

    // Source pixels (premultiplied) of row y at columns x0, x0 + step, ... (`count` of them).
    void put(int y, int x0, int step, const std::uint32_t* pixels, int count) noexcept;

    // The picture; once every row came.
    Bitmap take() noexcept;
    // The kept width over the source's.
    double keptWidth() const { return sourceWidth_ > 0 ? static_cast<double>(keptWidth_) / sourceWidth_ : 1; }

private:
    void flushRow(int outY) noexcept;
    int rowStart(int outY) const;

    int sourceWidth_ = 0, sourceHeight_ = 0, keptWidth_ = 0;
    bool scaling_ = false, rowsInOrder_ = true;
    Bitmap out_;
    std::vector<int> outColumn_;        // of each source column
    std::vector<int> columnSpan_;       // source columns of each output column
    std::vector<std::uint32_t> sums_;   // four per output pixel of the rows gathered
    int pendingRow_ = -1;               // the output row the sums hold (rows in order)
};

}  // namespace platform::graphics
