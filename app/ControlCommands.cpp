/*
 * Works out the control socket's path and carries one command over it: check, connect, write a
 * framed request, read a framed answer, turn the outcome into an exit code. Player and client meet
 * only if both get the same path, so both need the same XDG_RUNTIME_DIR or the same data folder.
 */
#include "ControlCommands.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "ControlSocketIo.h"
#include "platform/foundation/Files.h"

namespace fs = std::filesystem;

namespace tonaric::program {

using namespace socketio;

fs::path controlSocketPath(bool create) {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) return fs::path(rt) / "tonaric.sock";
    fs::path dir = platform::files::dataFolder(create) / "run";
    if (create) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
    }
    return dir / "tonaric.sock";
}

int sendCommand(const std::string& command, std::chrono::seconds patience, const char* program) {
    // Checked before connecting, so an unsendable command gives 2 even when no player runs.
    if (auto problem = commandProblem(command)) {
        std::fprintf(stderr, "%s: %s\n", program, problem->c_str());
        return 2;
    }
    const int fd = connectTo(controlSocketPath());
    if (fd < 0) {
        std::fprintf(stderr, "%s: no running player (start it with `tonaric`)\n", program);
        return 1;
    }
    std::string answer;
    std::size_t size = 0;
    // Stays Failed when the request cannot be written, which leads to the default case below.
    FrameRead read = FrameRead::Failed;
    if (writeFramed(fd, command))
        read = readFramedFromSocket(fd, SteadyClock::now() + patience, std::numeric_limits<std::size_t>::max(), answer, size);
    ::close(fd);
    switch (read) {
        case FrameRead::Ok: break;
        case FrameRead::TimedOut:
            std::fprintf(stderr, "%s: the player did not answer within %lld s\n", program, static_cast<long long>(patience.count()));
            return 1;
        default: std::fprintf(stderr, "%s: the player closed the connection without an answer\n", program); return 1;
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    // Looks only at the start of the answer: "error: busy" gives 1, "no error" and an empty answer
    // give 0.
    return answer.rfind("error", 0) == 0 ? 1 : 0;
}

bool playerIsRunning() {
    // Connecting is the whole test; the server sees the stream end before any byte and sends no
    // answer.
    const int fd = connectTo(controlSocketPath());
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace tonaric::program
