// The wiki-page check against loopback HTTPS servers: one whose certificate the test trusts,
// one that signs itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "RadioDirectory/LastFmWikiUrlResolver.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/TestCertificates.h"

namespace tonaric {
namespace {

std::filesystem::path wikiTestHome(const std::string& name) {
    return std::filesystem::path(std::getenv("TONARIC_HOME")) / "wiki" / name;
}

// Holds what the resolver's callback was given, plus whether it was called on the main thread.
struct WikiAnswer {
    std::string page, url;
    std::optional<platform::Error> error;
    bool onMain = false;
};

class LastFmWikiUrlResolverTest : public ::testing::Test {
protected:
    testsupport::TestPki pki{wikiTestHome("pki").string()};
    std::shared_ptr<platform::net::HttpClient> client = std::make_shared<platform::net::HttpClient>();

    // Trust rests on the test's own root certificate, so only certificates issued under it are
    // accepted.
    platform::net::TlsTrust trusted() const {
        platform::net::TlsTrust t;
        t.caBundlePath = pki.rootPath();
        return t;
    }
    static testsupport::FakeHttpServer::Tls tls(const testsupport::TestCertificate& c) { return {c.certPath, c.keyPath}; }

    // Turns the callback into a return value by running the main loop until an answer is there.
    // The callback writes to a local by reference, so returning earlier would leave it dangling.
    // If no answer comes, the expectation fails and an empty WikiAnswer is returned.
    WikiAnswer resolve(const std::string& page, platform::net::TlsTrust trust) {
        std::optional<WikiAnswer> answer;
        LastFmWikiUrlResolver::resolveTargetUrlForUrl(
            page,
            [&](const std::string& p, const std::string& url, const std::optional<platform::Error>& error) {
                answer = WikiAnswer{p, url, error, platform::RunLoop::isMainThread()};
            },
            client, std::move(trust));
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return answer.has_value(); }));
        return answer.value_or(WikiAnswer{});
    }
};

TEST_F(LastFmWikiUrlResolverTest, TheWikiAddressOnlyWhenTheServiceHasThePage) {
    testsupport::FakeHttpServer server(tls(pki.issue("music", {"localhost"}, {"127.0.0.1"})));
    // Only a HEAD request for the exact wiki path succeeds. A GET, or a path put together
    // differently, would get 404 and make the known page look missing.
    server.setHandler([](const testsupport::FakeRequest& r) {
        if (r.method == "HEAD" && r.path == "/music/Known/+wiki") return testsupport::FakeReply::text(200, "");
        return testsupport::FakeReply::text(404, "");
    });
    const std::string known = server.baseUrl() + "music/Known";
    auto found = resolve(known, trusted());
    EXPECT_EQ(found.page, known);
    EXPECT_EQ(found.url, known + "/+wiki");
    EXPECT_FALSE(found.error);
    EXPECT_TRUE(found.onMain);

    const std::string unknown = server.baseUrl() + "music/Unknown";
    auto missing = resolve(unknown, trusted());
    // When the wiki page is missing, the callback still gets a usable address: the page it was
    // asked about, together with the error.
    EXPECT_EQ(missing.url, unknown);
    EXPECT_TRUE(missing.error);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
}

TEST_F(LastFmWikiUrlResolverTest, AnUntrustedCertificateOrAnAddressThatIsNotAWebPageFails) {
    // The certificate names the same hosts as the one in the test above, so the missing link to
    // the trusted root is the only reason to refuse it.
    testsupport::FakeHttpServer server(tls(pki.selfSigned("stranger", {"localhost"}, {"127.0.0.1"})));
    // The server would say yes to everything, so an error can only come from the connection and
    // not from the answer.
    server.setHandler([](const testsupport::FakeRequest&) { return testsupport::FakeReply::text(200, ""); });
    const std::string page = server.baseUrl() + "music/Known";
    auto refused = resolve(page, trusted());
    EXPECT_EQ(refused.url, page);
    EXPECT_TRUE(refused.error);
    EXPECT_EQ(server.requestCount(), 0u) << "no request may go through an unverified connection";

    // These fail before any connection, with an error code of their own, and the text comes back
    // unchanged, even when it is empty.
    for (const char* notWeb : {"file:///etc/passwd", "javascript:alert(1)", "", "ftp://example.org/music/A"}) {
        auto answer = resolve(notWeb, trusted());
        EXPECT_EQ(answer.url, notWeb);
        ASSERT_TRUE(answer.error) << notWeb;
        EXPECT_TRUE(answer.error->is(kLastFmWikiErrorDomain, kLastFmWikiErrorNotWebAddress)) << notWeb;
    }
}

}  // namespace
}  // namespace tonaric
