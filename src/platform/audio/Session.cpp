/*
 * Keeps one process-wide record of audio-session requests and the output route, behind a single
 * mutex. Category, activation and preference calls only update that record. Interruptions and
 * route changes alter the state under m_, release it, and then notify, so receivers can query the
 * session without deadlock and find the new state.
 */
#include "platform/audio/Session.h"

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace platform::audio {

Session& Session::shared() {
    // Allocated and not deleted, so it stays usable while static objects are destroyed at exit.
    static Session* s = new Session();
    return *s;
}

void Session::setCategory(Category c, bool mix, bool duck, bool speaker) {
    std::lock_guard lk(m_);
    s_.category = c;
    s_.mixWithOthers = mix;
    s_.duckOthers = duck;
    s_.defaultToSpeaker = speaker;
    ++s_.categorySets;
}

bool Session::setActive(bool active) {
    std::lock_guard lk(m_);
    // With a count of 2, the next two activation requests fail and leave the state untouched;
    // deactivation neither fails nor uses up the count.
    if (active && failActivations_ > 0) {
        --failActivations_;
        return false;
    }
    // Counts only changes from inactive to active; repeating an activation adds nothing.
    if (active && !s_.active) ++s_.activations;
    s_.active = active;
    return true;
}

void Session::setPreferredSampleRate(double rate) {
    std::lock_guard lk(m_);
    s_.preferredRate = rate;
}

void Session::setPreferredIoBufferDuration(double seconds) {
    std::lock_guard lk(m_);
    s_.preferredIoBuffer = seconds;
}

void Session::setInterruptionListener(std::function<void(bool)> l) {
    std::lock_guard lk(m_);
    listener_ = std::move(l);
}

bool Session::listenerInstalled() const {
    std::lock_guard lk(m_);
    return static_cast<bool>(listener_);
}

Session::State Session::state() const {
    std::lock_guard lk(m_);
    return s_;
}

void Session::injectInterruption(bool began) {
    std::function<void(bool)> l;
    {
        std::lock_guard lk(m_);
        // The end of an interruption does not restore this flag; the owner has to call
        // setActive(true) again.
        if (began) s_.active = false;
        l = listener_;
    }
    if (l) l(began);
    NotificationCenter::defaultCenter().post(
        kInterruptionNotification, this,
        std::make_shared<const Value>(Value::dictionary({{kInterruptionTypeKey, began ? 1 : 0}})));
}

std::vector<Session::Port> Session::currentOutputs() const {
    std::lock_guard lk(m_);
    return outputs_;
}

void Session::changeRoute(RouteChangeReason reason, std::vector<Port> outputs) {
    {
        std::lock_guard lk(m_);
        outputs_ = std::move(outputs);
    }
    NotificationCenter::defaultCenter().post(
        kRouteChangeNotification, this,
        std::make_shared<const Value>(Value::dictionary({{kRouteChangeReasonKey, static_cast<int>(reason)}})));
}

void Session::setOutputPort(Port port) {
    {
        std::lock_guard lk(m_);
        // Reopening on the same port posts nothing. A route of several ports is replaced even if
        // one of them matches.
        if (outputs_.size() == 1 && outputs_.front().type == port.type && outputs_.front().name == port.name) return;
    }
    changeRoute(RouteChangeReason::NewDeviceAvailable, {std::move(port)});
}

void Session::failActivations(int count) {
    std::lock_guard lk(m_);
    failActivations_ = count;
}

// The interruption listener stays installed, and the outputs go back to the speaker without a
// route-change post.
void Session::resetForTesting() {
    std::lock_guard lk(m_);
    s_ = State{};
    failActivations_ = 0;
    outputs_ = {{"Speaker", "Speaker"}};
}

}  // namespace platform::audio
