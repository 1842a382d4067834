#include "Cache/requests/PngConversion.h"

#include <filesystem>
#include <new>

#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/ImageCodecs.h"

namespace tonaric {

namespace {
std::string conversionProblem(const platform::Error& error, const std::string& fallback) {
    if (error.userInfo)
        if (auto text = (*error.userInfo)["NSLocalizedDescription"].getString()) return *text;
    return fallback;
}
}  // namespace

namespace {
bool convertUnguarded(const std::string& imagePath, const std::string& pngPath, std::string* problem) {
    auto fail = [&](std::string reason) {
        if (problem) *problem = std::move(reason);
        return false;
    };
    platform::Error error;
    // A download as large as any file can be is refused before it is read into memory.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(imagePath, sizeError);
    if (!sizeError && size > platform::graphics::kMaxImageBytes)
        return fail("the image has " + std::to_string(size) + " bytes, more than " +
                    std::to_string(platform::graphics::kMaxImageBytes / (1024 * 1024)) + " MB");
    auto bytes = platform::files::readFile(imagePath, &error);
    if (!bytes) return fail("cannot read " + imagePath);
    // Kept no larger than a screen shows a cover: a picture of thousands of pixels a side would
    // cost its full size in memory once more each time it is read from the cache.
    auto bitmap = platform::graphics::decodeImage(*bytes, &error, platform::graphics::kMaxCoverSide);
    if (!bitmap) return fail(conversionProblem(error, "not an image"));
    bytes.reset();
    auto png = platform::graphics::encodePng(*bitmap, &error);
    if (!png) return fail(conversionProblem(error, "cannot encode the PNG"));
    if (!platform::files::writeFileAtomically(pngPath, *png, &error)) return fail("cannot write " + pngPath);
    return true;
}
}  // namespace

bool convertImageFileToPng(const std::string& imagePath, const std::string& pngPath, std::string* problem) {
    // Runs on a worker of the global queues, which would end the program on an escaped
    // exception: a cover there is not enough memory for is a cover not converted.
    try {
        return convertUnguarded(imagePath, pngPath, problem);
    } catch (const std::bad_alloc&) {
        if (problem) *problem = "not enough memory to convert the image";
        return false;
    }
}

}  // namespace tonaric
