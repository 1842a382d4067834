#pragma once
// FLAC and Ogg FLAC files made at test time with libFLAC's encoder, from PCM the test knows, so
// decoded data can be compared with the source sample for sample. Metadata blocks (comments,
// pictures, application blocks, a cue sheet) are added as asked.

#include <cstdint>
#include <string>
#include <vector>

namespace flactest {

using Bytes = std::vector<uint8_t>;

struct FlacSpec {
    uint32_t rate = 44100;
    uint32_t chans = 2;
    uint32_t bits = 16;
    uint32_t frames = 20000;
    uint32_t blocksize = 0;  // 0: the encoder's choice
    bool ogg = false;
    long serial = 1;
    bool totalKnown = true;  // false: STREAMINFO says the length is not known
    std::vector<std::string> comments;  // "KEY=value"
    uint32_t pictures = 0;
    uint32_t applications = 0;
    bool cueSheet = false;
    uint32_t seed = 1;  // varies the signal
};

// The signal of a spec: sines and a little noise at the spec's depth, interleaved.
std::vector<int32_t> signal(const FlacSpec& spec);
// The file of a spec, encoded from signal(spec).
Bytes encode(const FlacSpec& spec);

}  // namespace flactest
