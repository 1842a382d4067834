// The tips-and-tricks document against a loopback server on the virtual clock: when it is
// fetched, what is cached, the unread count, and which page addresses a document may name.
#include "AppStore/TipsAndTricksManager.h"
#include "StoreServerFixture.h"

#include "platform/foundation/Json.h"

#include <vector>

using namespace tonaric;

namespace {

// Feeds TipsAndTricksManager documents from the scripted server and checks what reaches the
// caller, the readers and the settings. tipsDocument() builds a body, answer() puts it on the
// server, and a refresh brings it in once the main loop is pumped. record() notes every answer in
// calls; tests either clear that list before asking again or, like fetch(), count on from its
// present size. All managers of a test share the same defaults, so a later one finds the cache and
// the seen count an earlier one left.
struct TipsCall {
    bool hadManager = false;
    bool cached = false;
    std::optional<platform::Error> error;
};

// The default page address differs from the fixture's pageUrl, so a test can tell whether the
// document or the fallback was used. The address is put in unescaped and must not hold a quote or
// a backslash.
std::string tipsDocument(int updateCount, const std::string& url = "https://tips.example/page") {
    return R"({"url":")" + url + R"(","hash":"abc123","update-count":)" + std::to_string(updateCount) +
           R"(,"item-count":12,"other":true})";
}

class TipsAndTricksManagerTest : public test::StoreServerFixture {
protected:
    std::vector<TipsCall> calls;
    const std::string pageUrl = "https://fallback.example/tips";

    // An empty address means the test server's document here, so the case of having no address at
    // all cannot be built with this helper and goes through newFromSettings instead.
    std::shared_ptr<TipsAndTricksManager> manager(std::string configUrl = {}) {
        if (configUrl.empty()) configUrl = server.baseUrl() + "tips/config.json";
        return TipsAndTricksManager::tipsAndTricksManagerWithConfigUrl({configUrl, pageUrl, defaults, client});
    }
    TipsAndTricksManager::Completion record() {
        return [this](const std::shared_ptr<TipsAndTricksManager>& m, bool cached,
                      const std::optional<platform::Error>& e) { calls.push_back({m != nullptr, cached, e}); };
    }
    // Fetches the document now and waits for the answer.
    void fetch(TipsAndTricksManager& tips) {
        // Counting from the present size keeps answers of earlier fetches from ending the wait too
        // soon.
        const std::size_t before = calls.size();
        tips.refresh(record());
        ASSERT_TRUE(pump([&] { return calls.size() == before + 1; }));
    }
};

TEST_F(TipsAndTricksManagerTest, AFreshInstallCompletesOnceAfterTheFetch) {
    answer(200, tipsDocument(7), "text/plain");  // any content type is taken
    auto tips = manager();
    tips->getWithMaxAge(86400, record());
    EXPECT_TRUE(calls.empty()) << "nothing cached, nothing to say yet";
    ASSERT_TRUE(pump([&] { return !calls.empty(); }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].hadManager);
    EXPECT_FALSE(calls[0].cached);
    EXPECT_FALSE(calls[0].error) << calls[0].error->description();
    // No visit has been stored yet, so all 7 updates count as unread.
    EXPECT_EQ(tips->unreadUpdates(), 7u);
    EXPECT_EQ(tips->updateCount(), 7);
    EXPECT_EQ(tips->contentHash(), "abc123");
    EXPECT_EQ(tips->itemCount(), 12.0);
    EXPECT_EQ(tips->tipsAndTricksUrl(), "https://tips.example/page");

    // Every request has its own address: the time in seconds since 1970.
    ASSERT_EQ(requests(), 1u);
    const auto sent = server.requests()[0];
    EXPECT_EQ(sent.path, "/tips/config.json");
    EXPECT_EQ(sent.query, "v=" + std::to_string(static_cast<long long>(platform::Date::now().secondsSince1970)));
    clock.advance(platform::seconds(1.25));
    fetch(*tips);
    // The clock started on a whole second and moved by 1.25, so the expected value is the start
    // plus one second, followed by ".25". The fraction keeps two requests within one second apart.
    EXPECT_EQ(server.requests().at(1).param("v"),
              std::to_string(static_cast<long long>(platform::Date::now().secondsSince1970 - 0.25)) + ".25");

    // The date is that of the second fetch, 1.25 seconds after the first: each success renews it.
    EXPECT_EQ(defaults->dateForKey(TipsAndTricksManager::kFetchDateKey), platform::Date::now());
    EXPECT_EQ(defaults->object(TipsAndTricksManager::kConfigKey), platform::parseJson(tipsDocument(7)));
}

TEST_F(TipsAndTricksManagerTest, ACacheYoungerThanTheMaximumAgeAnswersOnceFromTheCache) {
    answer(200, tipsDocument(9));
    defaults->set(TipsAndTricksManager::kFetchDateKey, platform::Date::now().addingSeconds(-3600));
    defaults->set(TipsAndTricksManager::kConfigKey, platform::parseJson(tipsDocument(4)));
    auto tips = manager();
    // The stored document is one hour old, well within the day allowed, so its count of 4 is given
    // and the 9 waiting on the server is not fetched.
    tips->getWithMaxAge(86400, record());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].cached);
    EXPECT_EQ(running(), 0u);
    EXPECT_EQ(tips->updateCount(), 4);

    // Older than the maximum age: the cached answer, then the fetched one.
    clock.advance(platform::seconds(86400 - 3600 + 1));
    calls.clear();
    // The clock has moved on by 82801 seconds, which makes the document 3600 + 82801 = 86401
    // seconds old, one past the limit.
    tips->getWithMaxAge(86400, record());
    ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
    EXPECT_TRUE(calls[0].cached);
    EXPECT_FALSE(calls[1].cached);
    EXPECT_EQ(tips->updateCount(), 9);
}

TEST_F(TipsAndTricksManagerTest, UnreadUpdatesCountFromTheLastVisitAndNeverWrapAround) {
    auto tips = manager();
    answer(200, tipsDocument(5));
    fetch(*tips);
    // Stores the current count, 5, as the one the user has seen; unread updates are counted from
    // there.
    tips->userDidViewTipsAndTricks();
    EXPECT_EQ(tips->unreadUpdates(), 0u);
    EXPECT_EQ(defaults->integerForKey(TipsAndTricksManager::kViewedUpdateKey), 5);

    answer(200, tipsDocument(8));
    fetch(*tips);
    // 8 in the document less the 5 seen.
    EXPECT_EQ(tips->unreadUpdates(), 3u);

    // A document that counts fewer than the user has seen has nothing unread.
    answer(200, tipsDocument(2));
    fetch(*tips);
    // 2 less 5 would be negative, and in the unsigned result a huge number, so the difference
    // stops at 0.
    EXPECT_EQ(tips->unreadUpdates(), 0u);
    // The seen count survives the manager.
    EXPECT_EQ(manager()->updateCountOnLastVisit(), 5);
}

TEST_F(TipsAndTricksManagerTest, AnAnswerThatIsNotAnObjectClearsTheCache) {
    auto tips = manager();
    answer(200, tipsDocument(5));
    fetch(*tips);
    ASSERT_TRUE(defaults->object(TipsAndTricksManager::kConfigKey).exists());

    answer(200, R"(["a","list"])");
    fetch(*tips);
    // A list is valid JSON, so this is not reported as a failure. It does replace the good
    // document, whereas a failed fetch leaves the cache alone.
    EXPECT_FALSE(calls.back().error);
    EXPECT_TRUE(tips->configDict().isNone());
    EXPECT_TRUE(defaults->object(TipsAndTricksManager::kConfigKey).isNone());
    EXPECT_TRUE(defaults->object(TipsAndTricksManager::kFetchDateKey).isNone());
    // Without a document the readers fall back: 0 for the count, nothing for the hash and the
    // configured page for the address.
    EXPECT_EQ(tips->updateCount(), 0);
    EXPECT_FALSE(tips->contentHash());
    EXPECT_EQ(tips->tipsAndTricksUrl(), pageUrl);
}

TEST_F(TipsAndTricksManagerTest, ASecondRefreshWhileOneRunsIsDropped) {
    answer(200, tipsDocument(1));
    auto tips = manager();
    tips->refresh(record());
    int second = 0;
    // The dropped caller is never told, unlike in AppStoreInfo, where a second refresh is answered
    // at once. Callers must not wait for this completion.
    tips->refresh([&](const std::shared_ptr<TipsAndTricksManager>&, bool, const std::optional<platform::Error>&) {
        ++second;
    });
    // The first look-up's answer reaches only the main loop, which has not run yet.
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(pump([&] { return calls.size() == 1; }));
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(running(), 0u);
    // The first answer has arrived; draining the loop shows that no late call to the second
    // completion follows it.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(second, 0);
}

TEST_F(TipsAndTricksManagerTest, OnlyAnHttpsPageAddressIsTakenFromTheDocument) {
    // The scheme is compared without regard to case, and a host is required as well:
    // "https:no-host" has the right scheme but names none.
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://tips.example/page?x=1", true},
        {"HTTPS://tips.example/page", true},
        {"http://tips.example/page", false},
        {"file:///etc/passwd", false},
        {"tonaricapp://set?eq=off", false},
        {"javascript:alert(1)", false},
        {"https:no-host", false},
        {"not an address", false},
    };
    auto tips = manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        answer(200, tipsDocument(1, c.url));
        fetch(*tips);
        // One manager goes through all the cases, so a refused address must lead to the fallback
        // page and not to the last address that was accepted.
        EXPECT_EQ(tips->tipsAndTricksUrl(), c.taken ? c.url : pageUrl);
    }
    answer(200, R"({"url":42})");
    fetch(*tips);
    EXPECT_EQ(tips->tipsAndTricksUrl(), pageUrl);
}

TEST_F(TipsAndTricksManagerTest, AFailedFetchKeepsTheCacheAndWaitsTheMaximumAge) {
    auto tips = manager();
    answer(200, tipsDocument(3));
    fetch(*tips);
    const auto storedDate = defaults->dateForKey(TipsAndTricksManager::kFetchDateKey);
    clock.advance(platform::seconds(90000));

    answer(500, "down", "text/plain");
    calls.clear();
    tips->getWithMaxAge(86400, record());
    // The document is 90000 seconds old, past the limit, so the cached answer comes first and the
    // failure second.
    ASSERT_TRUE(pump([&] { return calls.size() == 2; }));
    ASSERT_TRUE(calls[1].error);
    EXPECT_EQ(tips->updateCount(), 3);
    EXPECT_EQ(defaults->dateForKey(TipsAndTricksManager::kFetchDateKey), storedDate) << "a failure is not saved";
    // The failure counts as the last fetch while the process runs.
    calls.clear();
    tips->getWithMaxAge(86400, record());
    // The stored date is still too old, so only the time of the failed try, kept by this manager,
    // holds back a new request. AppStoreInfo differs here: after a failure it looks up again at
    // the next ask.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(running(), 0u);
    EXPECT_EQ(requests(), 2u);
}

TEST_F(TipsAndTricksManagerTest, WithoutADocumentAddressNothingIsFetchedAndTheCallerLearnsWhy) {
    // Neither address is in the settings yet, so both read as empty texts.
    auto tips = TipsAndTricksManager::newFromSettings(defaults, client);
    EXPECT_EQ(tips->configUrl(), "");
    EXPECT_EQ(tips->tipsAndTricksUrl(), "");
    tips->getWithMaxAge(86400, record());
    // The answer comes before the call returns, with no cached one ahead of it, as nothing is
    // stored.
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].error);
    EXPECT_TRUE(calls[0].error->is(TipsAndTricksManager::kErrorDomain, TipsAndTricksManager::kNoDocumentAddress));
    EXPECT_EQ(running(), 0u);
    EXPECT_EQ(tips->unreadUpdates(), 0u);

    // An address in the settings with a query of its own keeps it.
    answer(200, tipsDocument(2));
    defaults->set(TipsAndTricksManager::kConfigUrlKey, server.baseUrl() + "doc?lang=en");
    defaults->set(TipsAndTricksManager::kPageUrlKey, pageUrl);
    auto configured = TipsAndTricksManager::newFromSettings(defaults, client);
    fetch(*configured);
    // Index 0 is right because the unconfigured manager above sent nothing. The time parameter is
    // added to the address's own query and does not replace it.
    EXPECT_EQ(server.requests().at(0).param("lang"), "en");
    EXPECT_TRUE(server.requests().at(0).param("v"));
    EXPECT_EQ(configured->unreadUpdates(), 2u);
}

}  // namespace
