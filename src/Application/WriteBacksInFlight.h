#pragma once
// WriteBacksInFlight: counts the user's changes on their way to the server (stars, plays,
// bookmarks), from the moment a request is made until its answer has been applied to the
// pending records and saved. A quitting program waits a bounded time for the count to reach
// zero, so that a record the server took is deleted and is not sent again at the next start.
//
// Threads: main thread. A token may be released on any thread (its count is atomic).

#include <atomic>
#include <memory>

namespace tonaric {

class WriteBacksInFlight {
public:
    // One write-back on its way; `end` (or the last copy of the token going) ends it.
    class Token {
    public:
        explicit Token(WriteBacksInFlight& owner) : owner_(owner) { owner_.count_.fetch_add(1); }
        ~Token() { end(); }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        void end() {
            if (!ended_.exchange(true)) owner_.count_.fetch_sub(1);
        }

    private:
        WriteBacksInFlight& owner_;
        std::atomic<bool> ended_{false};
    };
    using TokenPtr = std::shared_ptr<Token>;

    static WriteBacksInFlight& shared();

    TokenPtr begin() { return std::make_shared<Token>(*this); }
    int count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
};

}  // namespace tonaric
