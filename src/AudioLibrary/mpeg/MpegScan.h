#pragma once
// The format probe's MPEG audio scan: looks for a run of frames that follow each other
// exactly, so that random bytes that happen to look like a header are not taken for audio.
#include <cstdint>
#include <optional>

#include "AudioLibrary/mpeg/MpegSource.h"

namespace tonal::mpeg {

constexpr uint32_t kDefaultProbeWindow = 16000;

// Offset of the first frame of a confirmed run starting at or after `start`, searching
// for a run's first header within `window` bytes of `start`; nullopt when there is none.
std::optional<uint64_t> scanForMpegStream(MpegSource& source, uint64_t start, uint32_t window = kDefaultProbeWindow);

}  // namespace tonal::mpeg
