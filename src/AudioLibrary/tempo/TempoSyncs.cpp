// Syncs on a tempo stream: each is set on the source, whose events are mapped to the point of
// the tempo stream's output where they will be heard.
#include "AudioLibrary/tempo/TempoStream.h"

#include "AudioLibrary/fx/tonal_fx.h"

#include <cmath>
#include <mutex>

namespace tonalfx {

namespace {

void mapSourceEvent(TONAL_Handle, TONAL_Handle, uint32_t data, void* user, uint64_t position) {
    const auto& link = *static_cast<const TempoStream::SyncLink*>(user);
    link.owner->sourceEvent(link, data, position);
}

}  // namespace

TONAL_Handle TempoStream::setSync(uint32_t type, uint64_t param, TONAL_SyncProc proc, void* user) {
    const TONAL_AddonFunctions* svc = services();
    const TONAL_Handle addon = svc->newSync(handle, type, proc, user);
    if (!addon) return fail(TONAL_ERROR_ILLPARAM, 0u);
    const uint32_t kind = type & 0xFFFFFFu;
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(handle, &info);
    const bool decoding = (info.flags & TONAL_STREAM_DECODE) != 0;
    auto link = std::make_unique<SyncLink>(SyncLink{
        this, addon, 0,
        (kind == TONAL_SYNC_POS || kind == TONAL_SYNC_END) && (decoding || (type & TONAL_SYNC_MIXTIME))});
    // The source's event must run inline in its decoding (inside this stream's procedure) and
    // report its position, whatever thread the caller asked for on the tempo stream.
    const uint32_t sourceType = (type & ~static_cast<uint32_t>(TONAL_SYNC_THREAD)) | TONAL_SYNC_MIXTIME |
                                TONAL_SYNC_POSITION_ARG;
    SyncLink* raw = link.get();
    {
        std::lock_guard lk(addonLock());
        syncs_.push_back(std::move(link));
    }
    const TONAL_Handle onSource = TONAL_ChannelSetSync(
        source, sourceType, param, reinterpret_cast<TONAL_SyncProc>(reinterpret_cast<void*>(&mapSourceEvent)), raw);
    if (!onSource) {
        {
            std::lock_guard lk(addonLock());
            std::erase_if(syncs_, [raw](const auto& l) { return l.get() == raw; });
        }
        TONAL_ChannelRemoveSync(handle, addon);
        return fail(TONAL_ERROR_ILLTYPE, 0u);
    }
    {
        std::lock_guard lk(addonLock());
        raw->sourceSync = onSource;
    }
    return ok(addon);
}

void TempoStream::removeSync(TONAL_Handle sync) {
    TONAL_Handle onSource = 0;
    {
        std::lock_guard lk(addonLock());
        for (const auto& l : syncs_)
            if (l->addonSync == sync) onSource = l->sourceSync;
    }
    // the source sync goes first, so that no event can reach the link once it is gone
    if (onSource) TONAL_ChannelRemoveSync(source, onSource);
    std::lock_guard lk(addonLock());
    std::erase_if(syncs_, [sync](const auto& l) { return l->addonSync == sync; });
    std::erase_if(pending_, [sync](const Pending& p) { return p.sync == sync; });
}

void TempoStream::sourceEvent(const SyncLink& link, uint32_t data, uint64_t sourcePos) {
    uint64_t at;
    {
        std::lock_guard lk(addonLock());
        const Record& r = records_[newest_];
        // source frames become fewer or more output frames by the playback rate and the tempo
        const double scale = sourceInfo_.freq / (static_cast<double>(rate_) * (1.0 + tempo_ * 0.01));
        const double offset = (static_cast<double>(sourcePos) - static_cast<double>(r.sourcePos)) * scale;
        const double pos = static_cast<double>(r.count) + offset;
        at = pos > 0 ? static_cast<uint64_t>(pos) : 0;
        at -= at % frameBytes_;
        lastEventPos_ = at;
        if (link.throughStream) {
            pending_.push_back({link.addonSync, at});
            return;
        }
    }
    services()->triggerSync(handle, link.addonSync, at, data);
}

void TempoStream::release() {
    std::vector<TONAL_Handle> onSource;
    {
        std::lock_guard lk(addonLock());
        for (const auto& l : syncs_)
            if (l->sourceSync) onSource.push_back(l->sourceSync);
    }
    for (TONAL_Handle s : onSource) TONAL_ChannelRemoveSync(source, s);
    {
        std::lock_guard lk(addonLock());
        syncs_.clear();
        pending_.clear();
    }
    st_.clear();
    if (createFlags_ & TONAL_FX_FREESOURCE) {
        if (!TONAL_MusicFree(source)) TONAL_StreamFree(source);
    }
}

}  // namespace tonalfx
