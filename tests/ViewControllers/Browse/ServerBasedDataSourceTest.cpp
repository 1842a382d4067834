// The paged server list: pages of 20 while the end is near, the end of the data, stale pages
// after a re-initialisation, a failing server asked once per scroll, pages that bring ids the
// library does not know or items already listed, offline, and the play list a row starts.
#include "BrowseScreenFixture.h"

#include "ViewControllers/DataSources/ServerBasedDataSource.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

using test::BrowseScreenFixture;

// Answers each page from the test's server list, now or when the test says.
class ScriptedPages final : public ServerBasedDataSource {
public:
    using ServerBasedDataSource::ServerBasedDataSource;
    std::vector<std::string> server;  // the whole list on the "server"
    bool deferred = false, fails = false;
    std::vector<std::pair<std::size_t, std::size_t>> asked;
    std::vector<PageCompletion> waiting;
    std::vector<OperationPtr> operations;

    void answer(std::size_t which) {
        const auto [index, count] = asked[which];
        std::vector<std::string> page;
        for (std::size_t i = index; i < std::min(server.size(), index + count); ++i) page.push_back(server[i]);
        operations[which]->start();
        auto done = waiting[which];
        if (fails)
            done({}, false, platform::Error("test", 1));
        else
            done(page, index + count >= server.size(), std::nullopt);
    }

protected:
    OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion) override {
        asked.emplace_back(index, count);
        waiting.push_back(std::move(completion));
        operations.push_back(std::make_shared<platform::Operation>("page"));
        if (!deferred) answer(asked.size() - 1);
        return operations.back();
    }
};

class ServerBasedPaging : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        for (int i = 0; i < 300; ++i) {
            auto t = insert(AudioEntityTypeTrack, "t" + std::to_string(i));
            t->addParent(state->tracksRoot());
            tracks.push_back(t);
        }
        ASSERT_TRUE(save());
    }
    std::shared_ptr<ScriptedPages> list(std::size_t serverCount) {
        auto made = BrowseViewControllerDataSource::create<ScriptedPages>(std::weak_ptr<platform::ui::TableView>(),
                                                                          BrowseViewControllerDataSource::DelegateRef(),
                                                                          state->tracksRoot(), MediaFilterState());
        for (std::size_t i = 0; i < serverCount; ++i) made->server.push_back("t" + std::to_string(i));
        return made;
    }
    bool settled(const std::shared_ptr<ScriptedPages>& pages, std::size_t items) {
        return pump([&] { return pages->numberOfItems() == items; });
    }
    std::vector<std::size_t> indexes(const ScriptedPages& pages) {
        std::vector<std::size_t> out;
        for (const auto& [index, count] : pages.asked) {
            EXPECT_EQ(count, ServerBasedDataSource::kPageSize);
            out.push_back(index);
        }
        return out;
    }
    // The rows' ids, and the ids t<from> .. t<to - 1>.
    static std::vector<std::string> shown(const ScriptedPages& pages) {
        std::vector<std::string> out;
        for (const auto& o : pages.allItemsInSection(0)) out.push_back(std::get<AudioEntity::Ptr>(o)->providerIdValue());
        return out;
    }
    static std::vector<std::string> idRange(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) out.push_back("t" + std::to_string(i));
        return out;
    }
    std::vector<AudioEntity::Ptr> tracks;
};

TEST_F(ServerBasedPaging, PagesComeWhileTheEndIsNearAndStopAtTheEndOfTheData) {
    auto pages = list(300);
    EXPECT_FALSE(pages->performFetch()) << "nothing there yet";
    ASSERT_TRUE(settled(pages, 120));
    EXPECT_EQ(indexes(*pages), (std::vector<std::size_t>{0, 20, 40, 60, 80, 100}))
        << "until more than 100 rows lie beyond the last visible one";
    EXPECT_FALSE(pages->endOfData());
    EXPECT_EQ(std::get<AudioEntity::Ptr>(pages->objectAtIndexPath({0, 7})), tracks[7]);

    // A short list: its last page sets the end, and nothing more is asked.
    auto shortList = list(25);
    shortList->performFetch();
    ASSERT_TRUE(settled(shortList, 25));
    EXPECT_TRUE(shortList->endOfData());
    shortList->loadMoreIfApproachingEnd();
    EXPECT_EQ(indexes(*shortList), (std::vector<std::size_t>{0, 20}));
    EXPECT_FALSE(shortList->tableFooterMessage()) << "a list with rows has no message";

    // An empty one shows the list's empty message.
    auto empty = list(0);
    empty->setNoDataTableFooterMessage("No songs");
    empty->performFetch();
    ASSERT_TRUE(pump([&] { return empty->endOfData(); }));
    EXPECT_EQ(empty->tableFooterMessage(), std::optional<std::string>("No songs"));

    // Offline nothing is asked.
    state->connectivityManagerDidSetOfflineMode(true);
    auto offline = list(300);
    offline->performFetch();
    offline->loadMoreIfApproachingEnd();
    EXPECT_TRUE(offline->asked.empty());
}

TEST_F(ServerBasedPaging, AReinitialisationDropsTheStalePageAndTheNextFetchReplacesTheRows) {
    auto pages = list(30);
    pages->deferred = true;
    pages->performFetch();  // version 0: extends
    pages->answer(0);
    ASSERT_TRUE(settled(pages, 20));
    ASSERT_EQ(pages->asked.size(), 2u) << "the next page follows the merge";

    pages->reinitFetch();
    EXPECT_TRUE(pages->operations[1]->isCancelled());
    pages->answer(1);  // arrives anyway
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(pages->numberOfItems(), 20u) << "the stale page is dropped";

    // Version 1 still extends; from version 2 on a fetch asks from the first page and replaces.
    pages->server = {"t5", "t100", "t101"};
    pages->reinitFetch();
    ASSERT_EQ(pages->version(), 2u);
    pages->performFetch();
    ASSERT_EQ(pages->asked.back().first, 0u);
    pages->answer(pages->asked.size() - 1);
    ASSERT_TRUE(settled(pages, 3));
    EXPECT_EQ(std::get<AudioEntity::Ptr>(pages->objectAtIndexPath({0, 0})), tracks[5]);
    EXPECT_EQ(std::get<AudioEntity::Ptr>(pages->objectAtIndexPath({0, 2})), tracks[101]);
    EXPECT_TRUE(pages->endOfData());
}

TEST_F(ServerBasedPaging, AFailingServerIsAskedOncePerScroll) {
    auto pages = list(300);
    pages->fails = true;
    pages->performFetch();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(pages->asked.size(), 1u) << "not again at once";
    EXPECT_TRUE(pages->pausedAfterFailure());
    EXPECT_FALSE(pages->endOfData());
    pages->loadMoreIfApproachingEnd();
    EXPECT_EQ(pages->asked.size(), 1u);
    platform::ui::TableView table;
    for (int scroll = 0; scroll < 3; ++scroll) {
        pages->scrollViewDidScroll(table);
        platform::RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(pages->asked.size(), 4u) << "one request per scroll";

    pages->fails = false;
    pages->scrollViewDidScroll(table);
    ASSERT_TRUE(settled(pages, 120)) << "a working server again: paging goes on";
}

TEST_F(ServerBasedPaging, IdsTheLibraryLacksMoveNoOffsetAndRepeatNoRow) {
    auto pages = list(0);
    // Two ids of the first page are unknown; the second page repeats an item of the first.
    for (int i = 0; i < 18; ++i) pages->server.push_back("t" + std::to_string(i));
    pages->server.insert(pages->server.begin() + 3, "gone-1");
    pages->server.insert(pages->server.begin() + 9, "gone-2");
    pages->server.push_back("t4");
    for (int i = 18; i < 30; ++i) pages->server.push_back("t" + std::to_string(i));
    pages->performFetch();
    ASSERT_TRUE(pump([&] { return pages->endOfData(); }));
    EXPECT_EQ(indexes(*pages), (std::vector<std::size_t>{0, 20})) << "the second page starts after 20 ids";
    EXPECT_EQ(pages->receivedIdCount(), pages->server.size());
    ASSERT_EQ(pages->numberOfItems(), 30u);
    std::set<AudioEntity::Ptr> rows;
    for (const auto& o : pages->allItemsInSection(0)) rows.insert(std::get<AudioEntity::Ptr>(o));
    EXPECT_EQ(rows.size(), 30u) << "no row twice";
    EXPECT_EQ(shown(*pages), idRange(0, 30)) << "in the server's order";
}

// Pages merged one after another keep every item once, in order, also across a replacement:
// what the list held before it counts no more, and what the new rows hold does.
TEST_F(ServerBasedPaging, PagesAfterAReplacementRepeatNoRowOfTheNewListAndDropNoneOfTheOld) {
    auto pages = list(0);
    for (int i = 0; i < 45; ++i) pages->server.push_back("t" + std::to_string(i));
    pages->performFetch();
    ASSERT_TRUE(pump([&] { return pages->endOfData(); }));
    ASSERT_EQ(shown(*pages), idRange(0, 45));

    // The new list: its first page has t40..t59, the next repeats t50 and brings t0 back
    // (gone from the rows by then, so it is new again), then t60..t77.
    pages->server = idRange(40, 60);
    pages->server.push_back("t50");
    pages->server.push_back("t0");
    for (const auto& id : idRange(60, 78)) pages->server.push_back(id);
    pages->reinitFetch();
    pages->reinitFetch();
    pages->performFetch();
    ASSERT_TRUE(pump([&] { return pages->endOfData(); }));
    auto expected = idRange(40, 60);
    expected.push_back("t0");
    for (const auto& id : idRange(60, 78)) expected.push_back(id);
    EXPECT_EQ(shown(*pages), expected);
}

TEST_F(ServerBasedPaging, ARowStartsThePlayListOfAllItemsUnderTheTrackLimit) {
    auto pages = list(40);
    pages->performFetch();
    ASSERT_TRUE(settled(pages, 40));
    ServerBasedDataSource::setPlaylistTrackLimit(25);
    auto playlist = pages->playlistForItemsAtIndexPath({0, 30}, 1);
    ServerBasedDataSource::setPlaylistTrackLimit(ServerBasedDataSource::kDefaultPlaylistTrackLimit);
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->current(), tracks[30]);
    EXPECT_LE(playlist->allItems().size(), 25u);
}

}  // namespace
}  // namespace tonaric
