/*
 * Decodes a WavPack file into a core stream channel. open() probes the header, opens libwavpack
 * over the reader callbacks, picks the output format and creates the channel, whose stream
 * procedure then pulls PCM through readPcm() or converted DSD through readDsd(). Both routes share
 * one libwavpack context: on the DSD route the inner channel pulls raw bytes from it through the
 * dsdFile callbacks. A seek takes two calls, canSetPosition() moving the decoder and setPosition()
 * then reporting where it landed. contextOpen_ turns reads that wait for a download into reads
 * that stall.
 */
#include "AudioLibrary/wavpack/WvStream.h"

#include "AudioLibrary/core/CodecLibraries.h"
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/wavpack/tonal_wv.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tonal::wv {

namespace {

// The caller's creation flags that may reach createStream(); open() drops the rest.
constexpr uint32_t kWvKeptFlags = 0x3F24019C;
// For stereo this is 1024 frames a call.
constexpr uint32_t kWvUnpackSamples = 2048;  // over all channels, per call
constexpr uint32_t kWvSfxStart = 0x6000;     // where a self-extractor's data may begin
// The last block looked at starts at 0x6000 + 145 * 256 = 0xF100.
constexpr uint32_t kWvSfxBlocks = 146;       // 256-byte steps searched from there

WvStream* wvSelf(void* p) { return static_cast<WvStream*>(p); }

// Whether the first 100 bytes (and, for a self-extracting executable, what follows) show a
// WavPack block where one must be.
bool looksLikeWavPack(addon::AddonFile& f, const uint8_t* head, uint32_t got) {
    // The signature is found only on a 256-byte boundary counted from the start offset. The search
    // moves the file position, so open() has to rewind before libwavpack reads.
    if (got >= 2 && head[0] == 'M' && head[1] == 'Z') {
        if (!f.seek(kWvSfxStart)) return false;
        uint8_t block[256];
        for (uint32_t i = 0; i < kWvSfxBlocks; ++i) {
            if (f.readFully(block, 256) < 4) return false;
            if (std::memcmp(block, "wvpk", 4) == 0) return true;
        }
        return false;
    }
    // The first chunk's size is at byte 16 and its data at byte 20, so the next chunk's data
    // begins at 20 + size + 8. A size of 16 puts the signature at byte 44. The sum is 64-bit so
    // that a huge size cannot wrap back into the buffer, and the limit of 96 leaves room for the 4
    // signature bytes.
    if (got >= 20 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        uint32_t fmtSize;
        std::memcpy(&fmtSize, head + 16, 4);
        const uint64_t at = 28ull + fmtSize;
        return at <= 96 && at + 4 <= got && std::memcmp(head + at, "wvpk", 4) == 0;
    }
    return got >= 4 && std::memcmp(head, "wvpk", 4) == 0;
}

}  // namespace

// The entries are positional, so a null has to stay in place for each function the channel does
// not offer.
const TONAL_ChannelFunctions WvStream::kFunctions = {
    0,       &WvStream::freeInst, &WvStream::getLength,      nullptr,
    nullptr, &WvStream::getInfo,  &WvStream::canSetPosition, &WvStream::setPosition,
    nullptr, nullptr,             nullptr,                   nullptr,
    &WvStream::setFlags,          &WvStream::attribute,      nullptr,
};

// Only reading and seeking callbacks are set. The others, close among them, stay null from the
// member's initialiser, so closing the context leaves both files open and the destructor closes
// the correction file itself.
WvStream::WvStream(const TONAL_AddonFunctions& svc, TONAL_File file) : svc_(svc), file_(svc, file), mainId_{this, file} {
    reader_.read_bytes = &WvStream::readerRead;
    reader_.get_pos = &WvStream::readerGetPos;
    reader_.set_pos_abs = &WvStream::readerSetPosAbs;
    reader_.set_pos_rel = &WvStream::readerSetPosRel;
    reader_.push_back_byte = &WvStream::readerPushBack;
    reader_.get_length = &WvStream::readerLength;
    reader_.can_seek = &WvStream::readerCanSeek;
}

// The order matters: the inner channel reads through the context, and the context reads through
// the correction file, so each goes before what it uses. The main file is not closed here.
WvStream::~WvStream() {
    if (inner_) TONAL_StreamFree(inner_);
    wpc_.reset();
    if (wvc_) svc_.fileClose(wvc_);
}

// Once the channel plays, a read that the download has not caught up with gets nothing: the
// library then reports no samples and the channel stalls. While it opens, reads wait for the
// connection as the probe's do.
int32_t WvStream::readerRead(void* id, void* data, int32_t count) {
    const ReaderId* r = static_cast<ReaderId*>(id);
    WvStream* s = r->stream;
    if (count <= 0) return 0;
    addon::AddonFile f(s->svc_, r->file);
    // With 10000 bytes arrived, no start offset and the position at 9000, a read of 2048 would
    // need 11048 and gets nothing. The position does not move, so the same read can succeed later.
    if (s->contextOpen_ && f.isNetwork() && f.mode(4) == 1) {
        const uint64_t arrived = f.mode(1);
        if (arrived != ~0ull && arrived < f.startOffset() + f.position() + static_cast<uint64_t>(count)) return 0;
    }
    const uint32_t n = f.read(data, static_cast<uint32_t>(count));
    // The failure value would turn into -1 as a signed count, so libwavpack is told of zero bytes
    // instead.
    return n == 0xFFFFFFFFu ? 0 : static_cast<int32_t>(n);
}
int64_t WvStream::readerGetPos(void* id) {
    const ReaderId* r = static_cast<ReaderId*>(id);
    return static_cast<int64_t>(r->stream->svc_.fileGetPosition(r->file, 0));
}
int WvStream::readerSetPosAbs(void* id, int64_t pos) {
    const ReaderId* r = static_cast<ReaderId*>(id);
    return pos >= 0 && r->stream->svc_.fileSeek(r->file, static_cast<uint64_t>(pos)) ? 0 : -1;
}
int WvStream::readerSetPosRel(void* id, int64_t delta, int mode) {
    int64_t base = 0;
    if (mode == SEEK_CUR) base = readerGetPos(id);
    else if (mode == SEEK_END) base = readerLength(id);
    return readerSetPosAbs(id, base + delta);
}
// Nothing is stored: the file steps back one byte and the next read delivers that byte again. At
// position 0 there is nothing to step back over, so EOF is returned.
int WvStream::readerPushBack(void* id, int c) {
    const int64_t at = readerGetPos(id);
    return at > 0 && readerSetPosAbs(id, at - 1) == 0 ? c : EOF;
}
int64_t WvStream::readerLength(void* id) {
    const ReaderId* r = static_cast<ReaderId*>(id);
    return static_cast<int64_t>(addon::AddonFile(r->stream->svc_, r->file).length());
}
// A network file counts as unseekable until open() has finished, which keeps libwavpack from
// jumping about in a download while it opens the file. After that it is seekable unless its buffer
// is a ring.
int WvStream::readerCanSeek(void* id) {
    const ReaderId* r = static_cast<ReaderId*>(id);
    addon::AddonFile f(r->stream->svc_, r->file);
    if (!f.isNetwork()) return 1;
    return r->stream->contextOpen_ && !f.isRing();
}

TONAL_Handle WvStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    // Until release() below, each early return destroys the instance and with it the context, the
    // correction file and the inner channel, whichever exist by then.
    std::unique_ptr<WvStream> s(new WvStream(svc, file));
    uint8_t head[100];
    const uint32_t got = s->file_.readFully(head, sizeof head);
    // The probe comes before the library check, so a file of another format is refused as such
    // without WavPack being asked for.
    if (!looksLikeWavPack(s->file_, head, got) || !s->file_.seek(0)) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    if (!codecLibraryReady(CodecLibrary::WavPack)) {
        svc.setError(TONAL_ERROR_CODEC);
        return 0;
    }
    // the correction file of a hybrid file, beside a local file only
    if (!s->file_.isNetwork()) {
        // For "song.wv" this tries "song.wvc". Not finding one is no failure: wvc_ stays null and
        // the file opens without OPEN_WVC.
        if (const char* name = svc.fileGetName(file, nullptr)) {
            const std::string correction = std::string(name) + "c";
            s->wvc_ = svc.fileOpen(0, correction.c_str(), 0, 0, 0, 0);
            s->wvcId_ = {s.get(), s->wvc_};
        }
    }
    char error[80] = {};
    // Normalising brings float samples to a range of plus or minus 1, which readPcm() passes on
    // unscaled. Native DSD keeps libwavpack from converting DSD to PCM, since the inner channel
    // does that.
    const int openFlags = OPEN_NORMALIZE | OPEN_DSD_NATIVE | (s->wvc_ ? OPEN_WVC : 0);
    s->wpc_.reset(WavpackOpenFileInputEx64(&s->reader_, &s->mainId_, s->wvc_ ? &s->wvcId_ : nullptr, error, openFlags, 0));
    // Zero channels or a zero rate would later be divisors, in the frame arithmetic and in ratio_.
    if (!s->wpc_ || WavpackGetNumChannels(s->wpc_.get()) <= 0 || WavpackGetSampleRate(s->wpc_.get()) == 0) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    WavpackContext* wpc = s->wpc_.get();
    s->chans_ = static_cast<uint32_t>(WavpackGetNumChannels(wpc));
    s->sourceBytes_ = static_cast<uint32_t>(WavpackGetBytesPerSample(wpc));
    s->bits_ = static_cast<uint32_t>(WavpackGetBitsPerSample(wpc));
    s->floatSource_ = (WavpackGetMode(wpc) & MODE_FLOAT) != 0;
    const uint32_t rate = WavpackGetSampleRate(wpc);

    TONAL_Handle h = 0;
    if (WavpackGetQualifyMode(wpc) & QMODE_DSD_AUDIO) {
        TONAL_Handle inner = 0;
        if (!s->openDsdRoute(flags, inner)) return 0;
        TONAL_ChannelInfo info{};
        TONAL_ChannelGetInfo(inner, &info);
        // The converter's buffers are handed on unchanged, so the sample size follows the format
        // it chose and not the one the caller asked for.
        s->outBytes_ = (info.flags & TONAL_SAMPLE_FLOAT) ? 4 : (info.flags & TONAL_SAMPLE_8BITS) ? 1 : 2;
        s->frameBytes_ = s->outBytes_ * s->chans_;
        // A WavPack rate of 352800 with a converter running at 88200 gives 4 WavPack samples for
        // one output frame.
        s->ratio_ = static_cast<double>(rate) / info.freq;
        const uint32_t outFlags = (flags & kWvKeptFlags & ~0x101u) | (info.flags & 0x101u);
        h = svc.createStream(info.freq, s->chans_, outFlags, &WvStream::streamProc, s.get(), &kFunctions);
        if (!h) {
            // the inner channel is freed with the instance
            const int32_t err = TONAL_ErrorGetCode();
            s.reset();
            // The error is read before the reset and set again after it, because the calls made
            // while the instance is torn down could replace it.
            svc.setError(err);
            return 0;
        }
    } else {
        const bool is8 = s->sourceBytes_ == 1;
        // An 8-bit source is marked as 8-bit output, but a float request wins when the sample size
        // is chosen. A 24-bit source without the float flag comes out as 16-bit, so a stereo frame
        // is 4 bytes.
        const uint32_t outFlags = (flags & kWvKeptFlags) | (is8 ? uint32_t{TONAL_SAMPLE_8BITS} : 0u);
        s->outBytes_ = (outFlags & TONAL_SAMPLE_FLOAT) ? 4 : is8 ? 1 : 2;
        s->frameBytes_ = s->outBytes_ * s->chans_;
        h = svc.createStream(rate, s->chans_, outFlags, &WvStream::streamProc, s.get(), &kFunctions);
        if (!h) return 0;
        s->unpacked_.resize(kWvUnpackSamples);
    }
    WvStream* inst = s.release();  // the channel owns it from here
    const int64_t total = WavpackGetNumSamples64(wpc);
    // A negative total means libwavpack does not know the length; length_ then stays 0 until
    // readPcm() reaches the end. On the DSD route getLength() asks the inner channel instead.
    if (total >= 0 && !inst->inner_) inst->length_ = static_cast<uint64_t>(total) * inst->frameBytes_;
    svc.fileSetStream(file, h);
    if (inst->file_.isNetwork()) {
        const double bitRate = WavpackGetAverageBitrate(wpc, 0);
        // Without a usable average the rate is taken as half that of the unpacked audio: 2
        // channels at 44100 Hz and 2 bytes give 88200 bytes a second. The minimum below keeps the
        // conversion to an integer in range.
        const double byteRate = bitRate > 7 ? bitRate / 8 : static_cast<double>(inst->chans_) * rate * inst->sourceBytes_ / 2;
        const uint64_t at = inst->file_.position();
        svc.fileStartBuffering(file, static_cast<uint32_t>(std::min(byteRate, 2147483647.0)), 0);
        // Reading has to go on where libwavpack stopped, so the position is put back in case the
        // start of buffering moved it.
        inst->file_.seek(at);
    }
    // Set only now, because reads during the open have to wait for data; from here on they return
    // nothing when the download lags.
    inst->contextOpen_ = true;
    svc.setError(TONAL_OK);
    return h;
}

// DSD content: the DSD add-on's converter over a user file that hands it the raw DSD bytes.
bool WvStream::openDsdRoute(uint32_t flags, TONAL_Handle& inner) {
    // The creator is looked up at run time. Without it the DSD content cannot be converted and the
    // open fails with a codec error.
    const auto create = reinterpret_cast<TONAL_DSD_RawCreator>(const_cast<void*>(TONAL_GetConfigPtr(TONAL_CONFIG_DSD_RAWCREATOR)));
    if (!create) {
        svc_.setError(TONAL_ERROR_CODEC);
        return false;
    }
    static const TONAL_FileProcs kDsdProcs = {&WvStream::dsdFileClose, &WvStream::dsdFileLength, &WvStream::dsdFileRead,
                                             &WvStream::dsdFileSeek};
    TONAL_File bytes = svc_.fileOpenUser(0, 0, &kDsdProcs, this, 0);
    if (!bytes) return false;
    // The buffer is sized before the inner channel exists, since creating that channel may already
    // read through dsdFileRead().
    dsdUnpacked_.resize(kWvUnpackSamples);
    const uint32_t rate = WavpackGetSampleRate(wpc_.get());
    // The inner channel is a decoding one, pulled by readDsd(). It is given the rate in bits:
    // 352800 bytes a second for each channel become 2822400.
    const uint32_t innerFlags = (file_.flags() & TONAL_STREAM_BLOCK) | (flags & ~0x200004u) | TONAL_STREAM_DECODE;
    inner = create(bytes, rate * 8, chans_, innerFlags, 0);
    if (!inner) {
        const int32_t err = TONAL_ErrorGetCode();
        // No channel has taken the user file over at this point, so it is closed here, with the
        // creation error kept across the call.
        svc_.fileClose(bytes);
        svc_.setError(err);
        return false;
    }
    // Once stored, the destructor frees the channel even if a later step of open() fails.
    inner_ = inner;
    TONAL_ChannelSetDevice(inner, 0x20000);
    return true;
}

uint64_t WvStream::dsdFileLength(void* p) {
    WvStream* s = wvSelf(p);
    // One WavPack sample is one DSD byte for each channel, so the length in bytes is samples times
    // channels. An unknown total is given as 0.
    const int64_t total = WavpackGetNumSamples64(s->wpc_.get());
    return total > 0 ? static_cast<uint64_t>(total) * s->chans_ : 0;
}
uint32_t WvStream::dsdFileRead(void* buffer, uint32_t length, void* p) {
    WvStream* s = wvSelf(p);
    auto* out = static_cast<uint8_t*>(buffer);
    // A read is cut to what the unpack buffer holds, so for stereo at most 1024 frames or 2048
    // bytes come back however much is asked. Each 32-bit sample carries one DSD byte, which the
    // loop narrows.
    const uint32_t frames = std::min<uint32_t>(length / s->chans_, kWvUnpackSamples / s->chans_);
    const uint32_t got = WavpackUnpackSamples(s->wpc_.get(), s->dsdUnpacked_.data(), frames);
    for (uint32_t i = 0; i < got * s->chans_; ++i) out[i] = static_cast<uint8_t>(s->dsdUnpacked_[i]);
    return got * s->chans_;
}
// Byte positions of the DSD bytes are whole frames of samples: the decoder follows them.
TONAL_Bool WvStream::dsdFileSeek(uint64_t offset, void* p) {
    WvStream* s = wvSelf(p);
    const auto sample = static_cast<int64_t>(offset / s->chans_);
    if (offset % s->chans_) return 0;
    // When the decoder is already at the sample no seek is made. That is the usual case after
    // canSetPosition() has moved it, and it also lets a file that cannot seek be read in sequence.
    return sample == WavpackGetSampleIndex64(s->wpc_.get()) || WavpackSeekSample64(s->wpc_.get(), sample);
}
void WvStream::dsdFileClose(void*) {}

bool WvStream::downloading() const { return file_.isNetwork() && file_.mode(4) == 1; }

// libwavpack reads a block whole when it starts one, and takes a block it could read only in
// part for a damaged one. While a download runs, it is asked for samples only when the blocks
// holding them have arrived. The file's position is then at the start of the next block.
bool WvStream::blocksArrived(uint32_t frames) {
    // An arrived count of all ones means that there is no figure to compare, and the blocks are
    // taken as present.
    const uint64_t arrived = file_.mode(1), start = file_.startOffset();
    if (arrived == ~0ull) return true;
    const uint64_t here = file_.position();
    // The first sample that is not needed. Block headers hold only the low 32 bits of their index,
    // so the comparisons below mask this value to match.
    const int64_t wanted = WavpackGetSampleIndex64(wpc_.get()) + frames;
    uint64_t at = here;
    bool ready = true;
    for (int blocks = 0; blocks < 64; ++blocks) {
        uint8_t h[32];
        // The header is checked against the arrived bytes before it is read, so this test itself
        // does not wait for the download.
        if (arrived < start + at + sizeof h || !file_.seek(at) || file_.readFully(h, sizeof h) != sizeof h) {
            ready = false;
            break;
        }
        if (std::memcmp(h, "wvpk", 4) != 0) break;  // not a block: the library copes with what follows
        uint32_t size, index, samples;
        std::memcpy(&size, h + 4, 4);
        std::memcpy(&index, h + 16, 4);
        std::memcpy(&samples, h + 20, 4);
        if (static_cast<int64_t>(index) >= (wanted & 0xFFFFFFFF)) break;  // the blocks before hold them
        // The size field leaves out the first 8 bytes of the block: a size of 4088 means a block
        // of 4096 bytes.
        if (arrived < start + at + size + 8) {
            ready = false;
            break;
        }
        at += uint64_t{size} + 8;
        // A block at index 44100 with 22050 samples reaches 66150, which is enough for a wanted
        // 60000. A block without samples does not end the walk.
        if (samples && static_cast<int64_t>(index) + samples >= (wanted & 0xFFFFFFFF)) break;
    }
    // libwavpack reads on from here, so the look ahead must leave no trace in the position.
    file_.seek(here);
    return ready;
}

uint32_t WvStream::readPcm(uint8_t* out, uint32_t length) {
    WavpackContext* wpc = wpc_.get();
    const uint32_t frames = length / frameBytes_;
    const uint32_t perCall = std::max<uint32_t>(1, kWvUnpackSamples / chans_);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t want = std::min(frames - done, perCall);
        if (downloading() && !blocksArrived(want)) return done * frameBytes_;  // stalls until they are in
        const uint32_t got = WavpackUnpackSamples(wpc, unpacked_.data(), want);
        if (got == 0) {
            if (downloading()) return done * frameBytes_;  // stalls until more has arrived
            // A length that was unknown at the open becomes known when the decoder runs out: its
            // sample index is the number of frames.
            if (!length_) length_ = static_cast<uint64_t>(WavpackGetSampleIndex64(wpc)) * frameBytes_;
            // The end mark is a flag in the same word as the byte count, so frames decoded before
            // the end are still delivered.
            return (done * frameBytes_) | TONAL_STREAMPROC_END;
        }
        const uint32_t n = got * chans_;
        uint8_t* dst = out + size_t{done} * frameBytes_;
        const int32_t* src = unpacked_.data();
        if (floatSource_) {
            // normalised float samples, in the integers' bits
            if (outBytes_ == 4) std::memcpy(dst, src, size_t{n} * 4);
            else svc_.floatToInt(reinterpret_cast<const float*>(src), dst, n, outBytes_);
        } else if (outBytes_ == 4) {
            // samples fill their bytes (20 bits in 3 bytes are scaled to 24), like the 16-bit path
            const float scale = 1.0f / static_cast<float>(1u << (sourceBytes_ * 8 - 1));
            auto* f = reinterpret_cast<float*>(dst);
            for (uint32_t i = 0; i < n; ++i) f[i] = static_cast<float>(src[i]) * scale;
        } else if (outBytes_ == 1) {
            // Signed samples become unsigned by flipping the top bit: -128 gives 0 and 0 gives
            // 128.
            for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i] ^ 0x80);
        } else {
            auto* o = reinterpret_cast<int16_t*>(dst);
            // A 24-bit sample is shifted right by 8, so 0x123456 becomes 0x1234. The low bits are
            // dropped without rounding or dither.
            const int shift = static_cast<int>(sourceBytes_ * 8) - 16;
            if (shift <= 0)
                for (uint32_t i = 0; i < n; ++i) o[i] = static_cast<int16_t>(src[i]);
            else
                for (uint32_t i = 0; i < n; ++i) o[i] = static_cast<int16_t>(src[i] >> shift);
        }
        done += got;
    }
    return done * frameBytes_;
}

uint32_t WvStream::readDsd(uint8_t* out, uint32_t length) {
    // the converter takes a read that brings nothing for the end of its data: while a download
    // runs it is asked only when the blocks it may read (what this call needs, its block of
    // read-ahead and its filter's bytes) have arrived
    if (downloading()) {
        // For 1024 output frames and a ratio of 4 this asks for 4096 + 4096 + 64 = 8256 samples.
        // Returning 0 without the end mark stalls the channel.
        const double frames = static_cast<double>(length / frameBytes_);
        if (!blocksArrived(static_cast<uint32_t>(frames * ratio_) + 4096 + 64)) return 0;
    }
    const uint32_t n = TONAL_ChannelGetData(inner_, out, length);
    if (n == 0xFFFFFFFFu) return TONAL_STREAMPROC_END;
    // A short read alone is not the end; the inner channel must also have stopped.
    if (n < length && TONAL_ChannelIsActive(inner_) == TONAL_ACTIVE_STOPPED) return n | TONAL_STREAMPROC_END;
    return n;
}

uint32_t WvStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    WvStream* s = wvSelf(p);
    std::lock_guard lk(s->mutex_);
    return s->inner_ ? s->readDsd(static_cast<uint8_t*>(buffer), length) : s->readPcm(static_cast<uint8_t*>(buffer), length);
}

void WvStream::freeInst(void* p) { delete wvSelf(p); }

uint64_t WvStream::getLength(void* p, uint32_t mode) {
    WvStream* s = wvSelf(p);
    std::lock_guard lk(s->mutex_);  // the decoding thread sets the length when a file ends early
    if ((mode & 0xFF) == TONAL_POS_BYTE) {
        if (s->inner_) {
            // When the inner channel has no length either, control falls through to the error at
            // the bottom.
            const uint64_t l = TONAL_ChannelGetLength(s->inner_, TONAL_POS_BYTE);
            if (l != ~0ull) return l;
        } else if (s->length_) {
            s->svc_.setError(TONAL_OK);
            return s->length_;
        }
    }
    s->svc_.setError(TONAL_ERROR_NOTAVAIL);
    return ~0ull;
}

void WvStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    const WvStream* s = wvSelf(p);
    info->ctype = TONAL_CTYPE_STREAM_WV;
    if (s->inner_) {
        TONAL_ChannelInfo in{};
        TONAL_ChannelGetInfo(s->inner_, &in);
        info->origres = in.origres;
        // The inner channel is a decoding one whatever the outer is, so that flag must not leak
        // into the caller's view.
        info->flags |= in.flags & ~static_cast<uint32_t>(TONAL_STREAM_DECODE);
    } else {
        info->origres = s->bits_;
    }
}

TONAL_Bool WvStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    WvStream* s = wvSelf(p);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    std::lock_guard lk(s->mutex_);
    const uint64_t length = s->inner_ ? TONAL_ChannelGetLength(s->inner_, TONAL_POS_BYTE) : s->length_;
    // A position equal to the length is refused too, and so is any position while the length is
    // unknown.
    if (length == ~0ull || !length || pos >= length) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    WavpackContext* wpc = s->wpc_.get();
    const int64_t was = WavpackGetSampleIndex64(wpc);
    // Output frames are turned into WavPack samples: on the DSD route with a ratio of 4, frame
    // 1000 is sample 4000. For PCM the ratio is 1.
    const auto sample = static_cast<int64_t>(static_cast<double>(pos / s->frameBytes_) * s->ratio_);
    if (!WavpackSeekSample64(wpc, sample)) {
        // A refused seek may have moved the decoder, so it is sent back and playback can go on
        // from where it was.
        WavpackSeekSample64(wpc, was);
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

uint64_t WvStream::setPosition(void* p, uint64_t pos, uint32_t) {
    WvStream* s = wvSelf(p);
    std::lock_guard lk(s->mutex_);
    // This brings the converter to the position; its seek in turn reaches dsdFileSeek(). For PCM
    // nothing moves here, because canSetPosition() has already done it.
    if (s->inner_ && !TONAL_ChannelSetPosition(s->inner_, pos, TONAL_POS_BYTE | TONAL_POS_INEXACT)) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return ~0ull;
    }
    const auto index = static_cast<double>(WavpackGetSampleIndex64(s->wpc_.get()));
    // The result is the position really reached, in whole frames: sample 4000 with a ratio of 4
    // and 8-byte frames gives 8000.
    return static_cast<uint64_t>(index / s->ratio_) * s->frameBytes_;
}

uint32_t WvStream::setFlags(void* p, uint32_t flags) {
    WvStream* s = wvSelf(p);
    // The mask leaves out bit 4, which openDsdRoute() also withholds from the inner channel.
    if (s->inner_) TONAL_ChannelFlags(s->inner_, flags, 0xFFFFFFFB);
    return flags;
}

TONAL_Bool WvStream::attribute(void* p, uint32_t attrib, float* value, TONAL_Bool set) {
    WvStream* s = wvSelf(p);
    // Attributes belong to the converter, so a PCM channel has none to offer.
    if (!s->inner_) {
        s->svc_.setError(TONAL_ERROR_ILLTYPE);
        return 0;
    }
    return set ? TONAL_ChannelSetAttribute(s->inner_, attrib, *value) : TONAL_ChannelGetAttribute(s->inner_, attrib, value);
}

}  // namespace tonal::wv
