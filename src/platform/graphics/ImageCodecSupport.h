#pragma once
// What the PNG and JPEG codecs share: their errors and the checks of a declared size.

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageCodecs.h"

namespace platform::graphics::codec {

inline constexpr long long kNotAnImage = 1;
inline constexpr long long kDamaged = 2;
inline constexpr long long kCannotEncode = 3;
inline constexpr long long kTooLarge = 4;

inline bool fail(Error* error, long long code, const std::string& reason) {
    if (error) {
        auto info = std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(reason)}}));
        *error = Error(kImageCodecErrorDomain, code, info);
    }
    return false;
}

// Whether a declared size is one we decode: a header can claim anything.
inline bool acceptableSize(unsigned long long width, unsigned long long height) {
    return width <= static_cast<unsigned long long>(kMaxImageSide) &&
           height <= static_cast<unsigned long long>(kMaxImageSide) &&
           width * height <= static_cast<unsigned long long>(kMaxImagePixels);
}

inline std::string sizeProblem(unsigned long long width, unsigned long long height) {
    return "the image declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
           std::to_string(kMaxImageSide) + " x " + std::to_string(kMaxImageSide) + " or " +
           std::to_string(kMaxImagePixels / (1024 * 1024)) + " M pixels";
}

inline std::string bytesCannotHold(std::size_t bytes, unsigned long long width, unsigned long long height) {
    return std::to_string(bytes) + " bytes cannot hold " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels";
}

inline std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// `what` is the kind of picture ("a progressive JPEG").
inline std::string decodeTooLarge(const std::string& what, unsigned long long width, unsigned long long height,
                                  std::size_t bytes) {
    return "decoding " + what + " of " + std::to_string(width) + " x " + std::to_string(height) + " pixels would hold " +
           megabytes(bytes) + ", more than the " + megabytes(kMaxDecodeBytes) + " one picture may take";
}

// An image within the bounds can still be too much for a machine short of memory: a picture
// that cannot be had is a failed picture, never the end of the program.
template <class Decode>
std::optional<Bitmap> guarded(std::string_view bytes, Error* error, int maxSide, double* keptWidth, Decode decode) {
    try {
        return decode(bytes, error, maxSide, keptWidth);
    } catch (const std::bad_alloc&) {
        fail(error, kTooLarge, "not enough memory to decode the image");
        return std::nullopt;
    }
}

}  // namespace platform::graphics::codec
