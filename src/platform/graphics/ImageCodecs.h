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
// The largest side a cover or an icon is kept at: no screen shows more of one than about 1500
// pixels (a 512-point view on a 3x screen), so a larger picture is scaled down as it is read.
inline constexpr int kMaxCoverSide = 1536;
// The most that decoding one picture may hold at once: its pixels as kept, the sums of a
// scaled read and the decoder's own tables and rows. A cover at the largest kept size with its
// sums takes under 50 MB; what a picture would need beyond this (a progressive JPEG keeps
// every coefficient of the picture at full size, whatever size it is read at) is refused.
// It is also what every decode of the process holds together (DecodeBudget).
inline constexpr std::size_t kMaxDecodeBytes = 64 * 1024 * 1024;

enum class ImageFormat { Unknown, Png, Jpeg };
ImageFormat sniffImageFormat(std::string_view bytes);

// Decodes a PNG or JPEG (told apart by their signatures) into premultiplied pixels. More than
// kMaxImageBytes, a declared size past kMaxImageSide or kMaxImagePixels, more pixels than the
// file's bytes can hold, a PNG of more pixels than any cover has, or a decode that would hold
// more than kMaxDecodeBytes, is refused (code 4) before the pixels are read; so is an image
// there is not enough memory for. A decode waits while the others running hold too much of
// the process's budget for it to fit beside them (DecodeBudget). A picture with a side longer than `maxSide` comes out scaled
// down to fit `maxSide` (each pixel the average of those it covers); it is read row by row, so
// that no copy of its full size is ever held; `keptWidth`, when given, is set to the bitmap's
// width over the picture's.
std::optional<Bitmap> decodeImage(std::string_view bytes, Error* error = nullptr, int maxSide = kMaxImageSide,
                                  double* keptWidth = nullptr);
std::optional<Bitmap> decodePng(std::string_view bytes, Error* error = nullptr, int maxSide = kMaxImageSide,
                                double* keptWidth = nullptr);
std::optional<Bitmap> decodeJpeg(std::string_view bytes, Error* error = nullptr, int maxSide = kMaxImageSide,
                                 double* keptWidth = nullptr);

// PNG bytes (RGBA, not premultiplied) of a bitmap; fails (code 3 or 4) rather than throw when
// memory runs out.
std::optional<std::string> encodePng(const Bitmap& bitmap, Error* error = nullptr);

}  // namespace platform::graphics
