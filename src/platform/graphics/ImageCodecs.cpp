#include "platform/graphics/ImageCodecs.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::graphics {

namespace {

bool failCodec(Error* error, long long code, const std::string& reason) {
    if (error) {
        auto info = std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(reason)}}));
        *error = Error(kImageCodecErrorDomain, code, info);
    }
    return false;
}

std::uint32_t premultipliedFromStraight(const unsigned char* p) {
    unsigned a = p[3];
    auto pm = [a](unsigned c) { return (c * a + 127) / 255; };
    return pm(p[0]) | (pm(p[1]) << 8) | (pm(p[2]) << 16) | (a << 24);
}

constexpr long long kTooLarge = 4;

// Whether a declared size is one we decode: a header can claim anything.
bool acceptableSize(unsigned long long width, unsigned long long height) {
    return width <= static_cast<unsigned long long>(kMaxImageSide) && height <= static_cast<unsigned long long>(kMaxImageSide) &&
           width * height <= static_cast<unsigned long long>(kMaxImagePixels);
}

std::string sizeProblem(unsigned long long width, unsigned long long height) {
    return "the image declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
           std::to_string(kMaxImageSide) + " x " + std::to_string(kMaxImageSide) + " or " +
           std::to_string(kMaxImagePixels / (1024 * 1024)) + " M pixels";
}

// A progressive JPEG may hold any number of scans over the same pixels: a small file of
// thousands of empty scans keeps the decoder busy for many seconds.
constexpr int kMaxJpegScans = 256;
// The most pixels a byte of JPEG data can stand for (with room to spare over the best a
// one-colour picture reaches).
constexpr unsigned long long kMaxJpegPixelsPerByte = 1024;
// The decoder's own working memory (a progressive image keeps all its coefficients).
constexpr long kMaxJpegWorkingBytes = 512L * 1024 * 1024;

struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Recoverable damage (a cut-off file decodes with its missing part filled) is accepted; the
// library's own warnings would only go to stderr.
void ignoreJpegWarning(j_common_ptr) {}

void jumpOnJpegError(j_common_ptr info) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

// Runs the decoder between setjmp and a possible longjmp: nothing with a destructor may live
// in this frame, so the pixels go into a buffer owned by the caller.
void stopAfterTooManyScans(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->is_decompressor && d->input_scan_number > kMaxJpegScans) {
        auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
        std::snprintf(trap->message, sizeof trap->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(trap->jump, 1);
    }
}

// Returns 0 on success, else the error code; `message` says why.
long long decodeJpegInto(const unsigned char* data, std::size_t size, std::vector<unsigned char>& rgb, int& width,
                         int& height, char* message) {
    jpeg_decompress_struct info;
    JpegErrorTrap trap;
    jpeg_progress_mgr progress;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = jumpOnJpegError;
    trap.manager.output_message = ignoreJpegWarning;
    trap.message[0] = 0;
    if (setjmp(trap.jump)) {
        std::memcpy(message, trap.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&info);
        return 2;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxJpegWorkingBytes;
    progress.progress_monitor = stopAfterTooManyScans;
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (!acceptableSize(info.image_width, info.image_height)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", sizeProblem(info.image_width, info.image_height).c_str());
        jpeg_destroy_decompress(&info);
        return kTooLarge;
    }
    // A cut-off file decodes with its missing part filled in, so a header alone could make the
    // decoder fill millions of pixels. Even a picture of one colour needs about a bit per 8 x 8
    // block: fewer bytes than a pixel per kMaxJpegPixelsPerByte cannot hold the picture.
    if (static_cast<unsigned long long>(info.image_width) * info.image_height >
        static_cast<unsigned long long>(size) * kMaxJpegPixelsPerByte) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%zu bytes cannot hold %u x %u pixels", size,
                      static_cast<unsigned>(info.image_width), static_cast<unsigned>(info.image_height));
        jpeg_destroy_decompress(&info);
        return kTooLarge;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    try {
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
    } catch (const std::bad_alloc&) {
        std::snprintf(message, JMSG_LENGTH_MAX, "not enough memory for %d x %d pixels", width, height);
        jpeg_destroy_decompress(&info);
        return kTooLarge;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 0;
}

}  // namespace

ImageFormat sniffImageFormat(std::string_view bytes) {
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), pngSignature, 8) == 0) return ImageFormat::Png;
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

std::optional<Bitmap> decodeImage(std::string_view bytes, Error* error) {
    if (bytes.size() > kMaxImageBytes) {
        failCodec(error, kTooLarge, "the image has " + std::to_string(bytes.size()) + " bytes, more than " +
                                        std::to_string(kMaxImageBytes / (1024 * 1024)) + " MB");
        return std::nullopt;
    }
    switch (sniffImageFormat(bytes)) {
        case ImageFormat::Png: return decodePng(bytes, error);
        case ImageFormat::Jpeg: return decodeJpeg(bytes, error);
        case ImageFormat::Unknown: break;
    }
    failCodec(error, 1, "neither JPEG nor PNG");
    return std::nullopt;
}

namespace {

std::optional<Bitmap> decodePngUnguarded(std::string_view bytes, Error* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        failCodec(error, 2, std::string("damaged PNG: ") + image.message);
        return std::nullopt;
    }
    if (!acceptableSize(image.width, image.height)) {
        const std::string why = sizeProblem(image.width, image.height);
        png_image_free(&image);
        failCodec(error, kTooLarge, why);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        failCodec(error, 2, "damaged PNG: " + why);
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0) {
        failCodec(error, 2, "empty PNG");
        return std::nullopt;
    }
    Bitmap out(static_cast<int>(image.width), static_cast<int>(image.height));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, premultipliedFromStraight(&rgba[(static_cast<std::size_t>(y) * out.width() + x) * 4]));
    return out;
}

template <class Decode>
std::optional<Bitmap> decodeGuarded(std::string_view bytes, Error* error, Decode decode) {
    // An image within the bounds can still be too much for a machine short of memory: a
    // picture that cannot be had is a failed picture, never the end of the program.
    try {
        return decode(bytes, error);
    } catch (const std::bad_alloc&) {
        failCodec(error, kTooLarge, "not enough memory to decode the image");
        return std::nullopt;
    }
}

}  // namespace

std::optional<Bitmap> decodePng(std::string_view bytes, Error* error) {
    return decodeGuarded(bytes, error, decodePngUnguarded);
}

namespace {

std::optional<Bitmap> decodeJpegUnguarded(std::string_view bytes, Error* error) {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    const long long failure = decodeJpegInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), rgb,
                                             width, height, message);
    if (failure == kTooLarge) {
        failCodec(error, kTooLarge, message);
        return std::nullopt;
    }
    if (failure != 0) {
        failCodec(error, 2, std::string("damaged JPEG: ") + message);
        return std::nullopt;
    }
    if (width == 0 || height == 0) {
        failCodec(error, 2, "empty JPEG");
        return std::nullopt;
    }
    Bitmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            out.setPixel(x, y, p[0] | (p[1] << 8) | (p[2] << 16) | (0xFFu << 24));
        }
    return out;
}

}  // namespace

std::optional<Bitmap> decodeJpeg(std::string_view bytes, Error* error) {
    return decodeGuarded(bytes, error, decodeJpegUnguarded);
}

std::optional<std::string> encodePng(const Bitmap& bitmap, Error* error) {
    if (bitmap.empty()) {
        failCodec(error, 3, "an empty bitmap has no PNG form");
        return std::nullopt;
    }
    std::vector<unsigned char> rgba(static_cast<std::size_t>(bitmap.width()) * bitmap.height() * 4);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            std::uint32_t p = bitmap.pixel(x, y);
            unsigned a = p >> 24;
            unsigned char* o = &rgba[(static_cast<std::size_t>(y) * bitmap.width() + x) * 4];
            auto un = [a](unsigned c) { return a ? static_cast<unsigned char>(std::min(255u, (c * 255 + a / 2) / a)) : 0; };
            o[0] = un(p & 0xFF);
            o[1] = un((p >> 8) & 0xFF);
            o[2] = un((p >> 16) & 0xFF);
            o[3] = static_cast<unsigned char>(a);
        }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width());
    image.height = static_cast<png_uint_32>(bitmap.height());
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        failCodec(error, 3, std::string("cannot encode PNG: ") + image.message);
        return std::nullopt;
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        failCodec(error, 3, std::string("cannot encode PNG: ") + image.message);
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

}  // namespace platform::graphics
