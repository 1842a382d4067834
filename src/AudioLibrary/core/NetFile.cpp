/*
 * Takes in a network stream or a user-supplied file through a memory buffer that decoders read
 * from. The open functions connect, read the headers and choose between a ring and a whole-file
 * buffer, then wrap it in a NetFile whose NetSource does the reading. Until start() is called, the
 * reading thread fetches on demand into a growing buffer; afterwards a download thread or put()
 * fills it and reads return what is there. The mutex m guards the positions the two sides share.
 * finish() runs once to close the source, read trailing tags and announce the end.
 */
#include "AudioLibrary/core/NetFile.h"

#include "AudioLibrary/core/Internal.h"
#include "platform/net/ReadStream.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tonal {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t elapsedMs(Clock::time_point since) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Where the buffer's bytes come from.
struct Conn {
    virtual ~Conn() = default;
    // Blocks until at least one byte, the end or an error (0), or the time-out (ms, 0 none;
    // then 0 with timedOut set).
    virtual uint32_t fetch(uint8_t* buf, uint32_t len, uint32_t timeoutMs, bool& timedOut) = 0;
    // Unblocks fetch; any thread.
    virtual void close() = 0;
    // The value -1 stands for a connection without a socket.
    virtual long socket() const { return -1; }
};

// Turns the polled ReadStream into a blocking fetch, with a pushback store for bytes that were
// read while looking for an ICY head.
class StreamConn final : public Conn {
public:
    explicit StreamConn(std::unique_ptr<platform::net::ReadStream> s) : s_(std::move(s)) {}
    ~StreamConn() override { s_->close(); }
    uint32_t fetch(uint8_t* buf, uint32_t len, uint32_t timeoutMs, bool& timedOut) override {
        timedOut = false;
        // Returned bytes go out before the stream is read again, which keeps the data in order.
        if (!pushback_.empty()) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(len, pushback_.size()));
            std::memcpy(buf, pushback_.data(), n);
            pushback_.erase(0, n);
            return n;
        }
        const auto began = Clock::now();
        for (;;) {
            if (closed_.load()) return 0;
            size_t n = s_->read(buf, len);
            if (n) return static_cast<uint32_t>(n);
            auto st = s_->state();
            if (st == platform::net::ReadStream::State::AtEnd || st == platform::net::ReadStream::State::Error) {
                if (s_->bytesAvailable() == 0) return 0;
                // Bytes can arrive between the empty read and the state check, so an ended stream
                // is read again until nothing is left in it.
                continue;
            }
            // The time counts from the start of this call, so it limits a silence and not the
            // whole download; 0 waits without limit.
            if (timeoutMs && elapsedMs(began) >= timeoutMs) {
                timedOut = true;
                return 0;
            }
            std::unique_lock lk(waitM_);
            // New data does not signal this condition, hence the 20 ms poll. close() does signal
            // it and ends the wait at once.
            wake_.wait_for(lk, std::chrono::milliseconds(20), [&] { return closed_.load(); });
        }
    }
    void close() override {
        closed_.store(true);
        s_->close();
        // Taking the lock before notifying closes the gap in which a waiter has tested closed_ but
        // is not asleep yet and would miss the wake-up.
        std::lock_guard lk(waitM_);
        wake_.notify_all();
    }
    long socket() const override { return s_->nativeSocket(); }
    // Puts the bytes in front of those already waiting. pushback_ has no lock, so this must not
    // run alongside fetch.
    void unread(std::string bytes) { pushback_ = std::move(bytes) + pushback_; }
    platform::net::ReadStream& stream() { return *s_; }

private:
    std::unique_ptr<platform::net::ReadStream> s_;
    std::string pushback_;
    std::atomic<bool> closed_{false};
    std::mutex waitM_;
    std::condition_variable wake_;
};

// Reads through the user's callbacks. The time-out is ignored, and close() cannot interrupt a read
// in progress; it makes later ones return 0.
class UserConn final : public Conn {
public:
    UserConn(const TONAL_FileProcs& p, void* u) : procs_(p), user_(u) {}
    uint32_t fetch(uint8_t* buf, uint32_t len, uint32_t, bool& timedOut) override {
        timedOut = false;
        if (closed_.load()) return 0;
        uint32_t n = procs_.read(buf, len, user_);
        // A result of 0xFFFFFFFF counts as the end, and a count above len is cut to len so that
        // the caller does not read past its buffer.
        return n == 0xFFFFFFFFu ? 0 : std::min(n, len);
    }
    void close() override { closed_.store(true); }

private:
    TONAL_FileProcs procs_;
    void* user_;
    std::atomic<bool> closed_{false};
};

// Builds the list form handed to the user: each line ends in a zero byte and one more zero ends
// the list, so "A" and "B" become A 0 B 0 0.
std::string joinHeaderList(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\0';
    }
    out += '\0';
    return out;
}

bool startsNoCase(const std::string& s, const char* p) {
    size_t n = std::strlen(p);
    if (s.size() < n) return false;
    // The casts matter because tolower is undefined for negative char values.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(p[i]))) return false;
    return true;
}

// Returns the first match without its leading blanks; a missing header and an empty one both give
// an empty string. The search begins at 1 by default to pass over the status line.
std::string headerValue(const std::vector<std::string>& lines, const char* name, size_t from = 1) {
    std::string key = std::string(name) + ":";
    for (size_t i = from; i < lines.size(); ++i) {
        if (!startsNoCase(lines[i], key.c_str())) continue;
        size_t p = key.size();
        while (p < lines[i].size() && (lines[i][p] == ' ' || lines[i][p] == '\t')) ++p;
        return lines[i].substr(p);
    }
    return {};
}

uint32_t probeTimeout() {
    // Before buffering starts a dead server must not hold the caller for ever.
    if (uint32_t t = threadState().netReadTimeoutMs) return t;
    if (uint32_t t = config().netReadTimeoutMs.load()) return t;
    return 10000;
}

// Unlike probeTimeout() this can return 0, which lets a read wait without limit once buffering
// runs.
uint32_t readTimeout() {
    if (uint32_t t = threadState().netReadTimeoutMs) return t;
    return config().netReadTimeoutMs.load();
}

// A result of 0 means that connect() sets no overall limit; it then gives the stream itself 30
// seconds.
uint32_t connectTimeout() {
    if (uint32_t t = threadState().netTimeoutMs) return t;
    return config().netTimeoutMs.load();
}

}  // namespace

// Holds the received bytes and the state shared by the fetching side and the reader. Positions are
// absolute stream offsets; a ring stores byte p at p % size, a whole-file buffer at p. While size
// is 0 the buffer grows and the probing thread both fetches and reads; start() fixes the size and
// hands the fetching to another thread or to put().
class NetBuffer {
public:
    NetBuffer() = default;
    ~NetBuffer() {
        // The download thread has to be gone before the user's close callback runs and the members
        // are destroyed.
        shutdown();
        callUserClose();
    }

    // --- set-up (before the buffer is shared) ---
    std::unique_ptr<Conn> conn;
    // Points into conn, which owns the object; null for user files.
    StreamConn* streamConn = nullptr;
    Device* device = nullptr;
    uint64_t length = 0;  // content length, 0 unknown
    uint32_t flags = 0;
    int system = 0;       // 0 network, 1 buffered user file, 2 push user file
    TONAL_FileProcs procs{};
    void* procUser = nullptr;
    TONAL_DownloadProc proc = nullptr;
    void* user = nullptr;
    uint32_t metaint = 0;
    // Audio bytes left before the next metadata length byte; it means something only while metaint
    // is not 0.
    uint32_t untilMeta = 0;
    std::string httpHeaders, icyHeaders, extraHeaders;
    std::atomic<uint32_t> channel{0};
    // A raw pointer set by the NetFile constructor. The download thread uses it, and the NetFile
    // destructor calls shutdown() to join that thread.
    NetFile* owner = nullptr;  // the file object over this buffer, for its tags and start offset

    // --- shared state ---
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> data;
    uint64_t writeAbs = 0;   // bytes received (absolute stream position of the next byte)
    uint64_t ringStart = 0;  // ring: oldest byte still held
    uint64_t readAbs = 0;    // where the reader stands
    // Takes effect in availableAt() only after finished is set.
    uint64_t endAbs = 0;     // trimmed end once trailing tags were cut off (0: none)
    uint32_t size = 0;       // 0: growing (probe); ring or whole size after buffering starts
    bool started = false;
    bool finished = false;
    bool finishing = false;  // finish() has begun (it runs once)
    std::atomic<bool> connEnded{false};  // set by the fetching thread, read under m or not
    bool probeTimedOut = false;
    bool closing = false;
    bool endSignalled = false;  // push files: the end was put
    bool ringEmpty = false;     // the reader took the ring's last byte (flags stay fixed once shared)
    uint32_t netBufferBytes = 0;
    // Set by copyOut() or by start() with nothing unread, and cleared by store().
    uint32_t prebufferTarget = 0;
    // Bytes still to come before playback may begin or resume. store() counts it down; a full ring
    // and finish() set it to 0.
    uint64_t needed = 0;
    uint32_t rebufferPercent = 50;
    uint32_t byteRate = 0;
    std::string meta;
    std::thread thread;

    bool ring() const { return flags & kNetRing; }
    // Waits that long on the library's clock (the virtual one in tests), or until closed. m held.
    void waitLibraryTime(std::unique_lock<std::mutex>& lk, double seconds) {
        const CountedWait counted(WaitKind::LibraryTime);
        const double until = now() + seconds;
        while (!closing && now() < until) {
            const double left = until - now();
            // A manual clock can move without a signal, so it is polled every 2 ms. With the real
            // clock the extra millisecond keeps a remainder below 1 ms from becoming a zero-length
            // wait that spins.
            cv.wait_for(lk, manualClock() ? std::chrono::milliseconds(2)
                                          : std::chrono::milliseconds(static_cast<int64_t>(left * 1000) + 1));
        }
    }

    bool isClosing() {
        std::lock_guard lk(m);
        return closing;
    }

    // The order matters: closing is set and waiters are woken, then the connection is closed to
    // unblock a fetch, and only then is the thread joined. m is released before the join because
    // the thread needs it to see closing. A thread cannot join itself, hence the id test. Repeated
    // calls do no harm, as the thread is joinable once.
    void shutdown() {
        {
            std::lock_guard lk(m);
            closing = true;
            cv.notify_all();
        }
        if (conn) conn->close();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }

    void callUserClose() {
        // Both finish() and the destructor come here; the exchange lets the callback run once.
        if (system != 0 && procs.close && !userClosed_.exchange(true)) procs.close(procUser);
    }

    // Reads one block from the connection into the buffer; 0 once the connection ended.
    // One fetching thread at a time (the prober, then the download thread).
    uint32_t fetchOnce(uint32_t want) {
        if (connEnded || !conn || want == 0) return 0;
        const uint32_t timeout = started ? readTimeoutMs_ : probeTimeoutMs_;
        // At a metadata boundary the block is taken out first, so its bytes do not reach the audio
        // data. If it cannot be read, the stream is over, as the boundary would be lost.
        if (metaint && untilMeta == 0 && !readMetadata(timeout)) return endConnection();
        // A read stops at the next metadata block: with 300 bytes left until it, a request for
        // 4096 fetches 300.
        uint32_t chunk = metaint ? std::min(want, untilMeta) : want;
        if (tmp_.size() < chunk) tmp_.resize(chunk);
        bool timedOut = false;
        // Runs without m, so a slow server does not hold up readers of the buffer.
        uint32_t n = conn->fetch(tmp_.data(), chunk, timeout, timedOut);
        if (n == 0) {
            if (timedOut && !started) probeTimedOut = true;
            return endConnection();
        }
        if (metaint) untilMeta -= n;
        store(tmp_.data(), n);
        // Bytes that came before buffering are passed to the callback by start() in one piece;
        // from then on they go out here as they arrive.
        if (started && proc) proc(tmp_.data(), n, user);
        return n;
    }

    // Copies received bytes in; the buffer never overflows (callers ask for what fits).
    uint32_t store(const uint8_t* p, uint32_t n) {
        std::lock_guard lk(m);
        // A whole-file buffer takes nothing beyond its fixed size, so the result can be less than
        // n. put() passes that count back to its caller.
        if (size && !ring()) n = static_cast<uint32_t>(std::min<uint64_t>(n, size > writeAbs ? size - writeAbs : 0));
        if (ring() && size) {
            n = static_cast<uint32_t>(std::min<uint64_t>(n, size - (writeAbs - ringStart)));
            // At most two copies, split where the ring wraps: with a size of 1000 and writeAbs at
            // 2900, 200 bytes go as 100 at index 900 and 100 at index 0.
            for (uint32_t done = 0; done < n;) {
                uint32_t at = static_cast<uint32_t>((writeAbs + done) % size);
                uint32_t k = std::min(n - done, size - at);
                std::memcpy(data.data() + at, p + done, k);
                done += k;
            }
            ringEmpty = false;
        } else {
            // Only the probe phase gets past this test, since start() sizes the buffer to its
            // limit. Growing by half each time keeps the number of reallocations low.
            if (data.size() < writeAbs + n) data.resize(std::max<size_t>(writeAbs + n, data.size() * 3 / 2));
            std::memcpy(data.data() + writeAbs, p, n);
        }
        writeAbs += n;
        needed = needed > n ? needed - n : 0;
        cv.notify_all();
        return n;
    }

    // Probe-time read: fetches at once what is missing.
    uint32_t readAt(uint64_t pos, uint8_t* out, uint32_t len) {
        // Before buffering, the caller does the fetching itself, in blocks of at least 512 bytes
        // so that many small header reads do not become many small fetches.
        if (!started) {
            while (writeAbs < pos + len && !connEnded && !closing) fetchOnce(static_cast<uint32_t>(std::max<uint64_t>(512, pos + len - writeAbs)));
            std::lock_guard lk(m);
            if (started) return copyOut(pos, out, len);  // buffering began on another thread meanwhile
            uint64_t end = writeAbs;
            if (pos >= end) return 0;
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, end - pos));
            std::memcpy(out, data.data() + pos, n);
            // start() uses this position to decide which bytes are unread and must survive the
            // move into the ring.
            readAbs = pos + n;
            return n;
        }
        // Once buffering runs a read never waits: what is not there yet comes back short. The
        // refill then stalls the channel until the re-buffer share is in (or the download
        // ends), so a slow server holds up only its own channel, never the thread that refills
        // the others.
        std::lock_guard lk(m);
        if (closing) return 0;
        return copyOut(pos, out, len);
    }

    // A playing channel ran dry while the download goes on: it resumes once the re-buffer
    // share of the buffer is in again.
    void stallBegins() {
        std::lock_guard lk(m);
        if (!started || finished) return;
        const uint64_t held = availableAt(readAbs);
        // With a network buffer of 80000 bytes and a share of 50 percent, 40000 are wanted; if
        // 1000 are held, needed becomes 39000.
        uint64_t want = static_cast<uint64_t>(netBufferBytes) * rebufferPercent / 100;
        // Near the end of a file less than the share may remain, so the target is cut to what can
        // still arrive.
        if (!ring() && size) want = std::min<uint64_t>(want, size - std::min<uint64_t>(size, readAbs));
        needed = want > held ? want - held : 0;
        prebufferTarget = static_cast<uint32_t>(want);
    }

    // Call with m held. Bytes older than ringStart have been overwritten or given up, so such a
    // position has nothing available, and the trimmed end applies once the download is finished.
    uint64_t availableAt(uint64_t pos) const {
        uint64_t end = endAbs && finished ? std::min(endAbs, writeAbs) : writeAbs;
        if (ring() && pos < ringStart) return 0;
        return pos < end ? end - pos : 0;
    }

    // m held.
    uint32_t copyOut(uint64_t pos, uint8_t* out, uint32_t len) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, availableAt(pos)));
        // Reading from a ring uses the bytes up: everything before the new ringStart may be
        // overwritten, so there is no way back to it. A whole-file buffer keeps its data.
        if (ring()) {
            for (uint32_t done = 0; done < n;) {
                uint32_t at = static_cast<uint32_t>((pos + done) % size);
                uint32_t k = std::min(n - done, size - at);
                std::memcpy(out + done, data.data() + at, k);
                done += k;
            }
            ringStart = pos + n;  // consumed data makes room
            if (ringStart == writeAbs) ringEmpty = true;
            // Wakes a download thread that is waiting on a full ring.
            cv.notify_all();
        } else {
            std::memcpy(out, data.data() + pos, n);
        }
        readAbs = pos + n;
        return n;
    }

    // Tells whether reading can go on at pos and moves nothing in the buffer; NetSource keeps the
    // position. Before buffering the gap is fetched here, and the result is false if the stream
    // ends short of it.
    bool seekTo(uint64_t pos) {
        if (!started) {
            if (pos <= writeAbs) return true;
            // before buffering a gap is fetched at once, but only a bounded one
            if (pos - writeAbs > config().mp4MoovLimit.load()) return false;
            while (writeAbs < pos && !connEnded && !closing) fetchOnce(static_cast<uint32_t>(std::max<uint64_t>(512, pos - writeAbs)));
            return writeAbs >= pos;
        }
        std::lock_guard lk(m);
        if (ring()) return pos >= ringStart && pos <= writeAbs;
        return pos <= writeAbs || (finished && pos <= size);
    }

    // Answers a similar question to seekTo() without fetching, so before buffering a true result
    // means that the distance is allowed and not that the bytes exist.
    bool reachable(uint64_t pos) {
        if (!started) return pos <= writeAbs || pos - writeAbs <= config().mp4MoovLimit.load();
        std::lock_guard lk(m);
        if (ring()) return pos >= ringStart && pos <= writeAbs;
        return pos <= writeAbs;
    }

    void fireChannelSyncs(uint32_t type) {
        // The handle is resolved anew for each event, so nothing is fired when no channel is bound
        // or the reference comes back empty.
        uint32_t h = channel.load();
        if (!h) return;
        ChannelRef ref(h);
        if (ref) fireSyncs(*ref, type, 0);
    }

    // Starts buffering; false with the error set.
    // offset: where reading goes on (absolute), or ~0 to go on where the last read stopped.
    bool start(uint32_t rate, uint64_t offset) {
        std::unique_lock lk(m);
        // Buffering can start once; a second call fails and leaves the running buffer alone.
        if (started || size) return fail(TONAL_ERROR_NOTAVAIL, false);
        // An offset that has not been received yet is ignored, and reading goes on at the last
        // position.
        if (offset != ~0ull && offset <= writeAbs) readAbs = offset;
        byteRate = rate;
        // For example 16000 bytes per second and 5000 ms give 80000 bytes. The result is kept
        // between 4096 and 0x7FFFFFFF.
        uint64_t nb = static_cast<uint64_t>(rate) * config().netBufferMs.load() / 1000;
        netBufferBytes = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(nb, 4096), 0x7FFFFFFFu));
        // Read once on the calling thread, whose own setting may override the global one; the
        // download thread then uses the stored value.
        readTimeoutMs_ = readTimeout();
        try {
            if (ring()) {
                // The ring is made large enough for all unread bytes, and they are placed anew
                // because their index depends on the size. With readAbs at 1000, writeAbs at 6000
                // and a network buffer of 4096, the ring gets 5000 bytes; byte 1000 lands at index
                // 1000 and byte 5000 at index 0.
                uint64_t unread = writeAbs - std::min(readAbs, writeAbs);
                uint32_t ringSize = static_cast<uint32_t>(std::max<uint64_t>(netBufferBytes, unread));
                std::vector<uint8_t> r(ringSize);
                for (uint64_t p = writeAbs - unread; p < writeAbs; ++p) r[p % ringSize] = data[p];
                data.swap(r);
                size = ringSize;
                ringStart = writeAbs - unread;
                if (unread == 0) ringEmpty = true;
            } else {
                uint64_t whole = std::max<uint64_t>(length, writeAbs);
                if (whole > 0xFFFFFFFFull) return fail(TONAL_ERROR_MEM, false);
                // Allocated in full now, so the storage does not move afterwards. finish() relies
                // on this when it uses the data pointer outside the lock.
                data.resize(whole);
                data.shrink_to_fit();
                size = static_cast<uint32_t>(whole);
            }
        } catch (const std::bad_alloc&) {
            return fail(TONAL_ERROR_MEM, false);
        }
        started = true;
        if (proc && writeAbs) {
            // The callback is given a copy, because m is released while it runs and a ring may
            // hold its bytes in two pieces.
            std::vector<uint8_t> sofar(data.begin(), data.begin() + static_cast<long>(ring() ? 0 : writeAbs));
            if (ring())
                for (uint64_t p = ringStart; p < writeAbs; ++p) sofar.push_back(data[p % size]);
            lk.unlock();
            proc(sofar.data(), static_cast<uint32_t>(sofar.size()), user);
            lk.lock();
        }
        // a push file's reads end with the probe; its data comes by TONAL_StreamPutFileData
        if ((connEnded && system != 2) || (!ring() && size && writeAbs >= size)) {
            // Everything is already here, so no thread is needed and finish() runs on this one. It
            // takes m itself, hence the unlock.
            lk.unlock();
            finish();
            return ok(true);
        }
        uint32_t pct = std::min<uint32_t>(config().netPrebuffer.load(), 100);
        // With 80000 bytes and 75 percent the target is 60000; if 20000 are already unread, needed
        // starts at 40000.
        prebufferTarget = static_cast<uint32_t>(static_cast<uint64_t>(netBufferBytes) * pct / 100);
        if (!ring() && size) prebufferTarget = static_cast<uint32_t>(std::min<uint64_t>(prebufferTarget, size));
        uint64_t readable = writeAbs - std::min(readAbs, writeAbs);
        needed = prebufferTarget > readable ? prebufferTarget - readable : 0;
        rebufferPercent = 50;
        // m is still held, so the new thread stops at its first lock until this function waits or
        // returns.
        if (!(flags & kNetNoThread)) thread = std::thread([this] { download(); });
        // a push file's data comes from the thread that is creating it: it cannot wait here
        if (config().netWaitPrebuffer.load() && system != 2) {
            const CountedWait counted(WaitKind::Prebuffer);
            // The wait gives up m so that the download can store data. It wakes at least every 50
            // ms because a change of the device's state does not signal cv.
            while (needed > 0 && !finished && !closing && (!device || device->initState.load() == 1))
                cv.wait_for(lk, std::chrono::milliseconds(50));
        }
        return ok(true);
    }

    // Works out under m how much to ask for, then fetches without it. Leaving the loop for
    // whatever reason, closing included, leads to finish().
    void download() {
        int waits = 0;
        for (;;) {
            uint32_t want = 0;
            {
                std::unique_lock lk(m);
                if (closing) break;
                if (ring()) {
                    uint64_t held = writeAbs - ringStart;
                    if (held >= size) {
                        // Without this a target larger than the free ring could keep a channel
                        // waiting for bytes that have no room to arrive.
                        needed = 0;  // a full ring: nothing more can come in until it is read
                        cv.wait_for(lk, std::chrono::milliseconds(50));
                        continue;
                    }
                    uint32_t at = static_cast<uint32_t>(writeAbs % size);
                    // The request ends at the wrap: with a size of 1000, writeAbs at 2900 and 300
                    // bytes held, 700 are free but 100 are asked for.
                    want = static_cast<uint32_t>(std::min<uint64_t>(size - held, size - at));
                } else {
                    if (writeAbs >= size) break;
                    // A restricted download pauses once it is a full network buffer ahead of the
                    // reader. After 20 pauses of 0.05 s, about one second, it fetches a block
                    // anyway, so the connection does not stand idle for long.
                    if ((flags & kNetRestrict) && writeAbs >= readAbs + netBufferBytes && waits < 20) {
                        ++waits;
                        waitLibraryTime(lk, 0.05);
                        continue;
                    }
                    // Half a network buffer at a time, which lets the loop check the restriction
                    // and closing between blocks.
                    want = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint32_t>(netBufferBytes / 2, 1), size - writeAbs));
                }
            }
            waits = 0;
            if (fetchOnce(want) == 0) break;
        }
        finish();
    }

    void finish() {
        {
            std::lock_guard lk(m);
            // The download thread, start() and put() can all arrive here; the first one does the
            // work.
            if (finishing) return;
            finishing = true;
        }
        if (conn) conn->close();
        callUserClose();
        // The tags at the end are read before the end is made known: whoever sees the
        // download finished (a reader, the connected position) also sees where the audio stops.
        if ((flags & kNetTrailingTags) && !ring()) readTrailingTags();
        {
            std::lock_guard lk(m);
            finished = true;
            needed = 0;
            // A user file may deliver less than its stated length, and its size then becomes what
            // came in. A network file keeps its size.
            if (!ring() && size && writeAbs < size && system != 0) size = static_cast<uint32_t>(writeAbs);
            cv.notify_all();
        }
        // m is not held from here on: the decoder hand-over takes it again, and sync or download
        // callbacks may call functions that lock it.
        tellDecoderOfEnd();
        fireChannelSyncs(TONAL_SYNC_DOWNLOAD);
        // A null pointer with length 0 tells the user that the download has ended.
        if (proc) proc(nullptr, 0, user);
    }

    // The whole file is in: the tags at its end (ID3v1, Lyrics3, ID3v2 with a footer, APE) are
    // read from the buffer, and the audio ends before them.
    void readTrailingTags() {
        if (!owner) return;
        const uint8_t* p;
        uint64_t n;
        {
            std::lock_guard lk(m);
            p = data.data();
            n = writeAbs;  // no writer is left: the buffer stays as it is
        }
        std::unique_ptr<SourceFile> copy = openMemoryFile(p, n, 0);
        // The copy gets the same start offset, so the end it finds can be used as an absolute
        // position in this buffer.
        copy->setStartOffset(owner->startOffset());
        copy->scanTrailingTags();
        // A limit of 0 leaves endAbs unset, and the audio runs to the last byte received.
        if (const uint64_t end = copy->endLimit()) {
            std::lock_guard lk(m);
            endAbs = end;
        }
        owner->adoptTags(*copy);
    }

    // Hands the decoder the end of a complete download (an Ogg stream's length is in its last
    // page).
    void tellDecoderOfEnd() {
        uint32_t h = channel.load();
        // A ring no longer holds the whole stream, so there is no complete file to show the
        // decoder.
        if (!h || ring()) return;
        ChannelRef ref(h);
        if (!ref) return;
        // A free of the channel may hold its lock while it waits for this thread to end.
        while (!ref->mainLock.try_lock()) {
            // A blocking lock here could deadlock with a free that joins this thread, so the lock
            // is tried every millisecond until the channel is removed or the buffer closes.
            if (ref->removed.load() || isClosing()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard cl(ref->mainLock, std::adopt_lock);
        if (!ref->decoder) return;
        const uint8_t* p;
        uint64_t end;
        {
            std::lock_guard lk(m);
            p = data.data();
            end = endAbs ? std::min(endAbs, writeAbs) : writeAbs;
        }
        // The decoder counts from the start of the audio, so a leading tag is skipped in both the
        // pointer and the length.
        const uint64_t start = owner ? owner->startOffset() : 0;
        if (end > start) ref->decoder->downloadFinished(p + start, end - start);
    }

    // ICY in-band metadata: one length byte, then 16 x that many bytes of text.
    bool readMetadata(uint32_t timeout) {
        uint8_t len = 0;
        if (!readExact(&len, 1, timeout)) return false;
        // A length of 0 means that nothing changed: the old text stays and no sync fires. A length
        // of 3 announces 48 bytes.
        if (len) {
            std::string text(static_cast<size_t>(len) * 16, '\0');
            if (!readExact(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), timeout))
                return false;
            // The text is padded with zeros to a multiple of 16; this cuts it at the first one.
            text.resize(std::strlen(text.c_str()));
            {
                std::lock_guard lk(m);
                meta = text;
            }
            // Fired after m is released, because a handler will likely ask for the tag and tags()
            // locks m.
            fireChannelSyncs(TONAL_SYNC_META);
        }
        untilMeta = metaint;
        return true;
    }

    // Repeats short fetches until n bytes are in. The time-out applies to each fetch and not to
    // the total.
    bool readExact(uint8_t* p, uint32_t n, uint32_t timeout) {
        for (uint32_t got = 0; got < n;) {
            bool timedOut = false;
            uint32_t k = conn->fetch(p + got, n - got, timeout, timedOut);
            if (k == 0) {
                if (timedOut && !started) probeTimedOut = true;
                return false;
            }
            got += k;
        }
        return true;
    }

    uint32_t endConnection() {
        // Only marks the source as dry; finished is set later by finish(), after the trailing tags
        // have been read.
        connEnded = true;
        return 0;
    }

    void setTimeouts(uint32_t probeMs) { probeTimeoutMs_ = probeMs; }

    // Push files.
    uint32_t put(const void* p, uint32_t len) {
        {
            std::lock_guard lk(m);
            if (endSignalled || finished) return fail(TONAL_ERROR_ENDED, 0xFFFFFFFFu);
        }
        // A call with length 0 is the feeder's way of marking the end, and finish() then runs on
        // the feeder's thread.
        if (len == 0) {
            {
                std::lock_guard lk(m);
                endSignalled = true;
            }
            finish();
            return ok(0u);
        }
        uint32_t taken;
        bool full = false;
        {
            std::lock_guard lk(m);
            if (!started) return fail(TONAL_ERROR_NOTAVAIL, 0xFFFFFFFFu);
        }
        // May take fewer bytes than offered when the buffer is full; the feeder gets the count and
        // must offer the rest again.
        taken = store(static_cast<const uint8_t*>(p), len);
        {
            std::lock_guard lk(m);
            // A whole-file buffer that has reached its size needs no explicit end, so the last
            // call finishes it.
            full = !ring() && size && writeAbs >= size;
            if (full) endSignalled = true;
        }
        if (full) finish();
        return ok(taken);
    }

private:
    std::vector<uint8_t> tmp_;
    uint32_t probeTimeoutMs_ = 10000;
    uint32_t readTimeoutMs_ = 0;
    std::atomic<bool> userClosed_{false};
};

namespace {

// Gives SourceFile a read position of its own over the shared buffer. A short read moves it by the
// bytes delivered, so the next read continues there.
struct NetSource final : SourceFile::Source {
    std::shared_ptr<NetBuffer> b;
    uint64_t pos = 0;
    explicit NetSource(std::shared_ptr<NetBuffer> buf) : b(std::move(buf)) {}
    uint32_t read(void* buf, uint32_t len) override {
        uint32_t n = b->readAt(pos, static_cast<uint8_t*>(buf), len);
        pos += n;
        return n;
    }
    bool seek(uint64_t p) override {
        if (!b->seekTo(p)) return false;
        pos = p;
        return true;
    }
    uint64_t length() override {
        if (b->length) return b->length;
        std::lock_guard lk(b->m);
        // Without a stated length the size is known once the download is finished, and for a ring
        // it stays unknown.
        return b->finished && !b->ring() ? b->writeAbs : 0;
    }
    bool reachable(uint64_t p) override { return b->reachable(p); }
};

}  // namespace

NetFile::NetFile(std::unique_ptr<Source> src, std::shared_ptr<NetBuffer> buf, std::string name,
                 std::string displayName, uint32_t openFlags)
    : SourceFile(std::move(src), std::move(name), openFlags), buf_(std::move(buf)), display_(std::move(displayName)) {
    buf_->owner = this;
}

// Stops the download thread first, as it reaches back into this object through owner.
NetFile::~NetFile() { buf_->shutdown(); }

// Gives null for a file of another kind, which callers such as putFileData() test for.
NetFile* asNetFile(FileObject* f) { return dynamic_cast<NetFile*>(f); }

bool NetFile::atEnd() const {
    NetBuffer& b = *buf_;
    {
        std::lock_guard lk(b.m);
        // A connection that ended during the probe is the end as well, since no thread will bring
        // more.
        if (b.finished || (b.connEnded && !b.started)) {
            uint64_t end = b.endAbs ? std::min(b.endAbs, b.writeAbs) : b.writeAbs;
            // The buffer's end is an absolute position while position() starts after the leading
            // tag, so the start offset is added.
            return startOffset() + position() >= end;
        }
    }
    return SourceFile::atEnd();
}

bool NetFile::rebufferShare(float* value, bool set) {
    NetBuffer& b = *buf_;
    std::lock_guard lk(b.m);
    // The fraction is dropped, so 62.9 becomes 62. The new share counts from the next stall on.
    if (set) b.rebufferPercent = static_cast<uint32_t>(*value);
    else *value = static_cast<float>(b.rebufferPercent);
    return true;
}

uint32_t NetFile::flags() const {
    return SourceFile::flags() | (buf_->flags & (kNetRing | kNetRestrict));
}

// Wakes waiting threads, closes the connection and joins the download thread, so it can block
// until that thread is done.
void NetFile::markClosing() { buf_->shutdown(); }

uint64_t NetFile::filePosition(uint32_t mode) const {
    NetBuffer& b = *buf_;
    std::lock_guard lk(b.m);
    switch (mode) {
        case 1: return b.writeAbs;
        // a push file's ring has no length: its size is what a feeder may fill
        case 2: return b.length ? b.length : (b.system == 2 && b.started ? b.size : 0);
        case 4: return b.finished || (b.connEnded && !b.started) ? 0 : 1;
        // A ring counts from its oldest byte; a whole-file buffer keeps old data, so there the
        // count starts at the reader.
        case 5: return b.writeAbs - std::min(b.ring() ? b.ringStart : b.readAbs, b.writeAbs);
        // A socket of -1 turns into the same ~0 that is returned when there is no stream.
        case 6: return b.streamConn ? static_cast<uint64_t>(b.streamConn->socket()) : ~0ull;
        case 8: return b.length ? b.length : ~0ull;
        // The share still missing in percent: 30000 needed of a target of 60000 gives 50. No
        // target counts as nothing missing.
        case 9: return b.prebufferTarget ? b.needed * 100 / b.prebufferTarget : 0;
        default: return SourceFile::filePosition(mode);
    }
}

const char* NetFile::tags(uint32_t type) {
    NetBuffer& b = *buf_;
    switch (type) {
        case 3:
            if (!b.httpHeaders.empty()) return b.httpHeaders.c_str();
            break;
        case 4:
            if (!b.icyHeaders.empty()) return b.icyHeaders.c_str();
            break;
        case 5: {
            std::lock_guard lk(b.m);
            if (!b.meta.empty()) {
                // The download thread may replace meta at any moment, so the caller gets a pointer
                // to a copy that lasts until the next such request.
                metaCopy_ = b.meta;
                return metaCopy_.c_str();
            }
            return nullptr;
        }
        case 15:
            if (!b.extraHeaders.empty()) return b.extraHeaders.c_str();
            break;
        case 0x80000001u: {
            // the download callback is handed over: this file calls it no more
            std::lock_guard lk(b.m);
            if (!b.proc) return nullptr;
            // The returned pointer refers to a member of this object, so it is valid as long as
            // the file is.
            handedOver_ = {b.proc, b.user};
            b.proc = nullptr;
            b.user = nullptr;
            return reinterpret_cast<const char*>(&handedOver_);
        }
        default: break;
    }
    return SourceFile::tags(type);
}

namespace {

// What connect() hands back on success. An FTP transfer has no head, and an ftpSize of -1 means
// that the size is unknown.
struct Opened {
    std::unique_ptr<platform::net::ReadStream> stream;
    std::vector<std::string> head;
    std::string finalUrl;
    int64_t ftpSize = -1;
};

// The proxy option: "[user:password@]host[:port]".
void applyProxy(platform::net::ReadStreamOptions& o) {
    std::string p = netProxy();
    if (p.empty()) return;
    std::string hostPart = p;
    // The last @ ends the credentials and the first colon splits them, so a password may contain
    // both: a:b@c@host:3128 gives user a, password b@c, host "host" and port 3128.
    size_t at = p.rfind('@');
    if (at != std::string::npos) {
        std::string cred = p.substr(0, at);
        hostPart = p.substr(at + 1);
        size_t colon = cred.find(':');
        o.proxyUser = cred.substr(0, colon);
        if (colon != std::string::npos) o.proxyPassword = cred.substr(colon + 1);
    }
    // With credentials alone the system's proxy is used and they are sent along.
    if (hostPart.empty()) {
        o.useSystemProxy = true;
        return;
    }
    size_t colon = hostPart.rfind(':');
    o.proxyHost = hostPart.substr(0, colon);
    o.proxyPort = colon == std::string::npos ? 80 : std::atoi(hostPart.c_str() + colon + 1);
    // atoi gives 0 for text that is not a number, and port 80 is used then too.
    if (o.proxyPort <= 0) o.proxyPort = 80;
}

// Accepts line ends with or without a carriage return and drops empty lines, so no blank line gets
// into the request headers.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
        p = e + 1;
    }
    return out;
}

constexpr int kMaxRedirects = 10;

// Connects, following redirects; the error is set when it returns nothing.
bool connect(const std::string& name, const std::string& extra, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc,
             void* user, uint32_t coreFlags, Device* d, Opened& out) {
    std::string current = name;
    std::vector<std::string> extraLines = splitLines(extra);
    // Taken once for the whole chain, so redirects share one time limit.
    const auto began = Clock::now();
    const uint32_t timeout = connectTimeout();
    for (int redirects = 0;; ++redirects) {
        auto parts = platform::net::parseUrl(current);
        // A bad first address is the caller's mistake; a bad one after a redirect is reported as
        // an unknown error.
        if (!parts) return fail(redirects ? TONAL_ERROR_UNKNOWN : TONAL_ERROR_ILLPARAM, false);
        const bool ftp = parts->scheme == "ftp";
        if (parts->scheme != "http" && parts->scheme != "https" && !ftp) return fail(TONAL_ERROR_FILEOPEN, false);
        platform::net::ReadStreamOptions o;
        o.url = current;
        o.extraHeaders = extraLines;
        o.http11 = coreFlags & 0x10;
        o.userAgent = netAgent();
        o.offset = offset;
        o.icyMetadata = coreFlags & 1;
        o.ftpPassive = static_cast<int>(config().ftpPassive.load());
        o.trust = platform::net::trustForUrl(current);
        o.connectTimeoutMs = timeout ? static_cast<long>(timeout) : 30000;
        applyProxy(o);
        // An FTP address does not go through the configured proxy host; it falls back to the
        // system's proxy settings.
        if (ftp && (!o.proxyHost.empty())) {
            o.proxyHost.clear();
            o.useSystemProxy = true;
        }
        auto stream = platform::net::ReadStream::open(o);
        using St = platform::net::ReadStream::State;
        for (;;) {
            St st = stream->state();
            if (st != St::Opening) break;
            // The wait also ends when the device is no longer initialised, and that is reported as
            // a time-out too.
            if ((timeout && elapsedMs(began) >= timeout) || (d && d->initState.load() != 1))
                return fail(TONAL_ERROR_TIMEOUT, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An error counts as a failed open when nothing usable arrived. A response head that did
        // come in is still examined below.
        if (stream->state() == St::Error && stream->bytesAvailable() == 0 &&
            (ftp || stream->responseHead().empty())) {
            return fail(stream->failure() == platform::net::ReadStream::Failure::Tls ? TONAL_ERROR_SSL
                                                                                      : TONAL_ERROR_FILEOPEN,
                        false);
        }
        if (ftp) {
            out.ftpSize = stream->resourceSize();
            out.stream = std::move(stream);
            out.finalUrl = current;
            return true;
        }
        std::vector<std::string> head = stream->responseHead();
        if (head.empty()) return fail(TONAL_ERROR_UNKNOWN, false);
        if ((flags & TONAL_STREAM_STATUS) && proc) {
            std::string list = joinHeaderList(head);
            // Length 0 together with a pointer marks this as header text and not audio data.
            proc(list.data(), 0, user);
        }
        std::string location = headerValue(head, "location");
        if (!location.empty()) {
            // Ten redirects are followed and an eleventh fails: redirects is 10 by then, and 10 +
            // 1 is above the limit.
            if (redirects + 1 > kMaxRedirects || (timeout && elapsedMs(began) >= timeout))
                return fail(TONAL_ERROR_TIMEOUT, false);
            // The location may be relative, so it is resolved against the address just used. Going
            // from HTTP to FTP is refused below.
            auto next = platform::net::resolveUrl(current, location);
            if (!next) return fail(TONAL_ERROR_UNKNOWN, false);
            auto np = platform::net::parseUrl(*next);
            if (!np || (np->scheme != "http" && np->scheme != "https")) return fail(TONAL_ERROR_FILEOPEN, false);
            if (platform::net::urlOrigin(*next) != platform::net::urlOrigin(current)) {
                // another origin gets neither our credentials nor our extra headers
                extraLines.clear();
                *next = platform::net::urlWithoutUserInfo(*next);
            }
            stream->close();
            current = *next;
            continue;
        }
        if (!(coreFlags & 0x8)) {
            size_t sp = head[0].find(' ');
            // From "HTTP/1.1 404 Not Found" the number after the first space is 404, and a status
            // of 300 or more fails the open. A line without a space gives 0 and passes.
            int status = sp == std::string::npos ? 0 : std::atoi(head[0].c_str() + sp + 1);
            if (status >= 300) return fail(TONAL_ERROR_FILEOPEN, false);
        }
        out.head = std::move(head);
        out.stream = std::move(stream);
        out.finalUrl = current;
        return true;
    }
}

// An "ICY" status line at the start of the data: collects its header lines.
bool readIcyHead(NetBuffer& b, StreamConn& c, uint32_t flags, uint32_t timeout) {
    std::string got;
    uint8_t block[256];
    bool timedOut = false;
    // Some servers answer with an ICY status line that an HTTP reader takes for data, so the first
    // block is examined here and put back if it is ordinary content.
    uint32_t n = c.fetch(block, sizeof block, timeout, timedOut);
    if (n == 0) {
        b.probeTimedOut = timedOut;
        return fail(TONAL_ERROR_FILEOPEN, false);
    }
    got.assign(reinterpret_cast<char*>(block), n);
    if (got.compare(0, 4, "ICY ") != 0) {
        c.unread(got);
        return true;
    }
    std::vector<std::string> lines;
    size_t p = 0;
    for (;;) {
        size_t e = got.find('\n', p);
        // The line continues past what has been read. One more block of 256 bytes has to complete
        // it, which bounds how much a server can send as a single line.
        if (e == std::string::npos) {
            // one more block per line at most
            n = c.fetch(block, sizeof block, timeout, timedOut);
            if (n == 0) return fail(TONAL_ERROR_UNKNOWN, false);
            got.append(reinterpret_cast<char*>(block), n);
            e = got.find('\n', p);
            if (e == std::string::npos) return fail(TONAL_ERROR_UNKNOWN, false);
        }
        std::string line = got.substr(p, e - p);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p = e + 1;
        if (line.empty()) break;
        lines.push_back(line);
    }
    // What follows the blank line is already audio, so it goes back to be fetched first.
    c.unread(got.substr(p));
    b.icyHeaders = joinHeaderList(lines);
    // An interval from the HTTP head takes precedence. Otherwise the ICY head supplies it, and the
    // count to the first metadata block starts with the audio.
    if (!b.metaint) {
        std::string mi = headerValue(lines, "icy-metaint", 0);
        if (!mi.empty()) b.metaint = static_cast<uint32_t>(std::strtoul(mi.c_str(), nullptr, 10));
        b.untilMeta = b.metaint;
    }
    if ((flags & TONAL_STREAM_STATUS) && b.proc) b.proc(b.icyHeaders.data(), 0, b.user);
    return true;
}

std::string fromUtf16(const uint16_t* w) {
    std::string s;
    for (; *w; ++w) {
        uint32_t c = *w;
        // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An
        // unpaired half is encoded as it stands, in three bytes. Looking at w[1] stays in bounds
        // because the current unit is not the terminator.
        if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (*++w - 0xDC00);
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | c >> 18);
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

}  // namespace

// The top flag bit says that the text is UTF-16; otherwise the bytes are used unchanged. Null
// gives an empty string, which openUrlFile() rejects.
std::string urlArgument(const void* url, uint32_t flags) {
    if (!url) return {};
    if (flags & 0x80000000u) return fromUtf16(static_cast<const uint16_t*>(url));
    return static_cast<const char*>(url);
}

std::unique_ptr<NetFile> openUrlFile(const std::string& address, uint32_t offset, uint32_t flags,
                                     TONAL_DownloadProc proc, void* user, uint32_t coreFlags) {
    Device* d = currentDevice();
    if (!d) return fail<std::unique_ptr<NetFile>>(TONAL_ERROR_INIT, nullptr);
    std::string name = address, extra;
    // The address may carry extra request headers after its first line break; they are split off
    // before the URL is checked.
    size_t crlf = address.find("\r\n");
    if (crlf != std::string::npos) {
        name = address.substr(0, crlf);
        extra = address.substr(crlf + 2);
    }
    if (name.empty() || name.find("://") == std::string::npos || !platform::net::parseUrl(name))
        return fail<std::unique_ptr<NetFile>>(TONAL_ERROR_ILLPARAM, nullptr);
    Opened op;
    if (!connect(name, extra, offset, flags, proc, user, coreFlags, d, op)) return nullptr;

    auto b = std::make_shared<NetBuffer>();
    b->device = d;
    b->proc = proc;
    b->user = user;
    b->extraHeaders = extra;
    // Fixed here, on the thread that opens the file and does the probing.
    b->setTimeouts(probeTimeout());
    if (!op.head.empty()) {
        b->httpHeaders = joinHeaderList(op.head);
        std::string mi = headerValue(op.head, "icy-metaint");
        if (!mi.empty()) b->metaint = static_cast<uint32_t>(std::strtoul(mi.c_str(), nullptr, 10));
        b->untilMeta = b->metaint;
        std::string cl = headerValue(op.head, "content-length");
        if (!cl.empty()) b->length = std::strtoull(cl.c_str(), nullptr, 10);
    } else if (op.ftpSize > 0) {
        // What remains after the offset: 1000 bytes from offset 200 leave 800. An offset beyond
        // the end gives 0, which is treated as an unknown length.
        b->length = static_cast<uint64_t>(op.ftpSize) - std::min<uint64_t>(offset, static_cast<uint64_t>(op.ftpSize));
    }
    auto conn = std::make_unique<StreamConn>(std::move(op.stream));
    // The pointer and the reference are taken before ownership moves into the buffer; the object
    // itself stays where it is.
    b->streamConn = conn.get();
    StreamConn& sc = *conn;
    b->conn = std::move(conn);
    if (!op.head.empty() && !readIcyHead(*b, sc, flags, probeTimeout())) {
        // Replaces the error set by readIcyHead(), so the caller can tell a silent server from a
        // failed open.
        if (b->probeTimedOut) setError(TONAL_ERROR_TIMEOUT);
        return nullptr;
    }
    // A ring is used when the length is unknown or a block stream is asked for. It is also used
    // with in-band metadata, where a stated length would not match the number of audio bytes.
    if (b->length == 0 || b->metaint || (flags & TONAL_STREAM_BLOCK)) b->flags |= kNetRing;
    b->flags |= flags & TONAL_STREAM_RESTRATE;
    if (coreFlags & 1) b->flags |= kNetTrailingTags;
    // The shown name leaves out a user name and password from the address, while the file keeps
    // the full one.
    std::string display = platform::net::urlWithoutUserInfo(name);
    auto f = std::make_unique<NetFile>(std::make_unique<NetSource>(b), b, name, display, flags & 0x80000000u);
    if (coreFlags & 1) {
        // The tags are read while the buffer still grows and keeps everything, so the seek back to
        // the start works. In a ring those bytes could already be gone.
        f->skipLeadingTags();
        f->scanContainerTags(config().mp4MoovLimit.load(), true);
        f->seek(0);
    }
    return ok(std::move(f));
}

std::unique_ptr<NetFile> openBufferedUserFile(uint32_t system, uint32_t flags, const TONAL_FileProcs& procs, void* user) {
    auto b = std::make_shared<NetBuffer>();
    b->device = currentDevice();
    b->system = static_cast<int>(system);
    b->procs = procs;
    b->procUser = user;
    b->conn = std::make_unique<UserConn>(procs, user);
    // Without a length callback the length counts as unknown, and the file is read through a ring.
    b->length = procs.length ? procs.length(user) : 0;
    b->setTimeouts(0);
    if (b->length == 0 || (flags & TONAL_STREAM_BLOCK)) b->flags |= kNetRing;
    b->flags |= flags & TONAL_STREAM_RESTRATE;
    // A push file gets its data through putFileData(), so no thread is started for it.
    if (system == 2) b->flags |= kNetNoThread;
    b->flags |= kNetTrailingTags;
    return std::make_unique<NetFile>(std::make_unique<NetSource>(b), b, std::string(), std::string(), flags & 0x80000000u);
}

bool startBuffering(NetFile& f, uint32_t byteRate, uint64_t offset) {
    // The offset counts from the start of the audio, while the buffer works with absolute
    // positions.
    return f.buffer().start(byteRate, f.startOffset() + offset);
}

bool startBufferingHere(NetFile& f, uint32_t byteRate) {
    // The decoders read ahead while they open and may come back to their first frame: a ring
    // keeps everything from the start of the audio.
    return f.buffer().start(byteRate, f.startOffset());
}

std::string netLeadingBytes(NetFile& f, uint32_t max) {
    NetBuffer& b = f.buffer();
    std::string out(max, '\0');
    // May fetch from the connection and moves the read position. Once buffering has started it
    // gives an empty string, since a ring may have dropped the first bytes.
    out.resize(b.started ? 0 : b.readAt(0, reinterpret_cast<uint8_t*>(out.data()), max));
    return out;
}

uint32_t netPeek(NetFile& f, uint64_t abs, void* out, uint32_t len) {
    NetBuffer& b = f.buffer();
    std::lock_guard lk(b.m);
    // Copies what has already arrived, without fetching and without moving the read position.
    if (b.started || abs >= b.writeAbs) return 0;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, b.writeAbs - abs));
    std::memcpy(out, b.data.data() + abs, n);
    return n;
}

bool netProbeTimedOut(const std::shared_ptr<NetBuffer>& b) { return b->probeTimedOut; }

uint32_t netReadSize(NetFile& f, uint32_t max, uint32_t beforeThread) {
    NetBuffer& b = f.buffer();
    std::lock_guard lk(b.m);
    if (!b.started) return beforeThread;
    // Half a network buffer at most, so that one large read does not drain it; at least 1 keeps a
    // read from being empty.
    return std::max<uint32_t>(1, std::min(max, b.netBufferBytes / 2));
}

bool netDownloading(NetFile& f) {
    NetBuffer& b = f.buffer();
    std::lock_guard lk(b.m);
    return b.started && !b.finished && !b.closing;
}

bool netReachable(NetFile& f, uint64_t abs) { return f.buffer().reachable(abs); }

uint64_t netReadable(NetFile& f) {
    NetBuffer& b = f.buffer();
    std::lock_guard lk(b.m);
    return b.availableAt(b.readAbs);
}

uint32_t netByteRate(NetFile& f) {
    NetBuffer& b = f.buffer();
    std::lock_guard lk(b.m);
    return b.started ? b.byteRate : 0;
}

bool netFinished(NetFile& f) {
    std::lock_guard lk(f.buffer().m);
    // Also true in the short time when the connection has ended but finish() is still reading the
    // trailing tags.
    return f.buffer().finished || f.buffer().connEnded;
}

bool netStarted(NetFile& f) {
    std::lock_guard lk(f.buffer().m);
    return f.buffer().started;
}

bool netCanResume(NetFile& f) {
    NetBuffer& b = f.buffer();
    std::lock_guard lk(b.m);
    // A finished download can resume whatever is still missing, because no more bytes will come.
    return b.finished || b.needed == 0;
}

// Until a handle is bound here, sync events from the buffer have no receiver and are dropped.
void bindNetChannel(NetFile& f, uint32_t handle) { f.buffer().channel.store(handle); }

void netStallBegins(NetFile& f) { f.buffer().stallBegins(); }

uint32_t putFileData(FileObject* file, const void* data, uint32_t length) {
    NetFile* f = asNetFile(file);
    if (!f || f->buffer().system != 2) return fail(TONAL_ERROR_NOTAVAIL, 0xFFFFFFFFu);
    // Null data is accepted with length 0, since that call marks the end of the file.
    if (length && !data) return fail(TONAL_ERROR_ILLPARAM, 0xFFFFFFFFu);
    return f->buffer().put(data, length);
}

}  // namespace tonal
