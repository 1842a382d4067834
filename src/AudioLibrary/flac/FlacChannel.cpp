// The FLAC channel's functions the core calls: the stream procedure, length, tags,
// information, the seek (under the channel's lock), the stream-change syncs and the bit rate.
#include "AudioLibrary/flac/FlacStream.h"

#include <algorithm>

namespace tonal::flac {

// Filled by position, so each nullptr keeps the place of a function this channel does not supply;
// an entry moved by one slot would be called for the wrong purpose.
const TONAL_ChannelFunctions FlacStream::kFunctions = {
    0,                                &FlacStream::freeInst, &FlacStream::getLength, &FlacStream::getTags,
    nullptr,                          &FlacStream::getInfo,  &FlacStream::canSetPosition,
    &FlacStream::setPosition,         nullptr,               &FlacStream::setSync,
    &FlacStream::removeSync,          nullptr,               nullptr,
    &FlacStream::attribute,           nullptr,
};

uint32_t FlacStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    FlacStream* s = self(p);
    // The core counts what a read returns once the read is over, and a read that is asked to
    // go on (a new logical stream) calls again before that: keep what went out since the count.
    const uint64_t count = s->svc_.getCount(s->handle_, 0);
    // A changed count means the core has added up what earlier reads returned. With a count of
    // 1000, a read of 400 bytes that asks to go on leaves 400 in returnedSince_; the next call
    // still sees 1000 and keeps it, and the first call that sees 1400 starts from 0 again.
    if (count != s->countBase_) {
        s->countBase_ = count;
        s->returnedSince_ = 0;
    }
    const uint32_t r = s->read(static_cast<uint8_t*>(buffer), length);
    // The low 30 bits hold the byte count; the flags that read() may add to it are masked off.
    s->returnedSince_ += r & 0x3FFFFFFFu;
    // These bytes are in returnedSince_ now, and fireStreamChangeSyncs() adds both, so they would
    // count twice.
    s->doneInCall_ = 0;
    return r;
}

void FlacStream::freeInst(void* p) { delete self(p); }

uint64_t FlacStream::getLength(void* p, uint32_t mode) {
    FlacStream* s = self(p);
    const uint64_t len = s->length_.load();
    if ((mode & 0xFF) == 0 && len) {
        s->svc_.setError(TONAL_OK);
        return len;
    }
    s->svc_.setError(TONAL_ERROR_NOTAVAIL);
    return ~0ull;
}

const char* FlacStream::getTags(void* p, uint32_t type) { return self(p)->tags_.get(type); }

void FlacStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    FlacStream* s = self(p);
    info->ctype = s->ogg_ ? TONAL_CTYPE_STREAM_FLAC_OGG : TONAL_CTYPE_STREAM_FLAC;
    info->origres = s->info_.bits;
}

// Position 0 is accepted even when the length is unknown or the file is chained, because seek()
// can restart the decoder there; other positions need a known length and must lie below it.
TONAL_Bool FlacStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    FlacStream* s = self(p);
    if ((mode & 0xFF) != 0) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    if (pos != 0) {
        const uint64_t len = s->length_.load();
        if (s->chained_.load() || len == 0 || pos >= len) {
            s->svc_.setError(TONAL_ERROR_POSITION);
            return 0;
        }
    }
    // Held until setPosition, so that no refill decodes between the seek and the core's flush.
    TONAL_ChannelLock(s->handle_, 1);
    if (!s->seek(pos)) {
        TONAL_ChannelLock(s->handle_, 0);
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

// Releases the lock that a successful canSetPosition() left held; seek() has moved the decoder
// already.
uint64_t FlacStream::setPosition(void* p, uint64_t pos, uint32_t) {
    TONAL_ChannelLock(self(p)->handle_, 0);
    return pos;
}

TONAL_Handle FlacStream::setSync(void* p, uint32_t type, uint64_t, TONAL_SyncProc proc, void* user) {
    FlacStream* s = self(p);
    if ((type & 0xFFFFFFu) != TONAL_SYNC_OGG_CHANGE) return 0xFFFFFFFFu;  // the core's
    const TONAL_Handle h = s->svc_.newSync(s->handle_, type, proc, user);
    if (!h) {
        s->svc_.setError(TONAL_ERROR_ILLPARAM);
        return 0;
    }
    std::lock_guard lk(s->syncMutex_);
    s->syncs_.push_back(h);
    s->svc_.setError(TONAL_OK);
    return h;
}

// The mutex keeps the list whole while fireStreamChangeSyncs() copies it on another thread.
void FlacStream::removeSync(void* p, TONAL_Handle sync) {
    FlacStream* s = self(p);
    std::lock_guard lk(s->syncMutex_);
    s->syncs_.erase(std::remove(s->syncs_.begin(), s->syncs_.end(), sync), s->syncs_.end());
}

TONAL_Bool FlacStream::attribute(void* p, uint32_t attrib, float* value, TONAL_Bool set) {
    FlacStream* s = self(p);
    if (attrib != TONAL_ATTRIB_BITRATE) {
        s->svc_.setError(TONAL_ERROR_ILLTYPE);
        return 0;
    }
    if (set) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    const uint64_t len = s->length_.load();
    const uint32_t rate = s->info_.rate;
    if (len && rate && s->frameBytes_) {
        // 17,640,000 output bytes in 4-byte frames at 44100 Hz last 100 seconds; a file of
        // 10,000,000 bytes then averages 800 kbit/s, tags and pictures included.
        const double seconds = static_cast<double>(len) / s->frameBytes_ / rate;
        const uint64_t fileLength = s->file_.length();
        if (seconds > 0 && fileLength) {
            *value = static_cast<float>(static_cast<double>(fileLength) * 8 / seconds / 1000);
            return 1;
        }
    }
    // Without both lengths the rate comes from what was decoded so far: bytes read per sample
    // frame times the sample rate, with 0.008 turning bytes into kilobits.
    const uint64_t samples = s->samplesDecoded_.load(), bytes = s->bytesRead_.load();
    if (samples && bytes) {
        *value = static_cast<float>(static_cast<double>(rate) * static_cast<double>(bytes) / static_cast<double>(samples) * 0.008);
        return 1;
    }
    s->svc_.setError(TONAL_ERROR_NOTAVAIL);
    return 0;
}

}  // namespace tonal::flac
