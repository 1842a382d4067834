#pragma once
// Pictures made with the encoders for the codec tests and benchmarks: PNGs of any bit depth,
// colour type and interlacing, flat or drawn, JPEGs, and hostile headers over small data.

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tonaric::test {

// The colour of a pixel as 0xRRGGBB.
using PixelColour = std::function<std::uint32_t(int x, int y)>;

struct PngShape {
    int width = 1, height = 1;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;  // RGB, GRAY or PALETTE (GRAY and PALETTE from the red)
    bool interlaced = false;
    bool rowsAlike = true;  // the colour does not depend on y: one row is worked out for all
};

// A PNG at zlib's best compression. For GRAY and PALETTE the red component picks the level
// (the palette is a grey ramp of 2^bitDepth entries).
inline std::string makePng(const PngShape& shape, const PixelColour& colour) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(shape.width), static_cast<png_uint_32>(shape.height), shape.bitDepth,
                 shape.colourType, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int levels = 1 << shape.bitDepth;
    std::vector<png_color> palette;
    if (shape.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < levels; ++i) {
            const auto v = static_cast<png_byte>(i * 255 / (levels - 1));
            palette.push_back({v, v, v});
        }
        png_set_PLTE(png, info, palette.data(), levels);
    }
    png_write_info(png, info);
    if (shape.bitDepth < 8) png_set_packing(png);
    const int channels = shape.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    std::vector<png_byte> row(static_cast<std::size_t>(shape.width) * channels);
    const int passes = shape.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < shape.height; ++y) {
            for (int x = 0; x < shape.width && (y == 0 || !shape.rowsAlike); ++x) {
                const std::uint32_t c = colour(x, y);
                if (channels == 3) {
                    row[x * 3] = static_cast<png_byte>(c >> 16);
                    row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
                    row[x * 3 + 2] = static_cast<png_byte>(c);
                } else {
                    row[x] = static_cast<png_byte>(((c >> 16) & 0xFF) * (levels - 1) / 255);
                }
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 1-bit PNG of `width` x `height` black pixels: the best zlib does, some thousand bytes of
// data a megabyte of pixels.
inline std::string zeroRowsPng(int width, int height) {
    return makePng({width, height, 1, PNG_COLOR_TYPE_GRAY, false, true}, [](int, int) { return 0u; });
}

// A JPEG of width x height whose row y is rowAt(y) (RGB, 3 bytes a pixel).
inline std::string compressJpeg(int width, int height, int quality, bool progressive,
                                const std::function<const unsigned char*(int y)>& rowAt) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = const_cast<unsigned char*>(rowAt(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

inline void fillRgb(unsigned char* pixel, std::uint32_t rgb) {
    pixel[0] = static_cast<unsigned char>(rgb >> 16);
    pixel[1] = static_cast<unsigned char>(rgb >> 8);
    pixel[2] = static_cast<unsigned char>(rgb);
}

inline std::string makeJpeg(int width, int height, const PixelColour& colour, int quality = 90, bool progressive = false) {
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    return compressJpeg(width, height, quality, progressive, [&](int y) {
        for (int x = 0; x < width; ++x) fillRgb(&row[static_cast<std::size_t>(x) * 3], colour(x, y));
        return row.data();
    });
}

// The colours of the small JPEGs the tests serve as covers.
inline std::uint32_t smallCoverColour(int x, int y) {
    return static_cast<std::uint32_t>((x * 40) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 40) & 0xFF) << 8 | 128u;
}

// A 16 x 16 JPEG whose frame header declares width x height, padded with comments to `bytes`:
// enough bytes a pixel to pass for a flat picture of that size, while its data ends after a
// few blocks (the decoder fills in the rest). Baseline or progressive.
inline std::string makeJpegDeclaring(unsigned width, unsigned height, std::size_t bytes, bool progressive = false) {
    std::string jpeg = makeJpeg(16, 16, smallCoverColour, 75, progressive);
    const auto sof = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    // marker, length (2), precision (1), height (2), width (2)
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

// A JPEG of one colour (0xRRGGBB), made fast at any size: every row is the same.
inline std::string flatJpeg(int width, int height, std::uint32_t rgb, bool progressive) {
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) fillRgb(&row[static_cast<std::size_t>(x) * 3], rgb);
    return compressJpeg(width, height, 90, progressive, [&](int) { return row.data(); });
}

// The CRC of PNG chunks.
inline std::uint32_t pngCrc(const char* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG with a text chunk after its header that makes it `bytes` long: as many bytes as a
// picture of its size could need, none of them pixels.
inline std::string paddedPng(const std::string& png, std::size_t bytes) {
    constexpr std::size_t kAfterHeader = 8 + 25;  // signature, IHDR chunk
    constexpr std::size_t kChunkOverhead = 12;    // length, type, CRC
    if (bytes < png.size() + kChunkOverhead + 8) return png;
    const std::size_t length = bytes - png.size() - kChunkOverhead;
    auto bigEndian = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string body = "tEXt" + std::string("Comment") + '\0' + std::string(length - 8, 'p');
    std::string chunk = bigEndian(static_cast<std::uint32_t>(length)) + body +
                        bigEndian(pngCrc(body.data(), body.size()));
    return png.substr(0, kAfterHeader) + chunk + png.substr(kAfterHeader);
}

// What a photographed cover looks like to a codec: smooth shades with a little grain.
inline std::uint32_t coverLikeColour(int x, int y) {
    const std::uint32_t grain =
        ((static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u) * 2654435761u) >> 27;
    const std::uint32_t r = (x / 12 + grain) & 0xFF, g = (y / 12 + grain) & 0xFF, b = ((x + y) / 24) & 0xFF;
    return r << 16 | g << 8 | b;
}

}  // namespace tonaric::test
