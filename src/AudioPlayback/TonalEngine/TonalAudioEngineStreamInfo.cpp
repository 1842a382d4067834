// What the engine tells about the playing stream: its short description (format, resolution,
// rate, bit rate and replay gain) and its tags, kept up to date and reported to the delegate.
//
// Threads: everything here runs on the main queue except metaDataSyncProc, which the library
// calls on the thread that received new metadata (a station's download thread) and which only
// posts to the main queue. The tags are read on the main queue only: the library hands out its
// tag blocks without a lock, and the main queue is also where the replay gain reads them.

#include "AudioPlayback/TonalEngine/StreamInfo.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "platform/foundation/DispatchQueue.h"

#include <cstring>
#include <map>
#include <mutex>

namespace tonal_engine {

namespace {

enum : uint32_t { kCodecBlock = 11, kPlatformDecodedStream = 0x10007 };

// The engines that metadata syncs may still reach, by the number each sync carries.
struct MetaSyncRegistry {
    std::mutex m;
    uint64_t next = 1;
    std::map<uint64_t, std::weak_ptr<TonalAudioEnginePlugin>> engines;
};

MetaSyncRegistry& metaSyncs() {
    static auto* r = new MetaSyncRegistry;  // syncs may fire while the program ends
    return *r;
}

void* keyAsUser(uint64_t key) { return reinterpret_cast<void*>(static_cast<uintptr_t>(key)); }

}  // namespace

std::string TonalAudioEnginePlugin::formatForTonalChannel(TONAL_Handle stream) {
    TONAL_ChannelInfo info;
    if (!stream || !TONAL_ChannelGetInfo(stream, &info)) return {};
    if (info.ctype != kPlatformDecodedStream) return formatLabelForChannelType(info.ctype);
    // the platform decoder's codec block: {u32 file type, u32 audio format, text pointer}
    const char* block = TONAL_ChannelGetTags(stream, kCodecBlock);
    if (!block) return {};
    uint32_t format;
    std::memcpy(&format, block + sizeof(uint32_t), sizeof format);
    return formatLabelForAudioFormatId(format);
}

void TonalAudioEnginePlugin::updateStreamInfo() {
    const TONAL_Handle decoder = playingStream() ? TONAL_FX_TempoGetSource(playingStream()) : 0;
    TONAL_ChannelInfo info{};
    const bool known = decoder && TONAL_ChannelGetInfo(decoder, &info);
    // A source still opening has no stream to describe yet: a bit rate alone would read as the
    // whole description. None is given until the stream is open.
    if (!known) {
        streamInfo_.clear();
        notifyStreamMetadataUpdate();
        return;
    }
    const uint64_t kbps = current_ ? current_->bitRate() : 0;
    std::optional<std::string> gain;
    if (!replayGainInfo_.empty()) gain = replayGainInfo_;
    streamInfo_ = composeStreamInfo(formatForTonalChannel(decoder), info.origres, info.freq, kbps, gain);
    notifyStreamMetadataUpdate();
}

void TonalAudioEnginePlugin::updateStreamTagsForChannel(TONAL_Handle stream) {
    streamTags_ = getTagsForStream(stream);
    notifyStreamMetadataUpdate();
}

void TonalAudioEnginePlugin::notifyStreamMetadataUpdate() {
    std::weak_ptr<TonalAudioEnginePlugin> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak] {
        auto e = weak.lock();
        if (!e) return;
        if (auto d = e->delegate()) d->didUpdateStreamInfo(*e, e->streamInfo_, e->streamTags_);
    });
}

void TonalAudioEnginePlugin::setupMetaDataSyncsForDataSource(TonalDataSource& s) {
    const TONAL_Handle decoder = TONAL_FX_TempoGetSource(s.hStream());
    if (!decoder) return;
    if (!metaSyncKey_) {
        auto& r = metaSyncs();
        std::lock_guard lk(r.m);
        metaSyncKey_ = r.next++;
        r.engines[metaSyncKey_] = weak_from_this();
    }
    // new ICY metadata of a station, and the next logical stream of a chained Ogg file
    TONAL_ChannelSetSync(decoder, TONAL_SYNC_MIXTIME | TONAL_SYNC_META, 0, &metaDataSyncProc, keyAsUser(metaSyncKey_));
    TONAL_ChannelSetSync(decoder, TONAL_SYNC_OGG_CHANGE, 0, &metaDataSyncProc, keyAsUser(metaSyncKey_));
}

void TonalAudioEnginePlugin::metaDataSyncProc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user) {
    std::weak_ptr<TonalAudioEnginePlugin> weak;
    {
        auto& r = metaSyncs();
        std::lock_guard lk(r.m);
        auto it = r.engines.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user)));
        if (it == r.engines.end()) return;
        weak = it->second;
    }
    platform::DispatchQueue::main().async([weak, channel] {
        if (auto e = weak.lock()) e->tonalChannelMetaDataCallback(channel);
    });
}

void TonalAudioEnginePlugin::tonalChannelMetaDataCallback(TONAL_Handle channel) {
    // Only the playing stream's tags are shown; a sync of a stream that was replaced meanwhile
    // (or of a queued one) is of no interest.
    if (!channel || !playingStream() || TONAL_FX_TempoGetSource(playingStream()) != channel) return;
    updateStreamTagsForChannel(channel);
}

void TonalAudioEnginePlugin::forgetMetaDataSyncs() {
    if (!metaSyncKey_) return;
    auto& r = metaSyncs();
    std::lock_guard lk(r.m);
    r.engines.erase(metaSyncKey_);
}

}  // namespace tonal_engine
