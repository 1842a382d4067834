#include "HttpTestFixture.h"

#include "platform/net/TlsTrust.h"
#include "platform/net/UrlError.h"
#include "support/lib/TestCertificates.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace platform::net;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::TestPki;

namespace {

std::string home(const std::string& name) {
    return (std::filesystem::path(std::getenv("TONARIC_HOME")) / name).string();
}

// The key fingerprint as the openssl tool computes it, to check ours against.
std::string opensslKeySha256(const std::string& certPath) {
    std::string cmd = "openssl x509 -in '" + certPath +
                      "' -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -r";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::array<char, 256> buf{};
    std::string out;
    while (pipe && std::fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
    return out.substr(0, 64);
}

class TlsFixture : public HttpFixture {
protected:
    TestPki pki{home("pki")};

    static FakeHttpServer::Tls tlsOf(const testsupport::TestCertificate& c) { return {c.certPath, c.keyPath}; }

    HttpRequest to(const FakeHttpServer& server, const std::string& host = "127.0.0.1") {
        HttpRequest r = get(server.baseUrlWithHost(host) + "ping");
        r.trust.caBundlePath = pki.rootPath();
        return r;
    }
};

FakeHttpServer::Handler ok() {
    return [](const FakeRequest&) { return FakeReply::text(200, "secure"); };
}

}  // namespace

TEST_F(TlsFixture, ChainAndHostNameAreVerified) {
    FakeHttpServer good(tlsOf(pki.issue("good", {"localhost"}, {"127.0.0.1"})));
    good.setHandler(ok());
    HttpResult r = fetch(to(good));
    ASSERT_TRUE(r.ok()) << r.error->description();
    EXPECT_EQ(r.response.body, "secure");
    EXPECT_TRUE(fetch(to(good, "localhost")).ok());

    // Signed by the trusted root, but for another name.
    FakeHttpServer wrongName(tlsOf(pki.issue("wrong-name", {"music.example.org"}, {})));
    wrongName.setHandler(ok());
    r = fetch(to(wrongName));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kServerCertificateUntrusted)) << r.error->description();

    // Right name, but nobody we trust signed it.
    auto self = pki.selfSigned("self", {"localhost"}, {"127.0.0.1"});
    FakeHttpServer untrusted(tlsOf(self));
    untrusted.setHandler(ok());
    r = fetch(to(untrusted));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kServerCertificateHasUnknownRoot)) << r.error->description();
    // The refused server's key is reported, so that the user can accept exactly this one.
    EXPECT_EQ(r.response.serverKeySha256, opensslKeySha256(self.certPath));
    EXPECT_EQ(serverKeySha256OfError(*r.error), opensslKeySha256(self.certPath)) << "the error names the key too";
    EXPECT_EQ(good.requestCount() > 0, true);
    EXPECT_EQ(untrusted.requestCount(), 0u);
    EXPECT_EQ(wrongName.requestCount(), 0u);
}

TEST_F(TlsFixture, APinnedServerIsTrustedByItsKeyAndNoOtherCertificateIs) {
    // Self-signed, and naming another host: typical of a home server.
    auto accepted = pki.selfSigned("home-server", {"nas.local"}, {});
    ASSERT_EQ(publicKeySha256FromPem(accepted.certPem), opensslKeySha256(accepted.certPath));
    FakeHttpServer home(tlsOf(accepted));
    home.setHandler(ok());

    HttpRequest pinned = to(home);
    pinned.trust.pinnedKeySha256 = publicKeySha256FromPem(accepted.certPem);
    HttpResult r = fetch(pinned);
    ASSERT_TRUE(r.ok()) << r.error->description();
    EXPECT_EQ(r.response.body, "secure");
    r = fetch(pinned);  // again, on a fresh connection
    ASSERT_TRUE(r.ok());

    // Another self-signed server, and even a certificate the root signed for this very host,
    // are refused under that pin.
    FakeHttpServer impostor(tlsOf(pki.selfSigned("impostor", {"nas.local"}, {"127.0.0.1"})));
    impostor.setHandler(ok());
    HttpRequest toImpostor = to(impostor);
    toImpostor.trust = pinned.trust;
    r = fetch(toImpostor);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kUserCancelledAuthentication)) << r.error->description();
    EXPECT_EQ(impostor.requestCount(), 0u);
    // The refusal names the impostor's key, not the pinned one.
    const std::string impostorKey = serverKeySha256OfError(*r.error);
    EXPECT_EQ(impostorKey.size(), 64u);
    EXPECT_NE(impostorKey, pinned.trust.pinnedKeySha256);

    FakeHttpServer rootSigned(tlsOf(pki.issue("root-signed", {"localhost"}, {"127.0.0.1"})));
    rootSigned.setHandler(ok());
    HttpRequest toRootSigned = to(rootSigned);
    toRootSigned.trust = pinned.trust;
    r = fetch(toRootSigned);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kUserCancelledAuthentication));

    // Without the pin the accepted server is what it is: untrusted.
    r = fetch(to(home));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kServerCertificateHasUnknownRoot));

    // A failure that is not about the certificate names no key.
    std::string closedAddress;
    {
        FakeHttpServer gone(tlsOf(accepted));
        closedAddress = gone.baseUrl();
    }
    r = fetch(get(closedAddress + "ping"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(serverKeySha256OfError(*r.error), "") << r.error->description();
}

TEST_F(TlsFixture, RedirectsAreRefusedFromHttpsToHttpAndVerifiedOnTheNewHost) {
    FakeHttpServer plain;
    plain.setHandler(ok());
    FakeHttpServer otherTls(tlsOf(pki.issue("other", {"localhost"}, {})));
    otherTls.setHandler([](const FakeRequest& r) { return FakeReply::text(200, "other " + r.path); });
    FakeHttpServer badTls(tlsOf(pki.selfSigned("bad", {"localhost"}, {})));
    badTls.setHandler(ok());
    FakeHttpServer origin(tlsOf(pki.issue("origin", {}, {"127.0.0.1"})));
    origin.setHandler([&](const FakeRequest& r) {
        if (r.path == "/down") return FakeReply::redirect(302, plain.baseUrl() + "x");
        if (r.path == "/bad") return FakeReply::redirect(302, badTls.baseUrlWithHost("localhost") + "x");
        return FakeReply::redirect(302, otherTls.baseUrlWithHost("localhost") + "moved");
    });
    std::vector<std::string> hosts;
    HttpHandlers h;
    h.redirected = [&](const std::string& host) { hosts.push_back(host); };

    HttpRequest r = to(origin);
    r.url = origin.baseUrl() + "down";
    HttpResult result = fetch(r, h);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->is(kUrlErrorDomain, urlerror::kAppTransportSecurityRequiresSecureConnection));
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_TRUE(hosts.empty());

    r.url = origin.baseUrl() + "up";
    result = fetch(r, h);
    ASSERT_TRUE(result.ok()) << result.error->description();
    EXPECT_EQ(result.response.body, "other /moved");
    EXPECT_EQ(hosts, std::vector<std::string>{"localhost"});

    r.url = origin.baseUrl() + "bad";
    result = fetch(r, h);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error->is(kUrlErrorDomain, urlerror::kServerCertificateHasUnknownRoot));
    // The key of a host the server sent us to is not the server's to be asked about.
    EXPECT_EQ(serverKeySha256OfError(*result.error), "");
}

// A pinned key stands for its server only: a redirect within the server keeps it, one to
// another server (even one showing the very same certificate) is verified as any address.
TEST_F(TlsFixture, APinDoesNotFollowARedirectToAnotherServer) {
    auto certificate = pki.selfSigned("home-server", {"nas.local"}, {});
    FakeHttpServer other(tlsOf(certificate));
    other.setHandler(ok());
    FakeHttpServer home(tlsOf(certificate));
    home.setHandler([&](const FakeRequest& r) {
        if (r.path == "/away") return FakeReply::redirect(302, other.baseUrl() + "x");
        if (r.path == "/here") return FakeReply::redirect(302, home.baseUrl() + "ping");
        return FakeReply::text(200, "secure");
    });
    HttpRequest pinned = to(home);
    pinned.trust.pinnedKeySha256 = publicKeySha256FromPem(certificate.certPem);

    pinned.url = home.baseUrl() + "here";
    HttpResult r = fetch(pinned);
    ASSERT_TRUE(r.ok()) << r.error->description();
    EXPECT_EQ(r.response.body, "secure");

    pinned.url = home.baseUrl() + "away";
    r = fetch(pinned);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error->is(kUrlErrorDomain, urlerror::kUserCancelledAuthentication)) << r.error->description();
    EXPECT_EQ(other.requestCount(), 0u);
    EXPECT_EQ(serverKeySha256OfError(*r.error), "");
}

TEST_F(TlsFixture, ConnectionsCheckedUnderOneRuleAreNeverReusedUnderAnother) {
    // A verified connection to a root-signed server must not carry a request pinned to
    // another key, and a pinned connection to a self-signed server must not carry an
    // unpinned request.
    auto signed_ = pki.issue("signed", {"localhost"}, {"127.0.0.1"});
    FakeHttpServer server(tlsOf(signed_));
    server.setHandler(ok());
    ASSERT_TRUE(fetch(to(server)).ok());
    HttpRequest otherPin = to(server);
    otherPin.trust.pinnedKeySha256 = std::string(64, '0');
    HttpResult r = fetch(otherPin);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kUserCancelledAuthentication));

    auto self = pki.selfSigned("self-reuse", {"localhost"}, {});
    FakeHttpServer home(tlsOf(self));
    home.setHandler(ok());
    HttpRequest pinned = to(home);
    pinned.trust.pinnedKeySha256 = publicKeySha256FromPem(self.certPem);
    ASSERT_TRUE(fetch(pinned).ok());
    r = fetch(to(home));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kServerCertificateHasUnknownRoot));
}

// Roots a test adds beside the usual ones: a chain they sign is accepted, every other check
// stays as strict, and the request's own bundle (or the system's) is still what is asked first.
TEST_F(TlsFixture, ExtraTestRootsAreTrustedBesideTheUsualOnesAndNothingElseLoosens) {
    TestPki extra(home("pki-extra"));
    ASSERT_EQ(trustExtraRootsForTesting(extra.rootPath()), "");
    struct Forget {
        ~Forget() { trustExtraRootsForTesting(""); }
    } forget;

    FakeHttpServer byExtra(tlsOf(extra.issue("by-extra", {}, {"127.0.0.1"})));
    byExtra.setHandler(ok());
    HttpResult r = fetch(get(byExtra.baseUrlWithHost("127.0.0.1") + "ping"));
    ASSERT_TRUE(r.ok()) << r.error->description();
    EXPECT_EQ(r.response.body, "secure");

    // A request's own bundle still decides for the servers it names.
    FakeHttpServer byBundle(tlsOf(pki.issue("by-bundle", {"localhost"}, {"127.0.0.1"})));
    byBundle.setHandler(ok());
    r = fetch(to(byBundle));
    ASSERT_TRUE(r.ok()) << r.error->description();

    FakeHttpServer expired(tlsOf(extra.issue("expired", {}, {"127.0.0.1"}, -1)));
    expired.setHandler(ok());
    FakeHttpServer self(tlsOf(pki.selfSigned("self", {"localhost"}, {"127.0.0.1"})));
    self.setHandler(ok());
    HttpRequest pinnedElsewhere = get(byExtra.baseUrlWithHost("127.0.0.1") + "ping");
    pinnedElsewhere.trust.pinnedKeySha256 = publicKeySha256FromPem(pki.selfSigned("other", {}, {}).certPem);
    struct Refused {
        const char* what;
        HttpRequest request;
        long long code;
    };
    const Refused refused[] = {
        {"signed by the extra root for another name", get(byExtra.baseUrlWithHost("localhost") + "ping"),
         urlerror::kServerCertificateUntrusted},
        {"signed by the extra root, expired", get(expired.baseUrlWithHost("127.0.0.1") + "ping"), urlerror::kServerCertificateHasBadDate},
        {"signed by a root nobody trusts here", get(byBundle.baseUrlWithHost("127.0.0.1") + "ping"),
         urlerror::kServerCertificateHasUnknownRoot},
        {"signed by nobody", get(self.baseUrlWithHost("127.0.0.1") + "ping"), urlerror::kServerCertificateHasUnknownRoot},
        {"pinned to another key", pinnedElsewhere, urlerror::kUserCancelledAuthentication},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        r = fetch(c.request);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error->is(kUrlErrorDomain, c.code)) << r.error->description();
    }
    EXPECT_EQ(expired.requestCount() + self.requestCount(), 0u);

    // Forgotten again, the extra root opens nothing (a server of its own: no connection to reuse).
    ASSERT_EQ(trustExtraRootsForTesting(""), "");
    FakeHttpServer laterByExtra(tlsOf(extra.issue("later-by-extra", {}, {"127.0.0.1"})));
    laterByExtra.setHandler(ok());
    r = fetch(get(laterByExtra.baseUrlWithHost("127.0.0.1") + "ping"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error->is(kUrlErrorDomain, urlerror::kServerCertificateHasUnknownRoot)) << r.error->description();
}

TEST(ExtraTestRoots, AFileWithoutACertificateIsRefusedWithItsCause) {
    const auto empty = home("no-certificate.pem");
    std::FILE* f = std::fopen(empty.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("not a certificate\n", f);
    std::fclose(f);
    EXPECT_EQ(trustExtraRootsForTesting(empty), empty + " holds no PEM certificate");
    EXPECT_EQ(trustExtraRootsForTesting(home("missing.pem")), "cannot read " + home("missing.pem"));
}
