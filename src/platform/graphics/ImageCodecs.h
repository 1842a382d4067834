#pragma once
// PNG and JPEG in, PNG out, over libpng and libjpeg-turbo.
//
// Threads: any; pure functions.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/graphics/Bitmap.h"

namespace platform::graphics {

// Errors of the codecs: code 1 not an image we read, 2 damaged data, 3 cannot encode.
inline constexpr const char* kImageCodecErrorDomain = "ImageCodecError";

enum class ImageFormat { Unknown, Png, Jpeg };
ImageFormat sniffImageFormat(std::string_view bytes);

// Decodes a PNG or JPEG (told apart by their signatures) into premultiplied pixels.
std::optional<Bitmap> decodeImage(std::string_view bytes, Error* error = nullptr);
std::optional<Bitmap> decodePng(std::string_view bytes, Error* error = nullptr);
std::optional<Bitmap> decodeJpeg(std::string_view bytes, Error* error = nullptr);

// PNG bytes (RGBA, not premultiplied) of a bitmap.
std::optional<std::string> encodePng(const Bitmap& bitmap, Error* error = nullptr);

}  // namespace platform::graphics
