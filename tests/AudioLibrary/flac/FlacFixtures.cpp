/*
 * Builds a FLAC or Ogg FLAC file in memory from a FlacSpec. encode() sets up a libFLAC encoder,
 * gives it the metadata blocks made by the helpers, feeds it the samples of signal() and returns
 * the bytes. The encoder's callbacks share one MemoryOut, which stands in for a seekable file so
 * that headers can be rewritten after the audio. signal() depends on the spec alone, so a test can
 * call it again and get exactly the samples that were encoded.
 */
#include "AudioLibrary/flac/FlacFixtures.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace flactest {

namespace {

// pos is shared by reads and writes and stays within data: seekCb refuses to pass the end, and the
// other callbacks move it only over bytes that exist.
struct MemoryOut {
    Bytes data;
    size_t pos = 0;
};

FLAC__StreamEncoderWriteStatus writeCb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                       uint32_t, void* user) {
    auto* m = static_cast<MemoryOut*>(user);
    // Grows only by what passes the end, so a write after a seek back replaces bytes in place.
    // With 1000 bytes held, writing 34 at pos 8 keeps the size at 1000; at pos 990 it becomes
    // 1024.
    if (m->data.size() < m->pos + bytes) m->data.resize(m->pos + bytes);
    std::memcpy(m->data.data() + m->pos, buffer, bytes);
    m->pos += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}
FLAC__StreamEncoderSeekStatus seekCb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* user) {
    auto* m = static_cast<MemoryOut*>(user);
    if (offset > m->data.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    m->pos = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}
FLAC__StreamEncoderTellStatus tellCb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* user) {
    *offset = static_cast<MemoryOut*>(user)->pos;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}
FLAC__StreamEncoderReadStatus readCb(const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* bytes, void* user) {
    auto* m = static_cast<MemoryOut*>(user);
    size_t n = std::min(*bytes, m->data.size() - std::min(m->pos, m->data.size()));
    std::memcpy(buffer, m->data.data() + m->pos, n);
    m->pos += n;
    *bytes = n;
    // A short read still continues; only a read that yields nothing reports the end.
    return n ? FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE : FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamMetadata* comments(const FlacSpec& spec) {
    FLAC__StreamMetadata* vc = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const std::string& c : spec.comments) {
        FLAC__StreamMetadata_VorbisComment_Entry e;
        e.length = static_cast<FLAC__uint32>(c.size());
        // The entry borrows the string's memory. The true passed to the append makes libFLAC copy
        // it, so the spec is neither changed nor owned by the block.
        e.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(c.data()));
        FLAC__metadata_object_vorbiscomment_append_comment(vc, e, true);
    }
    return vc;
}

// Each picture can be told from the others by its index: picture(2) has type OTHER, the
// description "picture 2", width 34 and a last data byte of 2. The five bytes are no decodable
// image.
FLAC__StreamMetadata* picture(uint32_t i) {
    FLAC__StreamMetadata* p = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    p->data.picture.type = i == 0 ? FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER : FLAC__STREAM_METADATA_PICTURE_TYPE_OTHER;
    std::string desc = "picture " + std::to_string(i);
    FLAC__metadata_object_picture_set_mime_type(p, const_cast<char*>("image/png"), true);
    FLAC__metadata_object_picture_set_description(p, reinterpret_cast<FLAC__byte*>(desc.data()), true);
    p->data.picture.width = 32 + i;
    p->data.picture.height = 16;
    p->data.picture.depth = 24;
    p->data.picture.colors = 0;
    FLAC__byte bytes[5] = {0x89, 'P', 'N', 'G', static_cast<FLAC__byte>(i)};
    FLAC__metadata_object_picture_set_data(p, bytes, sizeof bytes, true);
    return p;
}

FLAC__StreamMetadata* application(uint32_t i) {
    FLAC__StreamMetadata* a = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    std::memcpy(a->data.application.id, "tNr0", 4);
    // The index replaces the last character of the id, so ids repeat after ten blocks: 2 and 12
    // both end in '2', and their first data byte tells them apart.
    a->data.application.id[3] = static_cast<FLAC__byte>('0' + i % 10);
    FLAC__byte data[3] = {static_cast<FLAC__byte>(i), 0xAB, 0xCD};
    FLAC__metadata_object_application_set_data(a, data, sizeof data, true);
    return a;
}

FLAC__StreamMetadata* cueSheet(const FlacSpec& spec) {
    FLAC__StreamMetadata* cs = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    std::strcpy(cs->data.cue_sheet.media_catalog_number, "1234567890123");
    cs->data.cue_sheet.lead_in = 0;
    cs->data.cue_sheet.is_cd = false;
    FLAC__metadata_object_cuesheet_insert_blank_track(cs, 0);
    FLAC__metadata_object_cuesheet_insert_blank_track(cs, 1);
    // Taken after both tracks are inserted, since an insertion may move the track array and leave
    // an earlier reference dangling.
    FLAC__StreamMetadata_CueSheet_Track& t1 = cs->data.cue_sheet.tracks[0];
    t1.offset = 0;
    t1.number = 1;
    std::strcpy(t1.isrc, "USABC2100001");
    t1.type = 0;
    t1.pre_emphasis = 1;
    FLAC__metadata_object_cuesheet_track_insert_blank_index(cs, 0, 0);
    FLAC__metadata_object_cuesheet_track_insert_blank_index(cs, 0, 1);
    cs->data.cue_sheet.tracks[0].indices[0] = {0, 1};
    // Index offsets count samples from the start of the track. 4410 is not a multiple of 588,
    // which a CD cue sheet would require, so is_cd has to stay false.
    cs->data.cue_sheet.tracks[0].indices[1] = {4410, 2};
    FLAC__StreamMetadata_CueSheet_Track& out = cs->data.cue_sheet.tracks[1];
    out.offset = spec.frames;
    out.number = 255;  // the lead-out
    return cs;
}

}  // namespace

std::vector<int32_t> signal(const FlacSpec& spec) {
    std::vector<int32_t> s(static_cast<size_t>(spec.frames) * spec.chans);
    // The largest positive sample at this depth, 32767 for 16 bits. The sine and noise together
    // stay within 0.625 of it, so nothing clips.
    const double full = std::ldexp(1.0, static_cast<int>(spec.bits) - 1) - 1;
    uint32_t noise = spec.seed * 2654435761u;
    for (uint32_t i = 0; i < spec.frames; ++i) {
        for (uint32_t c = 0; c < spec.chans; ++c) {
            // Unsigned wraparound is intended. The state advances once per sample, so the channels
            // get different noise, yet the same seed repeats the whole sequence.
            noise = noise * 1664525u + 1013904223u;
            const double f = 220.0 * (c + 1) + 37.0 * spec.seed;
            double v = 0.6 * std::sin(2 * M_PI * f * i / spec.rate) + 0.05 * ((noise >> 8) / 16777216.0 - 0.5);
            s[static_cast<size_t>(i) * spec.chans + c] = static_cast<int32_t>(std::lround(v * full));
        }
    }
    return s;
}

Bytes encode(const FlacSpec& spec) {
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(enc, spec.chans);
    FLAC__stream_encoder_set_bits_per_sample(enc, spec.bits);
    FLAC__stream_encoder_set_sample_rate(enc, spec.rate);
    FLAC__stream_encoder_set_compression_level(enc, 5);
    if (spec.blocksize) FLAC__stream_encoder_set_blocksize(enc, spec.blocksize);
    if (spec.totalKnown) FLAC__stream_encoder_set_total_samples_estimate(enc, spec.frames);
    if (spec.ogg) FLAC__stream_encoder_set_ogg_serial_number(enc, spec.serial);

    std::vector<FLAC__StreamMetadata*> blocks;
    if (!spec.comments.empty()) blocks.push_back(comments(spec));
    for (uint32_t i = 0; i < spec.pictures; ++i) blocks.push_back(picture(i));
    for (uint32_t i = 0; i < spec.applications; ++i) blocks.push_back(application(i));
    if (spec.cueSheet) blocks.push_back(cueSheet(spec));
    // The encoder keeps pointers to these blocks without owning them, so they must live until
    // finish and be deleted here afterwards.
    if (!blocks.empty()) FLAC__stream_encoder_set_metadata(enc, blocks.data(), static_cast<uint32_t>(blocks.size()));

    MemoryOut out;
    // Without seek and tell the encoder cannot go back to complete STREAMINFO: the length stays unknown.
    FLAC__StreamEncoderSeekCallback seek = spec.totalKnown ? &seekCb : nullptr;
    FLAC__StreamEncoderTellCallback tell = spec.totalKnown ? &tellCb : nullptr;
    // For Ogg, libFLAC needs the read callback whenever it can seek, because it rereads pages
    // before updating them; so all three are given or left out together.
    FLAC__StreamEncoderInitStatus st =
        spec.ogg ? FLAC__stream_encoder_init_ogg_stream(enc, spec.totalKnown ? &readCb : nullptr, &writeCb, seek, tell,
                                                        nullptr, &out)
                 : FLAC__stream_encoder_init_stream(enc, &writeCb, seek, tell, nullptr, &out);
    if (st != FLAC__STREAM_ENCODER_INIT_STATUS_OK) throw std::runtime_error(FLAC__StreamEncoderInitStatusString[st]);
    const std::vector<int32_t> pcm = signal(spec);
    // The count is per channel, not the size of pcm. finish writes the last block and may go back
    // to the headers through the callbacks, so out is complete only after it.
    if (!FLAC__stream_encoder_process_interleaved(enc, pcm.data(), spec.frames) || !FLAC__stream_encoder_finish(enc))
        throw std::runtime_error("encoding failed");
    FLAC__stream_encoder_delete(enc);
    for (FLAC__StreamMetadata* b : blocks) FLAC__metadata_object_delete(b);
    return out.data;
}

}  // namespace flactest
