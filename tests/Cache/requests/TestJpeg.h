#pragma once
// A small JPEG, as a server's cover art would be.

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/graphics/TestPictures.h"

namespace tonaric::test {

inline std::string makeJpeg(unsigned width, unsigned height) {
    return makeJpeg(static_cast<int>(width), static_cast<int>(height), smallCoverColour, 75);
}

}  // namespace tonaric::test
