// PNG through libpng's row-by-row interface, so that neither reading nor writing holds a
// second copy of a picture's pixels.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/DecodeBudget.h"
#include "platform/graphics/DecodedPixels.h"
#include "platform/graphics/ImageCodecSupport.h"
#include "platform/graphics/ImageCodecs.h"

namespace platform::graphics {

namespace {

using codec::kTooLarge;

// A flat picture compresses well, but zlib makes no more than about a thousand bytes of one:
// past 4096 pixels a byte (two-bit pixels of one colour) a picture can only be a header
// claiming far more than its data is worth looking at (a 1-bit picture of 8192 x 8192 zero
// rows fits in 8 KB and costs seconds to expand). Pictures of up to 2048 x 2048 pixels cost
// little whatever they hold and are always taken.
constexpr unsigned long long kMaxPngPixelsPerByte = 4096;
constexpr unsigned long long kPngPixelsAlwaysTaken = 2048ULL * 2048;
// Every pixel of a PNG is inflated, converted and summed, whatever size it is read at (in a
// Release build 7 ns a pixel of a flat 1-bit picture, 25 of a photograph): 8192 x 8192 zero
// rows took 0.45 s a cover, seconds with covers read side by side, and a text chunk padding
// them let them pass the bytes' check. No cover needs more pixels than this (a side more than
// twice what a screen shows of one).
constexpr unsigned long long kMaxPngPixels = 4096ULL * 4096;
// What libpng may allocate for one ancillary chunk (a colour profile, compressed text).
constexpr png_alloc_size_t kMaxPngChunkBytes = 4 * 1024 * 1024;

// libpng's state for one picture, freed however the reading ends. The functions that call
// libpng set the jump that its errors take and keep nothing with a destructor in their frame.
struct PngReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0, at = 0;
    char message[256] = {0};

    ~PngReading() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void pngReadingFailed(png_structp png, png_const_charp message) {
    auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
    std::snprintf(reading->message, sizeof reading->message, "%s", message);
    png_longjmp(png, 1);
}

void pngIgnoreWarning(png_structp, png_const_charp) {}

void pngReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
    if (count > reading->size - reading->at) png_error(png, "the file ends inside the picture");
    std::memcpy(out, reading->data + reading->at, count);
    reading->at += count;
}

struct PngHeader {
    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
};

bool readPngHeader(PngReading& r, PngHeader& header) {
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, pngReadingFailed, pngIgnoreWarning);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return false;
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, pngReadBytes);
    png_set_chunk_malloc_max(r.png, kMaxPngChunkBytes);
    png_read_info(r.png, r.info);
    header.width = png_get_image_width(r.png, r.info);
    header.height = png_get_image_height(r.png, r.info);
    header.interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
    return true;
}

// Every picture comes as 8-bit RGBA, in the sRGB the screen shows.
bool setPngTransforms(PngReading& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_expand(r.png);
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    double fileGamma = 0;
    if (!png_get_valid(r.png, r.info, PNG_INFO_sRGB) && png_get_gAMA(r.png, r.info, &fileGamma) && fileGamma > 0)
        png_set_gamma(r.png, PNG_DEFAULT_sRGB, fileGamma);
    png_read_update_info(r.png, r.info);
    return png_get_rowbytes(r.png, r.info) == static_cast<png_size_t>(png_get_image_width(r.png, r.info)) * 4;
}

std::uint32_t premultiplied(const unsigned char* p) {
    const unsigned a = p[3];
    auto pm = [a](unsigned c) { return (c * a + 127) / 255; };
    return pm(p[0]) | (pm(p[1]) << 8) | (pm(p[2]) << 16) | (a << 24);
}

// The rows in the order the file holds them: an interlaced picture as its seven passes, each
// row of a pass a spread-out part of a row of the picture.
bool readPngRows(PngReading& r, const PngHeader& header, DecodedPixels& pixels, std::vector<unsigned char>& raw,
                 std::vector<std::uint32_t>& row) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    const int passes = header.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 columns = header.interlaced ? PNG_PASS_COLS(header.width, pass) : header.width;
        const png_uint_32 rows = header.interlaced ? PNG_PASS_ROWS(header.height, pass) : header.height;
        if (columns == 0 || rows == 0) continue;  // libpng skips an empty pass
        for (png_uint_32 passRow = 0; passRow < rows; ++passRow) {
            png_read_row(r.png, raw.data(), nullptr);
            for (png_uint_32 i = 0; i < columns; ++i) row[i] = premultiplied(&raw[static_cast<std::size_t>(i) * 4]);
            const png_uint_32 y = header.interlaced ? PNG_ROW_FROM_PASS_ROW(passRow, pass) : passRow;
            const int x0 = header.interlaced ? static_cast<int>(PNG_PASS_START_COL(pass)) : 0;
            const int step = header.interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
            pixels.put(static_cast<int>(y), x0, step, row.data(), static_cast<int>(columns));
        }
    }
    return true;
}

std::optional<Bitmap> decodePngUnguarded(std::string_view bytes, Error* error, int maxSide, double* keptWidth) {
    PngReading reading;
    reading.data = reinterpret_cast<const unsigned char*>(bytes.data());
    reading.size = bytes.size();
    PngHeader header;
    auto damaged = [&] {
        codec::fail(error, codec::kDamaged, std::string("damaged PNG: ") + reading.message);
        return std::nullopt;
    };
    if (!readPngHeader(reading, header)) return damaged();
    if (!codec::acceptableSize(header.width, header.height)) {
        codec::fail(error, kTooLarge, codec::sizeProblem(header.width, header.height));
        return std::nullopt;
    }
    const unsigned long long pixelCount = static_cast<unsigned long long>(header.width) * header.height;
    if (pixelCount > kMaxPngPixels) {
        codec::fail(error, kTooLarge, "the PNG has " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                                          " pixels, more than the " + std::to_string(kMaxPngPixels >> 20) +
                                          " M pixels a PNG is read for");
        return std::nullopt;
    }
    if (pixelCount > kPngPixelsAlwaysTaken && pixelCount > bytes.size() * kMaxPngPixelsPerByte) {
        codec::fail(error, kTooLarge, codec::bytesCannotHold(bytes.size(), header.width, header.height));
        return std::nullopt;
    }
    // libpng's current and previous rows at up to 8 bytes a pixel before the transforms, our
    // raw and converted rows, the inflater's window and state
    const std::size_t holds = DecodedPixels::heldBytes(static_cast<int>(header.width), static_cast<int>(header.height),
                                                       maxSide, !header.interlaced) +
                              static_cast<std::size_t>(header.width) * (2 * 8 + 4 + 4) + 64 * 1024;
    if (holds > kMaxDecodeBytes) {
        codec::fail(error, kTooLarge, codec::decodeTooLarge(header.interlaced ? "an interlaced PNG" : "a PNG", header.width,
                                                            header.height, holds));
        return std::nullopt;
    }
    const auto lease = DecodeBudget::shared().take(holds);
    if (!setPngTransforms(reading)) return damaged();
    std::vector<unsigned char> raw(static_cast<std::size_t>(header.width) * 4);
    std::vector<std::uint32_t> row(header.width);
    DecodedPixels pixels;
    if (!pixels.begin(static_cast<int>(header.width), static_cast<int>(header.height), maxSide, !header.interlaced)) {
        codec::fail(error, kTooLarge, "not enough memory for " + std::to_string(header.width) + " x " +
                                          std::to_string(header.height) + " pixels");
        return std::nullopt;
    }
    if (!readPngRows(reading, header, pixels, raw, row)) return damaged();
    if (keptWidth) *keptWidth = pixels.keptWidth();
    return pixels.take();
}

// Writing: the PNG grows in a string; running out of memory there ends the writing with an
// error instead of an exception through libpng.
struct PngWriting {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string out;
    char message[256] = {0};

    ~PngWriting() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void pngWritingFailed(png_structp png, png_const_charp message) {
    auto* writing = static_cast<PngWriting*>(png_get_error_ptr(png));
    std::snprintf(writing->message, sizeof writing->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWriteBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* writing = static_cast<PngWriting*>(png_get_io_ptr(png));
    bool full = false;
    try {
        writing->out.append(reinterpret_cast<const char*>(data), count);
    } catch (const std::bad_alloc&) {
        full = true;
    }
    if (full) png_error(png, "not enough memory for the PNG");
}

void pngFlush(png_structp) {}

bool writePngRows(PngWriting& w, const Bitmap& bitmap, std::vector<unsigned char>& row) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, pngWriteBytes, pngFlush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(bitmap.width()), static_cast<png_uint_32>(bitmap.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint32_t p = bitmap.pixel(x, y);
            const unsigned a = p >> 24;
            unsigned char* o = &row[static_cast<std::size_t>(x) * 4];
            auto straight = [a](unsigned c) {
                return a ? static_cast<unsigned char>(std::min(255u, (c * 255 + a / 2) / a)) : static_cast<unsigned char>(0);
            };
            o[0] = straight(p & 0xFF);
            o[1] = straight((p >> 8) & 0xFF);
            o[2] = straight((p >> 16) & 0xFF);
            o[3] = static_cast<unsigned char>(a);
        }
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, w.info);
    return true;
}

std::optional<std::string> encodePngUnguarded(const Bitmap& bitmap, Error* error) {
    std::vector<unsigned char> row(static_cast<std::size_t>(bitmap.width()) * 4);
    PngWriting writing;
    writing.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writing, pngWritingFailed, pngIgnoreWarning);
    if (writing.png) writing.info = png_create_info_struct(writing.png);
    if (!writing.png || !writing.info) {
        codec::fail(error, kTooLarge, "not enough memory to encode PNG");
        return std::nullopt;
    }
    if (!writePngRows(writing, bitmap, row)) {
        codec::fail(error, codec::kCannotEncode, std::string("cannot encode PNG: ") + writing.message);
        return std::nullopt;
    }
    return std::move(writing.out);
}

}  // namespace

std::optional<Bitmap> decodePng(std::string_view bytes, Error* error, int maxSide, double* keptWidth) {
    return codec::guarded(bytes, error, maxSide, keptWidth, decodePngUnguarded);
}

std::optional<std::string> encodePng(const Bitmap& bitmap, Error* error) {
    if (bitmap.empty()) {
        codec::fail(error, codec::kCannotEncode, "an empty bitmap has no PNG form");
        return std::nullopt;
    }
    try {
        return encodePngUnguarded(bitmap, error);
    } catch (const std::bad_alloc&) {
        codec::fail(error, kTooLarge, "not enough memory to encode PNG");
        return std::nullopt;
    }
}

}  // namespace platform::graphics
