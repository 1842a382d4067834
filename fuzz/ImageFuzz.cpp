// Fuzz target over the image codecs: any bytes as a picture from a server (a cover, a station's
// icon), decoded as the app decodes them (by signature, then as PNG and as JPEG whatever the
// signature says), every pixel of what decodes read, and a decoded picture encoded to PNG and
// decoded again (it must come back at the same size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/graphics/ImageCodecs.h"

namespace {

volatile std::uint32_t g_pixelSink;

void readEveryPixel(const platform::graphics::Bitmap& b) {
    std::uint32_t sum = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) sum += b.pixel(x, y);
    g_pixelSink = g_pixelSink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace g = platform::graphics;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::Error error;
    auto decoded = g::decodeImage(bytes, &error);
    if (decoded) {
        readEveryPixel(*decoded);
        auto png = g::encodePng(*decoded);
        if (!decoded->empty()) {
            if (!png) std::abort();
            auto again = g::decodePng(*png);
            if (!again || again->width() != decoded->width() || again->height() != decoded->height()) std::abort();
        }
    }
    // The signature picks the decoder in the app; each decoder must also take what is not its own.
    if (auto png = g::decodePng(bytes)) readEveryPixel(*png);
    if (auto jpeg = g::decodeJpeg(bytes)) readEveryPixel(*jpeg);
    return 0;
}
