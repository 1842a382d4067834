// Fuzz target over the playback engine's tag parsers (ID3v2, MP4 item lists, Vorbis comments,
// ICY metadata): the first byte picks the parser, the rest is the raw tag block as the audio
// library hands it over. Every value a parsed block offers is read, so a value that points
// outside the block shows up under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioPlayback/tags/ID3v2Tags.h"
#include "AudioPlayback/tags/IcyTags.h"
#include "AudioPlayback/tags/MP4Tags.h"
#include "AudioPlayback/tags/OGGTags.h"

namespace {

volatile size_t g_tagSink;

void readEveryValue(const std::shared_ptr<tonaric::TagsBase>& tags) {
    if (!tags) return;
    size_t n = tags->description().size();
    for (const auto& v : {tags->title(), tags->artist(), tags->album(), tags->albumArtist(), tags->genre(),
                          tags->trackNumber(), tags->year(), tags->discNumber(), tags->composer(), tags->streamTtitle()})
        if (v) n += v->size();
    if (auto gain = tags->replayGainValues())
        n += gain->trackGain().has_value() + gain->albumGain().has_value() + gain->trackPeak().has_value();
    g_tagSink = g_tagSink + n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* block = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    switch (data[0] % 5) {
        case 0: readEveryValue(tonaric::ID3v2Tags::newWithCharBuffer(block, length)); break;
        case 1: readEveryValue(tonaric::MP4Tags::newWithCharBuffer(block, length)); break;
        case 2: readEveryValue(tonaric::OGGTags::newWithCharBuffer(block, length)); break;
        case 3: readEveryValue(tonaric::IcyTags::newWithCharBuffer(block, length, false)); break;
        default: readEveryValue(tonaric::IcyTags::newWithCharBuffer(block, length, true)); break;
    }
    return 0;
}
