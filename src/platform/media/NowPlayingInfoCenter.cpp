/*
 * Holds the latest now-playing dictionary and hands it to the listeners synchronously, in token
 * order, on the publishing thread.
 */
#include "platform/media/NowPlayingInfoCenter.h"

namespace platform::media {

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    static NowPlayingInfoCenter center;
    return center;
}

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<Value> info) {
    info_ = std::move(info);
    ++publications_;
    auto listeners = listeners_;  // a listener may remove itself
    // The loop walks the copy, so a listener removed by an earlier one still gets this call.
    for (auto& [token, l] : listeners) l(info_);
}

std::uint64_t NowPlayingInfoCenter::addListener(Listener listener) {
    auto token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void NowPlayingInfoCenter::removeListener(std::uint64_t token) { listeners_.erase(token); }

}  // namespace platform::media
