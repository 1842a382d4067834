#pragma once
#include "../app/ProgramHarness.h"

#include <fstream>
#include <map>
#include <string>

namespace programtest {

// What scripts/peer-server.sh wrote of the peer it started (PEER_URL, PEER_USER, PEER_PASSWORD),
// from its file under the build tree; empty when it is not running.
inline std::map<std::string, std::string> peerEnvironment(const char* relative) {
    std::map<std::string, std::string> env;
    std::ifstream in(buildTreePath(relative));
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    return env;
}

}  // namespace programtest
