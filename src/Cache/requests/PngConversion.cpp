#include "Cache/requests/PngConversion.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tonaric {

namespace {

struct Pixels {
    std::vector<unsigned char> data;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_uint_32 format = PNG_FORMAT_RGBA;
};

bool decodePng(const std::vector<unsigned char>& bytes, Pixels& out, std::string& problem) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        problem = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.format = PNG_FORMAT_RGBA;
    out.data.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data.data(), 0, nullptr)) {
        problem = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Recoverable damage (a cut-off file decodes with its missing part filled) is accepted; the
// library's own message would only go to stderr.
void ignoreJpegMessage(j_common_ptr) {}

void onJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

bool decodeJpeg(const std::vector<unsigned char>& bytes, Pixels& out, std::string& problem) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = ignoreJpegMessage;
    // Nothing with a destructor may live between setjmp and a longjmp back to it.
    if (setjmp(error.jump)) {
        problem = error.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.format = PNG_FORMAT_RGB;
    out.data.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool convertImageFileToPng(const std::string& imagePath, const std::string& pngPath, std::string* problem) {
    std::string why;
    auto fail = [&](std::string reason) {
        if (problem) *problem = std::move(reason);
        return false;
    };
    std::ifstream in(imagePath, std::ios::binary);
    if (!in) return fail("cannot read " + imagePath);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Pixels pixels;
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bool decoded = false;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), pngSignature, 8) == 0)
        decoded = decodePng(bytes, pixels, why);
    else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        decoded = decodeJpeg(bytes, pixels, why);
    else
        why = "neither JPEG nor PNG";
    if (!decoded) return fail(why);
    if (pixels.width == 0 || pixels.height == 0) return fail("empty image");

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = pixels.format;
    std::string part = pngPath + ".part";
    if (!png_image_write_to_file(&image, part.c_str(), 0, pixels.data.data(), 0, nullptr)) {
        std::error_code ec;
        std::filesystem::remove(part, ec);
        return fail(image.message);
    }
    std::error_code ec;
    std::filesystem::rename(part, pngPath, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return fail("cannot move the PNG into place");
    }
    return true;
}

}  // namespace tonaric
