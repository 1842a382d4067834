/*
 * Drives one session through its phases, each connection being a fresh CastDeviceLink whose events
 * come back through makeLink's callbacks. A start goes from linkOpened to askStatusAndJoin to
 * join; a lost link goes to suspend, then by timer or network news to resume, which takes the same
 * path again. Ends of a session pass through dropSession, which clears the state before the final
 * listener calls. Callbacks hold the manager weakly and check that their link is still link_, so
 * late events of an old connection change nothing.
 */
#include "platform/cast/CastSessionManager.h"

#include <algorithm>

#include "platform/cast/CastDeviceLink.h"
#include "platform/cast/CastError.h"
#include "platform/cast/CastMedia.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace platform::cast {

CastSessionManager::CastSessionManager(std::string applicationId, std::shared_ptr<net::Reachability> reachability)
    : applicationId_(std::move(applicationId)), reachability_(std::move(reachability)) {}

// Listeners hear nothing of this end: the weak references no longer lock, and no didEnd call is
// made.
CastSessionManager::~CastSessionManager() {
    if (resumeTimer_) resumeTimer_->invalidate();
    if (link_) link_->close(kCastAbortReasonSessionEnded);
}

void CastSessionManager::addListener(const std::weak_ptr<CastSessionManagerListener>& listener) {
    listeners_.push_back(listener);
}

template <class F>
void CastSessionManager::eachListener(F&& f) {
    // Keeps the manager alive for the whole round, since a listener may release the last outside
    // reference. The list is copied because a listener may call addListener, which could move the
    // vector's storage; one added during a round is first called in the next.
    auto keep = shared_from_this();
    auto listeners = listeners_;
    for (auto& w : listeners)
        if (auto l = w.lock()) f(*l);
}

void CastSessionManager::setPhase(Phase phase) {
    // Setting the same phase again is silent, so onPhaseChanged runs only on real changes.
    if (phase_ == phase) return;
    phase_ = phase;
    if (onPhaseChanged) onPhaseChanged();
}

// Builds a link for the current session without opening it. The caller must have set session_ and
// the phase before, and must store the result in link_ before calling open, or the callbacks would
// take the link for a stale one.
std::shared_ptr<CastDeviceLink> CastSessionManager::makeLink() {
    std::weak_ptr<CastSessionManager> weak = weak_from_this();
    // Fixed when the link is made: its open result is treated as a start or a resume by the phase
    // of this moment, not by the phase when the result arrives.
    const bool resuming = phase_ == Phase::Resuming;
    // Only the current link speaks for the session: a link that is closing (delivering a STOP)
    // or was replaced is not heard.
    auto me = std::make_shared<std::weak_ptr<CastDeviceLink>>();
    // The callbacks are built before the link exists, so they share a slot that is filled once it
    // does. The slot is weak, so the link does not own itself through its own callbacks.
    auto current = [weak, me]() -> std::shared_ptr<CastSessionManager> {
        auto self = weak.lock();
        if (!self || !self->link_ || self->link_ != me->lock()) return nullptr;
        return self;
    };
    auto link = CastDeviceLink::make(
        session_->device()->host(), session_->device()->port(),
        {[current, resuming](const std::optional<Error>& e) {
             if (auto self = current()) self->linkOpened(e, resuming);
         },
         [current](const std::string& ns, const std::string&, const Value& payload) {
             // Media messages are passed on only once join has made the client; earlier ones are
             // dropped.
             auto self = current();
             if (!self || !self->session_) return;
             if (ns == kCastNamespaceReceiver)
                 self->receiverMessage(payload);
             else if (ns == kCastNamespaceMedia && self->session_->remoteMediaClient())
                 self->session_->remoteMediaClient()->handleMessage(payload);
         },
         [current](const Error& e) {
             if (auto self = current()) self->linkLost(e);
         }});
    *me = link;
    return link;
}

bool CastSessionManager::startSessionWithDevice(const std::shared_ptr<CastDevice>& device) {
    // A null device is refused before anything is touched, so a running session goes on.
    if (!device) return false;
    // The old session ends fully, with its listener calls, before the new one takes over session_
    // and link_. Its receiver application is left running.
    if (phase_ != Phase::None) endSession(false);
    session_ = std::make_shared<CastSession>(device, applicationId_);
    resumeTries_ = 0;
    setPhase(Phase::Starting);
    auto session = session_;
    eachListener([&](CastSessionManagerListener& l) { l.willStartSession(*session); });
    if (reachability_) {
        watchedHost_ = device->host();
        // Reset for each session, as reachability heard for an earlier host says nothing about
        // this one.
        heardReachable_ = false;
        reachability_->startListening(watchedHost_, weak_from_this());
    }
    // Stored first and opened second: an event that comes before link_ is set would be ignored.
    link_ = makeLink();
    link_->open();
    return true;
}

void CastSessionManager::linkOpened(const std::optional<Error>& error, bool resuming) {
    if (error) {
        if (resuming)
            resumeFailed(*error);
        else
            failStart(*error);
        return;
    }
    askStatusAndJoin(resuming);
}

// Asks for the receiver's status and joins the application found there. A start launches the
// application when it is absent; a resume never launches and fails instead.
void CastSessionManager::askStatusAndJoin(bool resuming) {
    std::weak_ptr<CastSessionManager> weak = weak_from_this();
    auto link = link_;
    auto onError = [weak, resuming](const Error& error) {
        auto self = weak.lock();
        if (!self) return;
        if (resuming)
            self->resumeFailed(error);
        else
            self->failStart(error);
    };
    // Gives the first application with the wanted id, or an empty Value when the status lists
    // none.
    auto findApp = [](const Value& payload, const std::string& appId) -> Value {
        for (const auto& app : payload["status"]["applications"].arrayItems())
            if (app["appId"].string() == appId) return app;
        return Value();
    };
    link->request(kCastNamespaceReceiver, kCastReceiverDestination, Value::dictionary({{"type", "GET_STATUS"}}),
                  [weak, link, resuming, onError, findApp](const CastDeviceLink::Answer& answer) {
                      auto self = weak.lock();
                      // The answer may come after the session was ended or moved to another link;
                      // it must not act on the newer one.
                      if (!self || self->link_ != link) return;
                      if (answer.abortReason != 0) return;  // the link reported its own end
                      if (answer.error) return onError(*answer.error);
                      Value app = findApp(answer.payload, self->applicationId_);
                      if (resuming) {
                          // The application id alone is not enough. If the application was stopped
                          // and launched again, its session id differs, and the suspended session
                          // cannot continue in it.
                          if (app.isNone() || app["sessionId"].string() != self->session_->sessionId())
                              return onError(castError(kCastErrorApplicationStopped,
                                                       "the receiver application no longer runs on the device"));
                          return self->join(app, true);
                      }
                      // An application that already runs is joined as it is, so its playback is
                      // not cut off by a launch.
                      if (app.exists()) return self->join(app, false);
                      link->request(kCastNamespaceReceiver, kCastReceiverDestination,
                                    Value::dictionary({{"type", "LAUNCH"}, {"appId", self->applicationId_}}),
                                    [weak, link, onError, findApp](const CastDeviceLink::Answer& launched) {
                                        // The manager and link are checked again, since the
                                        // session may have ended while the device was launching
                                        // the application.
                                        auto s = weak.lock();
                                        if (!s || s->link_ != link) return;
                                        if (launched.abortReason != 0) return;
                                        if (launched.error)
                                            return onError(castError(kCastErrorLaunchFailed,
                                                                     "the device could not start the receiver application: " +
                                                                         castErrorMessage(*launched.error)));
                                        Value app = findApp(launched.payload, s->applicationId_);
                                        // A LAUNCH can be answered without an error and still list
                                        // no such application; that counts as a failed launch.
                                        if (app.isNone())
                                            return onError(castError(kCastErrorLaunchFailed,
                                                                     "the device did not start the receiver application"));
                                        s->join(app, false);
                                    });
                  });
}

// Ties the session to the application's ids and the current link. This is done before the phase
// changes and the listeners are called, so they find a session with a usable media client.
void CastSessionManager::join(const Value& application, bool resuming) {
    auto session = session_;
    session->sessionId_ = application["sessionId"].string();
    session->transportId_ = application["transportId"].string();
    session->link_ = link_;
    link_->connectTo(session->transportId_);
    // On a resume the same client object gets the new link, so pointers to it and listeners
    // registered with it stay good.
    if (session->client_)
        session->client_->setLink(link_);
    else
        session->client_ = std::make_shared<RemoteMediaClient>(link_, session->transportId_);
    // A later loss gets its full number of tries again, starting at the 1 s delay.
    resumeTries_ = 0;
    setPhase(Phase::Connected);
    if (resuming) {
        eachListener([&](CastSessionManagerListener& l) { l.didResumeSession(*session); });
        eachListener([&](CastSessionManagerListener& l) { l.didResumeCastSession(*session); });
    } else {
        eachListener([&](CastSessionManagerListener& l) { l.didStartSession(*session); });
        eachListener([&](CastSessionManagerListener& l) { l.didStartCastSession(*session); });
    }
}

// Detaches the session and resets timer, link and network watch, ending in phase None. Callers
// notify listeners afterwards with the returned pointer, so a listener may start a new session
// from its callback. Returns null when there was no session.
std::shared_ptr<CastSession> CastSessionManager::dropSession() {
    auto session = std::move(session_);
    session_.reset();
    if (resumeTimer_) resumeTimer_->invalidate();
    resumeTimer_.reset();
    if (link_) link_->close(kCastAbortReasonSessionEnded);
    link_.reset();
    stopListeningForNetwork();
    setPhase(Phase::None);
    return session;
}

void CastSessionManager::failStart(const Error& error) {
    auto session = dropSession();
    // No session means its end was already reported, so listeners are not told twice.
    if (!session) return;
    eachListener([&](CastSessionManagerListener& l) { l.didFailToStartSession(*session, error); });
    eachListener([&](CastSessionManagerListener& l) { l.didFailToStartCastSession(*session, error); });
}

// What a broken link means depends on the phase: before the join the start has failed, afterwards
// the session can be resumed. In None and Suspended there is nothing left to lose.
void CastSessionManager::linkLost(const Error& error) {
    switch (phase_) {
    case Phase::Starting: failStart(error); break;
    case Phase::Connected: suspend(kCastSuspendReasonNetworkError, error); break;
    case Phase::Resuming: resumeFailed(error); break;
    default: break;
    }
}

// Closes the link but keeps session_, so a resume can use its device and session id. After a
// network error a timer brings the resume; when the network is unreachable no timer is set and
// reachabilityChanged starts it.
void CastSessionManager::suspend(std::int64_t reason, const Error& error) {
    auto session = session_;
    if (link_) link_->close(kCastAbortReasonConnectionLost);
    link_.reset();
    setPhase(Phase::Suspended);
    eachListener([&](CastSessionManagerListener& l) { l.didSuspendSession(*session, reason); });
    waitingForNetwork_ = reason == kCastSuspendReasonNetworkNotReachable;
    if (!waitingForNetwork_) scheduleResume();
}

void CastSessionManager::scheduleResume() {
    if (resumeTimer_) resumeTimer_->invalidate();
    // resumeTries_ counts the tries already made: 0 gives 1 << 0 = 1 s, 1 gives 2 s, 2 gives 4 s.
    // After the third failure resumeFailed ends the session instead of coming here.
    const double delay = static_cast<double>(1 << resumeTries_);  // 1, 2, 4 s
    std::weak_ptr<CastSessionManager> weak = weak_from_this();
    resumeTimer_ = Timer::scheduled(seconds(delay), false, [weak](Timer&) {
        if (auto self = weak.lock()) self->resume();
    });
}

void CastSessionManager::resume() {
    // A timer that fires after the session ended or left Suspended does nothing.
    if (phase_ != Phase::Suspended || !session_) return;
    ++resumeTries_;
    // Must come before makeLink, which reads the phase to decide whether the link's result belongs
    // to a resume.
    setPhase(Phase::Resuming);
    auto session = session_;
    eachListener([&](CastSessionManagerListener& l) { l.willResumeSession(*session); });
    link_ = makeLink();
    link_->open();
}

void CastSessionManager::resumeFailed(const Error& error) {
    if (link_) link_->close(kCastAbortReasonConnectionLost);
    link_.reset();
    // A stopped application ends the session at once, as another try could not find it again.
    // Other errors go back to Suspended while tries remain; with three made, 3 < 3 is false and
    // the session ends. Going back changes the phase but does not call didSuspendSession again.
    if (error.code != kCastErrorApplicationStopped && resumeTries_ < kResumeTries) {
        setPhase(Phase::Suspended);
        scheduleResume();
        return;
    }
    finish(error);
}

// Ends a session that had been started and tells the listeners why; an empty error stands for an
// end that was asked for.
void CastSessionManager::finish(const std::optional<Error>& error) {
    auto session = dropSession();
    if (!session) return;
    eachListener([&](CastSessionManagerListener& l) { l.didEndSession(*session, error); });
    eachListener([&](CastSessionManagerListener& l) { l.didEndCastSession(*session, error); });
}

bool CastSessionManager::endSession(bool stopCasting) {
    if (phase_ == Phase::None || !session_) return false;
    auto session = session_;
    eachListener([&](CastSessionManagerListener& l) { l.willEndSession(*session); });
    // A STOP needs an open link and the session id that join stored. While suspended there is no
    // link, so the session ends without one.
    if (stopCasting && link_ && link_->isOpen() && !session->sessionId().empty()) {
        // The connection stays until the device answered the STOP (or the request ended
        // otherwise): closing at once could reset the connection before the device read it.
        auto closing = std::move(link_);
        // With link_ empty, dropSession does not close this connection, and the link's later
        // events no longer count as current.
        link_.reset();
        closing->request(kCastNamespaceReceiver, kCastReceiverDestination,
                         Value::dictionary({{"type", "STOP"}, {"sessionId", session->sessionId()}}),
                         [closing](const CastDeviceLink::Answer&) mutable {
                             // The callback owned the link until now. Closing is posted so that it
                             // happens after the link has finished delivering this answer.
                             auto link = std::move(closing);
                             RunLoop::main().post([link] { link->close(kCastAbortReasonSessionEnded); });
                         });
    }
    finish(std::nullopt);
    return true;
}

// Follows the receiver's own reports while connected: the end of the application, and the device's
// volume.
void CastSessionManager::receiverMessage(const Value& payload) {
    if (payload["type"].string() != "RECEIVER_STATUS" || !session_ || phase_ != Phase::Connected) return;
    auto session = session_;
    const Value& status = payload["status"];
    bool found = false;
    for (const auto& app : status["applications"].arrayItems())
        if (app["sessionId"].string() == session->sessionId()) found = true;
    // Only a status that has an application list can show that ours is gone. One without the list,
    // such as a pure volume report, leaves the session alone.
    if (status.contains("applications") && !found) {
        finish(castError(kCastErrorApplicationStopped, "the receiver application was stopped on the device"));
        return;
    }
    const Value& volume = status["volume"];
    if (volume.isDictionary()) {
        // A missing level or mute keeps its old value: {"muted": true} alone leaves the volume as
        // it was. Listeners are told even when both stay the same.
        session->volume_ = volume["level"].getDouble().value_or(session->volume_);
        session->muted_ = volume["muted"].getBool().value_or(session->muted_);
        eachListener([&](CastSessionManagerListener& l) {
            l.didReceiveDeviceVolume(*session, session->volume_, session->muted_);
        });
    }
}

void CastSessionManager::reachabilityChanged(const net::ReachabilityRecord& record) {
    if (record.hostName != watchedHost_ || !session_) return;
    if (record.status != net::NetworkStatus::NotReachable) {
        heardReachable_ = true;
        if (phase_ == Phase::Suspended && waitingForNetwork_) {
            waitingForNetwork_ = false;
            // Resumes at once without a delay, though this still counts as a try.
            resume();
        }
        return;
    }
    if (!heardReachable_) return;  // never seen it reachable: nothing was lost
    // Starting is left out: a start fails through its own link. A resume under way is given up and
    // waits for the network, rather than using up its tries.
    if (phase_ == Phase::Connected || phase_ == Phase::Resuming) {
        if (resumeTimer_) resumeTimer_->invalidate();
        suspend(kCastSuspendReasonNetworkNotReachable,
                castError(kCastErrorConnectFailed, "the network to the device is not reachable"));
    } else if (phase_ == Phase::Suspended) {
        // Already suspended, so the listeners are not told again; only the pending timer gives way
        // to waiting for the network.
        if (resumeTimer_) resumeTimer_->invalidate();
        waitingForNetwork_ = true;
    }
}

void CastSessionManager::stopListeningForNetwork() {
    if (reachability_ && !watchedHost_.empty()) reachability_->stopListening(watchedHost_, this);
    // An empty host marks that nothing is watched: a second call does not stop listening again.
    watchedHost_.clear();
    waitingForNetwork_ = false;
}

std::size_t CastSessionManager::awaitingAnswers() const { return link_ ? link_->awaitingAnswers() : 0; }

}  // namespace platform::cast
