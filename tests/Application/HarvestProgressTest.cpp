/*
 * Checks how the application state follows a media harvest and which repository it hands out.
 * Notifications are posted from a background thread and add up per type on the state, while the
 * server's indexing flag is switched around them; the end of the harvest starts a cache check,
 * which a recording stand-alone checker notes. The main loop has to be turned after each batch
 * before the totals are read. The other test follows the repository and the harvester's consumer
 * as the selected server changes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Model/server/MediaHarvesterDelegate.h"
#include "Application/NullControllers.h"
#include "ServerFixture.h"

namespace tonaric {
namespace {

using test::ServerFixture;
class HarvestProgress : public ServerFixture {};

// A cache check that notes its calls and finds nothing to recover.
class NullCacheCheck final : public CacheConsistencyCheck, public NullServiceLog {
public:
    void setTrackUrlFilter(const std::string& address) override { note("filter " + address); }
    void checkWithCompletion(Completion completion) override {
        note("check");
        // The completion runs at once, inside the call, with an empty result, so the state sees a
        // finished check that found nothing.
        if (completion) completion(*this, {});
    }
};

TEST_F(HarvestProgress, CountsPerTypeFromNotificationsOfAnyThread) {
    auto a = addServer("A", "http://a.example/", "u", true);
    auto s = startWithServices();
    s->loadSelectedMediaProvider();
    std::vector<std::string> checks;
    std::vector<std::shared_ptr<NullCacheCheck>> made;
    // Each request makes a new checker, kept in made, so the test can count the checks and read
    // the calls of each one.
    s->services().controllers.cacheConsistencyChecker = [&] {
        auto checker = std::make_shared<NullCacheCheck>();
        checks.push_back("made");
        made.push_back(checker);
        return checker;
    };
    int inProgressChanges = 0;
    auto token = s->observe("mediaHarvestInProgress", [&](const platform::ObservedChange&) { ++inProgressChanges; });

    // Joining the thread proves only that the batch was posted. The wait then compares the last
    // notification with the last pair of the batch, so a batch must not end with the same pair as
    // the one before it.
    auto send = [&](std::vector<std::pair<std::uint64_t, std::int64_t>> batch) {
        std::thread poster([batch] {
            for (auto [type, count] : batch) MediaHarvesterNotification::sendNotificationWithType(type, count);
        });
        poster.join();
        ASSERT_TRUE(pump([&] { return s->lastMediaHarvesterNotification().notificationType() == batch.back().first &&
                                      s->lastMediaHarvesterNotification().count() == batch.back().second; }));
        // The wait can end early when a batch repeats its last pair: {1, 100} is already the
        // second notification of the first batch. Draining the loop brings in the rest before the
        // totals are read.
        platform::RunLoop::main().runUntilIdle();
    };

    main->performAndWait([&] { a->setIndexingValue(true); });
    // Counts of one type are added up: three times 100 gives 300 for type 1, while type 2 stays at
    // 7.
    send({{0, 0}, {1, 100}, {1, 100}, {2, 7}, {1, 100}});
    auto progress = s->mediaHarvesterProgress();
    EXPECT_EQ(progress[1], 300);
    EXPECT_EQ(progress[2], 7);
    EXPECT_TRUE(s->mediaHarvestInProgress());
    EXPECT_TRUE(checks.empty());

    // The flag drops before the closing notification goes out, so the state finds the server no
    // longer indexing when it handles it.
    main->performAndWait([&] { a->setIndexingValue(false); });
    send({{11, 0}});
    EXPECT_EQ(checks, std::vector<std::string>{"made"});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->calls, (std::vector<std::string>{"filter http://a.example/", "check"}));
    EXPECT_FALSE(s->mediaHarvestInProgress());
    // One change to true and one to false; the repeated notifications in between report no change.
    EXPECT_EQ(inProgressChanges, 2);

    // a new harvest starts counting afresh
    send({{0, 0}, {1, 5}});
    // Had the earlier totals survived, type 1 would read 305 here and type 2 would still have an
    // entry.
    progress = s->mediaHarvesterProgress();
    EXPECT_EQ(progress[1], 5);
    EXPECT_EQ(progress.count(2), 0u);
}

TEST_F(HarvestProgress, TheRepositoryBelongsToTheSelectedServer) {
    auto a = addServer("A", "http://a.example/", "u", true);
    auto b = addServer("B", "http://b.example/", "u");
    auto s = startWithServices();
    EXPECT_EQ(s->audioEntityRepository(), nullptr);
    s->loadSelectedMediaProvider();
    auto repo = s->audioEntityRepository();
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->mediaProviderId(), a->objectID());
    auto client = s->mediaHarvester();
    ASSERT_TRUE(client);
    // The harvester must write into the very repository the state hands out, so the objects
    // themselves are compared.
    EXPECT_EQ(client->browseMediaConsumer(), repo);
    s->setSelectedMediaProvider(b);
    auto next = s->audioEntityRepository();
    ASSERT_TRUE(next);
    // Selecting another server brings a new repository object, not the old one pointed at another
    // id.
    EXPECT_NE(next, repo);
    EXPECT_EQ(next->mediaProviderId(), b->objectID());
}

}  // namespace
}  // namespace tonaric
