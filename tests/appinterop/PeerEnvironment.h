/*
 * Lets a test question the peer server directly, apart from the program under test: one function
 * loads the peer's settings from a file into a map, the other uses that map to send a single
 * blocking request and parse the JSON reply.
 */
#pragma once
#include "../app/ProgramHarness.h"

#include <fstream>
#include <map>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/Json.h"

namespace programtest {

// What scripts/peer-server.sh wrote of the peer it started (PEER_URL, PEER_USER, PEER_PASSWORD),
// from its file under the build tree; empty when it is not running.
inline std::map<std::string, std::string> peerEnvironment(const char* relative) {
    std::map<std::string, std::string> env;
    std::ifstream in(buildTreePath(relative));
    std::string line;
    // Splits at the first '=' only, so a value may itself contain '='; lines without one are
    // skipped, and a repeated key keeps its last value.
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    return env;
}

// One GET of the peer's own API (on 127.0.0.1), as JSON: what the server itself says.
inline platform::Value askPeer(const std::map<std::string, std::string>& peer, const std::string& view,
                        const std::string& query) {
    // at() throws when the key is absent, so callers check that PEER_URL is set before asking.
    const std::string url = peer.at("PEER_URL");  // http://127.0.0.1:PORT/
    const auto hostStart = url.find("//") + 2;
    const auto colon = url.find(':', hostStart);
    const int port = std::stoi(url.substr(colon + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return platform::Value::null();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // The query is pasted in unescaped, so callers pass it URL-ready. HTTP/1.0 without
        // keep-alive has the server close after replying, which ends the recv loop.
        const std::string request = "GET /rest/" + view + ".view?u=" + peer.at("PEER_USER") + "&p=" + peer.at("PEER_PASSWORD") +
                                    "&v=1.10.2&c=peer-check&f=json&" + query + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char chunk[4096];
            ssize_t n;
            while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    const auto body = answer.find("\r\n\r\n");
    // A failed connect or send leaves the answer empty and also ends here, as null.
    if (body == std::string::npos) return platform::Value::null();
    return platform::parseJson(answer.substr(body + 4))["subsonic-response"];
}

}  // namespace programtest
