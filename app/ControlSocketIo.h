#pragma once
// The byte side of the control socket, shared by the player that listens and the programs
// that send it commands: addresses, connecting, writing whole messages and reading one framed
// message with a deadline.
//
// Threads: the caller's; every function works on the descriptor it is given.

#include <chrono>
#include <filesystem>
#include <string>

#include <sys/un.h>

#include "ControlFraming.h"

namespace tonaric::program::socketio {

using SteadyClock = std::chrono::steady_clock;

// False when the path is too long for a socket address.
bool addressFor(const std::filesystem::path& path, sockaddr_un& addr);
// A connected descriptor, or -1.
int connectTo(const std::filesystem::path& path);
bool writeAll(int fd, const std::string& s);
bool writeFramed(int fd, const std::string& payload);
// Waits until `fd` can be read or the deadline passes.
bool readableBefore(int fd, SteadyClock::time_point deadline);
// Reads one framed message from the socket before the deadline.
FrameRead readFramedFromSocket(int fd, SteadyClock::time_point deadline, std::size_t maxBytes, std::string& payload, std::size_t& size);

}  // namespace tonaric::program::socketio
