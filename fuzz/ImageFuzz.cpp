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

// A picture of the largest kept size, its interlaced reading's sums beside it and the decoders'
// own rows and tables, then as much again as the input's bytes; five seconds of CPU and two
// more a megabyte of input (under the sanitizers and the fuzzer's coverage). The 67 KB JPEG
// declaring 8192 x 8192, read down to the kept size as it should be, takes 1.1 s on a fast
// machine and up to 3 s on a 2 GHz virtual one; the heap budget is what stops the pictures
// that claim far more pixels than their bytes hold (a 2 KB PNG of 4096 x 4096 zero rows that
// the pixels-a-byte guard did not stop held 134 MB, and took 2.3 to 6 s).
constexpr tonaric::fuzz::InputBudget kImageBudget{56ll << 20, 64, 5.0, 2.0};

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
