#pragma once
// Pictures made with the encoders for the codec tests and benchmarks: PNGs of any bit depth,
// colour type and interlacing, flat or drawn, JPEGs, and hostile headers over small data.

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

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

inline std::string makeJpeg(int width, int height, const PixelColour& colour, int quality = 90, bool progressive = false) {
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
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            row[x * 3] = static_cast<unsigned char>(c >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(c >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(c);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// What a photographed cover looks like to a codec: smooth shades with a little grain.
inline std::uint32_t coverLikeColour(int x, int y) {
    const std::uint32_t grain =
        ((static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u) * 2654435761u) >> 27;
    const std::uint32_t r = (x / 12 + grain) & 0xFF, g = (y / 12 + grain) & 0xFF, b = ((x + y) / 24) & 0xFF;
    return r << 16 | g << 8 | b;
}

}  // namespace tonaric::test
