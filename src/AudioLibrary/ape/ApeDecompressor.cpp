#include "AudioLibrary/ape/ApeDecompressor.h"

#include "platform/audio/decoders/FfmpegLoader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tonal::ape {

namespace {

constexpr int kApeAvioBufferSize = 32768;

// The header fields that size FFmpeg's tables, read as its demuxer reads them.
constexpr uint16_t kApeFlagHasPeakLevel = 4, kApeFlagHasSeekElements = 16, kApeFlagCreateWavHeader = 32;

uint64_t apeLittleEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

bool apeReadAt(ApeIo& io, uint64_t at, uint8_t* out, uint32_t count) {
    uint32_t got = 0;
    return io.seek(static_cast<int64_t>(at), kApeSeekFromStart) == 0 && io.read(out, count, &got) == 0 && got == count;
}

// Where the demuxer takes a file's frames from, read from its descriptor and header as the
// demuxer reads them.
struct ApeLayout {
    uint64_t totalFrames = 0, seekTableBytes = 0, seekTableAt = 0;
    uint64_t firstFrame = 0;        // as the demuxer places it
    uint64_t storedBeforeFrames = 0;  // what must be in the file before the first frame
    uint64_t blocksPerFrame = 0, finalFrameBlocks = 0, wavTailBytes = 0;
};

bool readApeLayout(ApeIo& io, ApeLayout& l) {
    uint8_t head[52] = {};
    if (!apeReadAt(io, 0, head, 32) || std::memcmp(head, "MAC ", 4) != 0) return false;
    const uint64_t version = apeLittleEndian(head + 4, 2);
    if (version >= 3980) {
        // the descriptor (52 bytes or more), then the header
        const uint64_t descriptorBytes = apeLittleEndian(head + 8, 4);
        uint8_t header[16];
        if (descriptorBytes < 52 || !apeReadAt(io, descriptorBytes, header, sizeof header)) return false;
        l.seekTableBytes = apeLittleEndian(head + 16, 4);
        l.seekTableAt = descriptorBytes + 24;
        l.firstFrame = descriptorBytes + apeLittleEndian(head + 12, 4) + l.seekTableBytes + apeLittleEndian(head + 20, 4);
        l.storedBeforeFrames = l.firstFrame;
        l.wavTailBytes = apeLittleEndian(head + 32, 4);
        l.blocksPerFrame = apeLittleEndian(header + 4, 4);
        l.finalFrameBlocks = apeLittleEndian(header + 8, 4);
        l.totalFrames = apeLittleEndian(header + 12, 4);
        return true;
    }
    if (!apeReadAt(io, 0, head, 40)) return false;
    const uint64_t compression = apeLittleEndian(head + 6, 2), flags = apeLittleEndian(head + 8, 2);
    const uint64_t wavHeaderBytes = apeLittleEndian(head + 16, 4);
    l.wavTailBytes = apeLittleEndian(head + 20, 4);
    l.totalFrames = apeLittleEndian(head + 24, 4);
    l.finalFrameBlocks = apeLittleEndian(head + 28, 4);
    uint64_t headerBytes = 32;
    if (flags & kApeFlagHasPeakLevel) headerBytes += 4;
    if (flags & kApeFlagHasSeekElements) {
        l.seekTableBytes = apeLittleEndian(head + headerBytes, 4) * 4;
        headerBytes += 4;
    } else {
        l.seekTableBytes = l.totalFrames * 4;
    }
    const uint64_t storedWavHeader = flags & kApeFlagCreateWavHeader ? 0 : wavHeaderBytes;
    l.seekTableAt = headerBytes + storedWavHeader;
    l.firstFrame = headerBytes + l.seekTableBytes + wavHeaderBytes;
    l.storedBeforeFrames = headerBytes + l.seekTableBytes + storedWavHeader + (version < 3810 ? l.totalFrames : 0);
    l.blocksPerFrame = version >= 3950 ? 73728 * 4 : version >= 3900 || compression >= 4000 ? 73728 : 9216;
    return true;
}

// Whether what the descriptor and header declare fits a file of `fileSize` bytes. The demuxer
// reserves a table entry for every declared frame and the whole declared seek table before it
// reads a frame, and a packet of a frame's whole declared size before it reads the frame, so a
// header of a few hundred bytes could have it reserve gigabytes. Everything before the first
// frame must be in the file, the seek table must hold an entry for each frame, no frame may be
// larger than the file, and a last frame that the file does not hold (a file cut short) may
// hold no more blocks than any frame does.
bool apeHeaderFitsFile(ApeIo& io, uint64_t fileSize) {
    ApeLayout l;
    if (!readApeLayout(io, l)) return false;
    if (l.totalFrames == 0 || l.seekTableBytes / 4 < l.totalFrames || l.storedBeforeFrames >= fileSize) return false;
    uint64_t previous = l.firstFrame;
    uint8_t entries[4096];
    for (uint64_t i = 1; i < l.totalFrames; i += sizeof entries / 4) {
        const uint64_t count = std::min<uint64_t>(sizeof entries / 4, l.totalFrames - i);
        if (!apeReadAt(io, l.seekTableAt + i * 4, entries, static_cast<uint32_t>(count * 4))) return false;
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t position = apeLittleEndian(entries + k * 4, 4);
            if (position > previous && position - previous > fileSize) return false;
            previous = position;
        }
    }
    // the demuxer sizes a last frame that is not in the file from its block count
    const bool lastFrameInFile = fileSize > previous + l.wavTailBytes;
    return lastFrameInFile || l.finalFrameBlocks <= l.blocksPerFrame;
}

}  // namespace

// FFmpeg's reads and seeks, passed to the owner's I/O interface.
struct ApeDecompressor::Io {
    ApeIo& io;

    static int read(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<Io*>(opaque);
        if (size <= 0) return 0;
        uint32_t got = 0;
        const int r = self->io.read(buf, static_cast<uint32_t>(size), &got);
        if (got == 0) return r == kApeOk || r == kApeIoReadError ? AVERROR_EOF : AVERROR(EIO);
        return static_cast<int>(std::min<uint32_t>(got, static_cast<uint32_t>(size)));
    }
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Io*>(opaque);
        int r = 1;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: {
                const int64_t size = self->io.size();
                return size > 0 ? size : AVERROR(ENOSYS);
            }
            case SEEK_SET: r = self->io.seek(offset, kApeSeekFromStart); break;
            case SEEK_CUR: r = self->io.seek(offset, kApeSeekFromCurrent); break;
            case SEEK_END: r = self->io.seek(-offset, kApeSeekBackFromEnd); break;
            default: return AVERROR(EINVAL);
        }
        if (r != 0) return AVERROR(EIO);
        return self->io.position();
    }
};

ApeDecompressor::ApeDecompressor(ApeIo& io) : io_(new Io{io}) {}

ApeDecompressor::~ApeDecompressor() {
    // the format context reads through avio_, so it goes first
    codec_.reset();
    format_.reset();
    avio_.reset();
}

std::unique_ptr<ApeDecompressor> ApeDecompressor::create(ApeIo& io, int* error) noexcept {
    std::unique_ptr<ApeDecompressor> d(new (std::nothrow) ApeDecompressor(io));
    int r = d ? d->open() : kApeErrorNoMemory;
    if (error) *error = r;
    if (r != kApeOk) return nullptr;
    return d;
}

int ApeDecompressor::open() noexcept {
    if (!io_) return kApeErrorNoMemory;
    const int64_t fileSize = io_->io.size();
    const bool fits = fileSize <= 0 || apeHeaderFitsFile(io_->io, static_cast<uint64_t>(fileSize));
    if (io_->io.seek(0, kApeSeekFromStart) != 0 || !fits) return kApeErrorNotMonkeysAudio;
    // FFmpeg's demuxer and decoder do the work; without them no file can be read
    if (!platform::audio::ff::loadFfmpegDecoders()) return kApeErrorUnsupportedFormat;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kApeAvioBufferSize));
    if (!buffer) return kApeErrorNoMemory;
    avio_.reset(avio_alloc_context(buffer, kApeAvioBufferSize, 0, io_.get(), &Io::read, nullptr, &Io::seek));
    if (!avio_) {
        av_free(buffer);
        return kApeErrorNoMemory;
    }
    const AVInputFormat* demuxer = av_find_input_format("ape");
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_APE);
    if (!demuxer || !decoder) return kApeErrorUnsupportedFormat;

    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return kApeErrorNoMemory;
    ctx->pb = avio_.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->format_whitelist = av_strdup("ape");
    ctx->codec_whitelist = av_strdup("ape");
    if (avformat_open_input(&ctx, "", demuxer, nullptr) < 0) return kApeErrorNotMonkeysAudio;  // ctx freed
    format_.reset(ctx);
    if (ctx->nb_streams != 1 || ctx->streams[0]->codecpar->codec_id != AV_CODEC_ID_APE) return kApeErrorNotMonkeysAudio;
    AVStream& stream = *ctx->streams[0];
    const AVCodecParameters& par = *stream.codecpar;

    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) return kApeErrorNoMemory;
    if (avcodec_parameters_to_context(codec_.get(), &par) < 0) return kApeErrorNoMemory;
    codec_->thread_count = 1;
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) return kApeErrorUnsupportedFormat;

    sampleRate_ = codec_->sample_rate;
    channels_ = codec_->ch_layout.nb_channels;
    bits_ = par.bits_per_coded_sample;
    bytes_ = (bits_ + 7) / 8;
    const AVSampleFormat fmt = av_get_packed_sample_fmt(codec_->sample_fmt);
    const int decodedBytes = av_get_bytes_per_sample(fmt);
    const bool widthFits = (fmt == AV_SAMPLE_FMT_U8 && bytes_ == 1) || (fmt == AV_SAMPLE_FMT_S16 && bytes_ == 2) ||
                           (fmt == AV_SAMPLE_FMT_S32 && bytes_ >= 2 && bytes_ <= 4);
    if (sampleRate_ <= 0 || channels_ <= 0 || bits_ <= 0 || decodedBytes <= 0 || !widthFits) return kApeErrorUnsupportedFormat;
    totalBlocks_ = stream.duration != AV_NOPTS_VALUE && stream.duration > 0 ? stream.duration : 0;
    // a file cut before its first frame has nothing to decode
    const AVIndexEntry* first = avformat_index_get_entry(&stream, 0);
    const int64_t size = io_->io.size();
    if (totalBlocks_ == 0 || !first || (size > 0 && first->pos >= size)) return kApeErrorNotMonkeysAudio;

    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return kApeErrorNoMemory;
    return kApeOk;
}

int64_t ApeDecompressor::info(int id) const noexcept {
    switch (id) {
        case kApeInfoSampleRate: return sampleRate_;
        case kApeInfoBitsPerSample: return bits_;
        case kApeInfoBytesPerSample: return bytes_;
        case kApeInfoChannels: return channels_;
        case kApeInfoBlockAlign: return int64_t{bytes_} * channels_;
        case kApeInfoTotalBlocks: return totalBlocks_;
        default: return -1;
    }
}

int ApeDecompressor::nextFrame() noexcept {
    haveFrame_ = false;
    frameAt_ = 0;
    for (;;) {
        const int r = avcodec_receive_frame(codec_.get(), frame_.get());
        if (r == 0) {
            if (frame_->nb_samples <= 0) continue;
            haveFrame_ = true;
            return kApeOk;
        }
        if (r == AVERROR_EOF) return kApeOk;  // all decoded
        if (r != AVERROR(EAGAIN)) return kApeErrorDecode;
        if (drained_) return kApeOk;
        const int got = av_read_frame(format_.get(), packet_.get());
        if (got == AVERROR_EOF) {
            drained_ = true;
            if (avcodec_send_packet(codec_.get(), nullptr) < 0) return kApeOk;
            continue;
        }
        if (got < 0) return got == AVERROR(EIO) ? kApeErrorRead : kApeErrorDecode;
        if (seekTarget_ >= 0) {
            // the frame the seek landed in starts at this packet's block
            if (packet_->pts == AV_NOPTS_VALUE || packet_->pts > seekTarget_) {
                av_packet_unref(packet_.get());
                return kApeErrorSeek;
            }
            skip_ = seekTarget_ - packet_->pts;
            seekTarget_ = -1;
        }
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0) return kApeErrorDecode;
    }
}

void ApeDecompressor::copyOut(uint8_t* out, int from, int count) const noexcept {
    const bool planar = av_sample_fmt_is_planar(codec_->sample_fmt) != 0;
    const int decodedBytes = av_get_bytes_per_sample(codec_->sample_fmt);
    const size_t stride = static_cast<size_t>(bytes_) * channels_;
    for (int c = 0; c < channels_; ++c) {
        const uint8_t* src = planar ? frame_->extended_data[c] + static_cast<size_t>(from) * decodedBytes
                                    : frame_->extended_data[0] + (static_cast<size_t>(from) * channels_ + c) * decodedBytes;
        const size_t step = planar ? static_cast<size_t>(decodedBytes) : static_cast<size_t>(decodedBytes) * channels_;
        uint8_t* dst = out + static_cast<size_t>(c) * bytes_;
        // 8-bit unsigned and 16-bit samples as they are
        if (decodedBytes == 2 && bytes_ == 2) {
            for (int i = 0; i < count; ++i, src += step, dst += stride) std::memcpy(dst, src, 2);
            continue;
        }
        if (decodedBytes == 1) {
            for (int i = 0; i < count; ++i, src += step, dst += stride) *dst = *src;
            continue;
        }
        // the decoder puts narrower samples in the top bits of 32
        const int shift = 32 - 8 * bytes_;
        for (int i = 0; i < count; ++i, src += step, dst += stride) {
            uint32_t v;
            std::memcpy(&v, src, 4);
            v >>= shift;
            for (int b = 0; b < bytes_; ++b) dst[b] = static_cast<uint8_t>(v >> (8 * b));
        }
    }
}

int ApeDecompressor::getData(void* buffer, int blocks, int* retrieved) noexcept {
    if (retrieved) *retrieved = 0;
    if (!buffer || blocks < 0 || !retrieved) return kApeErrorBadParameter;
    if (failure_ != kApeOk) return failure_;
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t blockAlign = static_cast<size_t>(bytes_) * channels_;
    int done = 0;
    while (done < blocks) {
        if (!haveFrame_ || frameAt_ >= frame_->nb_samples) {
            const int r = nextFrame();
            if (r != kApeOk) {
                failure_ = r;
                break;
            }
            if (!haveFrame_) break;  // end of the data
        }
        if (skip_ > 0) {
            const int64_t drop = std::min<int64_t>(skip_, frame_->nb_samples - frameAt_);
            frameAt_ += static_cast<int>(drop);
            skip_ -= drop;
            continue;
        }
        const int n = std::min(blocks - done, frame_->nb_samples - frameAt_);
        copyOut(out + static_cast<size_t>(done) * blockAlign, frameAt_, n);
        frameAt_ += n;
        done += n;
    }
    *retrieved = done;
    return done == 0 ? failure_ : kApeOk;
}

int ApeDecompressor::seek(int64_t block) noexcept {
    if (block < 0 || (totalBlocks_ > 0 && block >= totalBlocks_)) return kApeErrorBadParameter;
    // a failed seek leaves the demuxer where it was
    if (av_seek_frame(format_.get(), 0, block, AVSEEK_FLAG_BACKWARD) < 0) return kApeErrorSeek;
    avcodec_flush_buffers(codec_.get());
    haveFrame_ = false;
    frameAt_ = 0;
    drained_ = false;
    failure_ = kApeOk;
    skip_ = 0;
    seekTarget_ = block;
    return kApeOk;
}

}  // namespace tonal::ape
