/*
 * Turns one URL into a playable stream: a decoder for a file or network address, wrapped in a
 * tempo stream that carries the playback rate and replay gain. Opening can block, so it runs on a
 * background queue and hands its result to the main queue, where the handle is stored and the
 * delegate told. The opening flag links the two halves: closing a source in between clears it, and
 * the late stream is then freed instead of stored. Reopening replaces the stream but keeps the
 * source, optionally resuming at a position.
 */
#include "AudioPlayback/TonalEngine/TonalDataSource.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "platform/foundation/DispatchQueue.h"

#include <cmath>
#include <cstdio>

namespace tonal_engine {

namespace {

// Allocated once and never destroyed, so a background open still running while the program ends
// can lock it.
std::mutex& factoryMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Empty until a factory is set; read and written only under factoryMutex().
TonalDataSource::UrlStreamFactory& urlFactory() {
    static auto* f = new TonalDataSource::UrlStreamFactory;
    return *f;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file system path of a file URL (percent escapes decoded), or of a plain absolute path.
bool filePath(const std::string& url, std::string& path) {
    const std::string scheme = "file://";
    if (url.rfind(scheme, 0) == 0) {
        std::string rest = url.substr(scheme.size());
        // Drops nine of the ten characters to keep the slash: "localhost/a.mp3" becomes "/a.mp3".
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        path.clear();
        for (size_t i = 0; i < rest.size(); ++i) {
            // "%20" gives 2 * 16 + 0 = 32, a space. A percent sign without two hex digits after it
            // is kept as it stands.
            if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
                path.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
                i += 2;
            } else {
                path.push_back(rest[i]);
            }
        }
        return true;
    }
    if (!url.empty() && url[0] == '/') {
        path = url;
        return true;
    }
    return false;
}

}  // namespace

void TonalDataSource::setUrlStreamFactory(UrlStreamFactory factory) {
    std::lock_guard lk(factoryMutex());
    urlFactory() = std::move(factory);
}

std::shared_ptr<TonalDataSource> TonalDataSource::create(std::string url) {
    return std::shared_ptr<TonalDataSource>(new TonalDataSource(std::move(url)));
}

// Whatever filePath does not accept is opened as a network stream; the choice holds for the life
// of the source.
TonalDataSource::TonalDataSource(std::string url) : url_(std::move(url)) { isFile_ = filePath(url_, path_); }

// After close() the handle is already 0, so the delegate does not hear of the same closing twice.
TonalDataSource::~TonalDataSource() {
    didClose_ = true;
    if (hStreamInternal_.load()) {
        freeStream();
        replayGainFX_ = 0;
        if (auto d = delegate()) d->dataSourceDidClose(*this);
    }
}

TONAL_Handle TonalDataSource::createDecoderStream(int32_t& error) {
    constexpr uint32_t kFileFlags = TONAL_STREAM_DECODE | TONAL_STREAM_PRESCAN | TONAL_SAMPLE_FLOAT;
    TONAL_Handle h = 0;
    if (isFile_) {
        h = TONAL_StreamCreateFile(0, path_.c_str(), 0, 0, kFileFlags);
    } else {
        // The factory is copied under the lock and called outside it, so a slow connection does
        // not hold up setUrlStreamFactory.
        UrlStreamFactory f;
        {
            std::lock_guard lk(factoryMutex());
            f = urlFactory();
        }
        if (f) {
            h = f(url_);
        } else {
            constexpr uint32_t kUrlFlags = TONAL_STREAM_DECODE | TONAL_STREAM_STATUS | TONAL_SAMPLE_FLOAT;
            h = TONAL_StreamCreateURL(url_.c_str(), 0, kUrlFlags, nullptr, nullptr);
        }
    }
    error = h ? 0 : TONAL_ErrorGetCode();
    return h;
}

// An open source reports its stored result again at once; one still opening lets the running
// attempt report. Otherwise a new attempt starts.
void TonalDataSource::open() {
    if (hStreamInternal_.load()) {
        if (auto d = delegate()) d->dataSourceDidOpenWithResult(*this, tonalErrorCode_);
        return;
    }
    if (isOpeningStream_.exchange(true)) return;
    std::weak_ptr<TonalDataSource> weak = weak_from_this();
    auto self = shared_from_this();
    const double resumeAt = resumeAt_;
    // The position serves one attempt only; a later plain open starts from the beginning.
    resumeAt_ = 0;
    platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([self, weak, resumeAt]() mutable {
        int32_t code = 0;
        TONAL_Handle stream = self->createDecoderStream(code);
        if (stream && resumeAt > 0) {
            // A network stream can only be positioned inside what it has downloaded: decoding
            // forward reads (and waits for) everything up to the position.
            uint64_t bytes = TONAL_ChannelSeconds2Bytes(stream, resumeAt);
            TONAL_ChannelSetPosition(stream, bytes, TONAL_POS_BYTE | TONAL_POS_DECODETO);
        }
        TONAL_Handle t = self->createTempoStreamForStream(stream);
        if (!t) {
            // The code is read before the decoder is freed, as a further library call could
            // replace it. Without a decoder, code already holds the reason.
            if (stream) code = TONAL_ErrorGetCode();
            if (stream) TONAL_StreamFree(stream);
        }
        self.reset();  // the main queue decides whether the source is still wanted
        platform::DispatchQueue::main().async([weak, t, code] {
            auto source = weak.lock();
            // The new handle is not yet stored in the source, so its destructor could not have
            // freed it; that has to happen here.
            if (!source) {
                if (t) TONAL_StreamFree(t);
                return;
            }
            source->finishOpen(t, code);
        });
    });
}

void TonalDataSource::finishOpen(TONAL_Handle t, int32_t code) {
    if (!isOpeningStream_.load()) {
        if (t) TONAL_StreamFree(t);  // closed meanwhile
        return;
    }
    // The handle is stored before the flag is cleared, so a source that opened never looks neither
    // open nor opening in between.
    hStreamInternal_.store(t);
    isOpeningStream_.store(false);
    tonalErrorCode_ = t ? 0 : code;
    if (auto d = delegate()) d->dataSourceDidOpenWithResult(*this, tonalErrorCode_);
}

// Ends a waiting open with the given code. With the flag cleared, finishOpen drops that attempt's
// stream if it arrives later.
void TonalDataSource::reportOpenFailure(int32_t code) {
    if (didClose_) return;
    isOpeningStream_.store(false);
    tonalErrorCode_ = code;
    if (auto d = delegate()) d->dataSourceDidOpenWithResult(*this, code);
}

void TonalDataSource::freeStream() {
    // Taking the handle out atomically means a second call finds 0 and frees nothing twice.
    TONAL_Handle h = hStreamInternal_.exchange(0);
    hCrossFadeSync_ = 0;  // it goes with the stream
    if (!h) return;
    // A fill of the mixer can be held inside this stream by a network read that waits for data
    // that does not come, with the mixer's and the tempo stream's locks taken. Freeing the
    // decoder stream first makes that read give up (its file is closed before any lock is
    // taken), so nothing below waits on a station that sends nothing; the tempo stream then
    // finds its source gone.
    if (!isFile_)
        if (TONAL_Handle decoder = TONAL_FX_TempoGetSource(h)) TONAL_StreamFree(decoder);
    TONAL_ChannelStop(h);
    TONAL_StreamFree(h);
}

void TonalDataSource::reopen() {
    if (hStreamInternal_.load()) {
        freeStream();
        // The effect went with the old stream. The remembered gain is zeroed too, or
        // applyReplayGain would see an unchanged value, say -6 dB again, and leave the new stream
        // without it.
        replayGainFX_ = 0;
        replayGain_ = 0;
    }
    open();
}

void TonalDataSource::reopenAt(double seconds) {
    resumeAt_ = seconds > 0 ? seconds : 0;
    reopen();
}

// During an open there is no handle to free yet: clearing the flag makes finishOpen free the
// stream when it arrives.
void TonalDataSource::close() {
    if (didClose_) return;
    didClose_ = true;
    if (hStreamInternal_.load()) {
        freeStream();
        if (auto d = delegate()) d->dataSourceDidClose(*this);
    } else if (isOpeningStream_.load()) {
        isOpeningStream_.store(false);
        if (auto d = delegate()) d->dataSourceDidClose(*this);
    }
}

// TONAL_FX_FREESOURCE ties the decoder to the tempo stream, so freeing the latter frees both. On
// failure the result is 0 and the decoder stays with the caller. A rate chosen before opening
// takes effect here.
TONAL_Handle TonalDataSource::createTempoStreamForStream(TONAL_Handle stream) {
    if (!stream) return 0;
    hStreamTempo_ = TONAL_FX_TempoCreate(stream, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    applyPlaybackRate();
    return hStreamTempo_;
}

void TonalDataSource::applyPlaybackRate(float rate) {
    if (isLiveStream_) return;
    if (std::fabs(rate - playbackRate_) <= 0.01f) return;
    playbackRate_ = rate;
    applyPlaybackRate();
}

void TonalDataSource::applyPlaybackRate() {
    if (!hStreamTempo_) return;
    // The attribute is the change from normal speed in percent: a rate of 1.5 gives 50, 0.75 gives
    // -25. Fractions of a percent are cut off.
    float percent = std::trunc(playbackRate_ * 100.0f - 100.0f);
    TONAL_ChannelSetAttribute(hStreamTempo_, TONAL_ATTRIB_TEMPO, percent);
}

// Returns whether the gain differs from the last one by more than 0.01 dB. A gain near zero
// removes the effect instead of setting a neutral one.
bool TonalDataSource::applyReplayGain(double dB) {
    if (std::fabs(replayGain_ - dB) <= 0.01) return false;
    replayGain_ = dB;
    TONAL_Handle h = hStream();
    if (std::fabs(dB) < 0.01) {
        if (replayGainFX_) {
            TONAL_ChannelRemoveFX(h, replayGainFX_);
            replayGainFX_ = 0;
        }
        return true;
    }
    if (!replayGainFX_) replayGainFX_ = TONAL_ChannelSetFX(h, TONAL_FX_VOLUMEX, 0);
    if (replayGainFX_) {
        // Decibels become a linear factor: -6 dB gives 10^(-0.3), about 0.5.
        TONAL_FXVolumeParams p{0, static_cast<float>(std::pow(10.0, dB / 20.0))};
        TONAL_FXSetParameters(replayGainFX_, &p);
    }
    return true;
}

float TonalDataSource::cachingProgress() const {
    if (isFile_) return 1.0f;  // complete; a fraction like every other source
    TONAL_Handle h = hStream();
    if (!h) return 0;
    TONAL_Handle decoder = TONAL_FX_TempoGetSource(h);
    if (!decoder) decoder = h;
    uint64_t end = TONAL_StreamGetFilePosition(decoder, 2);
    // Neither value can serve as a divisor: zero would divide by zero, and all ones is no real
    // length.
    if (end == 0 || end == ~0ull) return 0;
    uint64_t have = TONAL_StreamGetFilePosition(decoder, 5);
    if (have == ~0ull) return 0;
    return static_cast<float>(static_cast<double>(have) / static_cast<double>(end));
}

uint64_t TonalDataSource::bitRate() const {
    TONAL_Handle h = hStream();
    TONAL_Handle decoder = h ? TONAL_FX_TempoGetSource(h) : 0;
    // A failed query leaves -1, which ends up as unknown like any rate of 32 or less; 320.4 is
    // reported as 320.
    float v = -1;
    if (decoder && TONAL_ChannelGetAttribute(decoder, TONAL_ATTRIB_BITRATE, &v) && v > 32)
        return static_cast<uint64_t>(std::lround(v));
    return unknownBitRate;
}

std::string TonalDataSource::queueItemId() const {
    std::lock_guard lk(idMutex_);
    return queueItemId_;
}

void TonalDataSource::setQueueItemId(std::string id) {
    std::lock_guard lk(idMutex_);
    queueItemId_ = std::move(id);
}

std::string TonalDataSource::description() const {
    char buf[160];
    std::snprintf(buf, sizeof(buf), "<TonalDataSource %p: hStream=%u, rgFX=%u, rg=%.2f, ", static_cast<const void*>(this),
                  hStream(), replayGainFX_, replayGain_);
    // The id is appended outside the fixed buffer, so a long one is not cut off.
    return std::string(buf) + queueItemId() + ">";
}

}  // namespace tonal_engine
