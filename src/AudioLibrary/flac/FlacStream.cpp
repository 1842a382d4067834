/*
 * Opens native and Ogg FLAC files as channels and decodes them with libFLAC as the core asks for
 * data. open() lets startDecoder() read the metadata, and the first STREAMINFO fixes the channel's
 * format, length and look-ahead. After that read() hands out the bytes of out_ between read_ and
 * fill_; when they are used up it asks nextFrameReadable() whether a whole frame can be had and
 * has libFLAC decode one, which refills out_ through writeCb(). The decoder, the look-ahead and
 * the Ogg searches share one file position, so whoever moves it for a look must put it back.
 */
#include "AudioLibrary/flac/FlacStream.h"

#include "AudioLibrary/core/CodecLibraries.h"
#include "AudioLibrary/flac/FlacOgg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tonal::flac {

namespace {

constexpr uint32_t kKeptFlags = 0x3F24019C;
constexpr uint32_t kLargestOggPage = 65307;
// Once a file of the application's procedures showed this much beyond the read position, the
// next frames need no look-ahead until they pass it.
constexpr uint64_t kPeekAhead = 256 * 1024;

// A sample of `bits` bits brought to `target` bits.
inline int32_t toBits(FLAC__int32 s, uint32_t bits, uint32_t target) {
    // Deeper samples lose their low bits, so 24-bit 0x123456 becomes 0x1234 at 16 bits; shallower
    // ones are scaled up, so 12-bit 5 becomes 80. The left shift is done unsigned because shifting
    // a negative value left was undefined before C++20.
    return bits >= target ? s >> (bits - target) : static_cast<int32_t>(static_cast<uint32_t>(s) << (target - bits));
}

}  // namespace

// On each failure the result is 0 and the file still belongs to the caller. The instance is held
// by a unique_ptr until the channel exists; from then on freeInst() deletes it.
TONAL_Handle FlacStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    AddonFile f(svc, file);
    char magic[4];
    if (f.readFully(magic, 4) < 4) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    bool ogg;
    if (std::memcmp(magic, "fLaC", 4) == 0) {
        ogg = false;
    } else if (std::memcmp(magic, "OggS", 4) == 0) {
        ogg = true;
    } else {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    // Has to come before startDecoder(), the first place that calls into libFLAC; an Ogg file
    // needs both libraries.
    if (!codecLibraryReady(CodecLibrary::Flac) || (ogg && !codecLibraryReady(CodecLibrary::Ogg))) {
        svc.setError(TONAL_ERROR_CODEC);
        return 0;
    }
    f.seek(0);
    std::unique_ptr<FlacStream> s(new (std::nothrow) FlacStream(svc, file, ogg));
    if (!s) {
        svc.setError(TONAL_ERROR_MEM);
        return 0;
    }
    // Rate, channel count and, through it, the frame size are divisors later on, so zeros are
    // refused here.
    if (!s->startDecoder(0, true) || !s->haveInfo_ || s->info_.rate == 0 || s->info_.chans == 0) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    const StreamInfo& in = s->info_;
    const bool eightBit = in.bits == 8 && !(flags & TONAL_SAMPLE_FLOAT);
    s->outFlags_ = (flags & kKeptFlags) | (f.flags() & TONAL_STREAM_BLOCK) | (eightBit ? uint32_t{TONAL_SAMPLE_8BITS} : 0u);
    // A stereo frame takes 8 bytes as float, 2 as 8-bit and 4 as 16-bit.
    s->frameBytes_ = in.chans * ((s->outFlags_ & TONAL_SAMPLE_FLOAT) ? 4 : eightBit ? 1 : 2);

    // A total of 0 in STREAMINFO means unknown. The last pages of an Ogg file can supply it,
    // unless they belong to another logical stream: then their sample count says nothing about the
    // whole.
    if (ogg && !f.isNetwork() && in.total == 0) {
        const OggTail tail = scanOggTail(f);
        if (tail.chained) s->chained_ = true;
        else s->info_.total = tail.samples;
    }
    try {
        // Four bytes a sample covers each output format, so writeCb() has to grow the buffer only
        // for a block larger than announced.
        s->out_.resize(static_cast<size_t>(std::max<uint32_t>(in.maxBlock, 16)) * in.chans * 4);
    } catch (const std::bad_alloc&) {
        svc.setError(TONAL_ERROR_MEM);
        return 0;
    }
    s->length_ = s->chained_ ? 0 : s->info_.total * s->frameBytes_;
    s->asyncCheck_ = f.mode(7) != ~0ull && TONAL_GetConfig(TONAL_CONFIG_AsyncFileBufferBytes) >= s->current_.maxFrame;
    // The application's procedures may serve a file that is still being written: its reads
    // come back short until the data is there.
    s->peekCheck_ = !s->asyncCheck_ && !f.isNetwork() && !f.hasName();

    const TONAL_Handle h = svc.createStream(in.rate, in.chans, s->outFlags_, &FlacStream::streamProc, s.get(), &kFunctions);
    if (!h) return 0;
    FlacStream* inst = s.release();
    // Set only now, so that the comments read during opening fire no syncs: metadataCb() tests the
    // handle.
    inst->handle_ = h;

    if (f.isNetwork()) {
        const uint64_t fileLength = f.length();
        // Bytes per second: 30,000,000 bytes holding 13,230,000 samples at 44100 Hz give 100,000.
        // Without both totals, 8/13 of the PCM rate is assumed, which for 44100 Hz, stereo, 16
        // bits is 108,553.
        uint64_t byteRate = in.total && fileLength ? fileLength * in.rate / in.total
                                                   : uint64_t{in.rate} * in.chans * in.bits / 13;
        byteRate = std::clamp<uint64_t>(byteRate, 1, 0xFFFFFFFFu);
        uint32_t restoreMs = 0;
        if (f.isRing()) {
            // the buffer must hold at least one frame of the largest size
            const uint64_t needMs = inst->frameBudget() * 1000 / byteRate + 1;
            // The setting is shared by the whole library, so it is raised just for the start of
            // buffering and put back below. A budget of 30,000 bytes at 100,000 bytes per second
            // needs 301 ms.
            const uint32_t was = TONAL_GetConfig(TONAL_CONFIG_NetBufferMs);
            if (was < needMs && TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, static_cast<uint32_t>(std::min<uint64_t>(needMs, 0xFFFFFFFFu))))
                restoreMs = was;
        }
        const bool started = svc.fileStartBuffering(file, static_cast<uint32_t>(byteRate), 0) != 0;
        // Taken before the setting is restored, since that call may change the error code.
        const int32_t err = TONAL_ErrorGetCode();
        if (restoreMs) TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, restoreMs);
        if (!started && err == TONAL_ERROR_MEM) {
            TONAL_StreamFree(h);  // frees the instance; the file stays the caller's
            svc.setError(TONAL_ERROR_MEM);
            return 0;
        }
    }
    svc.fileSetStream(file, h);
    svc.setError(TONAL_OK);
    return h;
}

// Builds a new decoder for the logical stream that begins at `at`: at opening, on a return to the
// start and for the next stream of a chain. With readMetadata false the metadata blocks are left
// to read(), which meets them as it decodes.
bool FlacStream::startDecoder(uint64_t at, bool readMetadata) {
    decoder_.reset();
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    if (!d) return false;
    decoder_.reset(d);
    // libFLAC reports only STREAMINFO unless told otherwise, and accepts these requests only
    // before the decoder is initialised.
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_PICTURE);
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_APPLICATION);
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_CUESHEET);
    fill_ = read_ = 0;
    starved_ = false;
    if (ogg_ && !oggSerialAt(file_, at, serial_)) return false;
    if (!file_.seek(at)) return false;
    streamStart_ = at;
    const FLAC__StreamDecoderInitStatus st =
        ogg_ ? FLAC__stream_decoder_init_ogg_stream(d, &readCb, &seekCb, &tellCb, &lengthCb, &eofCb, &writeCb,
                                                    &metadataCb, &errorCb, this)
             : FLAC__stream_decoder_init_stream(d, &readCb, &seekCb, &tellCb, &lengthCb, &eofCb, &writeCb, &metadataCb,
                                                &errorCb, this);
    if (st != FLAC__STREAM_DECODER_INIT_STATUS_OK) return false;
    if (!readMetadata) return true;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(d)) return false;
    // Reaching the end or an error state is forgiven once a STREAMINFO is known; read() then deals
    // with the state.
    return FLAC__stream_decoder_get_state(d) < FLAC__STREAM_DECODER_END_OF_STREAM || haveInfo_;
}

uint64_t FlacStream::frameBudget() const {
    uint64_t f = current_.maxFrame;
    if (f == 0) {
        // not given: a block stored verbatim, with room for the headers
        const uint64_t block = current_.maxBlock ? current_.maxBlock : 65535;
        // 4096 stereo samples of 16 bits give 4096 * 2 * 2 + 1024 = 17,408 bytes.
        f = block * std::max<uint32_t>(current_.chans, 1) * ((std::max<uint32_t>(current_.bits, 8) + 7) / 8) + 1024;
    }
    // In Ogg a frame is read in whole pages: the page that holds its end may reach a page's
    // size (at most 65307 bytes, which the maximum frame size was raised to) beyond it.
    if (ogg_) f = 2 * f + 1024;
    return f;
}

uint64_t FlacStream::decodedSample() const {
    // nextSample_ lies behind the last decoded block, part of which may still wait in out_: with
    // 8192 and 1000 frames unread, the listener's side stands at 7192.
    const uint64_t pending = frameBytes_ ? (fill_ - read_) / frameBytes_ : 0;
    return nextSample_ > pending ? nextSample_ - pending : 0;
}

uint64_t FlacStream::peekAvailable(uint64_t want) {
    const uint64_t pos = file_.position();
    if (pos + want <= peekedTo_) return want;
    const uint64_t len = file_.length();
    // Asks for at least kPeekAhead, but not beyond a known end of file, and in no case for less
    // than the caller wants. One look from position 0 that gets 262,144 bytes thus answers for all
    // frames up to there.
    uint64_t ask = std::max(want, kPeekAhead);
    if (len > pos) ask = std::min(ask, len - pos);
    ask = std::max(ask, want);
    try {
        peek_.resize(static_cast<size_t>(ask));
    } catch (const std::bad_alloc&) {
        return want;  // cannot look: decode and see
    }
    const uint32_t got = file_.readFully(peek_.data(), static_cast<uint32_t>(std::min<uint64_t>(ask, 0x40000000u)));
    file_.seek(pos);
    peekedTo_ = std::max(peekedTo_, pos + got);
    return got;
}

// Tells whether decoding a frame now can be expected not to run dry halfway. Where the answer is
// no, read() returns what it has and the core asks again later.
bool FlacStream::nextFrameReadable() {
    if (!asyncCheck_ && !peekCheck_ && !file_.isNetwork()) return true;
    const uint64_t need = frameBudget();
    uint64_t held = 0;  // bytes the decoder has read but not used yet
    FLAC__uint64 decodePos = 0;
    const uint64_t pos = file_.position();
    if (!ogg_ && FLAC__stream_decoder_get_decode_position(decoder_.get(), &decodePos) && pos > decodePos)
        held = pos - decodePos;
    if (held >= need) return true;
    const uint64_t want = need - held;
    const uint64_t len = file_.length();
    // When less than a full budget is left in the file, having all of the rest is enough;
    // otherwise the last frames would wait for bytes that do not exist. An unknown length counts
    // as endless.
    const uint64_t left = len ? (len > pos ? len - pos : 0) : UINT64_MAX;
    if (asyncCheck_) {
        const uint64_t ahead = file_.mode(7);
        return ahead == ~0ull || ahead >= want || left <= ahead;
    }
    if (file_.isNetwork()) {
        if (file_.mode(4) != 1) return true;  // no download running: what is there is all there is
        const uint64_t downloaded = file_.mode(1);
        // The download counter includes what precedes the stream in the file, so the position is
        // shifted by startOffset() before the two are compared.
        const uint64_t at = pos + file_.startOffset();
        const uint64_t avail = downloaded != ~0ull && downloaded > at ? downloaded - at : 0;
        return avail >= want || left <= avail;
    }
    if (len == 0) return true;
    const uint64_t target = std::min(want, left);
    return peekAvailable(target) >= target;
}

// Returns the byte count, joined with a flag for the end or for another call. A short count
// without a flag is a stall, not the end.
uint32_t FlacStream::read(uint8_t* buffer, uint32_t length) {
    uint32_t done = 0;
    int failures = 0;
    length -= length % frameBytes_;
    while (done < length) {
        if (read_ < fill_) {
            const uint32_t n = std::min(fill_ - read_, length - done);
            std::memcpy(buffer + done, out_.data() + read_, n);
            read_ += n;
            done += n;
            doneInCall_ = done;
            continue;
        }
        // A later logical stream with another rate or channel count cannot go out through this
        // channel, so it ends here.
        if (incompatible_) return endOfStream(done);
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_.get());
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
            if (!startNextLogicalStream()) return endOfStream(done);
            // What was delivered is counted before the new stream announces itself.
            if (done) return done | TONAL_STREAMPROC_MORE;
            continue;
        }
        // The libFLAC states that follow END_OF_STREAM are errors.
        if (state > FLAC__STREAM_DECODER_END_OF_STREAM) return done | TONAL_STREAMPROC_END;
        if (!nextFrameReadable()) return done;  // try again when more has arrived
        // Noted before decoding, because a frame cut short has to be read again from its first
        // byte.
        FLAC__uint64 frameStart = 0;
        const bool haveStart = !ogg_ && FLAC__stream_decoder_get_decode_position(decoder_.get(), &frameStart);
        starved_ = false;
        // Success does not promise audio: the call may have handled a metadata block, so the loop
        // looks at the buffer again.
        if (FLAC__stream_decoder_process_single(decoder_.get())) continue;
        if (starved_) {
            // The data ran out inside a frame: that frame is read again once more has come.
            FLAC__stream_decoder_flush(decoder_.get());
            if (haveStart) file_.seek(frameStart);
            return done;
        }
        // a broken frame: skip it
        if (++failures > 8 || !FLAC__stream_decoder_flush(decoder_.get())) return done | TONAL_STREAMPROC_END;
    }
    return done;
}

bool FlacStream::startNextLogicalStream() {
    if (!ogg_) return false;
    // The next logical stream begins right after the last page of the one that ended, which
    // the decoder has read, so it lies shortly before the read position or after it.
    const uint64_t pos = file_.position();
    const uint64_t from = std::max(streamStart_, pos > 262144 ? pos - 262144 : 0);
    uint64_t next = 0;
    // The next stream must begin beyond the current one, so each step moves forward and the chain
    // cannot loop.
    if (!findNextOggStream(file_, from, pos + 65536, serial_, next) || next <= streamStart_) return false;
    chained_ = true;
    // The old length covered one logical stream only; 0 marks it unknown until endOfStream()
    // measures it.
    length_ = 0;
    return startDecoder(next, false);
}

// Reaching the end settles the length once. For a chain or an unknown total it is the position of
// the core's count plus what was returned since and in this call: 1,000,000 + 4,000 + 2,000 gives
// 1,006,000 bytes.
uint32_t FlacStream::endOfStream(uint32_t done) {
    if (!lengthFinal_ && !file_.isRing()) {
        if (chained_ || info_.total == 0) {
            const uint64_t count = countBase_ == ~0ull ? svc_.getCount(handle_, 0) : countBase_;
            const uint64_t at = svc_.getPosition(handle_, count, 0);
            if (at != ~0ull) length_ = at + returnedSince_ + done;
        } else {
            length_ = info_.total * frameBytes_;
        }
        lengthFinal_ = true;
    }
    return done | TONAL_STREAMPROC_END;
}

// Takes an output byte position and runs under the channel lock that canSetPosition() took. A
// chained file restarts from its first stream whatever the position, which fits because only 0 is
// let through for it.
bool FlacStream::seek(uint64_t pos) {
    countBase_ = ~0ull;  // the core starts counting again
    if (chained_) {
        fill_ = read_ = 0;
        return startDecoder(0, true);
    }
    FLAC__StreamDecoder* d = decoder_.get();
    // Must be computed before the buffer is emptied, as it subtracts the frames still waiting
    // there.
    const uint64_t was = decodedSample();
    fill_ = read_ = 0;
    FLAC__stream_decoder_flush(d);
    const uint64_t target = pos / frameBytes_;
    // This call decodes the target block itself and delivers it through writeCb(), so the buffer
    // is emptied before it and not after a success.
    if (FLAC__stream_decoder_seek_absolute(d, target)) return true;
    FLAC__stream_decoder_flush(d);
    fill_ = read_ = 0;
    if (target != 0) {
        // The seek failed, so the decoder goes back to the sample that was due next and playback
        // can continue there.
        FLAC__stream_decoder_seek_absolute(d, was);
        return false;
    }
    return startDecoder(0, true);  // back to the start the long way
}

void FlacStream::fireStreamChangeSyncs() {
    std::vector<TONAL_Handle> syncs;
    {
        // Only the copy is made under the mutex: a sync's procedure may set or remove syncs, which
        // takes the same mutex.
        std::lock_guard lk(syncMutex_);
        syncs = syncs_;
    }
    if (syncs.empty()) return;
    // The syncs are placed where the new stream's sound begins: after the core's count, the bytes
    // returned since and those already copied in the running call.
    const uint64_t count = countBase_ == ~0ull ? svc_.getCount(handle_, 0) : countBase_ + returnedSince_ + doneInCall_;
    for (TONAL_Handle sync : syncs) svc_.triggerSync(handle_, sync, count, 0);
}

// libFLAC callbacks

FLAC__StreamDecoderReadStatus FlacStream::readCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                 void* p) {
    FlacStream* s = self(p);
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const uint32_t n = s->file_.read(buffer, static_cast<uint32_t>(std::min<size_t>(*bytes, 0x40000000u)));
    if (n == 0 || n == 0xFFFFFFFFu) {
        *bytes = 0;
        // An empty read is the end if the file says so or its length is unknown. Otherwise the
        // data is merely late, and starved_ tells read() to retry the frame and not to count it as
        // broken.
        if (s->file_.atEnd() || s->file_.length() == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        s->starved_ = true;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = n;
    s->bytesRead_ += n;  // for the bit rate of a file whose size is not known
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacStream::seekCb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* p) {
    return self(p)->file_.seek(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FlacStream::tellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* p) {
    *offset = self(p)->file_.position();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacStream::lengthCb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* p) {
    *length = self(p)->file_.length();
    // A length of 0 stands for unknown and is reported as such, not as an empty file.
    return *length ? FLAC__STREAM_DECODER_LENGTH_STATUS_OK : FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
}

FLAC__bool FlacStream::eofCb(const FLAC__StreamDecoder*, void* p) { return self(p)->file_.atEnd(); }

FLAC__StreamDecoderWriteStatus FlacStream::writeCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const channels[], void* p) {
    FlacStream* s = self(p);
    const FLAC__FrameHeader& h = frame->header;
    const uint32_t n = h.blocksize, chans = h.channels, bits = h.bits_per_sample;
    if (chans != s->info_.chans || bits < 4 || bits > 32 || s->frameBytes_ == 0)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;  // a block this channel cannot carry
    const size_t bytes = static_cast<size_t>(n) * s->frameBytes_;
    if (s->out_.size() < bytes) {
        try {
            s->out_.resize(bytes);
        } catch (const std::bad_alloc&) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
    }
    if (s->outFlags_ & TONAL_SAMPLE_FLOAT) {
        // For 16-bit samples the factor is 1/32768, which brings full scale to the range from -1
        // up to just below 1.
        const float scale = std::ldexp(1.0f, -static_cast<int>(bits - 1));
        auto* o = reinterpret_cast<float*>(s->out_.data());
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < chans; ++c) *o++ = static_cast<float>(channels[c][i]) * scale;
    } else if (s->outFlags_ & TONAL_SAMPLE_8BITS) {
        // 8-bit output is unsigned with silence at 128; flipping the top bit turns 0 into 128 and
        // -128 into 0.
        uint8_t* o = s->out_.data();
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < chans; ++c) *o++ = static_cast<uint8_t>(toBits(channels[c][i], bits, 8) ^ 0x80);
    } else {
        auto* o = reinterpret_cast<int16_t*>(s->out_.data());
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < chans; ++c) *o++ = static_cast<int16_t>(toBits(channels[c][i], bits, 16));
    }
    // Replaces the buffer's whole content, which loses nothing because read() decodes only after
    // using it up and seek() empties it first.
    s->fill_ = static_cast<uint32_t>(bytes);
    s->read_ = 0;
    const uint64_t first = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? h.number.sample_number
                               : uint64_t{h.number.frame_number} * n;
    s->nextSample_ = first + n;
    s->samplesDecoded_ += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacStream::metadataCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* md, void* p) {
    FlacStream* s = self(p);
    switch (md->type) {
        case FLAC__METADATA_TYPE_STREAMINFO: {
            const FLAC__StreamMetadata_StreamInfo& si = md->data.stream_info;
            StreamInfo info{si.min_blocksize, si.max_blocksize, si.min_framesize, si.max_framesize,
                            si.sample_rate,   si.channels,      si.bits_per_sample, si.total_samples};
            if (s->ogg_) info.maxFrame = std::max(info.maxFrame, kLargestOggPage);
            // current_ follows the logical stream being decoded and sets the look-ahead, while
            // info_ stays with the first one, whose format the channel was created in. A change of
            // bit depth alone is allowed, since writeCb() converts by each frame's own depth.
            s->current_ = info;
            if (!s->haveInfo_) {
                s->info_ = info;
                s->haveInfo_ = true;
            } else if (info.rate != s->info_.rate || info.chans != s->info_.chans) {
                s->incompatible_ = true;
            }
            break;
        }
        case FLAC__METADATA_TYPE_APPLICATION: s->tags_.addApplication(md->data.application, md->length); break;
        case FLAC__METADATA_TYPE_PICTURE: s->tags_.addPicture(md->data.picture); break;
        case FLAC__METADATA_TYPE_CUESHEET: s->tags_.setCueSheet(md->data.cue_sheet); break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            s->tags_.setComments(md->data.vorbis_comment);
            // The tags are replaced first, so a sync's procedure that asks for them gets those of
            // the new stream.
            if (s->handle_) s->fireStreamChangeSyncs();
            break;
        default: break;
    }
}

}  // namespace tonal::flac
