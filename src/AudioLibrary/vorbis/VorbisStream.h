#pragma once
// The probe's Ogg Vorbis step: a channel over the Vorbis decoder when the file is Ogg Vorbis.

#include <cstdint>
#include <memory>

namespace tonal {

struct Device;
class SourceFile;

// Takes the file and returns the channel (or 0 with the channel creation's error) when the
// first page holds a Vorbis stream the decoder opens; otherwise leaves the file alone and
// returns 0.
uint32_t tryCreateVorbisStream(Device* d, std::unique_ptr<SourceFile>& file, uint32_t flags);

}  // namespace tonal
