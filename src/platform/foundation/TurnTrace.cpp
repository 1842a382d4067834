/*
 * Times the work items of the main run loop, with the lock waits inside them, and keeps the
 * results for later reading. An ItemScope resets the per-item wait counters, noteLockWait adds to
 * them while the item runs, and the scope's destructor fills one ring slot and updates the totals
 * by type. These structures have no lock because they belong to the main loop's thread; setEnabled
 * touches only two atomic flags. Long holds by other threads go through noteHold into lists
 * guarded by g_holdsMutex.
 */
#include "platform/foundation/TurnTrace.h"

#include "platform/foundation/RunLoop.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <time.h>

#include <array>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::turntrace {

namespace {

std::atomic<bool> g_enabled{false};

struct RawItem {
    Clock::time_point start, end;
    const std::type_info* type = nullptr;
    double cpuMs = 0;
    double lockWaitMs = 0;
    const char* longestLock = nullptr;
    double longestLockWaitMs = 0;
};

// Written and read on the main loop's thread only.
constexpr std::size_t kKept = 8192;
// Item n lives in slot n % kKept, so item 8192 overwrites slot 0.
std::array<RawItem, kKept> g_ring;
std::size_t g_next = 0;  // items recorded so far
int g_depth = 0;         // items running (a nested loop runs items inside an item)

// Totals by type of work since tracing was turned on (main loop's thread only; cleared there
// on its first item after tracing was turned on).
struct RawTotal {
    std::size_t count = 0;
    double ms = 0, cpuMs = 0, longestMs = 0, longestCpuMs = 0;
};
std::unordered_map<const std::type_info*, RawTotal> g_totals;
// Set by setEnabled on whichever thread calls it and consumed on the main loop's thread, so
// g_totals needs no lock.
std::atomic<bool> g_clearTotals{false};

// The main thread's lock waits during the current item, by lock (the first few locks).
double g_itemLockWaitMs = 0;
const char* g_itemLongestLock = nullptr;
double g_itemLongestLockWaitMs = 0;
std::array<std::pair<const char*, double>, 4> g_itemWaits{};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string readable(const std::type_info* type) {
    if (!type) return "?";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

struct Hold {
    const char* lock = nullptr;
    double ms = 0;
    std::vector<void*> stack;
};
std::mutex g_holdsMutex;
// The longest holds of each lock, longest first: kept apart, so that many long holds of one
// lock (the root context's, during reads of the file) do not hide those of another.
std::vector<std::vector<Hold>> g_holds;
constexpr std::size_t kHoldsKept = 6;

// The list of `lock`'s holds, or none (under g_holdsMutex).
std::vector<Hold>* holdsOf(const char* lock) {
    // Names are compared by address, so equal text at two addresses gives two lists. No list is
    // empty here: noteHold adds a hold as soon as it creates one.
    for (auto& list : g_holds)
        if (list.front().lock == lock) return &list;
    return nullptr;
}

}  // namespace

void noteHold(const char* lock, Clock::duration held) {
    const double ms = std::chrono::duration<double, std::milli>(held).count();
    if (ms < 1.0 || RunLoop::isMainThread()) return;
    {
        // Looks before taking the stack, so a hold too short for a full list costs no backtrace.
        // The mutex is released meanwhile, so the list is looked up again below: another thread
        // may have grown g_holds and moved its elements.
        std::lock_guard l(g_holdsMutex);
        const auto* list = holdsOf(lock);
        if (list && list->size() == kHoldsKept && ms <= list->back().ms) return;
    }
    Hold h{lock, ms, std::vector<void*>(48)};
    h.stack.resize(static_cast<std::size_t>(backtrace(h.stack.data(), static_cast<int>(h.stack.size()))));
    std::lock_guard l(g_holdsMutex);
    auto* list = holdsOf(lock);
    if (!list) {
        g_holds.emplace_back().push_back(std::move(h));
        return;
    }
    list->push_back(std::move(h));
    std::sort(list->begin(), list->end(), [](const Hold& a, const Hold& b) { return a.ms > b.ms; });
    if (list->size() > kHoldsKept) list->resize(kHoldsKept);
}

void printLongHolds() {
    std::lock_guard l(g_holdsMutex);
    for (const auto& list : g_holds)
        for (const auto& h : list) {
            std::fprintf(stderr, "hold of %s for %.2f ms by a worker:\n", h.lock, h.ms);
            // One malloc'ed block holds the array and its strings, so a single free releases both;
            // on failure it is null and the frames print as "?".
            char** names = backtrace_symbols(const_cast<void* const*>(h.stack.data()), static_cast<int>(h.stack.size()));
            for (std::size_t i = 0; i < h.stack.size(); ++i) std::fprintf(stderr, "    %s\n", names ? names[i] : "?");
            std::free(names);
        }
}

void setEnabled(bool on) {
    // Only a change from off to on asks for a clear; turning tracing on twice keeps the totals.
    if (on && !g_enabled.load(std::memory_order_relaxed)) g_clearTotals.store(true, std::memory_order_relaxed);
    g_enabled.store(on, std::memory_order_relaxed);
}
bool enabled() { return g_enabled.load(std::memory_order_relaxed); }

bool onMainLoopThread() { return RunLoop::isMainThread(); }

void noteLockWait(const char* lock, Clock::duration waited) {
    if (!RunLoop::isMainThread()) return;
    const double ms = std::chrono::duration<double, std::milli>(waited).count();
    g_itemLockWaitMs += ms;
    // Sums waits per lock: 3 ms on A, then 2 ms and 2 ms on B make B the longest with 4 ms. A
    // fifth distinct lock finds no slot and counts only in g_itemLockWaitMs.
    for (auto& [name, total] : g_itemWaits) {
        if (name && name != lock) continue;
        name = lock;
        total += ms;
        if (total > g_itemLongestLockWaitMs) {
            g_itemLongestLockWaitMs = total;
            g_itemLongestLock = lock;
        }
        break;
    }
}

std::vector<Item> itemsSince(Clock::time_point since) {
    std::vector<Item> out;
    const std::size_t first = g_next > kKept ? g_next - kKept : 0;
    // Items are stored in the order they end, so the walk back from the newest can stop at the
    // first one too old. With g_next at 10000 it goes no further than item 1808.
    std::size_t i = g_next;
    while (i > first && g_ring[(i - 1) % kKept].end > since) --i;
    for (; i < g_next; ++i) {
        const RawItem& r = g_ring[i % kKept];
        out.push_back(Item{r.start, r.end, readable(r.type), r.cpuMs, r.lockWaitMs, r.longestLock ? r.longestLock : "",
                           r.longestLockWaitMs});
    }
    return out;
}

std::vector<ItemTotal> totalsByType() {
    if (g_clearTotals.exchange(false, std::memory_order_relaxed)) g_totals.clear();  // on again, nothing ran since
    std::vector<ItemTotal> out;
    out.reserve(g_totals.size());
    for (const auto& [type, t] : g_totals) out.push_back({readable(type), t.count, t.ms, t.cpuMs, t.longestMs, t.longestCpuMs});
    std::sort(out.begin(), out.end(), [](const ItemTotal& a, const ItemTotal& b) { return a.cpuMs > b.cpuMs; });
    return out;
}

namespace detail {

// on_ keeps the decision made here, so g_depth stays balanced when tracing is turned off mid-item.
// Items nested inside a timed one get no record of their own; their time counts in the outer item.
ItemScope::ItemScope(bool on) : on_(on && enabled() && g_depth == 0) {
    if (!on_) return;
    ++g_depth;
    g_itemLockWaitMs = 0;
    g_itemLongestLock = nullptr;
    g_itemLongestLockWaitMs = 0;
    g_itemWaits = {};
    start_ = Clock::now();
    cpuStartMs_ = threadCpuMs();
}

ItemScope::~ItemScope() {
    if (!on_) return;
    --g_depth;
    RawItem& r = g_ring[g_next % kKept];
    r = RawItem{start_, Clock::now(), type_, threadCpuMs() - cpuStartMs_, g_itemLockWaitMs, g_itemLongestLock, g_itemLongestLockWaitMs};
    ++g_next;
    if (g_clearTotals.exchange(false, std::memory_order_relaxed)) g_totals.clear();
    RawTotal& t = g_totals[type_];
    const double ms = std::chrono::duration<double, std::milli>(r.end - r.start).count();
    ++t.count;
    t.ms += ms;
    t.cpuMs += r.cpuMs;
    t.longestMs = std::max(t.longestMs, ms);
    t.longestCpuMs = std::max(t.longestCpuMs, r.cpuMs);
}

}  // namespace detail

}  // namespace platform::turntrace
