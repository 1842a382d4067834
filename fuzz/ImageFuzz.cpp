// Fuzz target over the image codecs as pictures from outside reach them (a cover, a station's
// icon, a cover the cache converts): decoded by signature at the size a screen shows at most,
// every pixel read; what decodes encoded to PNG and decoded again (it must come back at the same
// size), as the cache stores a cover; and each decoder on any bytes, whatever the signature says.
// Each input is held to a budget of heap and CPU time (InputBudget.h): a few bytes of header
// that make a decoder expand millions of pixels fail it, below any limit of the fuzzer's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "InputBudget.h"
#include "platform/graphics/ImageCodecs.h"

namespace {

volatile std::uint32_t g_pixelSink;

void readEveryPixel(const platform::graphics::Bitmap& b) {
    std::uint32_t sum = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) sum += b.pixel(x, y);
    g_pixelSink = g_pixelSink + sum;
}

// What one decode may hold (worked out from the header and refused past kMaxDecodeBytes), with
// room for what the header does not tell (the library's own small allocations) and for the
// picture encoded to PNG and read back; then as much again as the input's bytes. Eight seconds
// of CPU and two more a megabyte of input (under the sanitizers and the fuzzer's coverage):
// the most work a picture may ask, an interlaced PNG of 4096 x 4096 (the most pixels a PNG may
// have, every one inflated, converted and summed), took 9.9 s of CPU for both readings on a
// loaded 2.1 GHz virtual machine, and the JPEG of 8192 x 8192 padded to 67 KB, read down to
// the kept size, 2.8 s. A PNG of 8192 x 8192 zero rows padded past the bytes' check, read
// whole before its pixels were bounded, took 10.6 s.
constexpr tonaric::fuzz::InputBudget kImageBudget{static_cast<long long>(platform::graphics::kMaxDecodeBytes) + (16ll << 20),
                                                  64, 8.0, 2.0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace g = platform::graphics;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tonaric::fuzz::withinInputBudget("a picture read as a cover", size, kImageBudget, [&] {
        platform::Error error;
        auto decoded = g::decodeImage(bytes, &error, g::kMaxCoverSide);
        if (!decoded) return;
        readEveryPixel(*decoded);
        auto png = g::encodePng(*decoded);
        if (decoded->empty()) return;
        if (!png) std::abort();
        auto again = g::decodePng(*png, nullptr, g::kMaxCoverSide);
        if (!again || again->width() != decoded->width() || again->height() != decoded->height()) std::abort();
    });
    // The signature picks the decoder in the app; each decoder must also take what is not its own.
    tonaric::fuzz::withinInputBudget("a picture read by each decoder", size, kImageBudget, [&] {
        if (auto png = g::decodePng(bytes, nullptr, g::kMaxCoverSide)) readEveryPixel(*png);
        if (auto jpeg = g::decodeJpeg(bytes, nullptr, g::kMaxCoverSide)) readEveryPixel(*jpeg);
    });
    return 0;
}
