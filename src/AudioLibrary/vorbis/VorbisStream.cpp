/*
 * Checks a file's first bytes for Ogg Vorbis, opens the decoder over it and builds a channel that
 * owns both. The codec libraries are asked for only after the bytes match, and before the decoder
 * makes its first call into them.
 */
#include "AudioLibrary/vorbis/VorbisStream.h"

#include "AudioLibrary/core/CodecLibraries.h"
#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/vorbis/VorbisDecoder.h"

namespace tonal {

uint32_t tryCreateVorbisStream(Device* d, std::unique_ptr<SourceFile>& file, uint32_t flags) {
    // Room for the longest case looksLikeVorbis() reads: 27 header bytes, 255 segment entries and
    // 5 packet bytes make 287.
    uint8_t head[288];
    file->seek(0);
    const uint32_t got = file->read(head, sizeof head);
    if (got == 0xFFFFFFFFu || !vorbis::looksLikeVorbis(head, got)) return 0;
    if (!codecLibraryReady(CodecLibrary::Ogg) || !codecLibraryReady(CodecLibrary::Vorbis)) {
        file.reset();  // taken: no other decoder reads Vorbis
        return fail(TONAL_ERROR_CODEC, 0u);
    }
    std::unique_ptr<vorbis::VorbisDecoder> decoder = vorbis::VorbisDecoder::open(*file, flags);
    if (!decoder) {
        file->seek(0);
        return 0;
    }
    // Kept because ownership moves into the channel, while its rate, channel count and binding are
    // still needed.
    vorbis::VorbisDecoder* raw = decoder.get();
    auto ch = std::make_unique<Channel>();
    ch->decoder = std::move(decoder);
    ch->file = std::move(file);
    const uint32_t cflags = flags & ~static_cast<uint32_t>(TONAL_SAMPLE_8BITS | TONAL_SAMPLE_MONO);
    const uint32_t h = createChannel(d, raw->rate(), raw->outputChannels(), cflags, nullptr, nullptr, std::move(ch));
    // Bound only now, so the first stream's headers fired no change sync.
    if (h) raw->bindChannel(h);
    return h;
}

}  // namespace tonal
