/*
 * Serves a canned station list over HTTPS and builds the repository under test against it. SetUp
 * installs a request handler that reads the status and body last given to answer(), so a test can
 * change the server's reply between fetches without a new handler. writeCache and cacheContents
 * reach the cache file directly, past the repository, to stage an old cache or see what was
 * stored. Waiting goes through pump or finish, which run the main loop until a condition holds.
 */
#pragma once
// The radio-station directory on a loopback HTTPS server (certificate made at test time) on
// the virtual clock: a repository over it with its cache file in the test's home, and what
// the server answers for the station list.

#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/TestCertificates.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace tonaric::test {

inline std::filesystem::path radioTestHome(const std::string& name) {
    // TONARIC_HOME must be set before a fixture is built, because getenv gives null otherwise and
    // a path cannot be made from null.
    return std::filesystem::path(std::getenv("TONARIC_HOME")) / name;
}

// A list of stations named "<prefix> 0", "<prefix> 1", ... as the directory sends it.
inline std::string radioStationList(const std::string& prefix, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = prefix + " " + std::to_string(i);
        // The comma goes before every entry but the first, so a count of 0 gives "[]". The prefix
        // is pasted in unescaped and must hold no quote or backslash.
        out += (i ? "," : "") + std::string("{\"name\":\"") + n + "\",\"url\":\"http://stream.example/" + n +
               "\",\"favicon\":\"https://icons.example/" + std::to_string(i) + ".png\"}";
    }
    return out + "]";
}

class RadioDirectoryFixture : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    testsupport::TestPki pki{radioTestHome("pki").string()};
    // Members are built in declaration order, so pki has to stay above server: tlsFor issues the
    // certificate from it.
    testsupport::FakeHttpServer server{tlsFor(pki)};
    std::filesystem::path cacheFile = radioTestHome("RadioBrowserCache.json");

    void SetUp() override {
        answer(200, radioStationList("Server", 3));
        server.setHandler([this](const testsupport::FakeRequest& r) {
            std::lock_guard lock(mutex_);
            if (r.path != "/json/stations" || r.query != "order=name") return testsupport::FakeReply::text(404, "no");
            return testsupport::FakeReply::text(status_, body_, "application/json");
        });
    }

    static testsupport::FakeHttpServer::Tls tlsFor(testsupport::TestPki& pki) {
        auto c = pki.issue("directory", {"localhost"}, {"127.0.0.1"});
        return {c.certPath, c.keyPath};
    }

    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }

    std::shared_ptr<RadioBrowserAPI> api() {
        platform::net::TlsTrust trust;
        trust.caBundlePath = pki.rootPath();
        return std::make_shared<RadioBrowserAPI>(std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())},
                                                 trust);
    }
    std::shared_ptr<RadioBrowserRepository> repository() {
        return RadioBrowserRepository::create(cacheFile, 86400, api());
    }

    // A cache file with this body, last written `ageSeconds` before the virtual now.
    void writeCache(const std::string& body, double ageSeconds) {
        ASSERT_TRUE(platform::files::writeFileAtomically(cacheFile, body));
        const double at = platform::Date::now().secondsSince1970 - ageSeconds;
        struct timespec times[2];
        // Rounding down keeps the nanoseconds from going negative: 1000.25 becomes 1000 s and
        // 250000000 ns. The times are set after the write, which would otherwise leave the real
        // time on the file.
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(at));
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((at - std::floor(at)) * 1e9);
        ASSERT_EQ(::utimensat(AT_FDCWD, cacheFile.c_str(), times, 0), 0);
    }
    std::string cacheContents() { return platform::files::readFile(cacheFile).value_or("(no file)"); }

    bool pump(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done); }
    // A null signal gives false at once, without running the loop.
    bool finish(const std::shared_ptr<platform::Operation>& signal) {
        return signal && pump([&] { return signal->isFinished(); });
    }
    std::size_t fetches() const { return server.requestCount(); }
    static std::string firstName(const RadioBrowserRepository& repo) { return repo.stations()[0]["name"].string(); }

private:
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
};

}  // namespace tonaric::test
