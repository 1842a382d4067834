// A write-back that could not reach the server tells the server's client, which tells whoever
// follows its errors (the connectivity manager, which marks the server offline); an answer of
// the server, or a failure of another kind, does not.
#include "Application/WriteBackRefusal.h"

#include <gtest/gtest.h>

#include <vector>

#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlError.h"

using namespace tonaric;

TEST(WriteBackUnreachable, OnlyAFailureToReachTheServerIsReportedToItsClient) {
    namespace ue = platform::net::urlerror;
    auto client = MediaHarvesterSubsonic::create(nullptr, std::make_shared<platform::net::HttpClient>());
    std::vector<long long> reported;
    client->setErrorReportingBlock([&](MediaHarvesterBase&, const platform::Error& e) { reported.push_back(e.code); });
    struct Case {
        OptionalError error;
        bool reported;
    };
    const Case cases[] = {
        {platform::net::urlError(ue::kCannotConnectToHost), true},
        {platform::net::urlError(ue::kTimedOut), true},
        {platform::net::urlError(ue::kNotConnectedToInternet), true},
        {platform::net::urlError(ue::kServerCertificateUntrusted), false},
        {platform::Error(kMediaHarvesterErrorDomain, 70), false},
        {platform::Error(platform::net::kResponseDecodingErrorDomain, -1011), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        reported.clear();
        reportUnreachableServer(client, c.error);
        EXPECT_EQ(reported.size(), c.reported ? 1u : 0u) << (c.error ? c.error->description() : "no error");
    }
    reportUnreachableServer(nullptr, platform::net::urlError(ue::kCannotConnectToHost));  // no client: nothing to tell
}
