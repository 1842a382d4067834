/*
 * Recognises a container by its first 16 bytes, opens it and builds a table of packets, each with
 * its place in the source and its span of decoded frames. ADTS goes its own way; for the others
 * FFmpeg reads the headers through Io, takeStream copies the format and the index, and
 * readPacketTable then looks for priming and trimming. That order matters, because the edit list
 * is measured against the finished packets and formats. From then on readPacket fetches bytes
 * straight from the source by the table, without the demuxer.
 */
#include "platform/audio/decoders/AudioFile.h"

#include "platform/audio/decoders/FfmpegLoader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::audio {

namespace {

constexpr int kAudioFileIoBufferSize = 32768;
// The first six names together are the name of FFmpeg's single MPEG-4 demuxer; caf is a second
// one.
constexpr const char* kAudioFileFormats = "mov,mp4,m4a,3gp,3g2,mj2,caf";
// The same codecs as in formatIdOfCodec; the two lists have to be kept in step.
constexpr const char* kAudioFileCodecs =
    "aac,alac,ac3,pcm_mulaw,pcm_alaw,pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,"
    "pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be";

// 0 means the codec is refused. The PCM variants share one id; their width and byte order stay in
// the codec parameters.
uint32_t formatIdOfCodec(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_AAC: return kAudioFormatMPEG4AAC;
        case AV_CODEC_ID_ALAC: return kAudioFormatAppleLossless;
        case AV_CODEC_ID_AC3: return kAudioFormatAC3;
        case AV_CODEC_ID_PCM_MULAW: return kAudioFormatULaw;
        case AV_CODEC_ID_PCM_ALAW: return kAudioFormatALaw;
        case AV_CODEC_ID_PCM_S8:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_F64BE: return kAudioFormatLinearPCM;
        default: return 0;
    }
}

}  // namespace

// What FFmpeg's reads and seeks go through: the source, with a position of its own.
struct AudioFile::Io {
    // Not owned: it is the AudioFile's source_, which has to outlive the file.
    AudioFileSource* source;
    int64_t position = 0;

    static int read(void* opaque, uint8_t* buf, int size) {
        auto* io = static_cast<Io*>(opaque);
        uint32_t got = 0;
        if (io->source->readAt(io->position, static_cast<uint32_t>(size), buf, got) != kAudioNoErr) return AVERROR(EIO);
        // FFmpeg expects an explicit end code rather than a count of 0. A short read is fine, as
        // it asks again for the rest.
        if (got == 0) return AVERROR_EOF;
        io->position += got;
        return static_cast<int>(got);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* io = static_cast<Io*>(opaque);
        const int64_t size = io->source->size();
        // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off before the
        // comparison.
        switch (whence & ~AVSEEK_FORCE) {
            // A question about the size, which must not move the position. INT64_MAX stands for an
            // unknown size and is answered as unsupported.
            case AVSEEK_SIZE: return size == std::numeric_limits<int64_t>::max() ? AVERROR(ENOSYS) : size;
            case SEEK_SET: io->position = offset; break;
            case SEEK_CUR: io->position += offset; break;
            case SEEK_END:
                if (size == std::numeric_limits<int64_t>::max()) return AVERROR(ENOSYS);
                io->position = size + offset;
                break;
            default: return AVERROR(EINVAL);
        }
        return io->position;
    }
};

// For example, the bytes 00 00 00 20 "ftyp" declare 32 bytes: at least the 16 needed for header,
// brand and version, and under kMaxFtypBytes, so the box passes if the source has 32 bytes or is
// of unknown size.
bool mpeg4FirstBoxCanBeReal(const uint8_t* head, uint32_t got, int64_t sourceSize) {
    if (got < 8) return false;
    auto bigEndian = [&](int at, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | head[at + i];
        return v;
    };
    const bool ftyp = std::memcmp(head + 4, "ftyp", 4) == 0;
    if (!ftyp && std::memcmp(head + 4, "moov", 4) != 0) return false;
    const bool sized = sourceSize != std::numeric_limits<int64_t>::max();
    uint64_t size = bigEndian(0, 4), header = 8;
    if (size == 1) {  // the 64-bit size follows the type
        if (got < 16) return false;
        size = bigEndian(8, 8);
        header = 16;
    } else if (size == 0) {  // to the end of the file
        // An "ftyp" reaching to the end would leave no room for a "moov", and without a known size
        // there is no end to measure to.
        if (ftyp || !sized) return false;
        size = static_cast<uint64_t>(sourceSize);
    }
    // an "ftyp" holds at least its major brand and version
    if (size < header + (ftyp ? 8 : 0)) return false;
    if (sized && size > static_cast<uint64_t>(sourceSize)) return false;
    // A "moov" in a source of known size was already bounded by the line above; the fixed limit is
    // for unknown sizes.
    return ftyp ? size <= kMaxFtypBytes : sized || size <= kMaxUnsizedMoovBytes;
}

AudioFile::AudioFile(AudioFileSource& s) : source_(s) {}
AudioFile::~AudioFile() = default;

// Makes a short read an error, so callers may use the whole buffer whenever they get kAudioNoErr.
int32_t AudioFile::readAt(int64_t position, uint32_t count, void* buffer) {
    uint32_t got = 0;
    const int32_t st = source_.readAt(position, count, buffer, got);
    if (st != kAudioNoErr) return st;
    return got == count ? kAudioNoErr : kAudioFileEndOfFileError;
}

std::unique_ptr<AudioFile> AudioFile::open(AudioFileSource& source, uint32_t typeHint, int32_t& status) {
    if (!ff::loadFfmpegDecoders()) {  // the reason went to the log when the loading failed
        status = kAudioFileUnspecifiedError;
        return nullptr;
    }
    std::unique_ptr<AudioFile> f(new AudioFile(source));
    uint8_t head[16] = {};
    uint32_t got = 0;
    status = source.readAt(0, sizeof head, head, got);
    if (status != kAudioNoErr) return nullptr;
    // Two bytes are enough for adtsHeaderAt. With the type hint the header is not looked at here;
    // openAdts checks it itself.
    if (typeHint == kAudioFileAAC_ADTSType || (got >= 2 && adtsHeaderAt(head))) {
        status = f->openAdts();
    } else if (got >= 12 && std::memcmp(head, "caff", 4) == 0) {
        f->fileType_ = kAudioFileCAFType;
        status = f->openWithFfmpeg(av_find_input_format("caf"), false);
    } else if (got >= 12 && (std::memcmp(head + 4, "ftyp", 4) == 0 || std::memcmp(head + 4, "moov", 4) == 0)) {
        if (!mpeg4FirstBoxCanBeReal(head, got, source.size())) {
            status = kAudioFileInvalidFileError;
            return nullptr;
        }
        f->fileType_ = std::memcmp(head + 8, "M4A ", 4) == 0   ? kAudioFileM4AType
                       : std::memcmp(head + 8, "M4B ", 4) == 0 ? kAudioFileM4BType
                                                                : kAudioFileMPEG4Type;
        status = f->openWithFfmpeg(av_find_input_format("mov"), true);
    } else {
        status = kAudioFileUnsupportedFileTypeError;
    }
    return status == kAudioNoErr ? std::move(f) : nullptr;
}

int32_t AudioFile::openWithFfmpeg(const AVInputFormat* format, bool mpeg4) {
    if (!format) return kAudioFileUnsupportedFileTypeError;
    ioState_ = std::make_unique<Io>();
    ioState_->source = &source_;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kAudioFileIoBufferSize));
    if (!buffer) return kAudioFileUnspecifiedError;
    io_.reset(avio_alloc_context(buffer, kAudioFileIoBufferSize, 0, ioState_.get(), &Io::read, nullptr, &Io::seek));
    if (!io_) {
        // The context takes over the buffer only once it exists, so a failure here has to free it.
        av_free(buffer);
        return kAudioFileUnspecifiedError;
    }
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return kAudioFileUnspecifiedError;
    ctx->pb = io_.get();
    // Tells FFmpeg that pb is the caller's: closing the format context leaves io_ alone.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Copies on the heap, because the format context frees both lists with itself.
    ctx->format_whitelist = av_strdup(kAudioFileFormats);
    ctx->codec_whitelist = av_strdup(kAudioFileCodecs);
    AVDictionary* options = nullptr;
    // the packets come as stored: priming and end trimming are the player's
    if (mpeg4) av_dict_set(&options, "ignore_editlist", "1", 0);
    const int r = avformat_open_input(&ctx, "", format, &options);  // frees ctx when it fails
    av_dict_free(&options);
    if (r < 0) return kAudioFileInvalidFileError;
    format_.reset(ctx);
    // After the CAF header the position is at the start of the sound data. It has to be noted now,
    // before avformat_find_stream_info reads on.
    if (!mpeg4) constDataStart_ = avio_tell(io_.get());
    const int best = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (best < 0) return kAudioFileUnsupportedDataFormatError;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (static_cast<int>(i) != best) ctx->streams[i]->discard = AVDISCARD_ALL;
    AVStream& stream = *ctx->streams[best];
    // Refused before the probing below, which would already decode some of the stream.
    if (formatIdOfCodec(stream.codecpar->codec_id) == 0) return kAudioFileUnsupportedDataFormatError;
    // decodes a little to learn what the headers leave open (HE-AAC's doubled rate)
    ctx->probesize = 1 << 16;
    if (avformat_find_stream_info(ctx, nullptr) < 0) return kAudioFileInvalidFileError;
    const int32_t st = takeStream(stream);
    if (st != kAudioNoErr) return st;
    readPacketTable(mpeg4);
    return kAudioNoErr;
}

int32_t AudioFile::takeStream(AVStream& stream) {
    // Points into the stream, so it is valid only as long as format_ is.
    codecpar_ = stream.codecpar;
    const AVCodecParameters& p = *codecpar_;
    if (p.sample_rate <= 0 || p.ch_layout.nb_channels <= 0) return kAudioFileUnsupportedDataFormatError;
    AudioStreamDescription d;
    d.sampleRate = p.sample_rate;
    d.formatId = formatIdOfCodec(p.codec_id);
    d.channels = static_cast<uint32_t>(p.ch_layout.nb_channels);
    d.bitsPerChannel = d.formatId == kAudioFormatLinearPCM ? static_cast<uint32_t>(p.bits_per_coded_sample) : 0;
    // The raw depth comes first, since a lossless codec can state it there. If neither value is
    // given, bitDepth_ stays empty: the depth is unknown, not 0.
    if (p.bits_per_raw_sample > 0) bitDepth_ = static_cast<uint32_t>(p.bits_per_raw_sample);
    else if (d.formatId == kAudioFormatLinearPCM && p.bits_per_coded_sample > 0) bitDepth_ = static_cast<uint32_t>(p.bits_per_coded_sample);
    cookie_.assign(p.extradata, p.extradata + p.extradata_size);
    if (p.bit_rate > 0) bitRate_ = static_cast<uint32_t>(p.bit_rate);
    else if (format_->bit_rate > 0) bitRate_ = static_cast<uint32_t>(format_->bit_rate);
    if (format_->duration > 0) estimatedDuration_ = static_cast<double>(format_->duration) / AV_TIME_BASE;

    const int entries = avformat_index_get_entries_count(&stream);
    const AVRational frameBase{1, p.sample_rate};
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(&stream, i);
        // Timestamps become frames at the output rate: with a time base of 1/22050 and a sample
        // rate of 44100, timestamp 1024 becomes frame 2048. The frame count of 0 is filled in
        // below, once the next packet's start is known.
        packets_.push_back({e->pos, static_cast<uint32_t>(e->size), av_rescale_q(e->timestamp, stream.time_base, frameBase), 0});
    }
    if (entries == 0 && constDataStart_ >= 0 && p.block_align > 0) {
        // constant-size packets without an index: grouped into packets of about 4096 frames
        const int64_t size = source_.size();
        if (size == std::numeric_limits<int64_t>::max() || size <= constDataStart_) return kAudioFileInvalidFileError;
        const uint32_t framesEach = p.frame_size > 0 ? static_cast<uint32_t>(p.frame_size) : 1;
        // 40000 bytes of 16-bit stereo PCM (block_align 4, one frame each) are 10000 blocks in
        // groups of 4096: packets of 4096, 4096 and 1808 frames, the second one 16384 bytes after
        // the start. At least one block goes into a group, even if it holds more than 4096 frames.
        const uint32_t group = std::max<uint32_t>(1, 4096 / framesEach);
        const int64_t count = (size - constDataStart_) / p.block_align;
        for (int64_t i = 0; i < count; i += group) {
            const int64_t n = std::min<int64_t>(group, count - i);
            packets_.push_back({constDataStart_ + i * p.block_align, static_cast<uint32_t>(n * p.block_align),
                                i * framesEach, static_cast<uint32_t>(n * framesEach)});
        }
    }
    if (packets_.empty()) return kAudioFileInvalidFileError;
    int64_t total = stream.duration > 0 ? av_rescale_q(stream.duration, stream.time_base, frameBase) : 0;
    for (size_t i = 0; i < packets_.size(); ++i) {
        Packet& k = packets_[i];
        // A packet lasts until the next one starts, and the last until the stream's duration:
        // starts 0, 1024 and 2048 with a total of 2600 give 1024, 1024 and 552 frames. Without a
        // usable duration the last takes the codec's frame size. The lower bound of 0 keeps a
        // start that goes backwards from wrapping to a huge count.
        if (k.frames == 0)
            k.frames = static_cast<uint32_t>(i + 1 < packets_.size() ? std::max<int64_t>(0, packets_[i + 1].frame - k.frame)
                                                                     : (total > k.frame ? total - k.frame
                                                                                        : std::max(p.frame_size, 0)));
        maxPacketSize_ = std::max(maxPacketSize_, k.size);
    }
    // Checked here because readPacket reserves whatever size the table names.
    if (maxPacketSize_ > kMaxAudioPacketBytes) return kAudioFileInvalidFileError;
    // constant frames per packet when every packet but the last has the same count
    uint32_t fpp = packets_[0].frames;
    // The last packet may be short and is not compared. One mismatch sets fpp to 0, meaning a
    // variable count, and ends the loop.
    for (size_t i = 1; i + 1 < packets_.size() && fpp; ++i)
        if (packets_[i].frames != fpp) fpp = 0;
    d.framesPerPacket = fpp;
    // The probed rate includes SBR's doubling, so the base format is half of it: 44100 Hz with
    // 2048 frames per packet also gives 22050 Hz with 1024. The base has to be pushed last, since
    // dataFormat returns the back of the list and firstPlayableFormat the front.
    if (d.formatId == kAudioFormatMPEG4AAC && (p.profile == FF_PROFILE_AAC_HE || p.profile == FF_PROFILE_AAC_HE_V2)) {
        AudioStreamDescription he = d;
        he.formatId = kAudioFormatMPEG4AAC_HE;
        formats_.push_back(he);
        d.sampleRate /= 2;
        d.framesPerPacket /= 2;
    }
    formats_.push_back(d);
    return kAudioNoErr;
}

void AudioFile::readPacketTable(bool mpeg4) {
    PacketTableInfo t;
    // iTunes' gapless comment: " 00000000 priming remainder valid ..."
    if (const AVDictionaryEntry* e = av_dict_get(format_->metadata, "iTunSMPB", nullptr, 0)) {
        unsigned long long fields[4] = {};
        char* at = e->value;
        int n = 0;
        for (; n < 4; ++n) {
            char* end = nullptr;
            fields[n] = std::strtoull(at, &end, 16);
            if (end == at) break;
            at = end;
        }
        // Counts only if four hexadecimal numbers were parsed; the first is not used. "00000000
        // 00000840 000003C0 000000000000A000" gives 2112 priming, 960 remainder and 40960 valid
        // frames. Anything less falls through to the edit list.
        if (n == 4 && fields[3] > 0) {
            t.primingFrames = static_cast<int32_t>(fields[1]);
            t.remainderFrames = static_cast<int32_t>(fields[2]);
            t.validFrames = static_cast<int64_t>(fields[3]);
            packetTable_ = t;
            return;
        }
    }
    if (mpeg4 && readMpeg4EditList(t)) packetTable_ = t;
}

bool AudioFile::frameToPacket(int64_t frame, int64_t& packet, uint32_t& offset) const {
    if (packets_.empty() || frame < 0) return false;
    // Finds the first packet starting after the frame, then steps back one. With starts 0, 1024
    // and 2048, frame 1500 stops at packet 2 and belongs to packet 1 at offset 476.
    auto it = std::upper_bound(packets_.begin(), packets_.end(), frame,
                               [](int64_t f, const Packet& k) { return f < k.frame; });
    if (it == packets_.begin()) return false;
    --it;
    // Past the last packet, or in a gap between two.
    if (frame >= it->frame + it->frames) return false;
    packet = it - packets_.begin();
    offset = static_cast<uint32_t>(frame - it->frame);
    return true;
}

int32_t AudioFile::readPacket(int64_t index, std::vector<uint8_t>& data, PacketDescription& description) {
    if (index < 0) return kAudioConverterEndOfPackets;
    if (static_cast<uint64_t>(index) >= packets_.size()) {
        if (!adts_) return kAudioConverterEndOfPackets;
        const int32_t st = scanAdts(index);
        if (st != kAudioNoErr) return st;
    }
    // Taken only after scanAdts, which may grow packets_ and move its elements.
    const Packet& k = packets_[static_cast<size_t>(index)];
    data.resize(k.size);
    const int32_t st = readAt(k.offset, k.size, data.data());
    // An ADTS header can arrive before the rest of its frame. That counts as the end for now; the
    // packet stays in the table and can be asked for again.
    if (st == kAudioFileEndOfFileError) return adts_ ? kAudioConverterEndOfPackets : kAudioFileEndOfFileError;
    if (st != kAudioNoErr) return st;
    description = {k.offset, k.size, k.frames};
    return kAudioNoErr;
}

}  // namespace platform::audio
