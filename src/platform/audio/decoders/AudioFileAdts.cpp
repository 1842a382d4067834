// ADTS streams: frames found by their headers (the frames are the packets), the codec learned
// by decoding the first one.
#include "platform/audio/decoders/AudioFile.h"

#include <algorithm>
#include <limits>

namespace platform::audio {

namespace {

// Indexed by the header's four-bit rate field; a 0 marks an index without a rate, which openAdts
// refuses.
constexpr int kAdtsSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                      16000, 12000, 11025, 8000,  7350,  0,     0,     0};
constexpr uint32_t kAdtsResyncWindow = 8192;  // how far past damage the next header is looked for

}  // namespace

// Extends the packet table until it holds packet upTo, going on from adtsNext_, where the last
// call stopped. A failed read leaves adtsNext_ in place, so the same call can be repeated later.
int32_t AudioFile::scanAdts(int64_t upTo) {
    uint8_t h[7];
    while (static_cast<int64_t>(packets_.size()) <= upTo) {
        if (adtsEnded_) return kAudioConverterEndOfPackets;
        uint32_t got = 0;
        int32_t st = source_.readAt(adtsNext_, sizeof h, h, got);
        if (st != kAudioNoErr) return st;
        // A header not all there is the end for now, not for good: a stream pushed in pieces
        // may have cut it, and the next read finds it whole once the rest has come.
        if (got < sizeof h) return kAudioConverterEndOfPackets;
        // Bytes 3 to 5 of 0x80, 0x2E and 0x60 give 0 + 368 + 3 = 371 bytes, header included.
        uint32_t length = adtsFrameLength(h);
        // A length shorter than the header is treated as damage too; with a length of 0 the scan
        // would never move on.
        if (!adtsHeaderAt(h) || length < sizeof h) {
            // damaged: the next header within the window
            uint8_t window[kAdtsResyncWindow];
            st = source_.readAt(adtsNext_ + 1, sizeof window, window, got);
            if (st != kAudioNoErr) return st;
            uint32_t i = 0;
            while (i + 1 < got && !adtsHeaderAt(window + i)) ++i;
            if (i + 1 >= got) {
                adtsEnded_ = true;
                continue;
            }
            // The window began one byte past the bad place: from 100, a header at window index 5
            // is at 106.
            adtsNext_ += 1 + i;
            continue;
        }
        // The header stores the number of AAC blocks minus one, so 0 means one block (1024 frames
        // for plain AAC) and 1 means two.
        const uint32_t blocks = (h[6] & 3) + 1u;
        const int64_t frame = packets_.empty() ? 0 : packets_.back().frame + packets_.back().frames;
        packets_.push_back({adtsNext_, length, frame, adtsFramesPerPacket_ * blocks});
        maxPacketSize_ = std::max(maxPacketSize_, length);
        adtsNext_ += length;
    }
    return kAudioNoErr;
}

int32_t AudioFile::countAllPackets() {
    if (!adts_) return kAudioNoErr;
    // No table reaches this index, so the scan runs until the data ends. The end status is
    // therefore the normal outcome and becomes success; a source failure is passed on.
    const int32_t st = scanAdts(std::numeric_limits<int64_t>::max());
    return st == kAudioConverterEndOfPackets ? kAudioNoErr : st;
}

int32_t AudioFile::openAdts() {
    adts_ = true;
    fileType_ = kAudioFileAAC_ADTSType;
    uint8_t h[7];
    uint32_t got = 0;
    int32_t st = source_.readAt(0, sizeof h, h, got);
    if (st != kAudioNoErr) return st;
    if (got < sizeof h || !adtsHeaderAt(h)) return kAudioFileInvalidFileError;
    // For h[2] = 0x50 the index is 4, so 44100 Hz. The channel count is split over two bytes: with
    // h[3] = 0x80 it is 0 | 2 = 2.
    const int rate = kAdtsSampleRates[(h[2] >> 2) & 0xF];
    const int channels = (h[2] & 1) << 2 | h[3] >> 6;
    // A channel field of 0 means the layout is described inside the stream, which is not supported
    // here.
    if (rate == 0 || channels == 0) return kAudioFileUnsupportedDataFormatError;
    // Puts the first frame into the table, which the trial decoding below reads with readPacket.
    st = scanAdts(0);
    if (st != kAudioNoErr) return st == kAudioConverterEndOfPackets ? kAudioFileInvalidFileError : st;

    // The decoder reads the headers in-band; decoding the first frame tells whether SBR doubles
    // the rate (HE-AAC).
    ownParams_.reset(avcodec_parameters_alloc());
    if (!ownParams_) return kAudioFileUnspecifiedError;
    AVCodecParameters& p = *ownParams_;
    p.codec_type = AVMEDIA_TYPE_AUDIO;
    p.codec_id = AV_CODEC_ID_AAC;
    p.sample_rate = rate;
    p.frame_size = 1024;
    av_channel_layout_default(&p.ch_layout, channels);
    // Points at ownParams_, so the changes made to p below for HE-AAC are seen by codecParameters
    // too.
    codecpar_ = &p;

    // The trial decoding may fail at any step without failing the open: the rate then stays the
    // header's and the file counts as plain AAC.
    int outRate = rate;
    if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC)) {
        ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
        ff::PacketPtr pkt(av_packet_alloc());
        ff::FramePtr frame(av_frame_alloc());
        std::vector<uint8_t> data;
        PacketDescription d;
        if (dec && pkt && frame && avcodec_parameters_to_context(dec.get(), &p) >= 0 &&
            avcodec_open2(dec.get(), codec, nullptr) >= 0 && readPacket(0, data, d) == kAudioNoErr) {
            pkt->data = data.data();
            pkt->size = static_cast<int>(data.size());
            if (avcodec_send_packet(dec.get(), pkt.get()) >= 0 && avcodec_receive_frame(dec.get(), frame.get()) >= 0)
                outRate = frame->sample_rate;
        }
    }
    AudioStreamDescription base;
    base.sampleRate = rate;
    base.formatId = kAudioFormatMPEG4AAC;
    base.framesPerPacket = 1024;
    base.channels = static_cast<uint32_t>(channels);
    // A header rate of 24000 with decoded frames at 48000 is HE-AAC. Rate, frame size and packet
    // lengths must change together, because frame positions are counted at the output rate.
    if (outRate == 2 * rate) {
        AudioStreamDescription he = base;
        he.formatId = kAudioFormatMPEG4AAC_HE;
        he.sampleRate = outRate;
        he.framesPerPacket = 2048;
        formats_.push_back(he);
        adtsFramesPerPacket_ = 2048;
        p.sample_rate = outRate;
        p.frame_size = 2048;
        // Only the first packet is in the table yet and it starts at frame 0, so no start needs
        // moving. Later ones get their length from adtsFramesPerPacket_.
        for (Packet& k : packets_) k.frames *= 2;
    }
    formats_.push_back(base);
    const int64_t size = source_.size();
    // Takes the first packet as typical: 1000000 bytes at 400 bytes per packet are 2500 packets,
    // and with 1024 frames each at 44100 Hz about 58 seconds. With an unknown size the estimate
    // stays 0.
    if (size != std::numeric_limits<int64_t>::max() && packets_[0].size > 0)
        estimatedDuration_ = static_cast<double>(size) / packets_[0].size * packets_[0].frames / p.sample_rate;
    return kAudioNoErr;
}

// The first sound track's edit: the frames before its media time are the encoder's priming,
// and its duration (in the movie's time scale) is what is meant to be heard.
bool AudioFile::readMpeg4EditList(PacketTableInfo& table) {
    auto be32 = [](const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; };
    auto be64 = [&](const uint8_t* b) { return uint64_t(be32(b)) << 32 | be32(b + 4); };
    const int64_t fileSize = source_.size();
    // the boxes in [from, to): calls visit(type, payload offset, payload size) until it returns false
    auto walk = [&](int64_t from, int64_t to, auto&& visit) {
        uint8_t h[16];
        for (int64_t at = from; at + 8 <= to;) {
            if (readAt(at, 8, h) != kAudioNoErr) return;
            uint64_t size = be32(h);
            int64_t header = 8;
            if (size == 1) {
                if (readAt(at + 8, 8, h + 8) != kAudioNoErr) return;
                size = be64(h + 8);
                header = 16;
            } else if (size == 0) {
                size = static_cast<uint64_t>(to - at);
            }
            // A box must hold its own header and end within its parent. This also makes each step
            // move forward, so the walk ends.
            if (size < static_cast<uint64_t>(header) || size > static_cast<uint64_t>(to - at)) return;
            if (!visit(std::string(reinterpret_cast<char*>(h + 4), 4), at + header, static_cast<int64_t>(size) - header)) return;
            at += static_cast<int64_t>(size);
        }
    };
    int64_t moovAt = -1, moovSize = 0;
    // For an unknown size, half the maximum leaves room for the additions in walk; the first
    // failed read ends it.
    walk(0, fileSize == std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max() / 2 : fileSize,
         [&](const std::string& type, int64_t at, int64_t size) {
             if (type != "moov") return true;
             moovAt = at;
             moovSize = size;
             return false;
         });
    if (moovAt < 0) return false;
    uint32_t movieScale = 0, mediaScale = 0;
    uint64_t segment = 0;
    int64_t mediaTime = -1;
    bool found = false;
    // Shared by the nested visitors below, and each read overwrites it, so values have to be taken
    // out before the next read.
    uint8_t b[32];
    walk(moovAt, moovAt + moovSize, [&](const std::string& type, int64_t at, int64_t size) {
        // Version 1 has 64-bit creation and modification times, which moves the time scale from
        // byte 12 to byte 20.
        if (type == "mvhd" && size >= 24 && readAt(at, 24, b) == kAudioNoErr)
            movieScale = b[0] == 1 ? be32(b + 20) : be32(b + 12);
        if (type != "trak" || found) return true;
        // Collected per track and kept only if it proves to be sound, since the handler may come
        // after the edit list.
        bool sound = false;
        uint32_t scale = 0;
        uint64_t seg = 0;
        int64_t media = -1;
        walk(at, at + size, [&](const std::string& t, int64_t a, int64_t s) {
            if (t == "edts") {
                walk(a, a + s, [&](const std::string& e, int64_t ea, int64_t es) {
                    if (e != "elst" || es < 8 || readAt(ea, 8, b) != kAudioNoErr) return true;
                    const bool v1 = b[0] == 1;
                    const uint32_t count = be32(b + 4);
                    const int64_t each = v1 ? 20 : 12;
                    // The declared count is not enough: an entry must also lie within the box.
                    // Entries are 12 bytes, or 20 in version 1.
                    for (uint32_t i = 0; i < count && 8 + (i + 1) * each <= es; ++i) {
                        if (readAt(ea + 8 + i * each, static_cast<uint32_t>(each), b) != kAudioNoErr) break;
                        // The signed cast keeps a 32-bit -1, the mark of an empty edit, negative.
                        const int64_t mt = v1 ? static_cast<int64_t>(be64(b + 8)) : static_cast<int32_t>(be32(b + 4));
                        if (mt < 0) continue;  // an empty edit
                        seg = v1 ? be64(b) : be32(b);
                        media = mt;
                        break;
                    }
                    return false;
                });
            } else if (t == "mdia") {
                walk(a, a + s, [&](const std::string& m, int64_t ma, int64_t ms) {
                    if (m == "mdhd" && ms >= 24 && readAt(ma, 24, b) == kAudioNoErr) scale = b[0] == 1 ? be32(b + 20) : be32(b + 12);
                    if (m == "hdlr" && ms >= 12 && readAt(ma, 12, b) == kAudioNoErr) sound = std::string(reinterpret_cast<char*>(b + 8), 4) == "soun";
                    return true;
                });
            }
            return true;
        });
        if (!sound) return true;
        found = true;
        mediaScale = scale;
        segment = seg;
        mediaTime = media;
        return true;
    });
    if (!found || mediaTime < 0 || !movieScale || !mediaScale || segment == 0) return false;
    // in frames of the data format (HE-AAC's base rate), as the table is stored
    const double rate = dataFormat().sampleRate;
    // Media time counts in the track's scale, the segment in the movie's. A media time of 4224 at
    // scale 44100 with a base rate of 22050 gives 2112 frames; adding 0.5 rounds to the nearest.
    table.primingFrames = static_cast<int32_t>(static_cast<double>(mediaTime) * rate / mediaScale + 0.5);
    table.validFrames = static_cast<int64_t>(static_cast<double>(segment) * rate / movieScale + 0.5);
    int64_t total = 0;
    for (const Packet& k : packets_) total += k.frames;
    // Packet lengths count at the output rate, so for HE-AAC 88064 frames at 44100 Hz become 44032
    // at 22050 Hz.
    total = static_cast<int64_t>(static_cast<double>(total) * rate / codecpar_->sample_rate);
    // An edit longer than the packets is not used, which also keeps the remainder from going
    // negative. A total of 47104 with 2112 priming and 44100 valid frames leaves 892.
    if (table.validFrames + table.primingFrames > total) return false;
    table.remainderFrames = static_cast<int32_t>(total - table.validFrames - table.primingFrames);
    // With nothing to trim at either end, no table is reported.
    return table.primingFrames > 0 || table.remainderFrames > 0;
}

}  // namespace platform::audio
