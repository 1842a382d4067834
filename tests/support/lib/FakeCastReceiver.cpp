/*
 * Plays a Cast receiver on loopback over TLS, so that sender code can be tested against a real
 * socket. The accept thread starts a thread for each connection, which runs Impl::serve: it
 * decodes frames, passes them to handle and writes out what other threads have queued. handle logs
 * a message, applies the stalls and holds a test asked for, and lets handleLocked change the
 * shared state and queue the answers. That state is guarded by Impl::m, which the methods ending
 * in Locked expect to be held already. Playback has no ticking counter: the position is worked out
 * from the clock, and settleLocked brings the current item up to date before it is read.
 */
#include "support/lib/FakeCastReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "platform/cast/CastFrame.h"
#include "platform/foundation/Json.h"

namespace testsupport {

using platform::Value;
using platform::cast::CastMessage;

namespace {

constexpr const char* kFakeCastNsConnection = "urn:x-cast:com.google.cast.tp.connection";
constexpr const char* kFakeCastNsHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char* kFakeCastNsReceiver = "urn:x-cast:com.google.cast.receiver";
constexpr const char* kFakeCastNsMedia = "urn:x-cast:com.google.cast.media";
// Announced in the receiver status while an app runs; media requests addressed to anything else
// are refused.
constexpr const char* kFakeCastTransport = "fake-transport-1";

// GET of a loopback http address: its status code (0 when it could not be fetched) and its
// Content-Type. Only the head of the answer is read.
FakeCastReceiver::Fetch fakeCastFetch(const std::string& url) {
    FakeCastReceiver::Fetch fetch;
    fetch.url = url;
    // Stays 0 on each early return below, which takeItems treats like any other answer that is not
    // 200.
    fetch.status = 0;
    const std::string prefix = "http://";
    if (url.compare(0, prefix.size(), prefix) != 0) return fetch;
    std::string rest = url.substr(prefix.size());
    // With host:8080/ok/a the part before the slash gives host and port, and the path becomes
    // /ok/a. Without a slash the whole rest is the host part and the path is a single slash.
    auto slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    auto colon = hostPort.rfind(':');
    std::string host = hostPort.substr(0, colon);
    int port = colon == std::string::npos ? 80 : std::atoi(hostPort.c_str() + colon + 1);
    if (host != "127.0.0.1" && host != "localhost") return fetch;  // tests stay on loopback
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The connection goes to the loopback address whichever of the two accepted names was given;
    // no name is looked up.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return fetch;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string head;
    char buf[512];
    // One recv may bring part of the head, or the head and the start of a body, so it reads on
    // until the blank line has been seen; the body is cut off below.
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (head.compare(0, 5, "HTTP/") != 0) return fetch;
    auto sp = head.find(' ');
    // In "HTTP/1.1 404 Not Found" the number after the first space is read, and atoi stops at the
    // next space, giving 404.
    fetch.status = sp == std::string::npos ? 0 : std::atoi(head.c_str() + sp + 1);
    std::string lower = head.substr(0, head.find("\r\n\r\n"));
    // Header names are case-insensitive, so the search runs on a lower-case copy; the content type
    // is taken from that copy and is therefore lower-case too. The unsigned char keeps bytes above
    // 127 valid for tolower.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The line break in front makes sure that the name starts a header line and is not part of
    // another header.
    if (auto at = lower.find("\r\ncontent-type:"); at != std::string::npos) {
        auto from = at + std::strlen("\r\ncontent-type:");
        auto to = lower.find("\r\n", from);
        fetch.contentType = lower.substr(from, to == std::string::npos ? std::string::npos : to - from);
        fetch.contentType.erase(0, fetch.contentType.find_first_not_of(' '));
    }
    return fetch;
}

}  // namespace

// One sender's TLS connection. Once it is served, its own thread alone uses the SSL object; other
// threads append to the outbox under outMutex and write to wakeFd to get that thread out of poll.
// The receiver's destructor frees the SSL object and both descriptors after joining the thread.
struct FakeCastConnection {
    int fd = -1;
    SSL* ssl = nullptr;
    int wakeFd = -1;
    std::mutex outMutex;
    std::deque<std::vector<std::uint8_t>> outbox;
    std::atomic<bool> closing{false};
    std::thread thread;
    // While withholding, what is queued waits in `withheld` (in order) instead of going out.
    bool withholding = false;
    std::deque<std::vector<std::uint8_t>> withheld;

    void queue(std::vector<std::uint8_t> bytes) {
        {
            std::lock_guard lock(outMutex);
            // An empty vector is a bare wake-up: it is not withheld, and serve skips it when
            // writing.
            if (withholding && !bytes.empty()) {
                withheld.push_back(std::move(bytes));
                return;
            }
            outbox.push_back(std::move(bytes));
        }
        // An eventfd adds up what is written to it, so several wake-ups may merge into one.
        // Nothing is lost by that, as serve takes the whole outbox each time.
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
    void withhold() {
        std::lock_guard lock(outMutex);
        withholding = true;
    }
    // Sends what was withheld, in order, and stops withholding; the count of frames sent.
    std::size_t sendWithheld() {
        std::size_t count = 0;
        {
            // The switch and the move happen under one lock, so a frame queued at the same moment
            // goes out after the withheld ones, not between them.
            std::lock_guard lock(outMutex);
            withholding = false;
            count = withheld.size();
            for (auto& bytes : withheld) outbox.push_back(std::move(bytes));
            withheld.clear();
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
        return count;
    }
    // Only asks for the end: the connection's thread sees the flag, leaves its loop and shuts the
    // socket down. Whoever needs it finished must join the thread.
    void close() {
        closing = true;
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
};

// Shared with the connection threads, which hold a reference while they run, while the clock's
// callback holds a weak one.
struct FakeCastReceiver::Impl : std::enable_shared_from_this<FakeCastReceiver::Impl> {
    SSL_CTX* ctx = nullptr;
    // Taken once, at construction, so a test's virtual clock has to be in force before the
    // receiver is made.
    std::shared_ptr<platform::Clock> clock = platform::Clock::current();

    // Where both locks are needed, this one is taken before a connection's outMutex, never after
    // it.
    mutable std::mutex m;
    bool stopping = false;
    std::vector<std::shared_ptr<FakeCastConnection>> connections;  // open ones
    std::vector<std::shared_ptr<FakeCastConnection>> all;          // every one, joined at the end
    std::size_t accepted = 0;
    std::vector<Received> log;
    // While set, messages are still logged but have no effect and get no answer.
    bool stalled = false;
    // Atomic because serve reads it without holding m.
    std::atomic<bool> reading{true};  // false: nothing is read from the senders
    // This and the maps of counts below go from a request's type to how many of the next such
    // requests are to be treated that way; each one handled uses up one.
    std::map<std::string, int> failures;
    std::map<std::string, int> holds;
    // Unlike a held request, one counted here takes effect at once and only its answer waits.
    std::map<std::string, int> answerHolds;
    std::size_t answersHeld = 0;  // requests whose answers are withheld
    std::map<std::string, int> emptyAnswers;
    std::vector<Fetch> fetches;
    struct Held {
        std::weak_ptr<FakeCastConnection> conn;
        CastMessage message;
    };
    std::vector<Held> held;

    // Receiver state.
    double volume = 1.0;
    bool isMuted = false;
    bool appRunning = false;
    std::string appId;
    std::string sessionId;
    int sessionCounter = 0;

    // Media state.
    std::int64_t mediaSessionId = 0;
    std::vector<QueueItem> items;
    // Not reset by a new queue or session, so an id is not used twice, and 0 stays free to mean no
    // current item.
    std::int64_t nextItemId = 1;
    std::int64_t currentId = 0;
    std::string state = "IDLE";
    std::string repeat = "REPEAT_OFF";
    // Seconds into the current item at the moment playStarted; while playing, the clock's time
    // since then is added.
    double basePosition = 0;
    bool positionFrozen = false;
    platform::Clock::TimePoint playStarted{};
    platform::Clock::EntryId endEntry = 0;

    ~Impl() {
        if (ctx) SSL_CTX_free(ctx);
    }

    // --- media state, all under m ---
    std::ptrdiff_t currentIndexLocked() const {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].itemId == currentId) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    // With a base of 30 and a start 12 s ago a playing item is at 42. The result can lie past the
    // item's end until settleLocked has run.
    double positionLocked() const {
        if (state != "PLAYING" || positionFrozen) return basePosition;
        auto elapsed = std::chrono::duration<double>(clock->now() - playStarted).count();
        return basePosition + elapsed;
    }
    void setPlayingLocked(bool playing) {
        // The position must be taken first, since it depends on the old state and the old start:
        // pausing 12 s after a start at 30 has to store 42.
        basePosition = positionLocked();
        state = playing ? "PLAYING" : "PAUSED";
        playStarted = clock->now();
        scheduleEndLocked();
    }
    // The index must be valid. With play false the state is left as it was.
    void jumpLocked(std::ptrdiff_t index, double position, bool play) {
        currentId = items[static_cast<std::size_t>(index)].itemId;
        basePosition = position;
        playStarted = clock->now();
        if (play) state = "PLAYING";
        scheduleEndLocked();
    }
    // Moves past items whose end the clock has passed.
    void settleLocked() {
        // Walks over as many items as the elapsed time covers. With items of 10, 5 and 60 s and 17
        // s gone, the first leaves 7 s over, the second leaves 2 s, and the third is current at 2
        // s.
        for (;;) {
            auto index = currentIndexLocked();
            if (state != "PLAYING" || positionFrozen || index < 0) return;
            double duration = items[static_cast<std::size_t>(index)].duration;
            // An item without a known duration does not end by itself. This also keeps the loop
            // finite when such an item repeats.
            if (duration <= 0) return;
            double pos = positionLocked();
            if (pos < duration) return;
            auto overshoot = platform::seconds(pos - duration);
            std::size_t next = static_cast<std::size_t>(index) + 1;
            if (next >= items.size()) {
                // REPEAT_ALL is the one mode that wraps around; with others the last item's end
                // leaves the queue in place but nothing current, in state IDLE.
                if (repeat == "REPEAT_ALL" && !items.empty()) {
                    next = 0;
                } else {
                    state = "IDLE";
                    currentId = 0;
                    basePosition = 0;
                    return;
                }
            }
            currentId = items[next].itemId;
            basePosition = 0;
            // The start is dated back by the overshoot, so the next item begins when the previous
            // one ended and not when someone happened to look.
            playStarted = clock->now() - overshoot;
        }
    }
    // Keeps at most one clock entry, for the end of the current item. It has to run after a change
    // of state, position or current item, or the old entry would fire at the wrong time.
    void scheduleEndLocked() {
        if (endEntry) clock->cancel(endEntry);
        endEntry = 0;
        auto index = currentIndexLocked();
        if (state != "PLAYING" || positionFrozen || index < 0) return;
        double left = items[static_cast<std::size_t>(index)].duration - positionLocked();
        if (items[static_cast<std::size_t>(index)].duration <= 0) return;
        // The weak reference lets the state go while an entry is still scheduled; the callback
        // then does nothing.
        std::weak_ptr<Impl> weak = weak_from_this();
        // The minimum keeps the date in the future even when the item's time is already used up.
        endEntry = clock->schedule(clock->now() + platform::seconds(std::max(0.001, left)), [weak] {
            if (auto self = weak.lock()) self->itemEnded();
        });
    }
    void itemEnded() {
        std::lock_guard lock(m);
        // The entry has just fired, so its id is forgotten before scheduleEndLocked would try to
        // cancel it.
        endEntry = 0;
        settleLocked();
        scheduleEndLocked();
        // Request id 0 marks a status that answers no request.
        broadcastLocked(kFakeCastNsMedia, mediaStatusLocked(0));
    }

    Value itemValue(const QueueItem& item) const {
        return Value::dictionary({{"itemId", item.itemId}, {"media", item.media}, {"autoplay", true}});
    }
    Value mediaStatusLocked(std::int64_t requestId) {
        settleLocked();
        Value status = Value::array({});
        // A queue that has played to its end is still reported, with currentItemId 0 and no media;
        // without a session, or idle with no items, the status list is empty.
        if (mediaSessionId != 0 && !(state == "IDLE" && items.empty())) {
            Value entry = Value::dictionary({{"mediaSessionId", mediaSessionId},
                                             {"playbackRate", 1},
                                             {"playerState", state},
                                             {"currentTime", positionLocked()},
                                             {"repeatMode", repeat},
                                             {"currentItemId", currentId}});
            auto index = currentIndexLocked();
            if (index >= 0) entry.set("media", items[static_cast<std::size_t>(index)].media);
            Value list = Value::array({});
            for (const auto& item : items) list.append(itemValue(item));
            entry.set("items", list);
            status.append(entry);
        }
        return Value::dictionary({{"type", "MEDIA_STATUS"}, {"requestId", requestId}, {"status", status}});
    }
    Value receiverStatusLocked(std::int64_t requestId) {
        Value apps = Value::array({});
        if (appRunning)
            apps.append(Value::dictionary({{"appId", appId},
                                           {"displayName", "Fake receiver"},
                                           {"sessionId", sessionId},
                                           {"transportId", kFakeCastTransport},
                                           {"namespaces", Value::array({Value::dictionary({{"name", kFakeCastNsMedia}})})}}));
        Value status = Value::dictionary({{"applications", apps},
                                          {"volume", Value::dictionary({{"level", volume}, {"muted", isMuted}})}});
        return Value::dictionary({{"type", "RECEIVER_STATUS"}, {"requestId", requestId}, {"status", status}});
    }

    // Queue items from a request's "items"; false when an address does not load.
    bool takeItems(const Value& list, std::vector<QueueItem>& out, std::string& why) {
        // Each address is fetched while the caller holds m, so the server behind it must not call
        // back into this receiver in order to answer. The first address that fails ends the loop,
        // and its fetch is recorded as well.
        for (const auto& entry : list.arrayItems()) {
            QueueItem item;
            item.media = entry["media"];
            item.contentId = item.media["contentId"].string();
            item.duration = item.media["duration"].getDouble().value_or(0);
            auto fetch = fakeCastFetch(item.contentId);
            fetches.push_back(fetch);
            const int status = fetch.status;
            if (status != 200) {
                why = "content " + item.contentId + " answered " + std::to_string(status);
                return false;
            }
            out.push_back(std::move(item));
        }
        return true;
    }

    std::vector<std::uint8_t> frame(const std::string& ns, const std::string& source, const std::string& dest,
                                    const Value& payload) {
        CastMessage m;
        m.sourceId = source;
        m.destinationId = dest;
        m.nameSpace = ns;
        m.payloadUtf8 = platform::toJson(payload);
        // A message that cannot be framed becomes an empty vector, which queue takes as a wake-up,
        // so nothing is sent.
        return platform::cast::frameCastMessage(m).value_or(std::vector<std::uint8_t>{});
    }
    void broadcastLocked(const std::string& ns, const Value& payload) {
        // Media messages come from the app's transport, the others from the receiver itself. They
        // go to each open connection, so a change made by one sender reaches the others too.
        std::string source = ns == kFakeCastNsMedia ? kFakeCastTransport : "receiver-0";
        auto bytes = frame(ns, source, "*", payload);
        for (auto& c : connections) c->queue(bytes);
    }

    // Handles one message; the replies go to `conn`.
    void handle(const std::shared_ptr<FakeCastConnection>& connection, const CastMessage& msg) {
        Value payload = platform::parseJson(msg.payloadUtf8);
        std::lock_guard lock(m);
        // Logged before the stall and the holds are looked at, so tests can see messages that got
        // no answer.
        log.push_back({msg.nameSpace, msg.destinationId, payload});
        if (stalled) return;
        const std::string type = payload["type"].string();
        // The whole request is put off: it changes nothing until releaseHeld passes it to
        // handleLocked.
        if (auto it = holds.find(type); it != holds.end() && it->second > 0) {
            --it->second;
            held.push_back({connection, msg});
            return;
        }
        if (auto it = answerHolds.find(type); it != answerHolds.end() && it->second > 0) {
            --it->second;
            ++answersHeld;
            // Withholding starts before the request is handled, so its own answer is caught. From
            // then on whatever is queued for this connection waits, while other connections still
            // get the broadcasts.
            connection->withhold();
        }
        handleLocked(*connection, msg, payload);
    }

    // Whether this answer of `type` is to be an empty list (one of those asked for is used up).
    bool takeEmptyAnswerLocked(const std::string& type) {
        auto it = emptyAnswers.find(type);
        if (it == emptyAnswers.end() || it->second <= 0) return false;
        --it->second;
        return true;
    }

    // Works from the general to the particular: requested failures, then the namespace, then the
    // running app, then the media session. Branches that only read or that fail return early;
    // those that change the queue or playback fall through to the broadcast at the end, which
    // carries the request's id and so serves as the answer.
    void handleLocked(FakeCastConnection& conn, const CastMessage& msg, const Value& payload) {
        const std::string type = payload["type"].string();
        const std::int64_t requestId = payload["requestId"].getInteger().value_or(0);
        // An answer goes back with source and destination swapped.
        auto reply = [&](const Value& v) { conn.queue(frame(msg.nameSpace, msg.destinationId, msg.sourceId, v)); };
        auto fail = [&](const std::string& reason) {
            reply(Value::dictionary({{"type", type == "LAUNCH" ? "LAUNCH_ERROR" : (type == "QUEUE_LOAD" ? "LOAD_FAILED" : "INVALID_REQUEST")},
                                     {"requestId", requestId},
                                     {"reason", reason}}));
        };
        // Comes before the namespaces are told apart, so a request that is to fail has no effect
        // at all.
        if (auto it = failures.find(type); it != failures.end() && it->second > 0) {
            --it->second;
            fail("INVALID_COMMAND");
            return;
        }
        if (msg.nameSpace == kFakeCastNsConnection) return;
        if (msg.nameSpace == kFakeCastNsHeartbeat) {
            if (type == "PING") reply(Value::dictionary({{"type", "PONG"}}));
            return;
        }
        if (msg.nameSpace == kFakeCastNsReceiver) {
            if (type == "LAUNCH") {
                std::string wanted = payload["appId"].string();
                // Launching the app that already runs keeps its session and queue; another app
                // starts a new session with nothing loaded.
                if (!appRunning || appId != wanted) {
                    appRunning = true;
                    appId = wanted;
                    sessionId = "fake-session-" + std::to_string(++sessionCounter);
                    items.clear();
                    currentId = 0;
                    state = "IDLE";
                    mediaSessionId = 0;
                }
                broadcastLocked(kFakeCastNsReceiver, receiverStatusLocked(requestId));
            } else if (type == "STOP") {
                appRunning = false;
                items.clear();
                currentId = 0;
                state = "IDLE";
                mediaSessionId = 0;
                broadcastLocked(kFakeCastNsReceiver, receiverStatusLocked(requestId));
            } else if (type == "SET_VOLUME") {
                const Value& v = payload["volume"];
                // Level and mute are independent: a request that names just one leaves the other
                // alone. A level of 1.4 becomes 1.
                if (auto level = v["level"].getDouble()) volume = std::clamp(*level, 0.0, 1.0);
                if (auto mute = v["muted"].getBool()) isMuted = *mute;
                broadcastLocked(kFakeCastNsReceiver, receiverStatusLocked(requestId));
            } else if (type == "GET_STATUS") {
                reply(receiverStatusLocked(requestId));
            } else {
                fail("INVALID_COMMAND");
            }
            return;
        }
        if (msg.nameSpace != kFakeCastNsMedia) return;  // unknown namespaces are ignored
        if (msg.destinationId != kFakeCastTransport || !appRunning) {
            fail("INVALID_PLAYER_STATE");
            return;
        }
        // Brings the queue up to the clock first, so the command acts on the item playing now and
        // not on one that has ended meanwhile.
        settleLocked();
        if (type == "GET_STATUS") {
            reply(mediaStatusLocked(requestId));
            return;
        }
        if (type == "QUEUE_LOAD") {
            // Loaded into a separate list, so a request that fails leaves the old queue playing.
            std::vector<QueueItem> loaded;
            std::string why;
            if (!takeItems(payload["items"], loaded, why)) {
                fail(why);
                return;
            }
            // A negative index turns into a huge unsigned number here and is refused by the range
            // check below.
            auto start = static_cast<std::size_t>(payload["startIndex"].getInteger().value_or(0));
            if (loaded.empty() || start >= loaded.size()) {
                fail("INVALID_PARAMS");
                return;
            }
            // Ids are given out after the checks, so a refused load uses none up.
            for (auto& item : loaded) item.itemId = nextItemId++;
            items = std::move(loaded);
            ++mediaSessionId;
            repeat = payload["repeatMode"].string().empty() ? "REPEAT_OFF" : payload["repeatMode"].string();
            jumpLocked(static_cast<std::ptrdiff_t>(start), payload["currentTime"].getDouble().value_or(0), true);
            broadcastLocked(kFakeCastNsMedia, mediaStatusLocked(requestId));
            return;
        }
        // The requests above work without a session; from here on the id must match. A missing id
        // counts as -1, which no session has.
        if (mediaSessionId == 0 || payload["mediaSessionId"].getInteger().value_or(-1) != mediaSessionId) {
            fail("INVALID_MEDIA_SESSION_ID");
            return;
        }
        if (type == "PLAY" || type == "PAUSE") {
            if (currentIndexLocked() < 0) {
                fail("INVALID_PLAYER_STATE");
                return;
            }
            setPlayingLocked(type == "PLAY");
        } else if (type == "SEEK") {
            if (currentIndexLocked() < 0) {
                fail("INVALID_PLAYER_STATE");
                return;
            }
            // Seeking keeps the state, so a paused item stays paused at the new place; the end is
            // then scheduled from there.
            basePosition = payload["currentTime"].getDouble().value_or(0);
            playStarted = clock->now();
            scheduleEndLocked();
        } else if (type == "QUEUE_UPDATE") {
            if (auto mode = payload["repeatMode"].getString()) repeat = *mode;
            // Without currentItemId the request only sets the repeat mode. With one it jumps to
            // that item and plays it, even from a pause.
            if (auto jumpTo = payload["currentItemId"].getInteger()) {
                auto it = std::find_if(items.begin(), items.end(), [&](const QueueItem& q) { return q.itemId == *jumpTo; });
                if (it == items.end()) {
                    fail("INVALID_PARAMS");
                    return;
                }
                jumpLocked(it - items.begin(), payload["currentTime"].getDouble().value_or(0), true);
            }
            scheduleEndLocked();
        } else if (type == "QUEUE_GET_ITEM_IDS") {
            Value ids = Value::array({});
            if (!takeEmptyAnswerLocked(type))
                for (const auto& item : items) ids.append(item.itemId);
            reply(Value::dictionary({{"type", "QUEUE_ITEM_IDS"}, {"requestId", requestId}, {"itemIds", ids}}));
            return;
        } else if (type == "QUEUE_GET_ITEMS") {
            const auto& wanted = payload["itemIds"].arrayItems();
            // A sender has to split longer lists: 45 ids take three requests, of 20, 20 and 5.
            if (wanted.size() > 20) {
                fail("INVALID_PARAMS");
                return;
            }
            Value list = Value::array({});
            // The answer follows the order of the ids asked for, and ids not in the queue are left
            // out without an error.
            if (!takeEmptyAnswerLocked(type))
                for (const auto& id : wanted)
                    for (const auto& item : items)
                        if (item.itemId == id.getInteger().value_or(-1)) list.append(itemValue(item));
            reply(Value::dictionary({{"type", "QUEUE_ITEMS"}, {"requestId", requestId}, {"items", list}}));
            return;
        } else if (type == "QUEUE_INSERT") {
            std::vector<QueueItem> added;
            std::string why;
            if (!takeItems(payload["items"], added, why)) {
                fail(why);
                return;
            }
            // Item ids start at 1, so 0 or a missing field can stand for appending at the end.
            std::int64_t before = payload["insertBefore"].getInteger().value_or(0);
            auto at = items.end();
            if (before != 0) {
                at = std::find_if(items.begin(), items.end(), [&](const QueueItem& q) { return q.itemId == before; });
                if (at == items.end()) {
                    fail("INVALID_PARAMS");
                    return;
                }
            }
            Value ids = Value::array({});
            for (auto& item : added) {
                item.itemId = nextItemId++;
                ids.append(item.itemId);
            }
            items.insert(at, added.begin(), added.end());
            broadcastLocked(kFakeCastNsMedia, Value::dictionary({{"type", "QUEUE_CHANGE"}, {"changeType", "INSERT"}, {"itemIds", ids}}));
        } else if (type == "QUEUE_REMOVE") {
            Value ids = Value::array({});
            for (const auto& id : payload["itemIds"].arrayItems()) {
                auto gone = id.getInteger().value_or(-1);
                auto it = std::find_if(items.begin(), items.end(), [&](const QueueItem& q) { return q.itemId == gone; });
                // An unknown id is skipped, and the broadcast lists only the ids actually removed.
                if (it == items.end()) continue;
                if (gone == currentId) {
                    // The successor is looked up before the erase, which makes the iterators
                    // invalid. With 4, 5 and 6 queued and 5 current, removing 5 makes 6 current
                    // from its start; removing 6 after that leaves nothing current and the state
                    // IDLE.
                    auto next = it + 1;
                    currentId = next == items.end() ? 0 : next->itemId;
                    basePosition = 0;
                    playStarted = clock->now();
                    if (currentId == 0) state = "IDLE";
                }
                items.erase(it);
                ids.append(gone);
            }
            scheduleEndLocked();
            broadcastLocked(kFakeCastNsMedia, Value::dictionary({{"type", "QUEUE_CHANGE"}, {"changeType", "REMOVE"}, {"itemIds", ids}}));
        } else {
            fail("INVALID_COMMAND");
            return;
        }
        broadcastLocked(kFakeCastNsMedia, mediaStatusLocked(requestId));
    }

    // The body of a connection's thread. Each turn waits for the socket or a wake-up, writes what
    // is queued, then reads and handles what has arrived. A failure on either side ends the loop.
    void serve(std::shared_ptr<FakeCastConnection> conn) {
        platform::cast::CastFrameReader reader;
        bool ok = SSL_accept(conn->ssl) == 1;
        while (ok && !conn->closing) {
            // Read once per turn, so the poll and the read below agree even if setReading is
            // called in between.
            const bool readNow = reading;
            // poll ignores a negative descriptor, so while reading is off the thread sleeps until
            // it is woken and can still send.
            pollfd fds[2] = {{readNow ? conn->fd : -1, POLLIN, 0}, {conn->wakeFd, POLLIN, 0}};
            // Bytes that OpenSSL has already decrypted no longer make the socket readable, so the
            // wait is skipped while there are some; otherwise they would lie there until more
            // arrived.
            if ((!readNow || SSL_pending(conn->ssl) == 0) && ::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t n;
                [[maybe_unused]] auto r = ::read(conn->wakeFd, &n, sizeof n);
            }
            if (conn->closing) break;
            std::deque<std::vector<std::uint8_t>> out;
            {
                std::lock_guard lock(conn->outMutex);
                // Only the swap needs the lock. The writes happen outside it, so a slow peer does
                // not block those who queue frames.
                out.swap(conn->outbox);
            }
            for (auto& bytes : out)
                if (!bytes.empty() && SSL_write(conn->ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0) ok = false;
            if (!ok) break;
            if (readNow && ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) || SSL_pending(conn->ssl) > 0)) {
                std::uint8_t buf[8192];
                int n = SSL_read(conn->ssl, buf, sizeof buf);
                if (n <= 0) break;
                reader.feed(buf, static_cast<std::size_t>(n));
                CastMessage msg;
                // One read can hold several frames or a piece of one. All that are complete are
                // handled now, and the rest waits in the reader for the next bytes.
                platform::cast::CastFrameReader::Result result;
                while ((result = reader.next(msg)) == platform::cast::CastFrameReader::Result::Message) handle(conn, msg);
                if (result == platform::cast::CastFrameReader::Result::Error) break;
            }
        }
        ::shutdown(conn->fd, SHUT_RDWR);
        // Leaves the list of open connections but stays in the list of all, through which the
        // destructor finds it to join the thread and free its resources.
        std::lock_guard lock(m);
        connections.erase(std::remove(connections.begin(), connections.end(), conn), connections.end());
    }
};

// Lets a test choose by path whether an item loads: addresses under /ok/ answer 200, others 404,
// both without a body.
RawHttpServer::Handler fakeCastContentHandler() {
    return [](const std::string& head, RawHttpServer::Connection& c) {
        const bool ok = RawHttpServer::pathOf(head).rfind("/ok/", 0) == 0;
        c.write(ok ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    };
}

FakeCastReceiver::FakeCastReceiver(const TestCertificate& certificate) : impl_(std::make_shared<Impl>()) {
    std::signal(SIGPIPE, SIG_IGN);  // a sender that hung up must not end the test
    impl_->ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(impl_->ctx, certificate.certPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->ctx, certificate.keyPath.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("fake Cast receiver: cannot load the test certificate");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("fake Cast receiver: cannot listen on 127.0.0.1");
    // The port was left at 0, so the system picked a free one, which is read back here.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket and the TLS context that the thread uses are ready.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters: mark as stopping, wake and join the accept thread so that no connection can
// be added, then close and join the connections, and only then free what their threads used.
FakeCastReceiver::~FakeCastReceiver() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stopping = true;
        if (impl_->endEntry) impl_->clock->cancel(impl_->endEntry);
        impl_->endEntry = 0;
    }
    ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::shared_ptr<FakeCastConnection>> all;
    {
        // Moved out under the lock but joined without it, because serve takes m on its way out and
        // would otherwise wait for this thread forever.
        std::lock_guard lock(impl_->m);
        all = std::move(impl_->all);
    }
    for (auto& c : all) c->close();
    for (auto& c : all) {
        if (c->thread.joinable()) c->thread.join();
        SSL_free(c->ssl);
        ::close(c->fd);
        ::close(c->wakeFd);
    }
}

void FakeCastReceiver::acceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        auto conn = std::make_shared<FakeCastConnection>();
        conn->fd = fd;
        conn->wakeFd = ::eventfd(0, EFD_CLOEXEC);
        conn->ssl = SSL_new(impl_->ctx);
        SSL_set_fd(conn->ssl, fd);
        std::lock_guard lock(impl_->m);
        // Checked under the same lock that sets the flag, so a connection accepted during the
        // shutdown is released here instead of being started.
        if (impl_->stopping) {
            SSL_free(conn->ssl);
            ::close(fd);
            ::close(conn->wakeFd);
            return;
        }
        ++impl_->accepted;
        impl_->connections.push_back(conn);
        impl_->all.push_back(conn);
        conn->thread = std::thread([impl = impl_, conn] { impl->serve(conn); });
    }
}

std::vector<FakeCastReceiver::Received> FakeCastReceiver::received() const {
    std::lock_guard lock(impl_->m);
    return impl_->log;
}

std::vector<Value> FakeCastReceiver::receivedOfType(const std::string& type) const {
    std::lock_guard lock(impl_->m);
    std::vector<Value> out;
    for (const auto& r : impl_->log)
        if (r.payload["type"].string() == type) out.push_back(r.payload);
    return out;
}

std::vector<FakeCastReceiver::Fetch> FakeCastReceiver::fetches() const {
    std::lock_guard lock(impl_->m);
    return impl_->fetches;
}

void FakeCastReceiver::forgetReceived() {
    std::lock_guard lock(impl_->m);
    impl_->log.clear();
}

// Falls only when a connection's thread has left serve, so right after dropConnections it may
// still show the old count.
std::size_t FakeCastReceiver::openConnections() const {
    std::lock_guard lock(impl_->m);
    return impl_->connections.size();
}

std::size_t FakeCastReceiver::acceptedConnections() const {
    std::lock_guard lock(impl_->m);
    return impl_->accepted;
}

void FakeCastReceiver::dropConnections() {
    std::lock_guard lock(impl_->m);
    for (auto& c : impl_->connections) c->close();
}

void FakeCastReceiver::setStalled(bool stalled) {
    std::lock_guard lock(impl_->m);
    impl_->stalled = stalled;
}

// Answers and broadcasts still go out while reading is off; what the senders write stays in the
// socket's buffers.
void FakeCastReceiver::setReading(bool reading) {
    std::lock_guard lock(impl_->m);
    impl_->reading = reading;
    for (auto& c : impl_->connections) c->queue({});  // wakes the connection's thread
}

// Counts add up: 1 and then 2 for the same type refuse the next three requests.
void FakeCastReceiver::failNext(const std::string& type, int count) {
    std::lock_guard lock(impl_->m);
    impl_->failures[type] += count;
}

// Only QUEUE_GET_ITEM_IDS and QUEUE_GET_ITEMS look at this count; for other types it has no
// effect.
void FakeCastReceiver::answerEmptyNext(const std::string& type, int count) {
    std::lock_guard lock(impl_->m);
    impl_->emptyAnswers[type] += count;
}

void FakeCastReceiver::holdNext(const std::string& type) {
    std::lock_guard lock(impl_->m);
    impl_->holds[type] += 1;
}

void FakeCastReceiver::releaseHeld() {
    std::lock_guard lock(impl_->m);
    auto held = std::move(impl_->held);
    impl_->held.clear();
    // Handled in the order of arrival through handleLocked, which neither logs them a second time
    // nor holds them again.
    for (auto& h : held)
        if (auto conn = h.conn.lock()) impl_->handleLocked(*conn, h.message, platform::parseJson(h.message.payloadUtf8));
}

void FakeCastReceiver::holdAnswerTo(const std::string& type) {
    std::lock_guard lock(impl_->m);
    impl_->answerHolds[type] += 1;
}

// Counts frames, not requests: an insert alone queues two, the QUEUE_CHANGE and the status.
// Connections that have closed meanwhile are not counted.
std::size_t FakeCastReceiver::releaseAnswers() {
    std::lock_guard lock(impl_->m);
    impl_->answersHeld = 0;
    std::size_t frames = 0;
    for (auto& c : impl_->connections) frames += c->sendWithheld();
    return frames;
}

std::size_t FakeCastReceiver::heldAnswerCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->answersHeld;
}

std::size_t FakeCastReceiver::heldCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->held.size();
}

// Acts as a change made by someone else: the items go in without their addresses being fetched,
// and senders learn of it from broadcasts. An index past the end appends.
void FakeCastReceiver::insertItems(const std::vector<QueueItem>& items, std::size_t index) {
    std::lock_guard lock(impl_->m);
    Value ids = Value::array({});
    std::vector<QueueItem> added = items;
    for (auto& item : added) {
        item.itemId = impl_->nextItemId++;
        if (!item.media.exists())
            item.media = Value::dictionary({{"contentId", item.contentId}, {"streamType", "BUFFERED"},
                                            {"contentType", "audio/mpeg"}, {"duration", item.duration}});
        ids.append(item.itemId);
    }
    auto at = impl_->items.begin() + static_cast<std::ptrdiff_t>(std::min(index, impl_->items.size()));
    impl_->items.insert(at, added.begin(), added.end());
    impl_->broadcastLocked(kFakeCastNsMedia, Value::dictionary({{"type", "QUEUE_CHANGE"}, {"changeType", "INSERT"}, {"itemIds", ids}}));
    impl_->broadcastLocked(kFakeCastNsMedia, impl_->mediaStatusLocked(0));
}

void FakeCastReceiver::setPositionFrozen(bool frozen) {
    std::lock_guard lock(impl_->m);
    if (impl_->positionFrozen == frozen) return;
    // Settling and reading the position must come before the flag changes, as both depend on it.
    // Frozen at 42 s, the position stays 42, no end is scheduled, and counting goes on from 42
    // once it is released.
    impl_->settleLocked();
    impl_->basePosition = impl_->positionLocked();
    impl_->positionFrozen = frozen;
    impl_->playStarted = impl_->clock->now();
    impl_->scheduleEndLocked();
}

void FakeCastReceiver::jumpTo(std::size_t index, double position) {
    std::lock_guard lock(impl_->m);
    // An index outside the queue is ignored without a broadcast.
    if (index >= impl_->items.size()) return;
    impl_->jumpLocked(static_cast<std::ptrdiff_t>(index), position, true);
    impl_->broadcastLocked(kFakeCastNsMedia, impl_->mediaStatusLocked(0));
}

void FakeCastReceiver::setRepeatMode(const std::string& mode) {
    std::lock_guard lock(impl_->m);
    impl_->repeat = mode;
    impl_->broadcastLocked(kFakeCastNsMedia, impl_->mediaStatusLocked(0));
}

// Starts a new session even when the same app is already running, unlike a sender's LAUNCH.
void FakeCastReceiver::launchApplication(const std::string& appId) {
    std::lock_guard lock(impl_->m);
    impl_->appRunning = true;
    impl_->appId = appId;
    impl_->sessionId = "fake-session-" + std::to_string(++impl_->sessionCounter);
    impl_->items.clear();
    impl_->currentId = 0;
    impl_->state = "IDLE";
    impl_->mediaSessionId = 0;
    impl_->broadcastLocked(kFakeCastNsReceiver, impl_->receiverStatusLocked(0));
}

void FakeCastReceiver::stopApplication() {
    std::lock_guard lock(impl_->m);
    // Cancelled with the queue, so the end of an item that is gone does not cause a later status.
    if (impl_->endEntry) impl_->clock->cancel(impl_->endEntry);
    impl_->endEntry = 0;
    impl_->appRunning = false;
    impl_->items.clear();
    impl_->currentId = 0;
    impl_->state = "IDLE";
    impl_->mediaSessionId = 0;
    impl_->broadcastLocked(kFakeCastNsReceiver, impl_->receiverStatusLocked(0));
}

// The app goes on running; with no session left, the broadcast status list is empty.
void FakeCastReceiver::endMediaSession() {
    std::lock_guard lock(impl_->m);
    if (impl_->endEntry) impl_->clock->cancel(impl_->endEntry);
    impl_->endEntry = 0;
    impl_->items.clear();
    impl_->currentId = 0;
    impl_->state = "IDLE";
    impl_->mediaSessionId = 0;
    impl_->broadcastLocked(kFakeCastNsMedia, impl_->mediaStatusLocked(0));
}

// The bytes go out just as given, without framing, so a test can send damaged or partial frames.
void FakeCastReceiver::sendRaw(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(impl_->m);
    for (auto& c : impl_->connections) c->queue(bytes);
}

std::vector<FakeCastReceiver::QueueItem> FakeCastReceiver::queue() const {
    std::lock_guard lock(impl_->m);
    return impl_->items;
}

std::int64_t FakeCastReceiver::currentItemId() const {
    std::lock_guard lock(impl_->m);
    // Reading can itself move the queue on to a later item; no broadcast is sent for it here.
    impl_->settleLocked();
    return impl_->currentId;
}

std::string FakeCastReceiver::playerState() const {
    std::lock_guard lock(impl_->m);
    impl_->settleLocked();
    return impl_->state;
}

std::string FakeCastReceiver::repeatMode() const {
    std::lock_guard lock(impl_->m);
    return impl_->repeat;
}

double FakeCastReceiver::position() const {
    std::lock_guard lock(impl_->m);
    impl_->settleLocked();
    return impl_->positionLocked();
}

double FakeCastReceiver::volumeLevel() const {
    std::lock_guard lock(impl_->m);
    return impl_->volume;
}

bool FakeCastReceiver::muted() const {
    std::lock_guard lock(impl_->m);
    return impl_->isMuted;
}

bool FakeCastReceiver::applicationRunning() const {
    std::lock_guard lock(impl_->m);
    return impl_->appRunning;
}

// The id stays after the app has stopped, so applicationRunning() tells whether it is still
// current.
std::string FakeCastReceiver::runningAppId() const {
    std::lock_guard lock(impl_->m);
    return impl_->appId;
}

// Puts a playing queue in place without fetching anything, giving the items fresh ids whatever the
// caller set. It does not start the app, and senders' media requests are refused until one runs.
void FakeCastReceiver::loadQueue(const std::vector<QueueItem>& items, std::size_t startIndex) {
    std::lock_guard lock(impl_->m);
    impl_->items = items;
    for (auto& item : impl_->items) {
        item.itemId = impl_->nextItemId++;
        if (!item.media.exists())
            item.media = Value::dictionary({{"contentId", item.contentId}, {"streamType", "BUFFERED"},
                                            {"contentType", "audio/mpeg"}, {"duration", item.duration}});
    }
    ++impl_->mediaSessionId;
    // The empty check comes first because size() - 1 would wrap around; a start index past the end
    // selects the last item.
    if (!impl_->items.empty()) impl_->jumpLocked(static_cast<std::ptrdiff_t>(std::min(startIndex, impl_->items.size() - 1)), 0, true);
    impl_->broadcastLocked(kFakeCastNsMedia, impl_->mediaStatusLocked(0));
}

}  // namespace testsupport
