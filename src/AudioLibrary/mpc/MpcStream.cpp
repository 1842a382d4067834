/*
 * Turns a Musepack file into a channel that is decoded on demand. The opener checks the file's
 * first bytes, builds a demuxer that reads through the callbacks in reader_, and creates a channel
 * whose instance pointer is the MpcStream. After that the stream procedure pulls: it hands out
 * what is left in frame_ and has the demuxer decode another frame when that runs out. A seek
 * empties frame_ and moves the demuxer under the mutex that decoding holds; the reader callbacks
 * run inside demuxer calls and take no lock themselves.
 */
#include "AudioLibrary/mpc/MpcStream.h"

#include "AudioLibrary/core/CodecLibraries.h"
#include "AudioLibrary/mpc/tonal_mpc.h"

#include <algorithm>
#include <cstring>

namespace tonal::mpc {

namespace {

// The caller's flags that open lets through to the new channel; others are dropped without an
// error.
constexpr uint32_t kMpcKeptFlags = 0x3F24019C;
constexpr uint64_t kMpcFrameBytesAhead = 4352;  // the largest frame
constexpr int kMpcMaxBadFrames = 64;            // in a row, before the stream counts as ended

MpcStream* mpcSelf(void* p) { return static_cast<MpcStream*>(p); }
MpcStream* mpcOfReader(mpc_reader* r) { return static_cast<MpcStream*>(r->data); }

// Whether the file begins as a Musepack stream does (SV7 "MP+", SV8 "MPCK"), after an ID3v2 tag
// if it has one: every file the add-ons are asked about comes here, and libmpcdec is loaded only
// for one of ours. Leaves the file at its start.
bool startsAsMusepack(addon::AddonFile& f) {
    uint8_t h[10];
    uint32_t got = f.readFully(h, sizeof h);
    if (got == sizeof h && std::memcmp(h, "ID3", 3) == 0) {
        // The tag size has seven bits in each byte: 00 00 02 01 is 2 * 128 + 1 = 257, so the
        // stream is looked for at 10 + 257 = 267, or at 277 when the flag for a ten-byte footer is
        // set.
        const uint64_t size = (uint64_t(h[6] & 0x7F) << 21) | (uint64_t(h[7] & 0x7F) << 14) |
                              (uint64_t(h[8] & 0x7F) << 7) | uint64_t(h[9] & 0x7F);
        got = f.seek(10 + size + ((h[5] & 0x10) ? 10 : 0)) ? f.readFully(h, 4) : 0;
    }
    const bool magic = (got >= 3 && std::memcmp(h, "MP+", 3) == 0) || (got >= 4 && std::memcmp(h, "MPCK", 4) == 0);
    // The seek comes first in the condition so that the file is rewound whether or not the magic
    // matched; a failed rewind counts as no match.
    return f.seek(0) && magic;
}

}  // namespace

uint32_t mpcBufferingRate(double averageBitRate, uint32_t bufferMs) {
    const uint64_t byRate = averageBitRate > 0 ? static_cast<uint64_t>(averageBitRate / 8) : 20000;
    // The + 1 makes up for the division rounding down: 100 ms gives 43520 + 1 bytes/s, which beats
    // the 16000 of a 128000 bit/s stream. A buffer of 0 ms is reckoned as 1 ms, avoiding a
    // division by zero.
    const uint64_t byFrame = bufferMs ? kMpcFrameBytesAhead * 1000 / bufferMs + 1 : kMpcFrameBytesAhead * 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max(byRate, byFrame), 0x7FFFFFFF));
}

const TONAL_ChannelFunctions MpcStream::kFunctions = {
    0,       &MpcStream::freeInst, &MpcStream::getLength,      nullptr,
    nullptr, &MpcStream::getInfo,  &MpcStream::canSetPosition, &MpcStream::setPosition,
    nullptr, nullptr,              nullptr,                    nullptr,
    nullptr, nullptr,              nullptr,
};

MpcStream::MpcStream(const TONAL_AddonFunctions& svc, TONAL_File file) : svc_(svc), file_(svc, file) {
    reader_.read = &MpcStream::readerRead;
    reader_.seek = &MpcStream::readerSeek;
    reader_.tell = &MpcStream::readerTell;
    reader_.get_size = &MpcStream::readerSize;
    reader_.canseek = &MpcStream::readerCanSeek;
    // The callbacks find their stream through this pointer, so the object must stay at one address
    // for as long as the demuxer lives.
    reader_.data = this;
}

// Members go in reverse order of declaration, so demux_ is closed while reader_ and file_ still
// exist.
MpcStream::~MpcStream() = default;

// While a download runs, a seek beyond what has arrived is not passed to the file object (it
// would wait for the network): the reader stays where it was and reads nothing until the
// next seek, so the demuxer sees no seek table at the end of the file and goes without it.
mpc_int32_t MpcStream::readerRead(mpc_reader* r, void* ptr, mpc_int32_t size) {
    MpcStream* s = mpcOfReader(r);
    if (size <= 0 || s->aheadOfDownload_) return 0;
    const uint32_t n = s->file_.read(ptr, static_cast<uint32_t>(size));
    // A failed read reaches the demuxer as zero bytes; cast to the signed result it would be -1.
    return n == 0xFFFFFFFFu ? 0 : static_cast<mpc_int32_t>(n);
}
mpc_bool_t MpcStream::readerSeek(mpc_reader* r, mpc_int32_t offset) {
    MpcStream* s = mpcOfReader(r);
    if (offset < 0) return MPC_FALSE;
    if (!s->downloaded(static_cast<uint64_t>(offset), 0)) {
        s->aheadOfDownload_ = true;
        s->aheadPosition_ = static_cast<uint64_t>(offset);
        return MPC_TRUE;
    }
    s->aheadOfDownload_ = false;
    return s->file_.seek(static_cast<uint64_t>(offset)) ? MPC_TRUE : MPC_FALSE;
}
mpc_int32_t MpcStream::readerTell(mpc_reader* r) {
    const MpcStream* s = mpcOfReader(r);
    // After a held-back seek the demuxer must hear the offset it asked for, not where the file
    // really stands.
    return static_cast<mpc_int32_t>(s->aheadOfDownload_ ? s->aheadPosition_ : s->file_.position());
}
mpc_int32_t MpcStream::readerSize(mpc_reader* r) { return static_cast<mpc_int32_t>(mpcOfReader(r)->file_.length()); }
mpc_bool_t MpcStream::readerCanSeek(mpc_reader* r) { return mpcOfReader(r)->file_.isRing() ? MPC_FALSE : MPC_TRUE; }

TONAL_Handle MpcStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    addon::AddonFile head(svc, file);
    if (!startsAsMusepack(head)) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    if (!codecLibraryReady(CodecLibrary::Musepack)) {
        svc.setError(TONAL_ERROR_CODEC);
        return 0;
    }
    // Until release() below, each early return destroys the object and any demuxer it has.
    std::unique_ptr<MpcStream> s(new MpcStream(svc, file));
    s->demux_.reset(mpc_demux_init(&s->reader_));
    if (!s->demux_) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    mpc_demux_get_info(s->demux_.get(), &s->info_);
    if (s->info_.channels == 0 || s->info_.sample_freq == 0) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    s->float_ = (flags & TONAL_SAMPLE_FLOAT) != 0;
    s->chans_ = s->info_.channels;
    s->sampleBytes_ = s->float_ ? 4 : 2;
    // The 8-bit flag is masked out because read() produces only float or 16-bit samples.
    const uint32_t outFlags = (flags & kMpcKeptFlags & ~static_cast<uint32_t>(TONAL_SAMPLE_8BITS)) | (s->file_.flags() & TONAL_STREAM_BLOCK);
    const TONAL_Handle h = svc.createStream(s->info_.sample_freq, s->chans_, outFlags, &MpcStream::streamProc, s.get(), &kFunctions);
    if (!h) return 0;
    MpcStream* inst = s.release();  // the channel owns it from here
    // The leading silence is not counted: 1000 samples with 100 of silence in 16-bit stereo give
    // 900 * 2 * 2 = 3600 bytes. The comparison keeps the unsigned subtraction from wrapping.
    const uint64_t samples = inst->info_.samples > inst->info_.beg_silence ? inst->info_.samples - inst->info_.beg_silence : 0;
    inst->length_ = samples * inst->chans_ * inst->sampleBytes_;
    inst->frame_.resize(size_t{MPC_DECODER_BUFFER_LENGTH} * inst->chans_);
    svc.fileSetStream(file, h);
    const uint64_t at = inst->file_.position();
    if (inst->file_.isNetwork()) {
        const uint32_t rate = mpcBufferingRate(inst->info_.average_bitrate, static_cast<uint32_t>(TONAL_GetConfig(TONAL_CONFIG_NetBufferMs)));
        svc.fileStartBuffering(file, rate, inst->file_.isRing() ? static_cast<uint32_t>(at) : 0);
        // The demuxer has already read the headers and goes on from here, so the position is
        // restored once buffering has been started.
        inst->file_.seek(at);
    }
    svc.setError(TONAL_OK);
    return h;
}

bool MpcStream::downloaded(uint64_t position, uint64_t ahead) const {
    if (!file_.isNetwork() || file_.mode(4) != 1) return true;
    const uint64_t arrived = file_.mode(1);
    if (arrived == ~0ull) return true;
    // The position is relative to the start offset but the downloaded count is not: position 10000
    // with offset 500 and 4352 ahead needs 14852 bytes.
    return arrived >= position + file_.startOffset() + ahead;
}

uint32_t MpcStream::read(uint8_t* out, uint32_t length) {
    std::lock_guard lk(mutex_);
    // For 16-bit stereo, 4099 bytes hold 1024 whole frames, so 2048 samples are wanted and the
    // last 3 bytes stay unwritten.
    const uint32_t wanted = length / (sampleBytes_ * chans_) * chans_;  // whole frames, in samples
    uint32_t done = 0;
    int bad = 0;
    while (done < wanted) {
        // Both indices outlive the call, so one decoded frame can be spread over several reads.
        if (readAt_ < fill_) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(wanted - done, fill_ - readAt_));
            uint8_t* dst = out + size_t{done} * sampleBytes_;
            if (float_) std::memcpy(dst, frame_.data() + readAt_, size_t{n} * 4);
            else svc_.floatToInt(frame_.data() + readAt_, dst, n, 2);
            readAt_ += n;
            done += n;
            continue;
        }
        // Tested before decoding starts, because a frame cannot be left half read. The short count
        // carries no end flag, so the channel can ask again.
        if (!downloaded(file_.position(), kMpcFrameBytesAhead)) return done * sampleBytes_;  // stalls until more is there
        mpc_frame_info frame{};
        // The demuxer gets a pointer without a size and relies on the length open gave frame_.
        frame.buffer = frame_.data();
        const mpc_status st = mpc_demux_decode(demux_.get(), &frame);
        // libmpcdec marks the end of the stream with bits == -1; samples already gathered go out
        // together with the end flag.
        if (frame.bits == -1) return (done * sampleBytes_) | TONAL_STREAMPROC_END;
        if (st != MPC_STATUS_OK) {
            // The count is local to this call and a good frame clears it, so 63 failures in a row
            // are skipped and the 64th ends the stream.
            if (++bad >= kMpcMaxBadFrames) return (done * sampleBytes_) | TONAL_STREAMPROC_END;
            continue;  // a damaged frame is skipped
        }
        bad = 0;
        // The demuxer counts samples per channel, while fill_ counts them over all channels. A
        // frame with none leaves nothing to copy, and the loop decodes on.
        fill_ = size_t{frame.samples} * chans_;
        readAt_ = 0;
    }
    return done * sampleBytes_;
}

uint32_t MpcStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    return mpcSelf(p)->read(static_cast<uint8_t*>(buffer), length);
}

void MpcStream::freeInst(void* p) { delete mpcSelf(p); }

uint64_t MpcStream::getLength(void* p, uint32_t mode) {
    MpcStream* s = mpcSelf(p);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return ~0ull;
    }
    s->svc_.setError(TONAL_OK);
    return s->length_;
}

void MpcStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    info->ctype = TONAL_CTYPE_STREAM_MPC;
    info->origres = 0;
    info->flags |= mpcSelf(p)->file_.flags() & 0x80000;
}

TONAL_Bool MpcStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    MpcStream* s = mpcSelf(p);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    // Comes before the other tests so that a rewind is accepted during a download or when the
    // length is 0.
    if (pos == 0) return 1;
    if ((s->file_.isNetwork() && s->file_.mode(4) == 1) || pos >= s->length_) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

uint64_t MpcStream::setPosition(void* p, uint64_t pos, uint32_t) {
    MpcStream* s = mpcSelf(p);
    std::lock_guard lk(s->mutex_);
    // Samples decoded before the seek must not be played after it; they are gone even if the seek
    // fails.
    s->fill_ = s->readAt_ = 0;
    // Bytes become samples per channel, rounded down: in 16-bit stereo both 176400 and 176402 seek
    // to sample 44100.
    if (mpc_demux_seek_sample(s->demux_.get(), pos / s->chans_ / s->sampleBytes_) != MPC_STATUS_OK) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return ~0ull;
    }
    return pos;
}

}  // namespace tonal::mpc
