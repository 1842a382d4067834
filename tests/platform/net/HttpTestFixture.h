/*
 * Makes an asynchronous request look synchronous to a test: the client hands its callbacks to a
 * queue, and the test thread runs that queue itself until the completion has stored a result.
 */
#pragma once
// A client whose results are delivered to the test thread, and a blocking fetch helper.

#include "platform/net/HttpClient.h"
#include "support/lib/DeliveryQueue.h"
#include "support/lib/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class HttpFixture : public ::testing::Test {
protected:
    // Declared before the client, so it is destroyed after the client that uses its deliverer.
    testsupport::DeliveryQueue queue;
    std::unique_ptr<platform::net::HttpClient> client =
        std::make_unique<platform::net::HttpClient>(queue.deliverer());

    platform::net::HttpResult fetch(platform::net::HttpRequest request,
                                    platform::net::HttpHandlers handlers = {}) {
        std::optional<platform::net::HttpResult> result;
        // Overwrites any completion the caller passed; the other handlers stay as given.
        handlers.completion = [&](platform::net::HttpResult r) { result = std::move(r); };
        client->start(std::move(request), std::move(handlers));
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : platform::net::HttpResult{};
    }

    static platform::net::HttpRequest get(const std::string& url) {
        platform::net::HttpRequest r;
        r.url = url;
        return r;
    }
};
