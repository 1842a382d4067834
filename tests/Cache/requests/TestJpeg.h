#pragma once
// A small JPEG, as a server's cover art would be.

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/graphics/TestPictures.h"

namespace tonaric::test {

inline std::string makeJpeg(unsigned width, unsigned height) {
    return makeJpeg(static_cast<int>(width), static_cast<int>(height), [](int x, int y) {
        return static_cast<std::uint32_t>((x * 40) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 40) & 0xFF) << 8 | 128u;
    }, 75);
}

// A small JPEG whose frame header declares width x height, padded with a comment to `bytes`:
// enough bytes a pixel to pass for a flat picture of that size, while its data ends after a
// few blocks (the decoder fills in the rest).
inline std::string makeJpegDeclaring(unsigned width, unsigned height, std::size_t bytes) {
    std::string jpeg = makeJpeg(16, 16);
    const auto sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 5] = static_cast<char>(height >> 8), jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg[sof + 7] = static_cast<char>(width >> 8), jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    while (jpeg.size() < bytes) {
        const std::size_t length = std::min<std::size_t>(65535, std::max<std::size_t>(bytes - jpeg.size(), 6) - 2);
        std::string comment = "\xFF\xFE";
        comment += static_cast<char>(length >> 8);
        comment += static_cast<char>(length & 0xFF);
        comment += std::string(length - 2, 'c');
        jpeg = jpeg.substr(0, 2) + comment + jpeg.substr(2);
    }
    return jpeg;
}

}  // namespace tonaric::test
