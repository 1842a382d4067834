#pragma once
// Page-level look-ups in Ogg FLAC files, done with libogg over the add-on's file view. Each
// leaves the file's read position where it found it.

#include "AudioLibrary/addon/AddonFile.h"

#include <cstdint>

namespace tonal::flac {

using addon::AddonFile;

// The serial number of the page that begins at `at`; false when no page begins there.
bool oggSerialAt(AddonFile& file, uint64_t at, uint32_t& serial);

struct OggTail {
    uint64_t samples = 0;  // the largest granule position of the stream's pages (0: none found)
    bool chained = false;  // a page of another logical stream was met
};
// Reads the last 64 KiB of the file (all of a shorter one) for the stream whose first page
// begins at offset 0.
OggTail scanOggTail(AddonFile& file);

// The offset of the first page of a logical stream other than `serial` that begins inside
// [from, to) with its beginning-of-stream flag set; false when there is none.
bool findNextOggStream(AddonFile& file, uint64_t from, uint64_t to, uint32_t serial, uint64_t& at);

}  // namespace tonal::flac
