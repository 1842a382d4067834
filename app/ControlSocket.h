#pragma once
// The running player's control socket: one command per line, one answer line each.
//
// The socket lives in $XDG_RUNTIME_DIR, or, when that is unset, in a 0700 folder under the
// data folder; it is 0600 from the moment it exists. A live socket means another player runs.
//
// Threads: `ControlServer` accepts and reads on its own thread and runs each command on the
// main run loop, waiting for its answer; the other functions on the calling thread.

#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tonaric::program {

std::filesystem::path controlSocketPath();

// Sends one command to the running player and prints its answer: 0 for an answer that is
// not an error, 1 otherwise (also when no player runs).
int sendCommand(const std::string& command);
// Whether a player answers on the control socket.
bool playerIsRunning();

class ControlServer {
public:
    using Reply = std::function<void(std::string answer)>;
    // Runs on the main thread; answers through `reply` then or later (once).
    using Handler = std::function<void(const std::string& line, Reply reply)>;
    // Nothing (after saying why on standard error) when the socket cannot be taken.
    static std::unique_ptr<ControlServer> listen(const std::filesystem::path& path, Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Stops taking commands and removes the socket.
    void close();
    const std::filesystem::path& path() const { return path_; }

private:
    ControlServer(std::filesystem::path path, int fd, Handler handler);
    void serve();

    std::filesystem::path path_;
    int fd_;
    Handler handler_;
    std::mutex clientMutex_;
    int client_ = -1;  // the client being served
    std::atomic<bool> finished_{false};
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace tonaric::program
