#pragma once
// The two DSD containers read from a core file object: DSF (little-endian, one block per channel
// in turn) and DSDIFF (big-endian IFF chunks, interleaved bytes). Every size read from the file
// is checked against what is left of its chunk and of the file before it is used: a size too
// large fails that chunk or tag, and nothing is read past it.

#include "AudioLibrary/addon/AddonFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tonal::dsd {

struct DsdContainer {
    bool planar = false;      // DSF: one block of each channel in turn
    bool lsbFirst = false;    // the first bit in time is a byte's least significant bit
    uint32_t channels = 0;
    uint32_t rate = 0;        // DSD bits per second per channel
    uint32_t blockSize = 4096;  // bytes per channel of one block (DSF) or one read (interleaved)
    uint32_t padding = 0;     // bytes of a DSF file's last block per channel that hold no samples
    bool hasData = false;
    uint64_t dataOffset = 0;  // from the start of the file object's audio
    uint64_t dataSize = 0;    // bytes of all channels; 0 = up to the end of the file
    std::string artist, title;               // DSDIFF "DIAR" and "DITI"
    std::vector<char> id3;                   // a DSF file's ID3v2 tag
    std::vector<std::vector<char>> comments; // DSDIFF comments: header (native order), text, NUL
};

// Reads the container at the file object's start. 0 on success, TONAL_ERROR_FILEFORM when it is
// neither DSF nor DSDIFF or lacks its channels, rate or data, TONAL_ERROR_CODEC for compressed
// (DST) DSDIFF data.
int readDsdContainer(addon::AddonFile& file, DsdContainer& out);

}  // namespace tonal::dsd
