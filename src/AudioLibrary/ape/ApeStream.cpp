/*
 * Turns a Monkey's Audio file into a core stream channel and serves that channel until it is
 * freed. open checks the file, builds the decompressor over an ApeFileIo and hands the instance to
 * the core, which calls back through streamProc and the kFunctions table. Data goes from the file
 * through ApeFileIo into the decompressor, then as whole blocks into blocks_, from which read
 * converts it to the output width. Two units run side by side: blocks_, fill_ and readAt_ count
 * source bytes, while length_ and channel positions count output bytes.
 */
#include "AudioLibrary/ape/ApeStream.h"

#include "AudioLibrary/ape/tonal_ape.h"

#include <algorithm>
#include <cstring>

namespace tonal::ape {

namespace {

// Of the caller's flags only these bits reach createStream; the 8-bit flag is added separately,
// from the file's own width.
constexpr uint32_t kApeKeptFlags = 0x3F24019C;
constexpr int kApeBlocksPerRead = 1024;

ApeStream* apeSelf(void* p) { return static_cast<ApeStream*>(p); }

}  // namespace

int ApeFileIo::read(void* buffer, uint32_t count, uint32_t* got) {
    uint32_t n = file_.read(buffer, count);
    // A failed read answers all ones; taken as a count it would claim 4 GB, so it becomes zero
    // bytes and the comparison below reports the error.
    if (n == 0xFFFFFFFFu) n = 0;
    if (got) *got = n;
    return n == count ? 0 : kApeIoReadError;
}

int ApeFileIo::write(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return 0;
}

int ApeFileIo::seek(int64_t distance, int method) {
    int64_t to;
    switch (method) {
        case kApeSeekFromStart: to = distance; break;
        case kApeSeekFromCurrent: to = static_cast<int64_t>(file_.position()) + distance; break;
        case kApeSeekBackFromEnd: to = static_cast<int64_t>(file_.length()) - distance; break;
        default: return 1;
    }
    // Must come before the cast: a negative target would turn into a huge unsigned position.
    if (to < 0) return 1;
    return file_.seek(static_cast<uint64_t>(to)) ? 0 : 1;
}

int64_t ApeFileIo::position() { return static_cast<int64_t>(file_.position()); }
int64_t ApeFileIo::size() { return static_cast<int64_t>(file_.length()); }

// Slots go by position, in the order TONAL_ChannelFunctions declares them. The table's address
// also marks a channel as this kind: svcGetInstance gives out the instance only to a caller that
// passes the same pointer.
const TONAL_ChannelFunctions ApeStream::kFunctions = {
    0,       &ApeStream::freeInst, &ApeStream::getLength,      nullptr,
    nullptr, &ApeStream::getInfo,  &ApeStream::canSetPosition, &ApeStream::setPosition,
    nullptr, nullptr,              nullptr,                    nullptr,
    nullptr, nullptr,              nullptr,
};

ApeStream::ApeStream(const TONAL_AddonFunctions& svc, TONAL_File file)
    : svc_(svc), file_(svc, file), io_(std::make_unique<ApeFileIo>(svc, file)) {}

ApeStream::~ApeStream() {
    decompressor_.reset();  // before the I/O it reads through
    io_.reset();
}

TONAL_Handle ApeStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    addon::AddonFile f(svc, file);
    // The decompressor reads frames wherever they lie: a download would block it.
    if (f.isNetwork()) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    char magic[4] = {};
    // The rewind matters because the check has moved the file four bytes on.
    if (f.readFully(magic, 4) != 4 || std::memcmp(magic, "MAC ", 4) != 0 || !f.seek(0)) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    std::unique_ptr<ApeStream> s(new ApeStream(svc, file));
    s->decompressor_ = ApeDecompressor::create(*s->io_, nullptr);
    if (!s->decompressor_) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    const ApeDecompressor& d = *s->decompressor_;
    s->sourceBytes_ = static_cast<uint32_t>(d.info(kApeInfoBytesPerSample));
    s->chans_ = static_cast<uint32_t>(d.info(kApeInfoChannels));
    s->bits_ = static_cast<uint32_t>(d.info(kApeInfoBitsPerSample));
    s->float_ = (flags & TONAL_SAMPLE_FLOAT) != 0;
    uint32_t eightBit = 0;
    // Float output is 4 bytes a sample whatever the source; otherwise 8-bit stays 1 byte, and 16-
    // and 24-bit both become 2.
    if (s->float_) {
        s->outBytes_ = 4;
    } else if (s->sourceBytes_ > 3) {
        svc.setError(TONAL_ERROR_FILEFORM);  // only float output holds them
        return 0;
    } else if (s->sourceBytes_ == 1) {
        s->outBytes_ = 1;
        eightBit = TONAL_SAMPLE_8BITS;
    } else {
        s->outBytes_ = 2;
    }
    const TONAL_Handle h = svc.createStream(static_cast<uint32_t>(d.info(kApeInfoSampleRate)), s->chans_,
                                            (flags & kApeKeptFlags) | eightBit, &ApeStream::streamProc, s.get(), &kFunctions);
    // On failure s still owns the instance and frees it on return.
    if (!h) return 0;
    ApeStream* inst = s.release();  // the channel owns it from here
    // One full read in source bytes: 16-bit stereo has a block align of 4, so 4096 bytes.
    inst->blocks_.resize(static_cast<size_t>(d.info(kApeInfoBlockAlign)) * kApeBlocksPerRead);
    // Counted in output bytes: 1000 blocks of 24-bit stereo give 4000 as 16-bit or 8000 as float,
    // not the 6000 they take in the source.
    inst->length_ = static_cast<uint64_t>(d.info(kApeInfoTotalBlocks)) * inst->chans_ * inst->outBytes_;
    svc.fileSetStream(file, h);
    svc.setError(TONAL_OK);
    return h;
}

uint32_t ApeStream::read(uint8_t* out, uint32_t length) {
    std::lock_guard lk(mutex_);
    const uint32_t frameOut = outBytes_ * chans_, frameIn = sourceBytes_ * chans_;
    const uint32_t wanted = length / frameOut;  // whole frames
    uint32_t done = 0;
    while (done < wanted) {
        if (readAt_ >= fill_) {
            int got = 0;
            decompressor_->getData(blocks_.data(), kApeBlocksPerRead, &got);  // an error counts as no data
            // Frames already copied in this call still count, with the end flag added to their
            // byte count.
            if (got <= 0) return (done * frameOut) | TONAL_STREAMPROC_END;
            fill_ = static_cast<size_t>(got) * frameIn;
            readAt_ = 0;
        }
        const uint32_t n = std::min<uint32_t>(wanted - done, static_cast<uint32_t>((fill_ - readAt_) / frameIn));
        const uint32_t samples = n * chans_;
        const uint8_t* src = blocks_.data() + readAt_;
        uint8_t* dst = out + static_cast<size_t>(done) * frameOut;
        if (float_) {
            svc_.intToFloat(src, reinterpret_cast<float*>(dst), samples, sourceBytes_);
        } else if (sourceBytes_ == 3) {
            // Samples are little-endian, so 56 34 12 (0x123456) becomes 34 12 (0x1234): truncated,
            // not rounded.
            for (uint32_t i = 0; i < samples; ++i) {  // the upper two bytes of each sample
                dst[2 * i] = src[3 * i + 1];
                dst[2 * i + 1] = src[3 * i + 2];
            }
        } else {
            std::memcpy(dst, src, static_cast<size_t>(samples) * sourceBytes_);
        }
        readAt_ += static_cast<size_t>(n) * frameIn;
        done += n;
    }
    return done * frameOut;
}

uint32_t ApeStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    return apeSelf(p)->read(static_cast<uint8_t*>(buffer), length);
}

void ApeStream::freeInst(void* p) { delete apeSelf(p); }

uint64_t ApeStream::getLength(void* p, uint32_t mode) {
    ApeStream* s = apeSelf(p);
    // Only the low byte of mode selects the unit; higher bits are ignored.
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return ~0ull;
    }
    s->svc_.setError(TONAL_OK);
    return s->length_;
}

void ApeStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    ApeStream* s = apeSelf(p);
    info->ctype = TONAL_CTYPE_STREAM_APE;
    // The file's own width, so a 24-bit file played as 16-bit still reports 24.
    info->origres = s->bits_;
    info->flags |= s->file_.flags() & 0x80000;
}

TONAL_Bool ApeStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    ApeStream* s = apeSelf(p);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    // The length itself is refused too, as the decompressor only seeks to blocks below its total.
    if (pos >= s->length_) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

uint64_t ApeStream::setPosition(void* p, uint64_t pos, uint32_t) {
    ApeStream* s = apeSelf(p);
    std::lock_guard lk(s->mutex_);
    // Without this, read would first hand out blocks decoded at the old position.
    s->fill_ = s->readAt_ = 0;
    // Output bytes to blocks, rounding down: byte 4003 of 16-bit stereo is block 1000.
    if (s->decompressor_->seek(static_cast<int64_t>(pos / s->chans_ / s->outBytes_)) != kApeOk) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return ~0ull;
    }
    return pos;
}

}  // namespace tonal::ape
