// Album counts per year, the focus marks the filtered lists select on, and the artists of a
// span of years.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QueryLibraryFixture.h"

using namespace tonaric;
using Counts = AudioEntityRepository::YearCounts;

namespace {

class LibraryFocus : public test::QueryLibraryFixture {
protected:
    const Counts wholeLibrary{{0, 1}, {1975, 1}, {1985, 1}, {1988, 1}, {1995, 1}, {1999, 2}, {2001, 1}};

    std::map<std::string, std::string> artistFolders() {
        std::map<std::string, std::string> out;
        for (const char* id : {"ar1", "ar2", "ar3", "ar4"}) out[id] = items.at(id)->musicFolderIdValue();
        return out;
    }
    void recount() {
        bool done = false;
        repo->loadAlbumCountsPerYearWithCompletion([&](auto, auto) { done = true; });
        ASSERT_TRUE(pump([&] { return done; }));
    }
};

TEST_F(LibraryFocus, CountsPerYearCoverTheLibraryAndTheFocusedFolder) {
    // Counted once when the repository loaded its maps, without a focused folder.
    ASSERT_TRUE(repo->albumCountsPerYear());
    EXPECT_EQ(*repo->albumCountsPerYear(), wholeLibrary);
    EXPECT_FALSE(repo->albumCountsPerYearForCurrentMusicFolder());

    repo->focusMediaFolder = [] { return OptionalId("mf2"); };
    bool done = false;
    repo->loadAlbumCountsPerYearWithCompletion([&](auto all, auto current) {
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        ASSERT_TRUE(all && current);
        EXPECT_EQ(*all, wholeLibrary);
        EXPECT_EQ(*current, (Counts{{1985, 1}, {1995, 1}, {2001, 1}}));
        EXPECT_EQ(all, repo->albumCountsPerYear()) << "published before the completion";
        EXPECT_EQ(current, repo->albumCountsPerYearForCurrentMusicFolder());
        done = true;
    });
    ASSERT_TRUE(pump([&] { return done; }));
}

TEST_F(LibraryFocus, AMediaFolderMarksItsArtistsWhoKeepTheirLastFolder) {
    const auto before = artistFolders();
    await([&](auto done) { repo->setFocusMediaFolder(items.at("mf1"), done); });
    EXPECT_EQ(artistFolders(), (std::map<std::string, std::string>{{"ar1", "mf1"}, {"ar2", "mf1"}, {"ar3", ""}, {"ar4", "mf1"}}));
    ASSERT_TRUE(repo->albumCountsPerYearForCurrentMusicFolder());
    EXPECT_EQ(*repo->albumCountsPerYearForCurrentMusicFolder(), (Counts{{0, 1}, {1975, 1}, {1988, 1}}));
    EXPECT_FALSE(ctx->hasChanges()) << "the marks reached the store";

    await([&](auto done) { repo->setFocusMediaFolder(items.at("mf2"), done); });
    // ar2 and ar4 have no album there: they are not unmarked.
    EXPECT_EQ(artistFolders(), (std::map<std::string, std::string>{{"ar1", "mf2"}, {"ar2", "mf2"}, {"ar3", "mf2"}, {"ar4", "mf1"}}));
    EXPECT_EQ(*repo->albumCountsPerYearForCurrentMusicFolder(), (Counts{{1985, 1}, {1995, 1}, {2001, 1}}));

    // No folder: the artists stay as they are and the whole library is the current count.
    const auto marked = artistFolders();
    await([&](auto done) { repo->setFocusMediaFolder(nullptr, done); });
    EXPECT_EQ(artistFolders(), marked);
    EXPECT_EQ(repo->albumCountsPerYearForCurrentMusicFolder(), repo->albumCountsPerYear());
    EXPECT_NE(before, marked);
}

TEST_F(LibraryFocus, AFocusChangeOutdatesACountOfTheFolderStillUnderWay) {
    // The folder's count is computed on a worker; clearing the focus meanwhile wins.
    repo->setFocusMediaFolder(items.at("mf1"));
    await([&](auto done) { repo->setFocusMediaFolder(nullptr, done); });
    ASSERT_TRUE(pump([&] { return items.at("ar4")->musicFolderIdValue() == "mf1"; }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(repo->albumCountsPerYearForCurrentMusicFolder(), repo->albumCountsPerYear());
}

TEST_F(LibraryFocus, ADecadeMarksItsArtistsWithItsFirstYearAndClearsTheOthers) {
    items.at("ar3")->setYearValue(1990);
    ASSERT_TRUE(ctx->save());
    auto years = [&] {
        std::map<std::string, int> out;
        for (const char* id : {"ar1", "ar2", "ar3", "ar4"}) out[id] = items.at(id)->yearValue();
        return out;
    };
    const auto before = years();
    for (auto [from, to] : {std::pair<std::uint64_t, std::uint64_t>{0, 1990}, {1980, 0}, {0, 0}}) {
        await([&](auto done) { repo->setArtistFocusFromYear(from, to, done); });
        EXPECT_EQ(years(), before) << from << "-" << to;
    }
    await([&](auto done) { repo->setArtistFocusFromYear(1980, 1990, done); });
    EXPECT_EQ(years(), (std::map<std::string, int>{{"ar1", 1980}, {"ar2", 1980}, {"ar3", 0}, {"ar4", 0}}));
    // The end year is not part of the span.
    await([&](auto done) { repo->setArtistFocusFromYear(1975, 1985, done); });
    EXPECT_EQ(years(), (std::map<std::string, int>{{"ar1", 1975}, {"ar2", 0}, {"ar3", 0}, {"ar4", 0}}));
}

// The same span as the marks above, answered to the caller alone: two spans asked at once get
// their own artists, and no artist's mark changes.
TEST_F(LibraryFocus, TheArtistsOfASpanAreAnsweredToTheCallerWithoutMarkingAnyone) {
    items.at("ar3")->setYearValue(1990);
    ASSERT_TRUE(ctx->save());
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::string>> answers;
    const std::pair<std::uint64_t, std::uint64_t> spans[] = {{1980, 1990}, {1975, 1985}, {2000, 2010}, {0, 1990}, {1980, 0}};
    for (const auto& span : spans)
        repo->loadArtistIdsWithAlbumsFromYear(span.first, span.second, [&answers, span](std::vector<std::string> ids) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            answers[span] = std::move(ids);
        });
    ASSERT_TRUE(pump([&] { return answers.size() == std::size(spans); }));
    EXPECT_EQ(answers.at({1980, 1990}), (std::vector<std::string>{"ar1", "ar2"}));
    EXPECT_EQ(answers.at({1975, 1985}), (std::vector<std::string>{"ar1"})) << "the end year is not part of the span";
    EXPECT_EQ(answers.at({2000, 2010}), (std::vector<std::string>{"ar2"}));
    EXPECT_TRUE(answers.at({0, 1990}).empty());
    EXPECT_TRUE(answers.at({1980, 0}).empty());
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(items.at("ar3")->yearValue(), 1990) << "nobody's mark changed";
    EXPECT_EQ(items.at("ar1")->yearValue(), 0);
}

TEST_F(LibraryFocus, BrowsingAnArtistStampsItsIdOnTheTracksOfItsAlbums) {
    for (const auto& id : tracksOf({"al1", "al2", "al4"})) items.at(id)->setArtistId(std::string("someone"));
    ASSERT_TRUE(ctx->save());
    await([&](auto done) { repo->setBrowseFocus(items.at("al4"), done); });  // not an artist: ignored
    await([&](auto done) { repo->setBrowseFocus(items.at("ar1"), done); });
    for (const auto& id : tracksOf({"al1", "al2"})) EXPECT_EQ(items.at(id)->artistIdValue(), "ar1") << id;
    for (const auto& id : tracksOf({"al4"})) EXPECT_EQ(items.at(id)->artistIdValue(), "someone") << id;
}

// Runs under ThreadSanitizer too: the counted sets change while the main thread and another
// thread read them.
TEST_F(LibraryFocus, CountedSetsChangeWhileOtherThreadsReadThem) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> seen{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (auto current = repo->albumCountsPerYearForCurrentMusicFolder()) seen += current->size();
            if (auto all = repo->albumCountsPerYear()) seen += all->size();
        }
    });
    int finished = 0;
    std::string focused;  // what the media filter shows, read on the main thread
    repo->focusMediaFolder = [&] { return OptionalId(focused); };
    for (int round = 0; round < 6; ++round) {
        focused = round % 2 ? "mf1" : "mf2";
        repo->setFocusMediaFolder(items.at(focused), [&] { ++finished; });
        repo->loadAlbumCountsPerYearWithCompletion([&](auto, auto) { ++finished; });
    }
    ASSERT_TRUE(pump([&] {
        if (auto current = repo->albumCountsPerYearForCurrentMusicFolder()) seen += current->size();
        return finished == 12;
    }));
    stop = true;
    reader.join();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_GT(seen.load(), 0u);
    // The last focus (mf1) holds.
    ASSERT_TRUE(repo->albumCountsPerYearForCurrentMusicFolder());
    EXPECT_EQ(*repo->albumCountsPerYearForCurrentMusicFolder(), (Counts{{0, 1}, {1975, 1}, {1988, 1}}));
}

}  // namespace
