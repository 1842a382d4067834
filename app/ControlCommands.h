#pragma once
// Sending a command to the running player through its control socket (ControlSocket.h):
// where the socket is and how one command goes. The tonaric program and the widget program
// both use it.
//
// Threads: the caller's.

#include <chrono>
#include <filesystem>
#include <string>

namespace tonaric::program {

// Where the socket is; the folder is made only when `create` (the player, not a client).
std::filesystem::path controlSocketPath(bool create = false);

// Sends one command to the running player and prints its answer: 0 for an answer that is
// not an error, 1 otherwise (also when no player runs or it does not answer within
// `patience`), 2 for a command that cannot be sent. Problems are printed after `program`.
int sendCommand(const std::string& command, std::chrono::seconds patience = std::chrono::seconds(15), const char* program = "tonaric");
// Whether a player answers on the control socket.
bool playerIsRunning();

}  // namespace tonaric::program
