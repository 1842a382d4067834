/*
 * Turns a DSD file into a decoding channel with one of three outputs: filtered PCM, DoP words in
 * float samples, or plain DSD bytes. Opening parses or assumes the layout, and setUp then fixes
 * the mode, sizes the buffers and creates the channel, which afterwards owns the object. On
 * playback read() asks fill() for enough bytes, and fill() keeps an interleaved buffer supplied,
 * going through readGroup() for block-per-channel files. The buffer indices, output position,
 * length and DoP marker are shared with the seek, flag and attribute callbacks, so those take the
 * same mutex.
 */
#include "AudioLibrary/dsd/DsdStream.h"

#include "AudioLibrary/dsd/tonal_dsd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonal::dsd {

namespace {

// Limits which of the caller's flags reach createStream; setUp adds the block flag of the file and
// the 8-bit flag of raw mode itself.
constexpr uint32_t kDsdKeptFlags = 0x3F24039C;
// Markers sit above the two data bytes of a DoP word. 0xFA and 0xAA have their top bit set, so
// they are stored with sign extension to make the 24-bit word negative in an int32_t.
constexpr uint32_t kDsdDopMarker = 0x00050000;
constexpr uint32_t kDsdDopMarkerAA = 0xFFAA0000;
constexpr uint32_t kDsdDopToggle = 0xFFFF0000;  // 0x05 <-> 0xFA
constexpr uint32_t kDsdInterleavedBlock = 4096;

DsdStream* dsdSelf(void* p) { return static_cast<DsdStream*>(p); }

// Maps a byte to its mirror image, so 0x01 becomes 0x80 and 0x03 becomes 0xC0. Raw and DoP output
// use it for files whose earliest bit is the least significant.
struct DsdBitReverse {
    uint8_t byte[256];
    DsdBitReverse() {
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b) r = static_cast<uint8_t>(r | ((i >> b & 1) << (7 - b)));
            byte[i] = r;
        }
    }
};
const DsdBitReverse g_dsdReverse;

}  // namespace

// Entries are matched by position, so their order must follow TONAL_ChannelFunctions.
const TONAL_ChannelFunctions DsdStream::kFunctions = {
    0,
    &DsdStream::freeInst,
    &DsdStream::getLength,
    &DsdStream::getTags,
    &DsdStream::getFilePosition,
    &DsdStream::getInfo,
    &DsdStream::canSetPosition,
    &DsdStream::setPosition,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &DsdStream::setFlags,
    &DsdStream::attribute,
    nullptr,
};

DsdStream::DsdStream(const TONAL_AddonFunctions& svc, TONAL_File file) : svc_(svc), file_(svc, file) {}

DsdStream::~DsdStream() = default;

TONAL_Handle DsdStream::openFile(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags, uint32_t targetRate) {
    std::unique_ptr<DsdStream> s(new DsdStream(svc, file));
    if (const int err = readDsdContainer(s->file_, s->c_)) {
        svc.setError(err);
        return 0;
    }
    return setUp(std::move(s), flags, targetRate);
}

// Headerless data has no container to parse, so the limits readDsdContainer would enforce are
// checked here. The remaining fields keep their defaults: interleaved bytes, most significant bit
// first, starting at offset 0.
TONAL_Handle DsdStream::openRaw(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t rate, uint32_t chans,
                                uint32_t flags, uint32_t targetRate) {
    if (!file || rate < 8 || chans == 0 || chans > 16) {
        svc.setError(TONAL_ERROR_ILLPARAM);
        return 0;
    }
    std::unique_ptr<DsdStream> s(new DsdStream(svc, file));
    s->c_.rate = rate;
    s->c_.channels = chans;
    s->c_.hasData = true;
    s->c_.dataSize = s->file_.length();  // 0: up to the end of the file
    return setUp(std::move(s), flags, targetRate);
}

// The mode, factor and sample size must be settled before computeLength and createStream, as both
// use them. Until the channel exists the unique_ptr owns the object, so an early return frees it.
TONAL_Handle DsdStream::setUp(std::unique_ptr<DsdStream> s, uint32_t flags, uint32_t targetRate) {
    const TONAL_AddonFunctions& svc = s->svc_;
    const bool raw = flags & TONAL_DSD_RAW;
    const bool dop = flags & (TONAL_DSD_DOP | TONAL_DSD_DOP_AA);
    uint32_t outFlags = (flags & kDsdKeptFlags) | (s->file_.flags() & TONAL_STREAM_BLOCK);
    if (raw) {
        // a byte of DSD per channel and frame, for whoever reads the channel's data itself
        if (dop || (flags & (TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT)) != TONAL_STREAM_DECODE) {
            svc.setError(TONAL_ERROR_ILLPARAM);
            return 0;
        }
        s->mode_ = Mode::Raw;
        s->factor_ = 1;
        s->sampleBytes_ = 1;
        outFlags |= TONAL_SAMPLE_8BITS;
    } else if (dop) {
        // DoP words are delivered as float samples, so a request without the float flag is
        // refused, not converted.
        if (!(flags & TONAL_SAMPLE_FLOAT)) {
            svc.setError(TONAL_ERROR_ILLPARAM);
            return 0;
        }
        s->mode_ = Mode::Dop;
        // Each frame carries two DSD bytes per channel, so DSD64 at 2822400 runs at 176400 frames
        // per second.
        s->factor_ = 2;
        s->sampleBytes_ = 4;
        s->dopAA_ = (flags & TONAL_DSD_DOP_AA) != 0;
        s->marker_ = s->dopAA_ ? kDsdDopMarkerAA : kDsdDopMarker;
    } else {
        // A target given by the caller replaces the configured rate, but neither can go below
        // 44100.
        const uint32_t least = std::max<uint32_t>(44100, targetRate ? targetRate : g_dsdLeastRate.load());
        s->mode_ = Mode::Pcm;
        s->factor_ = dsdDecimation(s->c_.rate, least);
        s->sampleBytes_ = (flags & TONAL_SAMPLE_FLOAT) ? 4 : 2;
        s->gainDb_ = static_cast<float>(g_dsdGainDb.load());
        s->tables_ = std::make_unique<DsdTables>();
        designDsdTables(*s->tables_, s->c_.rate, s->factor_, s->gainDb_, s->sampleBytes_ == 2, s->c_.lsbFirst);
    }
    const uint32_t chans = s->c_.channels;
    // Interleaved files have no blocks of their own; this only sets how much is read at a time.
    if (!s->c_.planar) s->c_.blockSize = kDsdInterleavedBlock;
    s->buf_.resize((size_t{s->c_.blockSize} + kDsdTableBytes) * chans);
    // Holds one whole block of each channel, since interleaving cannot start until the last
    // channel's block has arrived.
    if (s->c_.planar) s->group_.resize(size_t{s->c_.blockSize} * chans);
    // With no stated size the end is set out of reach, and reading stops when the file itself runs
    // out.
    s->dataEnd_ = s->c_.dataSize ? s->c_.dataOffset + s->c_.dataSize : ~0ull;
    s->computeLength();

    const TONAL_Handle h = svc.createStream(s->c_.rate / 8 / s->factor_, chans, outFlags, &DsdStream::streamProc, s.get(),
                                            &kFunctions);
    // Nothing has been released yet, so the object is destroyed here.
    if (!h) return 0;
    DsdStream* inst = s.release();  // the channel owns it from here
    TONAL_File file = inst->file_.raw();
    svc.fileSetStream(file, h);
    if (inst->file_.isNetwork()) {
        // Counts the bytes of one second over the channels: stereo DSD64 needs 2 x 352800 =
        // 705600. The cap keeps the value within 31 bits.
        const uint64_t byteRate = uint64_t{chans} * (inst->c_.rate / 8);
        svc.fileStartBuffering(file, static_cast<uint32_t>(std::min<uint64_t>(byteRate, 0x7FFFFFFF)),
                               inst->file_.isRing() ? static_cast<uint32_t>(inst->c_.dataOffset) : 0);
    }
    // Parsing left the position at whichever chunk or tag was read last.
    inst->file_.seek(inst->c_.dataOffset);
    svc.setError(TONAL_OK);
    return h;
}

// Takes the smaller of what the file holds and what its header states, in bytes per channel, and
// converts that to output bytes. A length_ of 0 stands for unknown.
void DsdStream::computeLength() {
    const uint64_t chans = c_.channels;
    uint64_t perChannel = ~0ull;
    if (const uint64_t fileEnd = file_.length()) {
        uint64_t present = (fileEnd > c_.dataOffset ? fileEnd - c_.dataOffset : 0) / chans;
        // readGroup does not play a partial group, so an incomplete last block must not count.
        if (c_.planar) present -= present % c_.blockSize;
        perChannel = present;
    }
    if (c_.dataSize) {
        uint64_t stated = c_.dataSize / chans;
        if (c_.planar) stated = stated > c_.padding ? stated - c_.padding : 0;
        perChannel = std::min(perChannel, stated);
    }
    if (perChannel == ~0ull) {
        length_ = 0;
        return;
    }
    uint64_t frames = 0;
    switch (mode_) {
        case Mode::Raw: frames = perChannel; break;
        case Mode::Dop: frames = perChannel / 2; break;
        // The first frame needs 25 bytes and each further one advances by the factor: 1000 bytes
        // at factor 8 give (1000 + 8 - 25) / 8 = 122 frames. The test before the division keeps
        // the subtraction from wrapping on very short data.
        case Mode::Pcm: frames = perChannel + factor_ >= kDsdTableBytes ? (perChannel + factor_ - kDsdTableBytes) / factor_ : 0; break;
    }
    length_ = frames * chans * sampleBytes_;
}

// Decides what a short read means: more may come (Stall) or the data is over (End).
bool DsdStream::downloading() const { return file_.isNetwork() && file_.mode(4) == 1; }

// One block of each channel, read into the staging area (a part of it may arrive at a time), then
// interleaved into the buffer; the last block's padding is dropped.
DsdStream::Fill DsdStream::readGroup() {
    const uint32_t chans = c_.channels, block = c_.blockSize;
    const uint32_t groupBytes = block * chans;
    const uint64_t pos = file_.position();
    const uint64_t remaining = dataEnd_ > pos ? dataEnd_ - pos : 0;
    // Checked only at the start of a group. Once part of it is staged the position has moved on,
    // and the remainder would look too small for a group that is in fact complete.
    if (staged_ == 0 && remaining < groupBytes) return Fill::End;  // no whole group left
    const uint32_t want = groupBytes - staged_;
    uint32_t n = file_.read(group_.data() + staged_, want);
    // The all-ones result of a failed read counts as no bytes, so it ends or stalls like any short
    // read.
    if (n == 0xFFFFFFFFu) n = 0;
    staged_ += n;
    // staged_ is kept on a stall, and the next call carries on from there.
    if (staged_ < groupBytes) return downloading() ? Fill::Stall : Fill::End;
    staged_ = 0;
    uint32_t perChannel = block;
    // Only the group that reaches the end of the data is shortened.
    if (file_.position() >= dataEnd_ && c_.padding < block) perChannel = block - c_.padding;
    uint8_t* dst = buf_.data() + have_;
    for (uint32_t ch = 0; ch < chans; ++ch) {
        const uint8_t* src = group_.data() + size_t{ch} * block;
        // Byte k of channel ch goes to k * chans + ch, so in stereo byte 3 of the second channel
        // lands at 7.
        for (uint32_t k = 0; k < perChannel; ++k) dst[size_t{k} * chans + ch] = src[k];
    }
    have_ += size_t{perChannel} * chans;
    return Fill::Ready;
}

// Returns Ready once perChannel unread bytes per channel are buffered. On Stall or End the bytes
// already buffered stay in place.
DsdStream::Fill DsdStream::fill(uint32_t perChannel) {
    const uint32_t chans = c_.channels;
    while ((have_ - used_) / chans < perChannel) {
        // Moves the unread tail to the front to make room. The tail must survive, because the
        // filter window of the next frame still covers it.
        if (used_) {
            std::memmove(buf_.data(), buf_.data() + used_, have_ - used_);
            have_ -= used_;
            used_ = 0;
        }
        if (c_.planar) {
            const Fill f = readGroup();
            if (f != Fill::Ready) return f;
            continue;
        }
        const uint64_t pos = file_.position();
        const uint64_t remaining = dataEnd_ > pos ? dataEnd_ - pos : 0;
        if (remaining == 0) return Fill::End;
        // Never asks beyond dataEnd_, so chunks or tags behind the sound are not played as audio.
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(buf_.size() - have_, remaining));
        uint32_t n = file_.read(buf_.data() + have_, want);
        if (n == 0xFFFFFFFFu) n = 0;
        have_ += n;
        // A short read that still satisfies the request is not an end; a later call finds out
        // whether more follows.
        if (n < want && (have_ - used_) / chans < perChannel) return downloading() ? Fill::Stall : Fill::End;
    }
    return Fill::Ready;
}

uint32_t DsdStream::read(uint8_t* out, uint32_t length) {
    std::lock_guard lk(mutex_);
    const uint32_t chans = c_.channels;
    const uint32_t frameBytes = chans * sampleBytes_;
    // A trailing part of a frame in the request is left unfilled.
    const uint32_t frames = length / frameBytes;
    // what one output frame reads, and at least what it consumes (above DSD128 at 44.1 kHz a
    // frame moves on by more bytes than the filter spans)
    const uint32_t need = mode_ == Mode::Pcm ? std::max<uint32_t>(kDsdTableBytes, factor_) : mode_ == Mode::Dop ? 2 : 1;
    // Raw and DoP output put the earliest bit first. PCM needs no reversal, since its tables were
    // designed for the file's bit order.
    const uint8_t* reverse = c_.lsbFirst ? g_dsdReverse.byte : nullptr;
    uint32_t done = 0;
    Fill state = Fill::Ready;
    while (done < frames) {
        state = fill(need);
        if (state != Fill::Ready) break;
        const size_t buffered = (have_ - used_) / chans;
        // Counts the frames whose whole window is buffered: 4121 bytes with need 25 and factor 8
        // allow 4096 / 8 + 1 = 513. This consumes 4104 and leaves 17 for the next fill.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(frames - done, (buffered - need) / factor_ + 1));
        const uint8_t* in = buf_.data() + used_;
        switch (mode_) {
            case Mode::Raw: {
                uint8_t* o = out + size_t{done} * chans;
                const size_t count = size_t{n} * chans;
                if (reverse)
                    for (size_t i = 0; i < count; ++i) o[i] = reverse[in[i]];
                else
                    std::memcpy(o, in, count);
                break;
            }
            case Mode::Dop: {
                float* o = reinterpret_cast<float*>(out) + size_t{done} * chans;
                for (uint32_t f = 0; f < n; ++f, in += 2 * chans) {
                    for (uint32_t ch = 0; ch < chans; ++ch) {
                        uint32_t first = in[ch], second = in[chans + ch];
                        if (reverse) {
                            first = reverse[first];
                            second = reverse[second];
                        }
                        // Bytes 12 and 34 (hex) under marker 05 make 0x051234, or 332340, which
                        // becomes about 0.0396. A float holds 24-bit integers exactly and the
                        // scale is a power of two, so the receiver can recover the bits.
                        const auto word = static_cast<int32_t>(marker_ | first << 8 | second);
                        *o++ = static_cast<float>(word) * (1.0f / 8388608.0f);
                    }
                    // Flips once per frame, after the channel loop, so the channels of a frame
                    // share one marker. The state lives in the object to keep the alternation
                    // going across calls.
                    if (!dopAA_) marker_ ^= kDsdDopToggle;
                }
                break;
            }
            case Mode::Pcm: {
                const DsdTables& t = *tables_;
                // Smaller than the filter span at low factors, so consecutive windows overlap and
                // input bytes are read more than once.
                const size_t stride = size_t{factor_} * chans;
                if (sampleBytes_ == 4) {
                    float* o = reinterpret_cast<float*>(out) + size_t{done} * chans;
                    for (uint32_t f = 0; f < n; ++f, in += stride)
                        for (uint32_t ch = 0; ch < chans; ++ch) {
                            float s = 0;
                            // Table k holds the contribution of the window's k-th byte, so adding
                            // 25 entries evaluates the 200 taps.
                            for (size_t k = 0; k < kDsdTableBytes; ++k) s += t.sum[k][in[k * chans + ch]];
                            *o++ = s;
                        }
                } else {
                    int16_t* o = reinterpret_cast<int16_t*>(out) + size_t{done} * chans;
                    for (uint32_t f = 0; f < n; ++f, in += stride)
                        for (uint32_t ch = 0; ch < chans; ++ch) {
                            // The tables are already scaled to 32768, so a full-scale sum lies one
                            // step above the largest int16_t. Rounding and clamping keep that, and
                            // any positive gain, from wrapping around.
                            float s = 0;
                            for (size_t k = 0; k < kDsdTableBytes; ++k) s += t.sum[k][in[k * chans + ch]];
                            *o++ = static_cast<int16_t>(std::clamp(std::lrint(s), -32768L, 32767L));
                        }
                }
                break;
            }
        }
        // Cannot pass have_, because need is at least factor_ in each mode.
        used_ += size_t{n} * factor_ * chans;
        done += n;
    }
    const uint32_t bytes = done * frameBytes;
    outPos_ += bytes;
    // A stall returns what was produced without the end flag, so the channel can ask again when
    // more has arrived.
    if (state == Fill::End) {
        length_ = outPos_;  // a file that ends early: the length is what it held
        return bytes | TONAL_STREAMPROC_END;
    }
    return bytes;
}

uint32_t DsdStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    return dsdSelf(p)->read(static_cast<uint8_t*>(buffer), length);
}

void DsdStream::freeInst(void* p) { delete dsdSelf(p); }

// An unknown length is reported as not available until read() meets the end and sets length_. That
// later write is why the lock is needed here.
uint64_t DsdStream::getLength(void* p, uint32_t mode) {
    DsdStream* s = dsdSelf(p);
    std::lock_guard lk(s->mutex_);
    if ((mode & 0xFF) != TONAL_POS_BYTE || !s->length_) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return ~0ull;
    }
    s->svc_.setError(TONAL_OK);
    return s->length_;
}

// Takes no lock because c_ does not change once the channel exists. The pointers lead into the
// object and last only as long as it does.
const char* DsdStream::getTags(void* p, uint32_t type) {
    const DsdContainer& c = dsdSelf(p)->c_;
    if (type == TONAL_TAG_DSD_ARTIST) return c.artist.empty() ? nullptr : c.artist.c_str();
    if (type == TONAL_TAG_DSD_TITLE) return c.title.empty() ? nullptr : c.title.c_str();
    if (type == 1) return c.id3.empty() ? nullptr : c.id3.data();
    // The lower bound is tested first so that the subtraction cannot wrap; TONAL_TAG_DSD_COMMENT +
    // 2 is the third comment.
    if (type >= TONAL_TAG_DSD_COMMENT && type - TONAL_TAG_DSD_COMMENT < c.comments.size())
        return c.comments[type - TONAL_TAG_DSD_COMMENT].data();
    return nullptr;
}

uint64_t DsdStream::getFilePosition(void* p, uint32_t mode) {
    DsdStream* s = dsdSelf(p);
    std::lock_guard lk(s->mutex_);
    const DsdContainer& c = s->c_;
    switch (mode) {
        case 0:
            if (c.planar) return ~0ull;  // the core answers
            // Subtracts what is read but not yet played: at position 10000 with 600 bytes buffered
            // the answer is 9400 past the start offset.
            return s->file_.startOffset() + s->file_.position() - (s->have_ - s->used_);
        // Gives the size of the sound data: the smaller of the stated and the present size,
        // whichever one is known, or all ones when neither is.
        case 2: {
            const uint64_t fileEnd = s->file_.length();
            const uint64_t present = fileEnd > c.dataOffset ? fileEnd - c.dataOffset : 0;
            if (!c.dataSize) return fileEnd ? present : ~0ull;
            return fileEnd ? std::min(c.dataSize, present) : c.dataSize;
        }
        case 3: return s->file_.startOffset() + c.dataOffset;
        default: return ~0ull;
    }
}

void DsdStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    DsdStream* s = dsdSelf(p);
    std::lock_guard lk(s->mutex_);  // the DoP marker mode changes with the flags
    info->ctype = TONAL_CTYPE_STREAM_DSD;
    if (s->mode_ == Mode::Raw) info->flags |= TONAL_DSD_RAW;
    if (s->mode_ == Mode::Dop) {
        info->flags |= s->dopAA_ ? TONAL_DSD_DOP_AA : TONAL_DSD_DOP;
        // One marker byte and two data bytes make up the 24 bits.
        info->origres = 24;
    }
}

// Converts an output position to a data offset, rounded down to a whole frame and, for planar
// files, to a block start. With 16-bit stereo at factor 8 and 4096-byte blocks, 40000 gives 80000
// bytes per channel, cut to 77824, so 155648 in total.
uint64_t DsdStream::seekOffset(uint64_t pos) const {
    const uint64_t chans = c_.channels;
    uint64_t perChannel = mode_ == Mode::Raw ? pos / chans : pos / chans / sampleBytes_ * factor_;
    if (c_.planar) perChannel -= perChannel % c_.blockSize;
    return perChannel * chans;
}

// The reverse step, giving the position really reached: 155648 / 8 * 2 = 38912 where 40000 was
// asked for. The channel count cancels out, as both sides include it.
uint64_t DsdStream::reachedPosition(uint64_t offset) const {
    return mode_ == Mode::Raw ? offset : offset / factor_ * sampleBytes_;
}

TONAL_Bool DsdStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    DsdStream* s = dsdSelf(p);
    std::lock_guard lk(s->mutex_);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    // With an unknown length there is nothing to compare, and the position is let through.
    if (s->length_ && pos >= s->length_) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    if (s->downloading()) {
        const uint64_t arrived = s->file_.mode(1);
        const uint64_t at = s->file_.startOffset() + s->c_.dataOffset + s->seekOffset(pos);
        // The target byte itself must have arrived, so equality is refused too. All ones means the
        // arrived amount is not known, and the test is skipped.
        if (arrived != ~0ull && arrived <= at) {
            s->svc_.setError(TONAL_ERROR_POSITION);
            return 0;
        }
    }
    return 1;
}

uint64_t DsdStream::setPosition(void* p, uint64_t pos, uint32_t) {
    DsdStream* s = dsdSelf(p);
    std::lock_guard lk(s->mutex_);
    const uint64_t offset = s->seekOffset(pos);
    // Seeks before touching the buffers, so a failed seek leaves playback where it was.
    if (!s->file_.seek(s->c_.dataOffset + offset)) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return ~0ull;
    }
    s->have_ = s->used_ = 0;
    // A half-staged group belongs to the old position and would otherwise be joined to bytes from
    // the new one.
    s->staged_ = 0;
    // Must be the position reached, not the one asked for, since read() takes outPos_ as the
    // length when the data ends.
    s->outPos_ = s->reachedPosition(offset);
    return s->outPos_;
}

// In DoP mode, 0x800 switches to the constant 0xAA marker and 0x400 back to alternating ones.
uint32_t DsdStream::setFlags(void* p, uint32_t flags) {
    DsdStream* s = dsdSelf(p);
    std::lock_guard lk(s->mutex_);
    if (s->mode_ == Mode::Dop) {
        // Acts only on a real change, so repeating the current flag does not restart the
        // alternation in marker_.
        if (!s->dopAA_ && (flags & TONAL_DSD_DOP_AA)) {
            s->dopAA_ = true;
            s->marker_ = kDsdDopMarkerAA;
        } else if (s->dopAA_ && (flags & TONAL_DSD_DOP)) {
            s->dopAA_ = false;
            s->marker_ = kDsdDopMarker;
        }
    }
    return flags;
}

TONAL_Bool DsdStream::attribute(void* p, uint32_t attrib, float* value, TONAL_Bool set) {
    DsdStream* s = dsdSelf(p);
    // Setting the gain rewrites the tables that read() sums from, so the two must not overlap.
    std::lock_guard lk(s->mutex_);
    const auto failWith = [s](int32_t code) {
        s->svc_.setError(code);
        return TONAL_Bool{0};
    };
    switch (attrib) {
        case TONAL_ATTRIB_BITRATE:
            // Follows from the file's rate and channel count, so it can only be read. Stereo DSD64
            // gives 5644.8 kbit/s.
            if (set) return failWith(TONAL_ERROR_NOTAVAIL);
            *value = static_cast<float>(s->c_.channels * static_cast<double>(s->c_.rate) * 0.001);
            return 1;
        case TONAL_ATTRIB_DSD_RATE:
            if (set) return failWith(TONAL_ERROR_NOTAVAIL);
            *value = static_cast<float>(s->c_.rate);
            return 1;
        case TONAL_ATTRIB_DSD_GAIN:
            // Only PCM mode has tables; raw and DoP output carry the bits unaltered, with no gain
            // to apply.
            if (s->mode_ != Mode::Pcm) return failWith(TONAL_ERROR_NOTAVAIL);
            if (!set) {
                *value = s->gainDb_;
                return 1;
            }
            // An infinite or NaN gain would spread into the table sums and from there into the
            // output.
            if (!std::isfinite(*value)) return failWith(TONAL_ERROR_ILLPARAM);
            // Redesigning recomputes 6400 sums, so an unchanged value is skipped. A new one is
            // heard from the next read() on and, unlike the configured default, may be a fraction
            // of a dB.
            if (*value != s->gainDb_) {
                s->gainDb_ = *value;
                designDsdTables(*s->tables_, s->c_.rate, s->factor_, s->gainDb_, s->sampleBytes_ == 2, s->c_.lsbFirst);
            }
            return 1;
        default: return failWith(TONAL_ERROR_ILLTYPE);
    }
}

}  // namespace tonal::dsd
