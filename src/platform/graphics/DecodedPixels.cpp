/*
 * Collects decoded pixels into a bitmap, shrinking the picture as its rows arrive. begin decides
 * between copying and averaging and sizes the buffers to match; put then writes pixels straight
 * through or adds their channels to sums, which flushRow divides into one output row. With rows in
 * order a single row of sums is reused, so the first pixel row of a new output row flushes the one
 * before it. Otherwise the sums of the whole picture stay until take flushes them all.
 */
#include "platform/graphics/DecodedPixels.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace platform::graphics {

namespace {
// Below this a side of the output would stand for so many source pixels that their sums could
// pass 32 bits.
constexpr int kSmallestFittedSide = 64;
}  // namespace

std::pair<int, int> DecodedPixels::fittedSize(int width, int height, int maxSide) {
    // A smaller limit is raised to 64: 4000 by 3000 asked for at 10 is kept at 64 by 48.
    maxSide = std::max(maxSide, kSmallestFittedSide);
    if (width <= maxSide && height <= maxSide) return {width, height};
    const double factor = static_cast<double>(maxSide) / std::max(width, height);
    // At least 1, so a thin picture keeps its short side: 10000 by 20 at a limit of 100 would
    // round to a height of 0 and becomes 100 by 1.
    auto side = [&](int v) { return std::clamp(static_cast<int>(std::lround(v * factor)), 1, maxSide); };
    return {side(width), side(height)};
}

std::size_t DecodedPixels::heldBytes(int sourceWidth, int sourceHeight, int maxSide, bool rowsInOrder) {
    const auto [width, height] = fittedSize(sourceWidth, sourceHeight, maxSide);
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0)), h = static_cast<std::size_t>(std::max(height, 0));
    std::size_t bytes = w * h * sizeof(std::uint32_t);
    // The three terms are outColumn_, columnSpan_ and sums_ as begin sizes them, so the two must
    // change together. For 4000 by 3000 kept at 1000 by 750 in order, 36,000 bytes join the
    // 3,000,000 of the pixels; out of order, the sums alone take 12,000,000.
    if (width != sourceWidth || height != sourceHeight)
        bytes += static_cast<std::size_t>(sourceWidth) * sizeof(int) + w * sizeof(int) +
                 w * (rowsInOrder ? 1 : h) * 4 * sizeof(std::uint32_t);
    return bytes;
}

bool DecodedPixels::begin(int sourceWidth, int sourceHeight, int maxSide, bool rowsInOrder) noexcept {
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    rowsInOrder_ = rowsInOrder;
    pendingRow_ = -1;
    const auto [width, height] = fittedSize(sourceWidth, sourceHeight, maxSide);
    scaling_ = width != sourceWidth || height != sourceHeight;
    keptWidth_ = width;
    try {
        out_ = Bitmap(width, height);
        if (!scaling_) return true;
        outColumn_.resize(static_cast<std::size_t>(sourceWidth));
        columnSpan_.assign(static_cast<std::size_t>(width), 0);
        for (int x = 0; x < sourceWidth; ++x) {
            // Five source columns kept as two map to 0, 0, 0, 1, 1, giving spans of 3 and 2. The
            // product is formed in 64 bits so that wide pictures do not overflow it.
            const int column = static_cast<int>(static_cast<long long>(x) * width / sourceWidth);
            outColumn_[static_cast<std::size_t>(x)] = column;
            ++columnSpan_[static_cast<std::size_t>(column)];
        }
        sums_.assign(static_cast<std::size_t>(width) * (rowsInOrder ? 1 : height) * 4, 0u);
    } catch (const std::bad_alloc&) {
        // Drops whatever was already allocated, so a failed begin keeps no memory.
        out_ = Bitmap();
        outColumn_ = {};
        columnSpan_ = {};
        sums_ = {};
        return false;
    }
    return true;
}

int DecodedPixels::rowStart(int outY) const {
    // the first source row whose output row is outY (the inverse of y * height / sourceHeight)
    const long long height = out_.height();
    // Rounds up, to match the rounding down in put. Five rows kept as two start at 0 and 3, and
    // asking for row 2, one past the last, gives 5, which flushRow needs to count the last row's
    // sources.
    return static_cast<int>((static_cast<long long>(outY) * sourceHeight_ + height - 1) / height);
}

void DecodedPixels::put(int y, int x0, int step, const std::uint32_t* pixels, int count) noexcept {
    if (y < 0 || y >= sourceHeight_ || out_.empty()) return;
    if (!scaling_) {
        for (int i = 0, x = x0; i < count && x < sourceWidth_; ++i, x += step) out_.setPixel(x, y, pixels[i]);
        return;
    }
    const int outY = static_cast<int>(static_cast<long long>(y) * out_.height() / sourceHeight_);
    std::uint32_t* row;
    if (rowsInOrder_) {
        // Since rows come top to bottom, a change of output row means the gathered one is
        // complete; it has to be flushed before its sums are used again.
        if (pendingRow_ != outY) {
            if (pendingRow_ >= 0) flushRow(pendingRow_);
            pendingRow_ = outY;
        }
        row = sums_.data();
    } else {
        row = sums_.data() + static_cast<std::size_t>(outY) * out_.width() * 4;
    }
    for (int i = 0, x = x0; i < count && x < sourceWidth_; ++i, x += step) {
        std::uint32_t* s = row + static_cast<std::size_t>(outColumn_[static_cast<std::size_t>(x)]) * 4;
        const std::uint32_t p = pixels[i];
        // Channels are summed as they come, premultiplied, so in the average a transparent pixel
        // adds no colour of its own.
        s[0] += p & 0xFF;
        s[1] += (p >> 8) & 0xFF;
        s[2] += (p >> 16) & 0xFF;
        s[3] += p >> 24;
    }
}

void DecodedPixels::flushRow(int outY) noexcept {
    const std::uint32_t rows = static_cast<std::uint32_t>(rowStart(outY + 1) - rowStart(outY));
    std::uint32_t* row = rowsInOrder_ ? sums_.data() : sums_.data() + static_cast<std::size_t>(outY) * out_.width() * 4;
    for (int x = 0; x < out_.width(); ++x) {
        std::uint32_t* s = row + static_cast<std::size_t>(x) * 4;
        // The number of source pixels behind this output pixel, at least 1 to keep the division
        // valid. Adding half of it rounds to nearest: a sum of 11 over 4 pixels gives 3.
        const std::uint32_t n = std::max<std::uint32_t>(1, rows * static_cast<std::uint32_t>(columnSpan_[static_cast<std::size_t>(x)]));
        auto average = [n](std::uint32_t sum) { return (sum + n / 2) / n; };
        out_.setPixel(x, outY, average(s[0]) | (average(s[1]) << 8) | (average(s[2]) << 16) | (average(s[3]) << 24));
        // Cleared because the next output row adds into the same sums when rows come in order.
        s[0] = s[1] = s[2] = s[3] = 0;
    }
}

Bitmap DecodedPixels::take() noexcept {
    if (scaling_) {
        if (rowsInOrder_) {
            // No later row comes to push out the last one, so it is flushed here; -1 means no row
            // was gathered.
            if (pendingRow_ >= 0) flushRow(pendingRow_);
            pendingRow_ = -1;
        } else {
            for (int y = 0; y < out_.height(); ++y) flushRow(y);
        }
    }
    sums_ = {};
    outColumn_ = {};
    columnSpan_ = {};
    // The sizes stay as they were, so keptWidth still answers after the bitmap is handed over.
    Bitmap picture = std::move(out_);
    out_ = Bitmap();
    return picture;
}

}  // namespace platform::graphics
