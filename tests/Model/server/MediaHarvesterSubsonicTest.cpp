/*
 * Runs the Subsonic harvester against a fake server and checks both what the callbacks report and
 * what was sent. Replies arrive asynchronously, so a test sets a flag in its callback and pumps
 * until the flag is up before it looks at results. The fake's request log, the server record and
 * the client are shared within a test: going online already leaves pings in the log, and edits to
 * the record are expected to reach a client that exists already. Checks that a request was held
 * back look for its absence from that log.
 */
#include "Model/server/MediaHarvesterSubsonic.h"

#include "Model/server/SubsonicRequestOperation.h"
#include "Model/server/SubsonicResponse.h"
#include "ServerFixture.h"
#include "platform/net/UrlError.h"
#include "support/lib/FakeSubsonicServer.h"

#include <gtest/gtest.h>

using namespace tonaric;
using platform::Value;
using testsupport::FakeSubsonicServer;

namespace {

using SubsonicHarvesterTest = test::FakeServerFixture;

}  // namespace

TEST_F(SubsonicHarvesterTest, PingProbesTheApiLevelAndStoresItInTheRecord) {
    auto c = onlineClient();
    auto pings = fake.requests("ping");
    // Going online costs two pings: one without a user to learn the API level, then one with
    // credentials in the form that level allows.
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_FALSE(pings[0].param("u"));  // the probe carries no credentials
    EXPECT_EQ(pings[1].param("u"), "admin");
    EXPECT_TRUE(pings[1].param("t"));  // 1.16.1 takes tokens
    EXPECT_EQ(server->serverApiLevel(), "1.16.1");
    EXPECT_EQ(c->apiLevel(), "1.16.1");
    EXPECT_EQ(c->providerStatus(), ProviderStatusReachable);
    ASSERT_TRUE(c->serverCapabilities());
    EXPECT_TRUE(c->serverCapabilities()->internetRadioAPI());

    // A second client for the same record starts authenticated.
    auto again = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
    bool finished = false;
    again->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { finished = done; });
    ASSERT_TRUE(pump([&] { return finished; }));
    // Two pings from the first client plus one from the second. A repeated probe would make it
    // four.
    EXPECT_EQ(fake.requests("ping").size(), 3u);
}

TEST_F(SubsonicHarvesterTest, AnEditedPasswordTakesEffectWithTheNextRequest) {
    auto c = onlineClient();
    // The password changes on both sides while the client stays the same, so the ping can only
    // succeed if the client picks up the record's new value.
    fake.setPassword("new secret");
    server->setPassword("new secret");
    struct Answer {
        bool done = false;
        OptionalError error;
    } answer;
    c->ping([&](auto&&, std::int32_t, auto&&, const OptionalError& e, bool done) {
        answer.error = e;
        answer.done = done;
    });
    ASSERT_TRUE(pump([&] { return answer.done; }));
    // The message is evaluated only when the expectation fails, so the empty error is not
    // dereferenced on success.
    EXPECT_FALSE(answer.error) << answer.error->description();
    EXPECT_TRUE(c->isOnline());
    // Token login: the token is made from the new password.
    const auto last = fake.requests("ping").back();
    ASSERT_TRUE(last.param("t") && last.param("s"));
    // In Subsonic token login `t` is the MD5 of the password followed by the salt `s`. The salt is
    // read back from the request because the test cannot know it beforehand.
    EXPECT_EQ(*last.param("t"), testsupport::md5HexOf("new secret" + *last.param("s")));

    // The record's other passwords reach the same client with the next request or address.
    auto pingOnce = [&] {
        bool done = false;
        c->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool finished) { done = finished; });
        // A fatal failure here leaves only the lambda; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(pump([&] { return done; }));
    };
    server->setHttpBasicAuthEnabledValue(true);
    server->setHttpBasicAuthUsername("gate");
    auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    server->setGoogleCastUsername("caster");
    // Two rounds are needed: a value cached from the first would pass once and show up only when
    // the second password is expected.
    for (const std::string password : {"first", "second"}) {
        SCOPED_TRACE(password);
        server->setHttpBasicAuthPassword("basic " + password);
        pingOnce();
        const auto sent = fake.requests("ping").back();
        const auto* authorization = sent.header("Authorization");
        ASSERT_TRUE(authorization);
        EXPECT_EQ(*authorization, platform::net::basicAuthorization("gate", "basic " + password));

        server->setGoogleCastPassword("cast " + password);
        // The address is only built, not requested, so nothing about it appears in the fake's log.
        auto castUrl = c->getStreamURLForGoogleCast(track);
        ASSERT_TRUE(castUrl);
        // Borrowed as a query parser: the target is cut from "/rest/" onwards and the query from
        // just after the question mark, which makes `param` work on an address that was never
        // sent.
        testsupport::FakeRequest asCast;
        asCast.target = castUrl->substr(castUrl->find("/rest/"));
        asCast.query = asCast.target.substr(asCast.target.find('?') + 1);
        // The cast address logs in with the record's cast user and password, not with the account
        // used for the pings.
        EXPECT_EQ(asCast.param("u"), "caster");
        ASSERT_TRUE(asCast.param("t") && asCast.param("s")) << *castUrl;
        EXPECT_EQ(*asCast.param("t"), testsupport::md5HexOf("cast " + password + *asCast.param("s")));
    }
}

TEST_F(SubsonicHarvesterTest, UserAndLicenceThroughTheQueue) {
    // The view is scripted in JSON and in XML, with the same user in both.
    fake.setView("getUser", R"("user":{"username":"admin","adminRole":true,"jukeboxRole":false})",
                 R"(<user username="admin" adminRole="true" jukeboxRole="false"/>)");
    fake.setView("getLicense", R"("license":{"valid":true,"email":"owner@example.org"})");
    auto c = onlineClient();
    std::shared_ptr<UserProtocol> user;
    bool userDone = false;
    c->getUser([&](auto&&, const std::shared_ptr<UserProtocol>& u, const OptionalError& e) {
        EXPECT_FALSE(e);
        user = u;
        userDone = true;
    });
    ASSERT_TRUE(pump([&] { return userDone; }));
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->adminRole());
    EXPECT_FALSE(user->jukeboxRole());
    // The client keeps the very object it handed to the callback.
    EXPECT_EQ(c->currentUser(), user);
    EXPECT_EQ(fake.requests("getUser").back().param("username"), "admin");

    Value reply;
    bool licenceDone = false;
    c->getLicense([&](auto&&, const Value& r, const OptionalError& e) {
        EXPECT_FALSE(e);
        reply = r;
        licenceDone = true;
    });
    ASSERT_TRUE(pump([&] { return licenceDone; }));
    auto licence = SubsonicServerLicense::newWithDictionary(reply);
    ASSERT_TRUE(licence);
    EXPECT_EQ(licence->email(), "owner@example.org");

    // An error replaces the user by none.
    fake.setViewError("getUser", 50, "not allowed");
    // Reset before the second request, otherwise the pump below would return at once on the flag
    // left by the first.
    userDone = false;
    c->getUser([&](auto&&, auto&&, const OptionalError& e) {
        EXPECT_TRUE(e && e->is(kMediaHarvesterErrorDomain, 50));
        userDone = true;
    });
    ASSERT_TRUE(pump([&] { return userDone; }));
    // Keeping the earlier user would leave its admin role in force after the server refused the
    // request.
    EXPECT_EQ(c->currentUser(), nullptr);
}

TEST_F(SubsonicHarvesterTest, ClosedGatesSendNothingAndSomeReportTheMissingFeature) {
    auto c = onlineClient();
    // The flags are switched off on the live capabilities of a client that is already online, so a
    // refusal comes from the gate and not from being offline.
    c->subsonicServerCapabilities()->flags.lyricsAPI = false;
    c->subsonicServerCapabilities()->flags.genresAPI = false;
    struct Case {
        SubsonicView view;
        bool reports;
    };
    // Both views yield no operation, but they differ in what the caller hears: missing lyrics call
    // the failure callback with code 3328, missing genres stay silent. A caller must therefore
    // check for a null operation and not rely on the callback.
    for (const Case& k : {Case{SubsonicView::getLyrics, true}, Case{SubsonicView::getGenres, false}}) {
        std::optional<platform::Error> reported;
        auto op = c->makeCatalogueOperation(k.view, c->activeServerAddress(), Value(), nullptr,
                                            [&](const platform::Error& e) { reported = e; });
        EXPECT_EQ(op, nullptr);
        // Checked without pumping, since the refusal is reported while the operation is being
        // requested.
        EXPECT_EQ(reported.has_value(), k.reports) << subsonicViewInfo(k.view).name;
        if (reported) {
            EXPECT_TRUE(reported->is(kMediaHarvesterErrorDomain, 3328));
        }
        EXPECT_TRUE(fake.requests(subsonicViewInfo(k.view).name).empty());
    }
}

TEST_F(SubsonicHarvesterTest, CatalogueViewsSendTheirParametersByTheSharedRules) {
    fake.setView("getRandomSongs", R"("randomSongs":{"song":{"id":"s1"}})");
    auto c = onlineClient();
    Value reply;
    // Optional parameters are dropped when they carry nothing: the empty folder id, the absent
    // genre and the year 0 are left out, while 1999 is sent. The plain `size` goes out as the text
    // 10.
    auto op = c->makeCatalogueOperation(
        SubsonicView::getRandomSongs, c->activeServerAddress(),
        SubsonicViewParams().number("size", 10).optionalText("musicFolderId", "").optionalText("genre", std::nullopt)
            .optionalNumber("fromYear", 0).optionalNumber("toYear", 1999).value(),
        [&](const Value& r) { reply = r; }, nullptr);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->qualityOfService(), platform::QualityOfService::UserInitiated);
    // The test never queues this operation itself; it only waits for it to finish.
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    auto sent = fake.requests("getRandomSongs").at(0);
    EXPECT_EQ(sent.param("size"), "10");
    EXPECT_EQ(sent.param("toYear"), "1999");
    EXPECT_FALSE(sent.param("fromYear"));
    EXPECT_FALSE(sent.param("musicFolderId"));
    EXPECT_FALSE(sent.param("genre"));
    // A single record where a list is expected reads as a list of one.
    EXPECT_EQ(arrayFromKeyPath(subsonicViewInfo(SubsonicView::getRandomSongs).replyPaths[0], reply).size(), 1u);

    // The wildcard is appended once: "abc" becomes "abc*", and a query that already ends in a star
    // stays as it is.
    EXPECT_EQ(subsonicSearchQuery("abc", true), "abc*");
    EXPECT_EQ(subsonicSearchQuery("abc*", true), "abc*");
    EXPECT_EQ(subsonicSearchQuery("abc", false), "abc");
    // The catalogue is listed in the order of its enumeration.
    for (std::size_t i = 0; i < subsonicViewCatalogue().size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(subsonicViewCatalogue()[i].view), i);
}

TEST_F(SubsonicHarvesterTest, ARequestCancelledBeforeItStartsEndsWithTheCancellationError) {
    auto c = onlineClient();
    std::optional<platform::Error> error;
    bool succeeded = false;
    // Unlike the catalogue call, this one is queued by the test itself, which leaves room to
    // cancel it first.
    auto op = c->opq_createSubsonicViewOperation("getArtists", c->activeServerAddress(), Value(),
                                                 platform::QualityOfService::Background,
                                                 [&](const Value&) { succeeded = true; },
                                                 [&](const platform::Error& e) { error = e; });
    op->cancel();
    // The cancelled operation is still queued, and its failure callback is awaited after that. A
    // caller thus gets an ending even for a request that was never sent.
    c->harvestOperationQueue()->addOperation(op);
    ASSERT_TRUE(pump([&] { return error.has_value(); }));
    EXPECT_TRUE(platform::net::isCancelled(*error));
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(fake.requests("getArtists").empty());
}

TEST_F(SubsonicHarvesterTest, FactoryMakesASubsonicClientOnlyForSubsonicServers) {
    EXPECT_TRUE(std::dynamic_pointer_cast<MediaHarvesterSubsonic>(
        MediaHarvesterFactory::defaultFactory().createMediaHarvesterForProvider(server)));
    // The same record is changed to another provider type, and the factory then answers with null,
    // which callers have to expect.
    server->setProviderTypeValue(2);
    EXPECT_EQ(MediaHarvesterFactory::defaultFactory().createMediaHarvesterForProvider(server), nullptr);
}

// A bound set on the harvester goes with every request its client sends, and stays when the
// record's settings are read again after a change (a changed password).
TEST_F(SubsonicHarvesterTest, ARequestDeadlineReachesTheClientAndOutlivesARecordChange) {
    auto c = onlineClient();
    ASSERT_TRUE(c->subsonicClient());
    // Fetches the settings anew at each use, so every check sees what the client holds at that
    // moment, even if a record change has replaced the object.
    auto settings = [&] { return c->subsonicClient()->serverSettings(); };
    EXPECT_EQ(settings()->requestDeadlineSeconds, 0) << "unbounded unless asked";
    c->setRequestDeadlineSeconds(180);
    EXPECT_EQ(settings()->requestDeadlineSeconds, 180);
    server->setPassword("other");
    EXPECT_EQ(settings()->password, "other");
    // The new password shows that the settings were read again; the deadline was set on the
    // harvester, so it has to be carried over or it would fall back to 0.
    EXPECT_EQ(settings()->requestDeadlineSeconds, 180);
}
