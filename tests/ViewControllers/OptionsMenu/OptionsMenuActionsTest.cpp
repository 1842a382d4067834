// What the rows of an options card do, over the real application and a Subsonic server on
// loopback: the service each row calls, the page it pushes, the toast it shows and whether
// the card closes or pops; what the presenter reads when the card closes; related music
// queued after what plays.
#include "Cache/requests/CacheRequestManager.h"
#include "OptionsMenuAppFixture.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuAddToPlaylistViewController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::OptionsMenuAppFixture;
using Kinds = std::vector<ContextMenuCellType>;

class OptionsMenuActions : public OptionsMenuAppFixture {
protected:
    std::shared_ptr<AudioEntityOptionsMenuViewController> topOptionsPage() const {
        return std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(topPage());
    }
    std::size_t stackSize() const {
        auto* nav = cardNavigation();
        return nav ? nav->viewControllers().size() : 0;
    }
};

TEST_F(OptionsMenuActions, EachRowOfAnAlbumsCardCallsItsServicePushesItsPageOrClosesWithItsToast) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    struct Case {
        Kinds taps;                             // chosen one after the other
        std::optional<ContextMenuType> pushed;  // the options page on top afterwards
        std::vector<std::string> toasts;
        bool open;                              // the card still shows
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {{16}, std::nullopt, {"Downloading"}, false, [&] {
             EXPECT_TRUE(until([&] {
                 auto tracks = album->children();
                 return tracks.size() == 3u && std::all_of(tracks.begin(), tracks.end(), [](auto& t) { return t->isCached(); });
             })) << state->cacheRequestManager()->debugDescription();
         }},
        {{16}, std::nullopt, {"Removed from cache"}, false, [&] {
             auto tracks = album->children();
             EXPECT_TRUE(std::none_of(tracks.begin(), tracks.end(), [](auto& t) { return t->isCached(); }))
                 << "a fully cached album gives up its files at once, without asking";
         }},
        {{0}, ContextMenuTypeChoosePlay, {}, true, nullptr},
        {{3}, ContextMenuTypeChooseShuffle, {}, true, nullptr},
        {{0, 43}, ContextMenuTypeBrowseItem, {}, true, [&] { EXPECT_EQ(stackSize(), 1u) << "only the pushed page went"; }},
        {{0, 41}, std::nullopt, {"Playing..."}, false,
         [&] { EXPECT_TRUE(until([&] { return listNames() == songNames(1); })) << "the album from its start"; }},
        {{0, 4}, std::nullopt, {"Added to playqueue"}, false, [&] { EXPECT_TRUE(until([&] { return listNames() == songNames(1); })); }},
        {{3, 42}, std::nullopt, {"Playing..."}, false, [&] {
             EXPECT_TRUE(until([&] {
                 auto names = listNames();
                 std::sort(names.begin(), names.end());
                 return names == songNames(1);
             }));
             EXPECT_TRUE(state->playlistPlayer()->playlist()->random());
         }},
        {{45}, std::nullopt, {"Starred"}, false, [&] { EXPECT_TRUE(album->isStarred()); }},
        {{27}, std::nullopt, {}, true, [&] {
             EXPECT_TRUE(std::dynamic_pointer_cast<AudioEntityOptionsMenuAddToPlaylistViewController>(topPage()));
         }},
        {{50}, std::nullopt, {}, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.taps));
        toasts->shown.clear();
        if (album->isStarred()) state->toggleStarringOfAudioEntity(album);
        auto first = openCard(album);
        ASSERT_TRUE(first);
        // The cache row acts on the album's counts: they are in before it is chosen.
        ASSERT_TRUE(until([&] { return first->cacheStatus() && first->cacheStatus()->cacheStatus() >= CacheStatusNoneCached; }));
        for (auto kind : c.taps) ASSERT_TRUE(choose(kind)) << "no row " << kind << " on the top page";
        EXPECT_EQ(first->selectedAction(), std::optional<std::uint64_t>(c.taps.front()));
        EXPECT_EQ(toastTexts(), c.toasts);
        EXPECT_EQ(cardOpen(), c.open);
        if (c.pushed) {
            auto top = topOptionsPage();
            ASSERT_TRUE(top);
            EXPECT_EQ(top->contextMenuType(), *c.pushed);
        }
        if (c.check) c.check();
        if (cardOpen()) {
            sheet()->backgroundTapped();
            harness.driver().settle();
        }
        ASSERT_FALSE(presenter->presentedViewController());
    }
}

TEST_F(OptionsMenuActions, ThePresenterReadsTheFirstPagesChoiceEvenWhenTheUserLeftTheConfirmationWithoutAnswering) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    // No choice: the card closes by a tap beside it and reports nothing.
    ASSERT_TRUE(openCard(album));
    sheet()->backgroundTapped();
    harness.driver().settle();
    ASSERT_EQ(presenter->results.size(), 1u);
    EXPECT_EQ(presenter->results[0].value_or(0), 0u);

    // Shuffle asks how; leaving the question unanswered still reports the asking row.
    auto first = openCard(album);
    ASSERT_TRUE(first);
    ASSERT_TRUE(choose(ContextMenuCellShuffle));
    auto question = topOptionsPage();
    ASSERT_NE(question, first);
    EXPECT_EQ(question->itemTypeDefs(), (Kinds{43, 42, 4}));
    sheet()->backgroundTapped();
    harness.driver().settle();
    ASSERT_EQ(presenter->results.size(), 2u);
    EXPECT_EQ(presenter->results[1], std::optional<std::uint64_t>(ContextMenuCellShuffle));
    EXPECT_TRUE(listNames().empty()) << "nothing was chosen on the question";
}

}  // namespace
}  // namespace tonaric
