// The store record against a loopback look-up service on the virtual clock: when it is looked
// up, what is cached, what the readers of an answer give, and an app without a store
// identifier.
#include "AppStore/AppStoreInfo.h"
#include "AppStore/AppStoreLookup.h"
#include "AppStore/CachedDocument.h"
#include "StoreServerFixture.h"

#include "platform/foundation/Json.h"

#include <cstdlib>
#include <vector>

using namespace tonaric;

namespace {

// Each test scripts a reply with answer(), may seed the settings through cache(), builds an
// AppStoreInfo over the fixture's shared defaults and client, and hands it record(), whose
// completion appends to calls. Answers that need no network arrive before the asking call returns,
// so they are read straight from calls; a looked-up one arrives only while pump() turns the main
// loop. Indexes into calls count from its last clear, so a test that asks again empties it first.
// The final test needs no server and checks only how a locale name is read.
struct StoreCall {
    std::string id;
    platform::Value record;
    bool cached = false;
    std::optional<platform::Error> error;
};

// One result under a count of one is the shape the asl_ readers accept. The count of 17 marks this
// record, so that a test can tell it from a seeded one that says 3.
const char* kOneResult = R"({"resultCount":1,"results":[{"trackViewUrl":"https://store.example/app/42",
    "userRatingCountForCurrentVersion":17,"averageUserRatingForCurrentVersion":4.5,"version":"2019.2"}]})";

class AppStoreInfoTest : public test::StoreServerFixture {
protected:
    std::vector<StoreCall> calls;

    // The base must run first, as it installs the server's handler. The locale is then pinned
    // because the look-up sends a country taken from it; otherwise the expected "AT" would depend
    // on the machine.
    void SetUp() override {
        StoreServerFixture::SetUp();
        ::setenv("LC_ALL", "de_AT.UTF-8", 1);
    }
    void TearDown() override { ::unsetenv("LC_ALL"); }

    AppStoreLookupService service() { return {server.baseUrl(), client}; }
    // Each call builds a new instance over the same defaults, so a second call behaves like a
    // restart: it knows only what the first one stored.
    std::shared_ptr<AppStoreInfo> info(const std::string& id = "42") {
        return AppStoreInfo::newWithAppId(id, defaults, service());
    }
    AppStoreInfo::Completion record() {
        return [this](const std::string& id, const platform::Value& r, bool cached,
                      const std::optional<platform::Error>& e) { calls.push_back({id, r, cached, e}); };
    }
    // The age counts back from the virtual present: cache(90000) dates the record 25 hours ago,
    // one hour past the 86400 seconds the tests allow. Both keys are written, since one alone
    // reads as no cache.
    void cache(double ageSeconds, const std::string& json = kOneResult) {
        defaults->set(AppStoreInfo::kFetchDateKey, platform::Date::now().addingSeconds(-ageSeconds));
        defaults->set(AppStoreInfo::kInfoKey, platform::parseJson(json));
    }
};

TEST_F(AppStoreInfoTest, AFreshInstallAnswersAtOnceWithoutRecordThenWithTheLookedUpOne) {
    answer(200, kOneResult);
    auto store = info();
    store->getWithMaxAge(86400, record());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, "42");
    // The flag only says that this answer did not come from a look-up. It is true here although
    // there was no cached record to give.
    EXPECT_TRUE(calls[0].record.isNone());
    EXPECT_TRUE(calls[0].cached);
    ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
    EXPECT_FALSE(calls[1].cached);
    EXPECT_FALSE(calls[1].error) << calls[1].error->description();
    EXPECT_EQ(asl_userRatingCountForCurrentVersion(calls[1].record), 17.0);
    EXPECT_EQ(asl_appStoreUrl(calls[1].record), "https://store.example/app/42");

    ASSERT_EQ(requests(), 1u);
    const auto sent = server.requests()[0];
    EXPECT_EQ(sent.path, "/lookup");
    EXPECT_EQ(sent.param("id"), "42");
    // The region of the de_AT locale set in SetUp.
    EXPECT_EQ(sent.param("country"), "AT");
    // Both keys, the fetch date being the answer's time; the fetcher has done its work.
    EXPECT_EQ(defaults->dateForKey(AppStoreInfo::kFetchDateKey), platform::Date::now());
    // The whole parsed answer is stored, with its count and list, not just the single result
    // inside it.
    EXPECT_EQ(defaults->object(AppStoreInfo::kInfoKey), platform::parseJson(kOneResult));
    EXPECT_EQ(store->fetcher(), nullptr);

    // A new instance (a restart) reads the cache back and asks nobody.
    calls.clear();
    info()->getWithMaxAge(86400, record());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(asl_userRatingCountForCurrentVersion(calls[0].record), 17.0);
    EXPECT_EQ(running(), 0u);
}

TEST_F(AppStoreInfoTest, TheCacheIsLookedUpAgainOnlyWhenOlderThanTheMaximumAge) {
    answer(200, kOneResult);
    // The limit itself still counts as fresh: at 86400 seconds nothing is sent, while one second
    // more starts a look-up.
    for (double age : {0.0, 86400.0, 86401.0}) {
        SCOPED_TRACE(age);
        calls.clear();
        cache(age, R"({"resultCount":1,"results":[{"userRatingCountForCurrentVersion":3}]})");
        // The server's request count runs on through the loop, so the stale case is measured
        // against the count before its own call.
        const std::size_t before = requests();
        info()->getWithMaxAge(86400, record());
        ASSERT_FALSE(calls.empty());
        // The seeded record, recognised by its 3, comes first at every age; a stale cache adds a
        // second answer and does not hold back the first.
        EXPECT_EQ(asl_userRatingCountForCurrentVersion(calls[0].record), 3.0);
        if (age <= 86400) {
            EXPECT_EQ(running(), 0u);
            EXPECT_EQ(calls.size(), 1u);
        } else {
            ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
            EXPECT_EQ(requests(), before + 1);
            EXPECT_EQ(asl_userRatingCountForCurrentVersion(calls[1].record), 17.0);
        }
    }
}

TEST_F(AppStoreInfoTest, HalfACacheIsNoCache) {
    // Each case spoils one half of the pair, by leaving it empty or by giving it the wrong type,
    // while the other half stays good.
    struct Case {
        const char* name;
        platform::Value date;
        platform::Value info;
    } cases[] = {
        {"date only", platform::Date::now(), platform::Value()},
        {"record only", platform::Value(), platform::parseJson(kOneResult)},
        {"a text for a date", "2026-01-01", platform::parseJson(kOneResult)},
        {"a list for a record", platform::Date::now(), platform::parseJson("[1,2]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set(AppStoreInfo::kFetchDateKey, c.date);
        defaults->set(AppStoreInfo::kInfoKey, c.info);
        auto store = info();
        EXPECT_TRUE(store->appStoreInfo().isNone());
        EXPECT_FALSE(store->fetchDateTime());
        // A date of this very moment does not make the cache fresh when the record is unusable:
        // the first and last cases must still ask for a look-up.
        EXPECT_TRUE(store->shouldTryFetchingNewInfoFromAppStore(86400));
    }
}

TEST_F(AppStoreInfoTest, AnAnswerWithoutExactlyOneResultIsCachedButReadsAsNothing) {
    for (const char* body : {R"({"resultCount":0,"results":[]})",
                             R"({"resultCount":2,"results":[{"trackViewUrl":"a"},{"trackViewUrl":"b"}]})"}) {
        SCOPED_TRACE(body);
        calls.clear();
        answer(200, body);
        auto store = info();
        // A plain refresh gives no cached answer first, so one call is awaited here, where a stale
        // getWithMaxAge gives two.
        store->refresh(record());
        ASSERT_TRUE(pump([&] { return calls.size() == 1; }));
        EXPECT_FALSE(calls[0].error);
        EXPECT_EQ(calls[0].record, platform::parseJson(body));
        // The single result is handed out only when there is exactly one. With none or two the
        // other readers have nothing to read, though the answer itself is kept and reported
        // without an error.
        EXPECT_EQ(asl_resultDict(calls[0].record), nullptr);
        EXPECT_FALSE(asl_appStoreUrl(calls[0].record));
        EXPECT_FALSE(asl_userRatingCountForCurrentVersion(calls[0].record));
        EXPECT_EQ(defaults->object(AppStoreInfo::kInfoKey), platform::parseJson(body));
        // This leaves the date without a record, which reads as no cache, so the next body starts
        // from an empty store.
        defaults->remove(AppStoreInfo::kInfoKey);
    }
}

TEST_F(AppStoreInfoTest, TheReadersTakeOnlyValuesOfTheirType) {
    // The wrong types are mixed in among good ones, so a refused field must come back empty
    // without spoiling its neighbours in the same record.
    const platform::Value answer = platform::parseJson(R"({"resultCount":1,"results":[{
        "averageUserRatingForCurrentVersion":4.5,"userRatingCountForCurrentVersion":"17",
        "averageUserRating":true,"userRatingCount":1200,"trackViewUrl":7,"artistViewUrl":"https://dev.example",
        "sellerUrl":"https://seller.example","version":"2019.2","description":"A player",
        "releaseDate":"2015-01-01T00:00:00Z","currentVersionReleaseDate":"2019-05-01T00:00:00Z",
        "releaseNotes":"Fixes"}]})");
    EXPECT_EQ(asl_averageUserRatingForCurrentVersion(answer), 4.5);
    EXPECT_FALSE(asl_userRatingCountForCurrentVersion(answer)) << "a text is not a count";
    EXPECT_FALSE(asl_averageUserRating(answer)) << "a boolean is not a rating";
    EXPECT_EQ(asl_userRatingCount(answer), 1200.0);
    EXPECT_FALSE(asl_appStoreUrl(answer)) << "a number is not an address";
    EXPECT_EQ(asl_developerUrl(answer), "https://dev.example");
    EXPECT_EQ(asl_appSupportUrl(answer), "https://seller.example");
    EXPECT_EQ(asl_appStoreVersion(answer), "2019.2");
    EXPECT_EQ(asl_appStoreDescription(answer), "A player");
    EXPECT_EQ(asl_appStoreFirstReleaseDate(answer), "2015-01-01T00:00:00Z");
    EXPECT_EQ(asl_appStoreReleaseDate(answer), "2019-05-01T00:00:00Z");
    EXPECT_EQ(asl_appStoreReleaseNotes(answer), "Fixes");
    // The count is right but the one result is a text, not an object, so there is nothing to read
    // fields from.
    EXPECT_EQ(asl_resultDict(platform::parseJson(R"({"resultCount":1,"results":["x"]})")), nullptr);
}

TEST_F(AppStoreInfoTest, ASecondRefreshWhileOneRunsAnswersAtOnceWithoutRecordAndAsksNobody) {
    answer(200, kOneResult);
    auto store = info();
    std::vector<StoreCall> first;
    // The first completion writes to its own list, so that an answer given to the wrong caller
    // would show.
    store->refresh([&](const std::string& id, const platform::Value& r, bool c, const std::optional<platform::Error>& e) {
        first.push_back({id, r, c, e});
    });
    store->refresh(record());
    ASSERT_EQ(calls.size(), 1u) << "the second completion runs at once";
    EXPECT_TRUE(calls[0].record.isNone());
    EXPECT_FALSE(calls[0].error);
    // This tells a refused refresh from the empty first answer of getWithMaxAge, which also has no
    // record but is marked as cached.
    EXPECT_FALSE(calls[0].cached);
    // The look-up may already have ended on the transfer thread; its answer reaches only the
    // main loop, which has not run yet, so the first refresh is still waiting for it.
    EXPECT_TRUE(first.empty());
    EXPECT_NE(store->fetcher(), nullptr);
    ASSERT_TRUE(pump([&] { return first.size() == 1; }));
    EXPECT_EQ(asl_userRatingCountForCurrentVersion(first[0].record), 17.0);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(running(), 0u);
    // The second caller has had its answer and must not be called again when the first look-up
    // ends.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(AppStoreInfoTest, AFailedLookUpKeepsTheCacheAndIsTriedAgainNextTime) {
    cache(90000);
    answer(503, "busy", "text/plain");
    auto store = info();
    // The cache is an hour too old, so calls[0] is the cached record and calls[1] the outcome of
    // the look-up.
    store->getWithMaxAge(86400, record());
    ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
    ASSERT_TRUE(calls[1].error);
    EXPECT_TRUE(calls[1].record.isNone());
    EXPECT_EQ(asl_userRatingCountForCurrentVersion(store->appStoreInfo()), 17.0) << "the old record stays";
    // Because the old date stays as well, the cache still counts as too old, and the next ask
    // looks up again.
    EXPECT_EQ(defaults->dateForKey(AppStoreInfo::kFetchDateKey), platform::Date::now().addingSeconds(-90000));
    ASSERT_NE(store->fetcher(), nullptr) << "a failed fetcher stays";

    // An answer that is not JSON is a failure too; the next ask looks up again.
    answer(200, "<html>", "text/html");
    calls.clear();
    // The same instance is asked while it still holds its failed fetcher, which must not be taken
    // for a running one and block the new look-up.
    store->getWithMaxAge(86400, record());
    ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
    ASSERT_TRUE(calls[1].error);
    EXPECT_EQ(calls[1].error->domain, platform::kJsonErrorDomain);
    EXPECT_EQ(requests(), 2u);
}

// A looked-up record the settings cannot hold (a text with a NUL character) leaves no cache:
// not the old record under the new date, which would pass it off as fresh.
TEST_F(AppStoreInfoTest, ARecordTheSettingsCannotHoldLeavesNoCacheBehind) {
    cache(90000, R"({"resultCount":1,"results":[{"userRatingCountForCurrentVersion":3}]})");
    answer(200, R"({"resultCount":1,"results":[{"userRatingCountForCurrentVersion":9,"version":"a\u0000b"}]})");
    auto store = info();
    store->getWithMaxAge(86400, record());
    ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
    EXPECT_EQ(asl_userRatingCountForCurrentVersion(calls[1].record), 9.0) << "this run still has the answer";
    auto again = info();
    // The new instance sees only the settings. Neither the seeded 3 nor its date may be there: the
    // old pair is gone and the new one was never stored.
    EXPECT_TRUE(again->appStoreInfo().isNone());
    EXPECT_FALSE(again->fetchDateTime());
    EXPECT_TRUE(again->shouldTryFetchingNewInfoFromAppStore(86400));
    // Keys have the same limit as values. The length of 3 is needed, since a string built from the
    // literal alone would end at the NUL and be the plain key "a".
    EXPECT_FALSE(defaults->set(std::string("a\0b", 3), platform::Value(1)));
}

TEST_F(AppStoreInfoTest, AnErrorStatusAListOrAnOversizedAnswerIsAFailedLookUpNotAnEmptyRecord) {
    // Valid JSON of kRemoteDocumentMaxBytes padding characters plus 10 for the braces, key and
    // quotes, so only its size can make it fail.
    const std::string huge = "{\"pad\":\"" + std::string(kRemoteDocumentMaxBytes, 'x') + "\"}";
    const struct {
        int status;
        std::string body;
        long long code;  // in the look-up's own domain; 0: the HTTP client's error
    } cases[] = {
        {404, kOneResult, 0},
        {200, "[1,2,3]", kRemoteDocumentNotAnObject},
        {200, huge, 0},
    };
    // The 404 carries a perfectly good record to show that the status alone decides. The defaults
    // stay empty through all cases, since a failure stores nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        answer(c.status, c.body);
        calls.clear();
        auto store = info();
        store->getWithMaxAge(86400, record());
        // With no cache, calls[0] is the immediate empty answer and calls[1] the failure.
        ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
        ASSERT_TRUE(calls[1].error) << "a failure, not a missing record";
        if (c.code) {
            EXPECT_EQ(calls[1].error->domain, AppStoreInfoFetcher::kErrorDomain);
            EXPECT_EQ(calls[1].error->code, c.code);
        }
        EXPECT_TRUE(calls[1].record.isNone());
        EXPECT_TRUE(store->appStoreInfo().isNone());
    }
}

TEST_F(AppStoreInfoTest, WithoutAStoreIdentifierNothingIsLookedUp) {
    // The settings as a build without a store identifier has them.
    defaults->set(AppStoreInfo::kLookupAddressKey, server.baseUrl());
    auto store = AppStoreInfo::newFromSettings(defaults, client);
    EXPECT_EQ(store->appStoreId(), "");
    store->getWithMaxAge(86400, record());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].record.isNone());
    EXPECT_TRUE(calls[0].cached);
    EXPECT_EQ(running(), 0u);
    bool fetcherAnswered = false;
    // Asked directly, the fetcher returns null and never runs the completion. The store above it
    // therefore has to answer its own caller, as the earlier call shows.
    EXPECT_EQ(store->fetcher()->fetchInfoForAppCompletion(
                  [&](const std::string&, const platform::Value&, const std::optional<platform::Error>&) {
                      fetcherAnswered = true;
                  }),
              nullptr);
    EXPECT_FALSE(fetcherAnswered);
    EXPECT_EQ(running(), 0u);
    EXPECT_EQ(calls.size(), 1u);

    // Set, the identifier goes to the configured service.
    answer(200, kOneResult);
    defaults->set(AppStoreInfo::kAppStoreIdKey, "1234");
    calls.clear();
    // The instance is a temporary that the test does not keep, yet its completion must still
    // arrive.
    AppStoreInfo::newFromSettings(defaults, client)->refresh(record());
    ASSERT_TRUE(pump([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls[0].id, "1234");
    EXPECT_EQ(server.requests().at(0).param("id"), "1234");
}

TEST_F(AppStoreInfoTest, WithoutAServiceAddressTheLookUpFailsWithThatCause) {
    auto store = AppStoreInfo::newWithAppId("42", defaults, {"", client});
    store->refresh(record());
    // The failure is delivered before refresh returns, without a turn of the main loop and without
    // a request.
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].error);
    EXPECT_TRUE(calls[0].error->is(AppStoreInfoFetcher::kErrorDomain, AppStoreInfoFetcher::kNoServiceAddress));
    EXPECT_EQ(running(), 0u);
}

// The region is the two letters after the underscore, ending at a dot, an at sign or the end of
// the name, and is given in capitals: "pt_br" becomes "BR". A name without an underscore gives an
// empty text, and so does "en_1X", whose region holds a digit.
TEST(AppStoreCountry, TheCountryIsTheRegionOfTheLocaleName) {
    struct Case {
        const char* name;
        const char* country;
    } cases[] = {{"en_US.UTF-8", "US"}, {"de_AT@euro", "AT"}, {"pt_br", "BR"}, {"C", ""},
                 {"POSIX", ""},         {"en", ""},           {"", ""},        {"sr_RS@latin", "RS"},
                 {"en_1X", ""}};
    for (const auto& c : cases) EXPECT_EQ(countryCodeOfLocaleName(c.name), c.country) << c.name;
}

}  // namespace
