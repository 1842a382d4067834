#pragma once
// The core's file object as a format add-on reads it, through the core's service table.
// Positions are relative to the start of the audio (after any leading tag the core skipped).
//
// Threads: used by whoever holds the channel's lock (or by the opener before the channel exists).

#include "AudioLibrary/tonal_addon.h"

#include <cstdint>

namespace tonal::addon {

class AddonFile {
public:
    AddonFile(const TONAL_AddonFunctions& svc, TONAL_File file) : svc_(svc), file_(file) {}

    TONAL_File raw() const { return file_; }
    uint32_t read(void* buffer, uint32_t length) { return svc_.fileRead(file_, buffer, length); }
    // Reads until length bytes came or a read brings nothing.
    uint32_t readFully(void* buffer, uint32_t length);
    bool seek(uint64_t position) { return svc_.fileSeek(file_, position) != 0; }
    uint64_t position() const { return svc_.fileGetPosition(file_, 0); }
    // The audio's length in bytes, 0 when not known.
    uint64_t length() const;
    bool atEnd() const { return svc_.fileAtEnd(file_) != 0; }
    uint32_t flags() const { return svc_.fileGetFlags(file_); }
    bool isNetwork() const { return (flags() & 0x1) != 0; }
    bool isRing() const { return (flags() & 0x100000) != 0; }
    // The file-position modes of TONAL_StreamGetFilePosition; -1 when the file has none.
    uint64_t mode(uint32_t m) const { return svc_.fileGetPosition(file_, m); }
    // Where the audio starts in the file (mode 3), 0 when the file does not say.
    uint64_t startOffset() const;
    bool hasName() const { return svc_.fileGetName(file_, nullptr) != nullptr; }

private:
    const TONAL_AddonFunctions& svc_;
    TONAL_File file_;
};

}  // namespace tonal::addon
