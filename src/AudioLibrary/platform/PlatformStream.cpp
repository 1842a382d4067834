#include "AudioLibrary/platform/PlatformStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tonal::platformdec {

using namespace platform::audio;

namespace {

constexpr uint32_t kPlatformKeptFlags = 0x3F24019E;
constexpr uint32_t kPlatformAdtsSearch = 1000;  // bytes searched for an ADTS header behind junk
constexpr uint32_t kPlatformDiscardStep = 4096;
constexpr uint64_t kMaxBufferingRate = 384000ull * 8 * 4;  // bytes a second

PlatformStream* self(void* p) { return static_cast<PlatformStream*>(p); }

const char* formatName(uint32_t id) {
    switch (id) {
        case kAudioFormatMPEG4AAC: return "AAC";
        case kAudioFormatMPEG4AAC_HE: return "HE-AAC";
        case kAudioFormatAppleLossless: return "Apple Lossless";
        case kAudioFormatAC3: return "AC-3";
        case kAudioFormatULaw: return "\xC2\xB5Law 2:1";
        case kAudioFormatALaw: return "aLaw 2:1";
        case kAudioFormatLinearPCM: return "Linear PCM";
        default: return "";
    }
}

const char* fileTypeName(uint32_t type) {
    switch (type) {
        case kAudioFileM4AType: return "Apple MPEG-4 Audio";
        case kAudioFileM4BType: return "Apple MPEG-4 AudioBooks";
        case kAudioFileMPEG4Type: return "MPEG-4 Audio";
        case kAudioFileAAC_ADTSType: return "AAC ADTS";
        case kAudioFileCAFType: return "Apple CAF";
        default: return "";
    }
}

}  // namespace

TONAL_Handle createPlatformStream(TONAL_File file, uint32_t flags, const char* address) {
    // Of addresses only the phone's media library ("ipod-library:") is the platform's, and
    // this platform has none: no stream, and the URL opener's error stands.
    if (address) return 0;
    const auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    if (!svc || !file) return 0;
    return PlatformStream::open(*svc, file, flags);
}

const TONAL_ChannelFunctions PlatformStream::kFunctions = {
    0,       &PlatformStream::freeInst, &PlatformStream::getLength, &PlatformStream::getTags,
    nullptr, &PlatformStream::getInfo,  &PlatformStream::canSetPosition, &PlatformStream::setPosition,
    nullptr, nullptr,                   nullptr,                    nullptr,
    nullptr, &PlatformStream::attribute, nullptr,
};

PlatformStream::PlatformStream(const TONAL_AddonFunctions& svc, TONAL_File file) : svc_(svc), file_(svc, file) {}
PlatformStream::~PlatformStream() = default;

// ---- the audio file's callbacks ----

int32_t PlatformStream::readAt(int64_t position, uint32_t count, void* buffer, uint32_t& got) {
    got = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t pos = position + static_cast<int64_t>(startOffset_);
    if (ring_) {
        bool lost = false;
        const int32_t st = readRing(pos, count, out, got, lost);
        // a position the ring no longer holds reads as nothing, never as other bytes
        if (st != kAudioNoErr || got == count || lost) return st;
        out += got;
        count -= got;
    } else if (file_.position() != static_cast<uint64_t>(pos) && !file_.seek(static_cast<uint64_t>(pos))) {
        return kAudioFileUnspecifiedError;
    }
    // never wait for the network: what is not downloaded yet fails, and is asked for again
    if (network_ && channelExists_.load() && file_.mode(4) == 1) {
        const uint64_t downloaded = file_.mode(1);
        const uint64_t have = downloaded == ~0ull ? 0 : downloaded > file_.startOffset() ? downloaded - file_.startOffset() : 0;
        if (file_.position() + count > have) return kAudioFileUnspecifiedError;
    }
    const uint32_t n = file_.readFully(out, count);
    got += n;
    if (ring_ && n > 0) {
        // keep the last 16 bytes read
        const uint32_t keep = std::min<uint32_t>(16, n);
        if (keep == 16) {
            std::memcpy(last_, out + n - 16, 16);
        } else {
            const uint32_t old = std::min<uint32_t>(lastCount_, 16 - keep);
            std::memmove(last_, last_ + lastCount_ - old, old);
            std::memcpy(last_ + old, out + n - keep, keep);
        }
        lastCount_ = std::min<uint32_t>(16, lastCount_ + n);
        lastEnd_ = static_cast<int64_t>(file_.position());
    }
    return kAudioNoErr;
}

// A ring buffer cannot go back past what it still holds: a position ahead is reached by
// reading; one behind is gone back to while the buffer holds it (everything read while the
// stream opens, the unread part of the ring afterwards), else it comes from the last bytes
// read; one further behind is lost and gives nothing.
int32_t PlatformStream::readRing(int64_t pos, uint32_t count, uint8_t* out, uint32_t& got, bool& lost) {
    int64_t cur = static_cast<int64_t>(file_.position());
    if (pos < cur && file_.seek(static_cast<uint64_t>(pos))) {
        lastCount_ = 0;
        return kAudioNoErr;
    }
    uint8_t scrap[kPlatformDiscardStep];
    while (cur < pos) {
        const uint32_t step = static_cast<uint32_t>(std::min<int64_t>(kPlatformDiscardStep, pos - cur));
        const uint32_t n = file_.read(scrap, step);
        if (n == 0 || n == 0xFFFFFFFFu) return kAudioFileUnspecifiedError;
        cur += n;
    }
    if (pos < cur) {
        if (lastEnd_ != cur || pos < cur - lastCount_) {
            lost = true;
            return kAudioNoErr;  // got stays 0
        }
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, cur - pos));
        std::memcpy(out, last_ + (lastCount_ - (cur - pos)), n);
        got = n;
    }
    return kAudioNoErr;
}

int64_t PlatformStream::size() {
    const uint64_t len = file_.length();
    if (ring_ && (channelExists_.load() || len == 0)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(len > startOffset_ ? len - startOffset_ : 0);
}

// ---- opening ----

bool PlatformStream::openFile(uint32_t typeHint, int32_t* status) {
    int32_t st = kAudioNoErr;
    audioFile_ = AudioFile::open(*this, typeHint, st);
    if (status) *status = st;
    return audioFile_ != nullptr;
}

TONAL_Handle PlatformStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    std::unique_ptr<PlatformStream> s(new PlatformStream(svc, file));
    s->network_ = s->file_.isNetwork();
    s->ring_ = s->file_.isRing();
    int32_t st = kAudioNoErr;
    if (!s->openFile(0, &st)) {
        // An ADTS stream behind some junk. A file whose container was recognised (MPEG-4, CAF)
        // and refused is not searched: its packets (Opus in MPEG-4, say) can hold the two bytes
        // of an ADTS header by chance, and would play as noise.
        if (st != kAudioFileUnsupportedFileTypeError) return 0;
        uint8_t head[kPlatformAdtsSearch];
        uint32_t got = 0;
        if (s->readAt(0, sizeof head, head, got) != kAudioNoErr) return 0;
        // A header is taken only when its fields hold and the next frame's header follows where
        // it says the frame ends: two bytes of sync alone turn up by chance in compressed data
        // (an APE or Opus file another decoder refused), which would play as noise.
        auto framesAt = [&](uint32_t at) {
            if (at + 7 > got || !adtsHeaderAt(head + at) || ((head[at + 2] >> 2) & 0x0F) > 12) return false;
            const uint32_t length = adtsFrameLength(head + at);
            if (length < 7) return false;
            uint8_t next[2];
            uint32_t n = 0;
            return s->readAt(at + length, sizeof next, next, n) == kAudioNoErr && n == sizeof next && adtsHeaderAt(next);
        };
        uint32_t i = 0;
        while (i + 7 <= got && !framesAt(i)) ++i;
        if (i + 7 > got) return 0;
        s->startOffset_ = i;
        if (!s->openFile(kAudioFileAAC_ADTSType)) return 0;
    }
    const bool floatOut = (flags & TONAL_SAMPLE_FLOAT) != 0;
    for (int attempt = 0;; ++attempt) {
        const AudioFile& af = *s->audioFile_;
        s->format_ = attempt == 0 ? af.firstPlayableFormat() : af.dataFormat();
        s->bitDepth_ = af.sourceBitDepth() ? *af.sourceBitDepth() : s->format_.bitsPerChannel;
        s->chans_ = (flags & TONAL_SAMPLE_MONO) ? 1 : s->format_.channels;
        const auto sample = floatOut ? AudioConverter::Sample::Float32
                            : s->bitDepth_ == 8 ? AudioConverter::Sample::UInt8
                                                : AudioConverter::Sample::Int16;
        int32_t st = kAudioNoErr;
        s->converter_ = AudioConverter::create(af, sample, s->chans_, st);
        if (s->converter_) break;
        if (s->format_.formatId != kAudioFormatMPEG4AAC_HE || attempt > 0) return 0;
        // an SBR format the converter cannot take: the file again, from its base format
        s->audioFile_.reset();
        if (!s->openFile(s->startOffset_ ? kAudioFileAAC_ADTSType : 0)) return 0;
    }
    const AudioFile& af = *s->audioFile_;
    s->he_ = s->format_.formatId == kAudioFormatMPEG4AAC_HE;
    s->rate_ = static_cast<uint32_t>(s->format_.sampleRate);
    s->framesPerPacket_ = s->format_.framesPerPacket;
    s->frameBytes_ = s->converter_->bytesPerFrame();
    if (s->format_.channels == 6) s->converter_->setOutputLayoutMpeg51A();
    s->packet_.reserve(af.maximumPacketSize());

    const uint32_t width = floatOut ? 4 : s->bitDepth_ == 8 ? 1 : 2;
    const uint32_t outFlags = (flags & kPlatformKeptFlags & ~static_cast<uint32_t>(TONAL_SAMPLE_MONO)) |
                              (width == 1 ? TONAL_SAMPLE_8BITS : 0) | (s->file_.flags() & TONAL_STREAM_BLOCK);
    const TONAL_Handle h = svc.createStream(s->rate_, s->chans_, outFlags, &PlatformStream::streamProc, s.get(), &kFunctions);
    if (!h) return 0;
    PlatformStream* inst = s.release();  // the channel owns it from here
    inst->handle_ = h;
    auto refuse = [&](int32_t error) {
        TONAL_StreamFree(h);  // frees the instance; the file stays the caller's
        svc.setError(error);
        return TONAL_Handle{0};
    };

    inst->codec_.ftype = af.fileType();
    inst->codec_.atype = inst->format_.formatId;
    const std::string fmt = formatName(inst->format_.formatId), type = fileTypeName(af.fileType());
    inst->codecName_ = af.fileType() == kAudioFileAAC_ADTSType || type.empty() ? fmt
                       : type.find(fmt) != std::string::npos                  ? type
                                                                               : fmt + " " + type;
    inst->codec_.name = inst->codecName_.c_str();

    inst->findLength();
    if (inst->gapless_ && inst->seekTo(0) == ~0ull) return refuse(TONAL_ERROR_FORMAT);
    if (inst->network_ && !svc.fileStartBuffering(file, inst->bufferingRate(), 0)) return refuse(TONAL_ErrorGetCode());
    svc.fileSetStream(file, h);
    inst->channelExists_.store(true);
    svc.setError(TONAL_OK);
    return h;
}

void PlatformStream::findLength() {
    AudioFile& af = *audioFile_;
    const uint64_t dataLength = file_.length() > startOffset_ ? file_.length() - startOffset_ : 0;
    if (const auto table = af.packetTable(); table && table->validFrames > 0) {
        const uint64_t scale = he_ ? 2 : 1;  // the table counts frames of the base format
        const uint64_t valid = static_cast<uint64_t>(table->validFrames) * scale;
        length_ = valid * frameBytes_;
        gapless_ = true;
        priming_ = static_cast<uint32_t>(table->primingFrames * scale);
        dataRate_ = valid ? rate_ * dataLength / valid : 0;
        return;
    }
    if (network_) {
        if (const double d = af.estimatedDuration(); d > 0) {
            length_ = static_cast<uint64_t>(d * rate_) * frameBytes_;
            dataRate_ = static_cast<uint64_t>(static_cast<double>(dataLength) / d);
            return;
        }
        // the bytes of one second of packets
        int64_t first = 0;
        uint32_t offset = 0;
        PacketDescription a, b;
        std::vector<uint8_t> scratch;
        if (af.frameToPacket(0, first, offset) && af.readPacket(first, scratch, a) == kAudioNoErr &&
            af.readPacket(first + std::max<int64_t>(1, rate_ / std::max<uint32_t>(1, framesPerPacket_)), scratch, b) == kAudioNoErr &&
            b.offset > a.offset)
            dataRate_ = static_cast<uint64_t>(b.offset - a.offset);
        return;
    }
    af.countAllPackets();
    length_ = af.totalFrames() * frameBytes_;  // the last packet may be short
}

uint32_t PlatformStream::bufferingRate() const {
    const uint64_t maxPacket = audioFile_->maximumPacketSize();
    const uint64_t fpp = framesPerPacket_ ? framesPerPacket_ : 1024;
    uint64_t r = rate_ * maxPacket / fpp;
    if (dataRate_ && dataRate_ < r) r = dataRate_;
    // The buffer holds seconds at this rate, and the packet table it comes from is the file's
    // word: a table of one frame a packet made it a gigabyte for a stream of 1.3 KB. No file
    // carries more a second than its audio as 32-bit PCM, nor more than that of 8 channels at
    // 384 kHz.
    const uint64_t pcmRate = static_cast<uint64_t>(rate_) * std::max<uint32_t>(format_.channels, 1) * 4;
    r = std::min({r, pcmRate, kMaxBufferingRate});
    r = std::max<uint64_t>(r, 3 * maxPacket);
    return static_cast<uint32_t>(std::min<uint64_t>(r, 0x7FFFFFFF));
}

// ---- decoding ----

int32_t PlatformStream::nextPacket(const uint8_t*& data, uint32_t& size) {
    PacketDescription d;
    const int32_t st = audioFile_->readPacket(nextPacket_, packet_, d);
    if (st != kAudioNoErr) return st;
    ++nextPacket_;
    data = packet_.data();
    size = static_cast<uint32_t>(packet_.size());
    return kAudioNoErr;
}

uint32_t PlatformStream::read(uint8_t* out, uint32_t length) {
    std::lock_guard lk(mutex_);
    if (gapless_) length = static_cast<uint32_t>(std::min<uint64_t>(length, remaining_));
    uint32_t frames = length / frameBytes_;
    int32_t st = kAudioNoErr;
    if (frames > 0)
        st = converter_->fill([this](const uint8_t*& d, uint32_t& n) { return nextPacket(d, n); }, out, frames);
    const uint32_t bytes = frames * frameBytes_;
    if (gapless_) {
        remaining_ -= bytes;
        if (remaining_ == 0) return bytes | TONAL_STREAMPROC_END;
    }
    if (bytes < length || length == 0) {
        if (st != kAudioNoErr && st != kAudioConverterEndOfPackets && !file_.atEnd()) return bytes;  // stalls
        const uint64_t at = svc_.getPosition(handle_, svc_.getCount(handle_, 0), 0);
        if (at != ~0ull) length_ = at + bytes;
        return bytes | TONAL_STREAMPROC_END;
    }
    return bytes;
}

bool PlatformStream::testSeek(uint64_t frame, int64_t& packet, uint32_t& offset) {
    if (framesPerPacket_) {
        packet = static_cast<int64_t>(frame / framesPerPacket_);
        offset = static_cast<uint32_t>(frame % framesPerPacket_);
    } else if (!audioFile_->frameToPacket(static_cast<int64_t>(frame), packet, offset)) {
        return false;
    }
    PacketDescription d;
    return audioFile_->readPacket(packet, packet_, d) == kAudioNoErr;
}

uint64_t PlatformStream::seekTo(uint64_t pos) {
    std::lock_guard lk(mutex_);
    const uint64_t frame = pos / frameBytes_;
    int64_t packet = 0;
    uint32_t offset = 0;
    if (!testSeek(frame, packet, offset)) {
        svc_.setError(TONAL_ERROR_POSITION);
        return ~0ull;
    }
    nextPacket_ = packet;
    converter_->reset();
    // decode and drop the priming frames and the frames before pos in its packet
    uint64_t drop = (uint64_t{priming_} + offset) * frameBytes_;
    uint8_t scratch[kPlatformDiscardStep];
    const uint32_t stepFrames = kPlatformDiscardStep / frameBytes_;
    while (drop > 0) {
        uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(drop / frameBytes_, stepFrames));
        const uint32_t asked = frames;
        converter_->fill([this](const uint8_t*& d, uint32_t& n) { return nextPacket(d, n); }, scratch, frames);
        drop -= uint64_t{frames} * frameBytes_;
        if (frames < asked) break;
    }
    if (gapless_) remaining_ = length_ > pos ? length_ - pos : 0;
    return pos;
}

// ---- the channel's functions ----

uint32_t PlatformStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    return self(p)->read(static_cast<uint8_t*>(buffer), length);
}

void PlatformStream::freeInst(void* p) { delete self(p); }

uint64_t PlatformStream::getLength(void* p, uint32_t mode) {
    PlatformStream* s = self(p);
    std::lock_guard lk(s->mutex_);
    if ((mode & 0xFF) != TONAL_POS_BYTE || s->length_ == 0) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return ~0ull;
    }
    s->svc_.setError(TONAL_OK);
    return s->length_;
}

const char* PlatformStream::getTags(void* p, uint32_t type) {
    return type == TONAL_TAG_CA_CODEC ? reinterpret_cast<const char*>(&self(p)->codec_) : nullptr;
}

void PlatformStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    info->ctype = TONAL_CTYPE_STREAM_CA;
    info->origres = self(p)->bitDepth_;
}

TONAL_Bool PlatformStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    PlatformStream* s = self(p);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    std::lock_guard lk(s->mutex_);
    if (s->length_ == 0) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    int64_t packet = 0;
    uint32_t offset = 0;
    if (pos >= s->length_ || !s->testSeek(pos / s->frameBytes_, packet, offset)) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

uint64_t PlatformStream::setPosition(void* p, uint64_t pos, uint32_t) { return self(p)->seekTo(pos); }

TONAL_Bool PlatformStream::attribute(void* p, uint32_t attrib, float* value, TONAL_Bool set) {
    PlatformStream* s = self(p);
    if (attrib != TONAL_ATTRIB_BITRATE) {
        s->svc_.setError(TONAL_ERROR_ILLTYPE);
        return 0;
    }
    std::lock_guard lk(s->mutex_);
    if (!set && s->audioFile_->fileType() == kAudioFileAAC_ADTSType) {
        *value = 0;
        return 1;
    }
    if (set || !s->audioFile_->bitRate()) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    *value = static_cast<float>(*s->audioFile_->bitRate()) / 1000.0f;
    return 1;
}

}  // namespace tonal::platformdec
