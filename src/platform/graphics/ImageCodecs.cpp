#include "platform/graphics/ImageCodecs.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/DecodeBudget.h"
#include "platform/graphics/DecodedPixels.h"
#include "platform/graphics/ImageCodecSupport.h"

namespace platform::graphics {

namespace {

using codec::kTooLarge;

// A progressive JPEG may hold any number of scans over the same pixels: a small file of
// thousands of empty scans keeps the decoder busy for many seconds.
constexpr int kMaxJpegScans = 256;
// The most pixels a byte of JPEG data can stand for (with room to spare over the best a
// one-colour picture reaches).
constexpr unsigned long long kMaxJpegPixelsPerByte = 1024;
// What the decoder holds beside its coefficients and rows: Huffman and quantisation tables,
// the state of each component.
constexpr std::size_t kJpegTableBytes = 256 * 1024;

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

void stopAfterTooManyScans(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->is_decompressor && d->input_scan_number > kMaxJpegScans) {
        auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
        std::snprintf(trap->message, sizeof trap->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(trap->jump, 1);
    }
}

// The decoder scales by n/8 while it reads (cheaply, in its transform): the smallest n that
// still gives at least the size kept, so the last step only averages a few pixels.
unsigned jpegScaleEighths(unsigned width, unsigned height, int maxSide) {
    const auto [keptWidth, keptHeight] = DecodedPixels::fittedSize(static_cast<int>(width), static_cast<int>(height), maxSide);
    for (unsigned n = 1; n < 8; ++n)
        if ((width * n + 7) / 8 >= static_cast<unsigned>(keptWidth) && (height * n + 7) / 8 >= static_cast<unsigned>(keptHeight))
            return n;
    return 8;
}

// What decoding holds at the output size chosen. A picture in several scans (progressive,
// or one component a scan) keeps the coefficients of every block of the picture until the
// last scan, at full size whatever the output size: two bytes each of 64 a block, so 8192 x
// 8192 pixels hold 192 MB at 4:2:0 and 384 MB at 4:4:4. Otherwise the decoder holds a few
// rows of blocks of each component at the output size.
std::size_t jpegDecodeBytes(jpeg_decompress_struct& info, int maxSide) {
    std::size_t bytes = DecodedPixels::heldBytes(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                                                 maxSide, true) +
                        static_cast<std::size_t>(kMaxImageSide) * sizeof(std::uint32_t) + kJpegTableBytes +
                        static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.num_components) *
                            static_cast<std::size_t>(info.max_v_samp_factor) * DCTSIZE * 4;
    if (jpeg_has_multiple_scans(&info)) {
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            auto roundUp = [](std::size_t n, int m) { return (n + static_cast<std::size_t>(m) - 1) / m * m; };
            bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                     roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
        }
    }
    return bytes;
}

// Runs the decoder between setjmp and a possible longjmp: nothing with a destructor may live
// in this frame, so the pixels and the row go into what the caller owns. Returns 0 on success,
// else the error code; `message` says why.
long long decodeJpegInto(const unsigned char* data, std::size_t size, int maxSide, DecodedPixels& pixels,
                         std::vector<std::uint32_t>& row, unsigned& sourceWidth, DecodeBudget::Lease& lease,
                         char* message) {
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
        return codec::kDamaged;
    }
    jpeg_create_decompress(&info);
    // what the checks below let through, should the library need more than they count
    info.mem->max_memory_to_use = static_cast<long>(kMaxDecodeBytes);
    progress.progress_monitor = stopAfterTooManyScans;
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    auto refuse = [&](const std::string& why) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", why.c_str());
        jpeg_destroy_decompress(&info);
        return kTooLarge;
    };
    if (!codec::acceptableSize(info.image_width, info.image_height))
        return refuse(codec::sizeProblem(info.image_width, info.image_height));
    // A cut-off file decodes with its missing part filled in, so a header alone could make the
    // decoder fill millions of pixels. Even a picture of one colour needs about a bit per 8 x 8
    // block: fewer bytes than a pixel per kMaxJpegPixelsPerByte cannot hold the picture.
    if (static_cast<unsigned long long>(info.image_width) * info.image_height >
        static_cast<unsigned long long>(size) * kMaxJpegPixelsPerByte)
        return refuse(codec::bytesCannotHold(size, info.image_width, info.image_height));
    info.out_color_space = JCS_EXT_RGBA;  // the bitmap's byte order, opaque
    sourceWidth = info.image_width;
    info.scale_num = jpegScaleEighths(info.image_width, info.image_height, maxSide);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    const std::size_t holds = jpegDecodeBytes(info, maxSide);
    if (holds > kMaxDecodeBytes)
        return refuse(codec::decodeTooLarge(jpeg_has_multiple_scans(&info) ? "a JPEG in several scans" : "a JPEG",
                                            info.image_width, info.image_height, holds));
    lease = DecodeBudget::shared().take(holds);
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
    if (width == 0 || height == 0) {
        std::snprintf(message, JMSG_LENGTH_MAX, "empty JPEG");
        jpeg_destroy_decompress(&info);
        return codec::kDamaged;
    }
    if (!pixels.begin(width, height, maxSide, true)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "not enough memory for %d x %d pixels", width, height);
        jpeg_destroy_decompress(&info);
        return kTooLarge;
    }
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW samples = reinterpret_cast<JSAMPROW>(row.data());
        if (jpeg_read_scanlines(&info, &samples, 1) != 1) break;
        pixels.put(y, 0, 1, row.data(), width);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return 0;
}

std::optional<Bitmap> decodeJpegUnguarded(std::string_view bytes, Error* error, int maxSide, double* keptWidth) {
    DecodedPixels pixels;
    // a row as wide as any the decoder may give (8 x 8192 at most before scaling)
    std::vector<std::uint32_t> row(static_cast<std::size_t>(kMaxImageSide));
    char message[JMSG_LENGTH_MAX] = {0};
    unsigned sourceWidth = 0;
    DecodeBudget::Lease lease;  // out here: nothing in the decoder's frame may need destroying
    const long long failure = decodeJpegInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), maxSide,
                                             pixels, row, sourceWidth, lease, message);
    if (failure == kTooLarge) {
        codec::fail(error, kTooLarge, message);
        return std::nullopt;
    }
    if (failure != 0) {
        codec::fail(error, codec::kDamaged, std::string("damaged JPEG: ") + message);
        return std::nullopt;
    }
    Bitmap picture = pixels.take();
    if (keptWidth && sourceWidth > 0) *keptWidth = static_cast<double>(picture.width()) / sourceWidth;
    return picture;
}

}  // namespace

ImageFormat sniffImageFormat(std::string_view bytes) {
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), pngSignature, 8) == 0) return ImageFormat::Png;
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

std::optional<Bitmap> decodeImage(std::string_view bytes, Error* error, int maxSide, double* keptWidth) {
    if (bytes.size() > kMaxImageBytes) {
        codec::fail(error, kTooLarge, "the image has " + std::to_string(bytes.size()) + " bytes, more than " +
                                          std::to_string(kMaxImageBytes / (1024 * 1024)) + " MB");
        return std::nullopt;
    }
    switch (sniffImageFormat(bytes)) {
        case ImageFormat::Png: return decodePng(bytes, error, maxSide, keptWidth);
        case ImageFormat::Jpeg: return decodeJpeg(bytes, error, maxSide, keptWidth);
        case ImageFormat::Unknown: break;
    }
    codec::fail(error, codec::kNotAnImage, "neither JPEG nor PNG");
    return std::nullopt;
}

std::optional<Bitmap> decodeJpeg(std::string_view bytes, Error* error, int maxSide, double* keptWidth) {
    return codec::guarded(bytes, error, maxSide, keptWidth, decodeJpegUnguarded);
}

}  // namespace platform::graphics
