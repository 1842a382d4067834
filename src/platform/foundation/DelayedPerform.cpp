/*
 * Runs a call on a run loop after a delay and keeps it in a process-wide table, keyed by target
 * address, until it starts or is cancelled. Scheduling enters the request first, then asks the
 * clock for a timer and writes the timer's id back. When the timer fires, the call is posted to
 * the loop, where it must claim its request from the table before it may run. Cancelling removes
 * the request, so a later claim fails. One mutex guards the table and is released before the clock
 * or the work is called.
 */
#include "platform/foundation/DelayedPerform.h"

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// The clock is held weakly, so a pending request does not keep it alive. The entry stays 0 until
// the clock has returned an id.
struct Request {
    std::uint64_t id = 0;
    std::string selector;
    std::weak_ptr<Clock> clock;
    Clock::EntryId entry = 0;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

struct Registry {
    std::mutex m;
    std::unordered_map<const void*, std::vector<Request>> byTarget;
    std::uint64_t nextId = 1;

    // Never destroyed, so calls made during program exit still find the table.
    static Registry& shared() {
        static auto* r = new Registry();
        return *r;
    }

    // Forgets a request that is about to run; false when it was cancelled meanwhile.
    bool claim(const void* target, std::uint64_t id) {
        // Claim and cancel both remove the request under this lock, so just one of them wins.
        std::lock_guard lock(m);
        auto it = byTarget.find(target);
        if (it == byTarget.end()) return false;
        auto& list = it->second;
        for (auto r = list.begin(); r != list.end(); ++r) {
            if (r->id == id) {
                list.erase(r);
                if (list.empty()) byTarget.erase(it);
                return true;
            }
        }
        return false;
    }

    void cancel(const void* target, const std::string_view* selector) {
        std::vector<Request> cancelled;
        {
            std::lock_guard lock(m);
            auto it = byTarget.find(target);
            if (it == byTarget.end()) return;
            auto& list = it->second;
            for (auto r = list.begin(); r != list.end();) {
                if (!selector || r->selector == *selector) {
                    r->cancelled->store(true);
                    cancelled.push_back(std::move(*r));
                    r = list.erase(r);
                } else {
                    ++r;
                }
            }
            if (list.empty()) byTarget.erase(it);
        }
        // Outside the lock: dropping the clock entries releases the calls and their targets.
        for (auto& r : cancelled) {
            // With entry 0 the timer's id is not recorded yet; the timer may still fire, but its
            // claim will find nothing.
            if (auto clock = r.clock.lock(); clock && r.entry != 0) clock->cancel(r.entry);
        }
    }
};

}  // namespace

void performAfterDelay(const void* target, std::string selector, Clock::Duration delay,
                       std::function<void()> work) {
    performAfterDelay(RunLoop::main(), target, std::move(selector), delay, std::move(work));
}

void performAfterDelay(RunLoop& loop, const void* target, std::string selector,
                       Clock::Duration delay, std::function<void()> work) {
    auto& registry = Registry::shared();
    auto clock = Clock::current();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t id;
    {
        // The request must be in the table before the timer exists, or a call that fires at once
        // would have nothing to claim.
        std::lock_guard lock(registry.m);
        id = registry.nextId++;
        registry.byTarget[target].push_back(Request{id, std::move(selector), clock, 0, cancelled});
    }
    // The loop is captured by reference and must outlive the pending call.
    auto run = [&loop, target, id, cancelled, work = std::move(work)]() mutable {
        loop.post([target, id, cancelled, work = std::move(work)] {
            if (cancelled->load()) return;
            // Claimed on the loop right before the work, so a cancel still counts after the timer
            // has fired.
            if (!Registry::shared().claim(target, id)) return;
            work();
        });
    };
    Clock::EntryId entry = clock->schedule(clock->now() + delay, std::move(run));
    if (entry == 0) return;
    std::lock_guard lock(registry.m);
    auto it = registry.byTarget.find(target);
    // The request may have run or been cancelled since it was entered; then there is no place for
    // the id.
    if (it == registry.byTarget.end()) return;
    for (auto& r : it->second) {
        if (r.id == id) r.entry = entry;
    }
}

void cancelPreviousPerformRequests(const void* target) { Registry::shared().cancel(target, nullptr); }

void cancelPreviousPerformRequests(const void* target, std::string_view selector) {
    Registry::shared().cancel(target, &selector);
}

std::size_t pendingPerformRequests(const void* target) {
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.m);
    auto it = registry.byTarget.find(target);
    return it == registry.byTarget.end() ? 0 : it->second.size();
}

}  // namespace platform
