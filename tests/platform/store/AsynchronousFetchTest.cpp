// The asynchronous fetch of the main context: objects of the main context, in order, on the
// main thread; a cancelled fetch never calls back; the progress shows the pending unit.

#include <gtest/gtest.h>

#include "StoreFixture.h"
#include "platform/store/AsynchronousFetch.h"

#include <sqlite3.h>

using namespace storetest;

namespace {

struct AsynchronousFetchTest : ::testing::Test {
    void SetUp() override {
        std::filesystem::remove(storePath("async-fetch.sqlite3"));
        s = std::make_unique<Stack>(storePath("async-fetch.sqlite3"));
        on(s->main, [&] {
            for (const char* name : {"delta", "alpha", "charlie", "bravo"}) newItem(*s->main, name, name);
            ASSERT_TRUE(s->main->save());
        });
    }
    static FetchRequest byName(std::optional<Predicate> p = std::nullopt) {
        auto r = items(std::move(p));
        r.sortDescriptors = {SortDescriptor("name")};
        return r;
    }
    std::unique_ptr<Stack> s;
};

TEST_F(AsynchronousFetchTest, DeliversMainContextObjectsInOrderOnTheMainThread) {
    std::optional<AsynchronousFetchResult> got;
    bool onMain = false;
    auto fetch = AsynchronousFetch::execute(s->main, byName(), [&](const AsynchronousFetchResult& r) {
        onMain = RunLoop::isMainThread();
        got = r;
    });
    EXPECT_EQ(fetch->progress()->totalUnitCount(), 2);
    EXPECT_FALSE(got) << "the completion waits for the main queue";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(got->ok);
    EXPECT_EQ(providerIds(got->objects), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
    for (const auto& object : got->objects) EXPECT_EQ(object->managedObjectContext(), s->main);
    EXPECT_TRUE(fetch->progress()->isFinished());
    EXPECT_EQ(fetch->progress()->pendingUnitCount(), 0);

    // The predicate holds: only what matches comes back.
    got.reset();
    AsynchronousFetch::execute(s->main, byName(key("name").beginsWith("b")),
                               [&](const AsynchronousFetchResult& r) { got = r; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(providerIds(got->objects), std::vector<std::string>{"bravo"});
}

TEST_F(AsynchronousFetchTest, ACountAnswersTheNumberOfMatchesWithoutObjectsAndSeesUnsavedChanges) {
    std::optional<AsynchronousFetchResult> got;
    auto request = items(key("name").contains("l"));
    request.resultType = FetchResultType::Count;
    AsynchronousFetch::execute(s->main, request, [&](const AsynchronousFetchResult& r) { got = r; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(got->ok);
    EXPECT_EQ(got->count, 3u) << "delta, alpha and charlie";
    EXPECT_TRUE(got->objects.empty());

    // An unsaved new item of the main context counts as the objects' fetch would show it.
    on(s->main, [&] { newItem(*s->main, "zulu", "zulu"); });
    got.reset();
    request.predicate = key("name").contains("u");
    AsynchronousFetch::execute(s->main, request, [&](const AsynchronousFetchResult& r) { got = r; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->count, 1u);
}

TEST_F(AsynchronousFetchTest, ACancelledFetchNeverCallsBackAndALateOneChangesNothing) {
    // A pass that is cancelled at once, and a newer pass that follows it: only the newer pass
    // writes, even though the first pass's query had been queued first.
    std::vector<std::string> shown{"previous"};
    int calls = 0;
    auto first = AsynchronousFetch::execute(s->main, byName(), [&](const AsynchronousFetchResult& r) {
        ++calls;
        shown = providerIds(r.objects);
    });
    first->cancel();
    bool secondDone = false;
    AsynchronousFetch::execute(s->main, byName(key("name") == AttributeValue("delta")),
                               [&](const AsynchronousFetchResult& r) {
                                   ++calls;
                                   shown = providerIds(r.objects);
                                   secondDone = true;
                               });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return secondDone; }));
    // Let anything still queued for the first pass reach the main queue and run.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shown, std::vector<std::string>{"delta"});
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(first->progress()->isFinished());

    // Cancelled after its query ran but before the main queue took the answer: still nothing.
    bool lateCalled = false;
    auto late = AsynchronousFetch::execute(s->main, byName(), [&](const AsynchronousFetchResult&) { lateCalled = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return late->progress()->completedUnitCount() >= 1; }) ||
                late->progress()->completedUnitCount() >= 1);
    late->cancel();
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(lateCalled);
}

TEST_F(AsynchronousFetchTest, AFetchThatCannotRunReportsItsError) {
    std::optional<AsynchronousFetchResult> got;
    AsynchronousFetch::execute(s->main, FetchRequest("NoSuchEntity"), [&](const AsynchronousFetchResult& r) { got = r; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(got->ok);
    EXPECT_FALSE(got->error.description().empty());
    EXPECT_TRUE(got->objects.empty());

    // A count whose query fails in SQLite (its table gone under it) is an error, not 0.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath("async-fetch.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 30000);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE \"ZItem\" RENAME TO \"ZItemAway\"", nullptr, nullptr, nullptr), SQLITE_OK);
    got.reset();
    auto request = items(key("name").contains("l"));
    request.resultType = FetchResultType::Count;
    AsynchronousFetch::execute(s->main, request, [&](const AsynchronousFetchResult& r) { got = r; });
    const bool answered = RunLoop::main().runUntil([&] { return got.has_value(); });
    sqlite3_exec(db, "ALTER TABLE \"ZItemAway\" RENAME TO \"ZItem\"", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(got->ok) << "counted " << got->count;
    EXPECT_EQ(got->count, 0u);
}

}  // namespace
