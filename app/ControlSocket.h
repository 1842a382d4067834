#pragma once
// The running player's control socket: one request per connection, one answer.
//
// Both the request and the answer are framed as their length in decimal digits, a newline,
// then exactly that many bytes, so an answer may be of any size and nothing in a request can
// start a second command. A request holds one command line: printable text, no control
// characters (no line breaks, carriage returns or tabs), at most kMaxRequestBytes. A client
// has kRequestDeadline to send its whole request; a slow or silent one is answered with an
// error and dropped, and it never holds up another client.
//
// The socket lives in $XDG_RUNTIME_DIR, or, when that is unset, in a 0700 folder under the
// data folder; it is 0600 from the moment it exists. A live socket means another player runs.
//
// Threads: `ControlServer` accepts on its own thread and reads each client on a thread of
// its own; the commands run one after another on the main run loop. The other functions run
// on the calling thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ControlCommands.h"
#include "ControlFraming.h"

namespace tonaric::program {

inline constexpr auto kRequestDeadline = std::chrono::seconds(2);

// A command its client may wait for only so long, whatever keeps the main run loop busy: past
// `within` of its arrival the client gets `answer`, and the command keeps nothing.
struct AnswerBound {
    std::chrono::seconds within;
    std::string answer;
};
using AnswerBounds = std::function<std::optional<AnswerBound>(const std::string& line)>;
inline constexpr auto kServerAddAnswerBound = std::chrono::seconds(20);
// The player's bounds: `server add` answers within kServerAddAnswerBound.
std::optional<AnswerBound> playerAnswerBound(const std::string& line);

// The client of one command, for a command that answers later: a client that hangs up before
// its answer has gone, and the work the answer waited for can stop.
//
// Threads: main thread, but for `markGone` (any thread).
class ControlClient : public std::enable_shared_from_this<ControlClient> {
public:
    using Clock = std::chrono::steady_clock;
    explicit ControlClient(Clock::time_point arrived = Clock::now()) : arrived_(arrived) {}

    bool isGone() const { return gone_; }
    // `then` runs on the main run loop once the client has gone (at once when it has).
    void whenGone(std::function<void()> then);
    // The client hung up, or no longer waits for the command's answer: posts the news to the
    // main run loop.
    void markGone();

    // When the whole command had arrived.
    Clock::time_point arrived() const { return arrived_; }
    // A command that is about to keep what it did commits to answering: false when its client
    // was answered already (the command took too long), and then it keeps nothing. Once
    // committed, the answer waits for the command. Any thread.
    bool commit();
    // Takes the one answer for the command: true once. Any thread.
    bool takeAnswer() { return answer_.exchange(kAnswered) != kAnswered; }
    // Takes it in the command's stead: not from a command that committed, unless `overCommit`.
    bool takeAnswerInstead(bool overCommit);

private:
    static constexpr int kOpen = 0, kCommitted = 1, kAnswered = 2;
    const Clock::time_point arrived_;
    std::atomic<int> answer_{kOpen};
    bool gone_ = false;
    std::vector<std::function<void()>> waiting_;
};

class ControlServer {
public:
    using Reply = std::function<void(std::string answer)>;
    // Runs on the main thread; answers through `reply` then or later (once). `client` tells
    // when the one who asked stops waiting.
    using Handler = std::function<void(const std::string& line, Reply reply, std::shared_ptr<ControlClient> client)>;
    // Nothing (after saying why on standard error) when the socket cannot be taken.
    static std::unique_ptr<ControlServer> listen(const std::filesystem::path& path, Handler handler,
                                                 AnswerBounds bounds = playerAnswerBound);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Hears every command as it arrives, before it waits its turn on the main run loop (a
    // client's thread): what must not wait for a busy main thread starts here. An answer it
    // gives is the client's at once, and the command still runs on the main run loop, its
    // own answer unheard: a quit is answered before the player ends, however busy its main
    // thread and however soon its shutdown's bound ends the process. Set it before clients
    // come.
    using ArrivalWatch = std::function<std::optional<std::string>(const std::string& line)>;
    void setArrivalWatch(ArrivalWatch watch) { arrivalWatch_ = std::move(watch); }
    // Stops taking commands and removes the socket; the commands on their way get until
    // `until` to be answered.
    void close(std::chrono::steady_clock::time_point until);
    void close() { close(std::chrono::steady_clock::now() + std::chrono::seconds(30)); }
    const std::filesystem::path& path() const { return path_; }

private:
    struct Connection {
        int fd = -1;
        std::atomic<bool> done{false};
        // A whole request arrived: from then on the client is served, never dropped for room.
        std::atomic<bool> requestRead{false};
        bool dropped = false;  // closed to make room (accept thread, under clientsMutex_)
        std::thread thread;
    };

    ControlServer(std::filesystem::path path, int fd, Handler handler, AnswerBounds bounds);
    void acceptClients();
    void serveClient(Connection& connection);
    // The command's answer; waits for the main run loop, or until the client at `fd` hangs up.
    std::string runCommand(const std::string& line, int fd);
    // Closes the oldest client that has not sent a whole request (accept thread, under
    // clientsMutex_); false when every client has.
    bool dropOldestSilentClient();
    // Joins the threads of the clients that are done (accept thread).
    void reapFinishedClients();

    std::filesystem::path path_;
    int fd_;
    Handler handler_;
    ArrivalWatch arrivalWatch_;
    AnswerBounds bounds_;
    std::mutex clientsMutex_;
    std::list<Connection> clients_;
    std::atomic<bool> acceptDone_{false};
    std::atomic<bool> closing_{false};
    std::thread acceptThread_;
};

}  // namespace tonaric::program
