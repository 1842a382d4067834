#pragma once
// A loopback HTTP server that answers the store look-up and the tips document from what the
// test scripted, an HTTP client delivering on the main run loop, in-memory user defaults and
// the virtual clock.

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "support/lib/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tonaric::test {

class StoreServerFixture : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    testsupport::FakeHttpServer server;
    std::shared_ptr<platform::net::HttpClient> client = std::make_shared<platform::net::HttpClient>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();

    void SetUp() override {
        server.setHandler([this](const testsupport::FakeRequest&) {
            std::lock_guard lock(mutex_);
            return testsupport::FakeReply::text(status_, body_, contentType_);
        });
    }

    void answer(int status, std::string body, std::string contentType = "application/json") {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        contentType_ = std::move(contentType);
    }

    bool pump(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done); }
    // Requests started and not ended: counted when they start, so "none" is exact at once.
    std::size_t running() const { return client->activeCount(); }
    std::size_t requests() const { return server.requestCount(); }

private:
    std::mutex mutex_;
    int status_ = 404;
    std::string body_ = "no answer scripted";
    std::string contentType_ = "text/plain";
};

}  // namespace tonaric::test
