#pragma once
// PNG and JPEG in, PNG out, over libpng and libjpeg-turbo.
//
// Threads: any; pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/graphics/Bitmap.h"

namespace platform::graphics {

// Errors of the codecs: code 1 not an image we read, 2 damaged data, 3 cannot encode, 4 larger
// than an image this program takes (or not enough memory for it).
inline constexpr const char* kImageCodecErrorDomain = "ImageCodecError";

// What an image from outside may be: a few hundred bytes of header can declare an image of
// gigabytes, so the size an image declares is checked before any pixel memory is taken, and
// the bytes a download may bring for one are bounded.
inline constexpr int kMaxImageSide = 8192;
inline constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;
inline constexpr std::size_t kMaxImageBytes = 32 * 1024 * 1024;

enum class ImageFormat { Unknown, Png, Jpeg };
ImageFormat sniffImageFormat(std::string_view bytes);

// Decodes a PNG or JPEG (told apart by their signatures) into premultiplied pixels. More than
// kMaxImageBytes, or a declared size past kMaxImageSide or kMaxImagePixels, is refused (code 4)
// before the pixels are read; so is an image there is not enough memory for.
std::optional<Bitmap> decodeImage(std::string_view bytes, Error* error = nullptr);
std::optional<Bitmap> decodePng(std::string_view bytes, Error* error = nullptr);
std::optional<Bitmap> decodeJpeg(std::string_view bytes, Error* error = nullptr);

// PNG bytes (RGBA, not premultiplied) of a bitmap.
std::optional<std::string> encodePng(const Bitmap& bitmap, Error* error = nullptr);

}  // namespace platform::graphics
