// The MPEG decoder behind a file channel: a byte source over the core's file object and a
// channel decoder over MpegDecoder.
#include "AudioLibrary/mpeg/MpegStream.h"

#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/NetFile.h"
#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegScan.h"

#include <algorithm>
#include <cstring>

namespace tonal {

namespace {

// The file's window (after any skipped leading tags) as the decoder's byte source. A download
// is read in pieces sized to its buffer; what it has not received yet comes back short, and
// the decoder waits for it instead of ending.
class FileMpegSource final : public mpeg::MpegSource {
public:
    explicit FileMpegSource(SourceFile& file) : file_(file), net_(asNetFile(&file)) {}
    size_t read(void* dst, size_t bytes) override {
        const uint32_t piece = net_ ? netReadSize(*net_, 32768, 2048) : 0x40000000u;
        size_t total = 0;
        auto* out = static_cast<uint8_t*>(dst);
        waiting_ = false;
        while (total < bytes) {
            uint32_t want = static_cast<uint32_t>(std::min<size_t>(bytes - total, piece));
            uint32_t got = file_.read(out + total, want);
            if (got == 0xFFFFFFFFu) break;
            total += got;
            if (got < want) {
                waiting_ = net_ && netDownloading(*net_) && !file_.atEnd();
                break;
            }
        }
        return total;
    }
    bool seek(uint64_t position) override { return file_.seek(position); }
    uint64_t length() override { return file_.length(); }
    bool isNetwork() const override { return net_ != nullptr; }
    bool isRing() const override { return net_ && (net_->flags() & kNetRing); }
    bool waiting() const override { return waiting_; }
    bool canReach(uint64_t position) override {
        if (!net_) return MpegSource::canReach(position);
        return netReachable(*net_, file_.startOffset() + position);
    }

private:
    SourceFile& file_;
    NetFile* net_;
    bool waiting_ = false;
};

class MpegChannelDecoder final : public Decoder {
public:
    MpegChannelDecoder(std::unique_ptr<FileMpegSource> source, std::unique_ptr<mpeg::MpegDecoder> decoder)
        : source_(std::move(source)), decoder_(std::move(decoder)), length_(decoder_->info().lengthBytes) {}

    uint32_t read(void* buffer, uint32_t length) override {
        uint32_t r = decoder_->read(buffer, length);
        uint32_t got = r & ~mpeg::kMpegEndFlag;
        // The channel ends when the decoder has nothing more, whether the data ran out cleanly
        // or inside trailing junk.
        if ((r & mpeg::kMpegEndFlag) || (got == 0 && decoder_->atEnd())) return got | TONAL_STREAMPROC_END;
        return got;
    }
    int64_t seek(uint64_t pos) override {
        if (!decoder_->seek(pos)) return -1;
        return static_cast<int64_t>(decoder_->position());
    }
    uint64_t length() const override { return length_; }
    void setLength(uint64_t bytes) override { length_ = bytes; }
    uint32_t byteRate() const override { return static_cast<uint32_t>(decoder_->info().firstBitrateKbps) * 125; }
    uint32_t ctype() const override {
        switch (decoder_->info().layer) {
            case 1: return TONAL_CTYPE_STREAM_MP1;
            case 2: return TONAL_CTYPE_STREAM_MP2;
            default: return TONAL_CTYPE_STREAM_MP3;
        }
    }

private:
    std::unique_ptr<FileMpegSource> source_;
    std::unique_ptr<mpeg::MpegDecoder> decoder_;
    uint64_t length_;
};

}  // namespace

uint32_t tryCreateMpegStream(Device* d, std::unique_ptr<SourceFile>& file, uint32_t flags, int32_t& defaultError) {
    uint8_t head[12];
    file->seek(0);
    if (file->read(head, 12) == 12 && (std::memcmp(head + 8, "AVI ", 4) == 0 || std::memcmp(head, "\x1A\x45\xDF\xA3", 4) == 0))
        return 0;  // video containers often hold MPEG audio the scan would take for a bare stream
    auto source = std::make_unique<FileMpegSource>(*file);
    auto found = mpeg::scanForMpegStream(*source, 0, probeWindowFor(*file));
    if (!found) return 0;
    const uint64_t oldStart = file->startOffset();
    file->setStartOffset(oldStart + *found);
    file->seek(0);
    mpeg::MpegOpenOptions options;
    options.flags = flags & (TONAL_SAMPLE_MONO | TONAL_SAMPLE_FLOAT | mpeg::kCreateIgnoreDelay | TONAL_STREAM_PRESCAN);
    options.mpegFlags = config().mpegFlags.load();
    options.netBufferMs = config().netBufferMs.load();
    if (!file->id3v2().empty()) {
        options.id3v2 = file->id3v2().data();
        options.id3v2Size = file->id3v2().size();
    }
    auto decoder = mpeg::MpegDecoder::open(*source, 0, options);
    if (!decoder) {
        file->setStartOffset(oldStart);
        defaultError = TONAL_ERROR_CODEC;
        return 0;
    }
    const mpeg::MpegStreamInfo info = decoder->info();
    auto ch = std::make_unique<Channel>();
    ch->origres = 0;
    ch->decoder = std::make_unique<MpegChannelDecoder>(std::move(source), std::move(decoder));
    ch->file = std::move(file);
    uint32_t cflags = flags & ~static_cast<uint32_t>(TONAL_SAMPLE_8BITS | TONAL_SAMPLE_MONO);
    return createChannel(d, static_cast<uint32_t>(info.sampleRate), static_cast<uint32_t>(info.outputChannels), cflags,
                         nullptr, nullptr, std::move(ch));
}

}  // namespace tonal
