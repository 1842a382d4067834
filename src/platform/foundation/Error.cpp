#include "platform/foundation/Error.h"

#include "platform/foundation/Value.h"

namespace platform {

std::string Error::description() const {
    std::string text = domain + " " + std::to_string(code);
    // An HTTP answer refused for its status says which status it was.
    if (userInfo) {
        if (auto status = (*userInfo)["statusCode"].getInteger()) text += " (HTTP " + std::to_string(*status) + ")";
        // An answer refused for its size says the limit it passed.
        if (auto limit = (*userInfo)["maxBodyBytes"].getInteger())
            text += " (the answer is larger than " + std::to_string(*limit / (1024 * 1024)) + " MiB)";
    }
    return text;
}

}  // namespace platform
