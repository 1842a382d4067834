/*
 * Runs one thread that sleeps in poll(2) over the watched descriptors and hands each ready one to
 * the run loop. A ready watch is disarmed and its delivery posted; deliver() runs the callback on
 * the loop, arms the watch again and wakes the poll thread so that it builds a new descriptor
 * list. The watcher's mutex guards the list, the armed flags and the stop flag, while each watch
 * has a second mutex held during its callback. The wake descriptor is what gets the thread out of
 * a poll that has no time limit.
 */
#include "platform/foundation/FdWatcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/foundation/ThreadName.h"

namespace platform::detail {

struct FdWatcher::Watch {
    int fd;
    short pollEvents;  // POLLIN, POLLOUT or both
    RunLoop::FdCallback callback;
    // Held while the callback runs, so that ending the watch from another thread waits for it.
    std::mutex calling;
    // Atomic because it is set under `calling`, or under no lock at all, yet the poll thread reads
    // it holding only the watcher's mutex.
    std::atomic<bool> ended{false};
    bool armed = true;  // guarded by the watcher's mutex
};

namespace {

// Several bits can be set at once: POLLIN with POLLHUP gives kFdReadable | kFdHangUp. poll reports
// the last three conditions even when they were not asked for.
unsigned eventsOf(short revents) {
    unsigned events = 0;
    if (revents & POLLIN) events |= RunLoop::kFdReadable;
    if (revents & POLLOUT) events |= RunLoop::kFdWritable;
    if (revents & POLLHUP) events |= RunLoop::kFdHangUp;
    if (revents & POLLERR) events |= RunLoop::kFdError;
    if (revents & POLLNVAL) events |= RunLoop::kFdNotOpen;
    return events;
}

}  // namespace

FdWatcher::FdWatcher(RunLoop& loop) : loop_(&loop) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

std::shared_ptr<FdWatcher> FdWatcher::start(RunLoop& loop) {
    // Owned by a shared_ptr before the thread starts, because the thread calls shared_from_this().
    std::shared_ptr<FdWatcher> watcher(new FdWatcher(loop));
    watcher->thread_ = std::thread([raw = watcher.get()] { raw->pollThread(); });
    return watcher;
}

FdWatcher::~FdWatcher() {
    shutDown();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void FdWatcher::shutDown() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    wakePoll();
    // A thread cannot join itself, hence the id check. Joining comes before the destructor closes
    // the wake descriptor, which the thread polls.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FdWatcher::wakePoll() {
    const std::uint64_t one = 1;
    // A full counter already means a pending wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

ObserverToken FdWatcher::add(int fd, RunLoop::FdCallback callback, unsigned interest) {
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    watch->pollEvents = static_cast<short>(((interest & RunLoop::kFdReadable) ? POLLIN : 0) |
                                           ((interest & RunLoop::kFdWritable) ? POLLOUT : 0));
    watch->callback = std::move(callback);
    {
        std::lock_guard lock(m_);
        watches_.push_back(watch);
    }
    // The thread may be asleep on a list built before this watch was added.
    wakePoll();
    // Weak, so that a token that outlives the watcher does not keep it alive.
    std::weak_ptr<FdWatcher> weakSelf = weak_from_this();
    return ObserverToken([weakSelf, watch] {
        auto self = weakSelf.lock();
        if (!self || self->onLoopThreadOrStopped()) {
            // On the loop's thread the callback is either not running or is the caller; a
            // stopped watcher runs no callbacks any more.
            watch->ended = true;
        } else {
            // Waits for a callback in progress, so once the reset returns the callback does not
            // run again. Taking this lock on the loop's thread would deadlock when a callback
            // resets its own token.
            std::lock_guard calling(watch->calling);
            watch->ended = true;
        }
        if (self) self->remove(watch);
    });
}

bool FdWatcher::onLoopThreadOrStopped() {
    std::lock_guard lock(m_);
    // The stop flag is tested first so that the loop is not touched after shutDown().
    return stopping_ || loop_->isCurrent();
}

void FdWatcher::remove(const std::shared_ptr<Watch>& watch) {
    {
        std::lock_guard lock(m_);
        watches_.erase(std::remove(watches_.begin(), watches_.end(), watch), watches_.end());
    }
    wakePoll();
}

void FdWatcher::deliver(const std::shared_ptr<Watch>& watch, unsigned events) {
    {
        std::unique_lock calling(watch->calling);
        // The token may have been reset between the post and this call.
        if (watch->ended) return;
        if (events & RunLoop::kFdNotOpen) watch->ended = true;
        watch->callback(events);
    }
    // A descriptor that is not open would make every later poll return at once, so the watch is
    // dropped instead of armed again.
    if (events & RunLoop::kFdNotOpen) {
        remove(watch);
        return;
    }
    {
        std::lock_guard lock(m_);
        watch->armed = true;
    }
    wakePoll();
}

void FdWatcher::pollThread() {
    setCurrentThreadName("File descriptors");
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Watch>> polled;
    for (;;) {
        // Slot 0 is the wake descriptor, so fds[i] belongs to polled[i - 1] from i = 1 on.
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        polled.clear();
        {
            std::lock_guard lock(m_);
            if (stopping_) return;
            for (const auto& w : watches_) {
                if (!w->armed) continue;
                fds.push_back(pollfd{w->fd, w->pollEvents, 0});
                polled.push_back(w);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            // Reading sets the eventfd's counter back to zero; otherwise the next poll would
            // return at once.
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        std::lock_guard lock(m_);
        if (stopping_) return;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            const unsigned events = eventsOf(fds[i].revents);
            auto& watch = polled[i - 1];
            if (events == 0 || watch->ended) continue;
            // Removed meanwhile: the token's reset is on its way; nothing more is posted.
            if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end()) continue;
            // Cleared before the post, so at most one delivery per watch is pending.
            watch->armed = false;
            loop_->post([self = shared_from_this(), watch, events] { self->deliver(watch, events); });
        }
    }
}

}  // namespace platform::detail
