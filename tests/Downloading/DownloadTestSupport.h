#pragma once
// A loopback server with one audio-like resource, a client delivering on the main run loop,
// and helpers to run a download to its end.

#include "Downloading/Download.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeHttpServer.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace downloadtest {

inline std::string sha256(const std::string& bytes) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    std::string hex;
    char b[3];
    for (unsigned char c : out) {
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

inline std::string randomBytes(size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DownloadFixture : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    testsupport::FakeHttpServer server;
    std::shared_ptr<platform::net::HttpClient> client = std::make_shared<platform::net::HttpClient>();
    std::string folder;

    void SetUp() override {
        folder = (std::filesystem::temp_directory_path() / ("dl-" + std::to_string(::getpid()) + "-" +
                                                            std::to_string(counter()++)))
                     .string();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static std::atomic<int>& counter() {
        static std::atomic<int> c{0};
        return c;
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }
    platform::Url url(const std::string& rest) const { return *platform::Url::parse(server.baseUrl() + rest); }

    std::shared_ptr<tonaric::Download> make(const std::string& file, const std::string& getPath,
                                            const std::optional<std::string>& headPath = std::nullopt) {
        std::optional<platform::Url> head;
        if (headPath) head = url(*headPath);
        auto d = tonaric::Download::create(path(file), url(getPath), head, client);
        d->setUseTempFile(false);
        return d;
    }

    static bool runUntilEnded(const std::shared_ptr<tonaric::Download>& d) {
        return platform::RunLoop::main().runUntil([&] {
            auto s = d->status();
            return s == tonaric::DownloadStatus::Finished || s == tonaric::DownloadStatus::Failed ||
                   s == tonaric::DownloadStatus::Cancelled;
        });
    }

    std::vector<testsupport::FakeRequest> requestsWith(const std::string& method) const {
        std::vector<testsupport::FakeRequest> out;
        for (auto& r : server.requests())
            if (r.method == method) out.push_back(r);
        return out;
    }
};

}  // namespace downloadtest
