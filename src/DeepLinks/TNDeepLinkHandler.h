#pragma once
// TNDeepLinkHandler: runs the app's links. The host names the command ("set", "play",
// "pause", "toggleplaying", "next", "prev", "server", "developerinfomode"), the query items
// carry its arguments. Links wait in a queue until the handler is enabled (a server is
// selected and a player exists) and then run in the order they came.
//
// A "server" link is never carried out at once: it becomes the pending server request (at
// once, also while links wait), which the owner confirms (confirmPendingServerRequest, the
// program's `server confirm`) or drops. Showing it gives host and user only. Server links are
// logged as scheme and command.
//
// Commands sent with "sender=widget" send the app to the background once the player has
// reached the state the command asked for, and for two seconds keep it there.
//
// Threads: main thread (timers and delayed steps run on the main run loop).

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Application/ApplicationServices.h"
#include "DeepLinks/DeepLinkGrammar.h"
#include "DeepLinks/DeepLinkTarget.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"

namespace tonaric {

class TNDeepLinkHandler : public EnabledTarget, public std::enable_shared_from_this<TNDeepLinkHandler> {
public:
    static std::shared_ptr<TNDeepLinkHandler> create(std::shared_ptr<DeepLinkTarget> target);

    // Told once a link has been carried out: nothing, or why it did nothing (a play link
    // that found nothing, a server link that is not valid). A link that waits in the queue
    // is told when it runs.
    using LinkDone = std::function<void(std::optional<std::string> problem)>;

    // Counts the use, queues the link and runs the queue; YES in every case.
    bool handleDeepLink(const std::string& url, LinkDone done = {});
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) override;
    void handleQueuedUrls();
    void handleUrl(const std::string& url, LinkDone done = {});
    // The active player started or stopped (the app tells the handler while it is enabled).
    void playerPlayingStateChanged();

    // ---- the pending server request
    const std::optional<deeplink::ServerLink>& pendingServerRequest() const { return pendingServer_; }
    // Starts the switch; NO when there is no request or the switch did not start.
    bool confirmPendingServerRequest();
    void dropPendingServerRequest() { pendingServer_.reset(); }
    // Told each time a server link becomes the pending request (the screens ask the user).
    void setPendingServerRequestHandler(std::function<void()> handler) { pendingServerHandler_ = std::move(handler); }

    // ---- parts, public for the app's tools and tests
    bool handlePlayerSetting(const std::vector<deeplink::QueryItem>& items);
    bool handlePlayerSetting1(const deeplink::QueryItem& item);
    void handlePlayRequest(const std::vector<deeplink::QueryItem>& items, LinkDone done = {});
    bool handleServerRequest(const std::vector<deeplink::QueryItem>& items);
    bool initiateMinimizeApplication();
    void attemptMaintainExpectedPlayerState();

    bool minimizeOnPlayerStateChange() const { return minimizeOnPlayerStateChange_; }
    bool targetIsPlayingState() const { return targetIsPlayingState_; }
    const PlaylistBuilder::Ptr& playlistBuilder() const { return playlistBuilder_; }
    std::size_t pendingUrlCount() const { return pendingUrlQueue_.size(); }
    bool isMonitoringPlayerState() const { return playerStateMonitoringTimer_ != nullptr; }

private:
    explicit TNDeepLinkHandler(std::shared_ptr<DeepLinkTarget> target) : target_(std::move(target)) {}
    bool handlePlayItem(const deeplink::QueryItem& item);
    void stopMonitoring();

    std::shared_ptr<DeepLinkTarget> target_;
    bool enabled_ = false;
    bool minimizeOnPlayerStateChange_ = false;
    // Why the last "set" link changed less than it asked (an unknown equalizer word).
    std::optional<std::string> settingProblem_;
    bool targetIsPlayingState_ = false;
    PlaylistBuilder::Ptr playlistBuilder_;
    std::deque<std::pair<std::string, LinkDone>> pendingUrlQueue_;
    platform::Clock::TimePoint playerStateChangeTime_{};
    std::shared_ptr<platform::Timer> playerStateMonitoringTimer_;
    std::optional<deeplink::ServerLink> pendingServer_;
    std::function<void()> pendingServerHandler_;
};

}  // namespace tonaric
