#pragma once
// A loopback HTTP server that sends the first part of a body and holds the rest until the test
// lets it go. However the test ends, the held part is let go before the server stops, so a
// failing test cannot hang on its connection thread.

#include "support/lib/Gate.h"
#include "support/lib/RawHttpServer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class HeldDownload {
public:
    HeldDownload(std::vector<uint8_t> body, size_t firstPart)
        : body_(std::move(body)),
          first_(std::min(firstPart, body_.size())),
          gate_(std::make_shared<Gate>()),
          server_([this, gate = gate_](const std::string&, RawHttpServer::Connection& c) {
              const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
              if (!c.write(head) || !c.write(body_.data(), first_)) return;
              gate->wait();
              c.write(body_.data() + first_, body_.size() - first_);
          }) {}
    ~HeldDownload() { gate_->release(); }
    HeldDownload(const HeldDownload&) = delete;
    HeldDownload& operator=(const HeldDownload&) = delete;

    std::string url(const std::string& name) const { return server_.baseUrl() + name; }
    void release() { gate_->release(); }

private:
    const std::vector<uint8_t> body_;
    const size_t first_;
    std::shared_ptr<Gate> gate_;
    RawHttpServer server_;  // last: it stops (after the release) before the body goes
};

}  // namespace testsupport
