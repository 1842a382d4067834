// The play-queue page of the full-screen player, over the local player playing into the WAV
// sink: its header's Edit shows a reorder grip and a delete control on every row, drawn where a
// person sees them, and a drag of a grip changes what plays next; a row's star or cached dot
// stands beside its duration and gives way to the playing bars.
#include "PlayerPagesFixture.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "Themes/Views/TNStretchyHeaderView.h"
#include "ViewControllers/Cells/PlaylistCell.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

class QueueEditing : public PlayerPagesFixture {
protected:
    static std::shared_ptr<PlaylistCell> rowCell(BrowseViewController& list, int row) {
        return std::dynamic_pointer_cast<PlaylistCell>(list.tableView()->cellForRow({0, row}));
    }
    static std::vector<std::string> rowTitles(BrowseViewController& list) {
        std::vector<std::string> titles;
        for (int r = 0; r < list.tableView()->numberOfRows(0); ++r) {
            auto cell = rowCell(list, r);
            const auto text = cell ? cell->descriptionLabel()->text() : std::string();
            titles.push_back(text.substr(0, text.find('\n')));
        }
        return titles;
    }
    // A control the page shows: in the window, visible, and drawing something.
    static void expectDrawn(const std::shared_ptr<ui::View>& control, const std::string& what) {
        ASSERT_TRUE(control) << what;
        EXPECT_FALSE(control->isHidden()) << what;
        EXPECT_GT(control->alpha(), 0) << what;
        EXPECT_GT(control->frame().width(), 20) << what;
        platform::Dictionary described;
        control->describe(described);
        const auto* draw = described.find("draw");
        EXPECT_TRUE(draw && draw->getArray() && !draw->getArray()->empty()) << what << " draws nothing";
    }
    // The box of the duration's text (right-aligned in its label), in the cell's content.
    static ui::Rect durationText(PlaylistCell& cell) {
        auto& label = *cell.durationLabel();
        const double width = label.sizeThatFits({0, 0}).width;
        const auto f = label.frame();
        return {f.maxX() - width, f.y(), width, f.height()};
    }
};

TEST_F(QueueEditing, EditShowsGripsAndDeleteControlsAndAMoveChangesWhatPlaysNext) {
    playAlbum({"Quarry", "Strata", "Bedrock"}, 30.0);
    auto list = queueList();
    ASSERT_TRUE(list);
    auto edit = list->stretchyHeader() ? list->stretchyHeader()->editPlayOrderButton() : nullptr;
    ASSERT_TRUE(edit);
    ASSERT_TRUE(harness.driver().tap(edit));
    harness.driver().settle();
    ASSERT_TRUE(list->tableView()->isEditing());
    for (int row = 0; row < 3; ++row) {
        auto cell = rowCell(*list, row);
        ASSERT_TRUE(cell);
        expectDrawn(cell->reorderControl(), "row " + std::to_string(row) + "'s grip");
        expectDrawn(cell->deleteControl(), "row " + std::to_string(row) + "'s delete control");
    }

    ASSERT_TRUE(harness.driver().dragRow(*list->tableView(), {0, 2}, {0, 1}));
    harness.driver().settle();
    auto player = localPlayer();
    ASSERT_TRUE(player->playlist()->next());
    EXPECT_EQ(player->playlist()->next()->nameValue(), "Bedrock") << "the moved track plays next";
    EXPECT_EQ(rowTitles(*list), (std::vector<std::string>{"Quarry", "Bedrock", "Strata"}));

    // The delete control removes its row's track from what plays.
    ASSERT_TRUE(harness.driver().tap(rowCell(*list, 2)->deleteControl()));
    harness.driver().settle();
    EXPECT_EQ(player->playlist()->count(), 2u);
    EXPECT_EQ(rowTitles(*list), (std::vector<std::string>{"Quarry", "Bedrock"}));
}

TEST_F(QueueEditing, AStarOrCachedDotStandsBesideTheDurationAndGivesWayToThePlayingBars) {
    auto tracks = albumTracks({"Quarry", "Strata", "Bedrock"}, 67, 30.0);
    main->performAndWait([&] {
        tracks[0]->setStarredDate(platform::Date::now());
        tracks[1]->setStarredDate(platform::Date::now());
        tracks[2]->setOfflineAvailabilityCountValue(1);
    });
    ASSERT_TRUE(save());
    auto player = localPlayer();
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    auto list = queueList();
    ASSERT_TRUE(list);
    harness.driver().settle();

    struct Case {
        int row;
        std::uint64_t mark;  // 1 the cached dot, 2 the star (with or without the dot: a track
                             // heard may have come into the cache meanwhile)
    };
    for (const Case c : {Case{1, 2}, Case{2, 1}}) {
        SCOPED_TRACE(c.row);
        auto cell = rowCell(*list, c.row);
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->statusIndicator() & c.mark) << cell->statusIndicator();
        auto mark = cell->cachingIndicatorView();
        ASSERT_TRUE(mark);
        EXPECT_EQ(cell->durationLabel()->text(), "1:07");
        EXPECT_GE(mark->frame().x(), durationText(*cell).maxX()) << "the mark stands right of the duration, not on it";
        EXPECT_LE(mark->frame().maxX(), cell->contentView()->bounds().width());
    }

    // The playing row: the bars take the place of both the duration and its star.
    auto playing = rowCell(*list, 0);
    ASSERT_TRUE(playing);
    auto bars = playing->playbackIndicatorView();
    ASSERT_TRUE(bars);
    ASSERT_TRUE(playing->statusIndicator() & 2u) << playing->statusIndicator();
    EXPECT_EQ(bars->alpha(), 1);
    EXPECT_EQ(playing->durationLabel()->alpha(), 0);
    EXPECT_EQ(playing->cachingIndicatorView()->alpha(), 0) << "the star under the bars";

    // Strata plays: Quarry's duration and star come back, Strata's give way.
    ASSERT_TRUE(player->moveToPlaylistIndex(1));
    ASSERT_TRUE(until([&] { return player->isPlaying() && rowCell(*list, 1)->playbackIndicatorView(); }));
    advance(0.5);
    EXPECT_EQ(rowCell(*list, 0)->cachingIndicatorView()->alpha(), 1);
    EXPECT_EQ(rowCell(*list, 0)->durationLabel()->alpha(), 1);
    EXPECT_EQ(rowCell(*list, 1)->cachingIndicatorView()->alpha(), 0);
}

}  // namespace
}  // namespace tonaric::test
