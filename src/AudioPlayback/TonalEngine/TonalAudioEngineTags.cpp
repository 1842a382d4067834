// Finding the tags of a stream among the library's raw tag blocks.
//
// The blocks belong to the library and carry no length of their own: each one is measured by
// its own format (an ID3v2 tag by its header, a key-value list by its closing empty string) and
// the parser is never given more than that.

#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

#include "AudioPlayback/tags/ID3v2Tags.h"
#include "AudioPlayback/tags/IcyTags.h"
#include "AudioPlayback/tags/MP4Tags.h"
#include "AudioPlayback/tags/OGGTags.h"

#include <cstring>

namespace tonal_engine {

namespace {

enum : uint32_t { kTagsID3v2 = 1, kTagsOgg = 2, kTagsHttp = 3, kTagsIcy = 4, kTagsMeta = 5, kTagsApe = 6, kTagsMP4 = 7 };

// A list of NUL-terminated strings ended by an empty one: its length with the final NUL, looked
// for no further than a generous bound.
size_t keyValueBlockLength(const char* p) {
    constexpr size_t kBound = 16u << 20;
    size_t i = 0;
    while (i < kBound) {
        if (p[i] == '\0') return i + 1;  // the empty string
        i += std::strlen(p + i) + 1;
    }
    return kBound;
}

// The whole tag: its 10-byte header and the (sync-safe) size it gives.
size_t id3v2BlockLength(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    if (std::memcmp(p, "ID3", 3) != 0) return 10;
    size_t size = (size_t(b[6] & 0x7F) << 21) | (size_t(b[7] & 0x7F) << 14) | (size_t(b[8] & 0x7F) << 7) | (b[9] & 0x7F);
    return 10 + size;
}

}  // namespace

// The order in which a stream's blocks are asked for its tags; the first that parses wins.
// A station's ICY header block ("icy-name:...") holds no key=value entries: it answers only when
// no metadata text follows, so that the stream title is not hidden behind it.
std::shared_ptr<tonaric::TagsBase> TonalAudioEnginePlugin::getTagsForStream(TONAL_Handle stream) {
    if (!stream) return nullptr;
    std::shared_ptr<tonaric::IcyTags> keylessIcyHeaders;
    for (uint32_t type : {kTagsID3v2, kTagsMP4, kTagsOgg, kTagsApe, kTagsIcy, kTagsMeta}) {
        const char* block = TONAL_ChannelGetTags(stream, type);
        if (!block) continue;
        std::shared_ptr<tonaric::TagsBase> tags;
        switch (type) {
            case kTagsID3v2: tags = tonaric::ID3v2Tags::newWithCharBuffer(block, id3v2BlockLength(block)); break;
            case kTagsMP4: tags = tonaric::MP4Tags::newWithCharBuffer(block, keyValueBlockLength(block)); break;
            case kTagsOgg: tags = tonaric::OGGTags::newWithCharBuffer(block, keyValueBlockLength(block)); break;
            case kTagsIcy: {
                auto icy = tonaric::IcyTags::newWithCharBuffer(block, keyValueBlockLength(block), false);
                if (icy && icy->tags().empty()) {
                    keylessIcyHeaders = std::move(icy);
                    continue;
                }
                tags = std::move(icy);
                break;
            }
            case kTagsMeta: tags = tonaric::IcyTags::newWithCharBuffer(block, std::strlen(block) + 1, true); break;
            default: break;  // APE items have no parser
        }
        if (tags) return tags;
    }
    return keylessIcyHeaders;
}

}  // namespace tonal_engine
