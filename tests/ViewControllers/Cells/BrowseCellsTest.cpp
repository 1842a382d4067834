// The list rows: texts, counts and durations, the status indicator by tweak, the playing
// indicator while paused, the acknowledgement's frame, the index padding, and the mends of the
// load spinner and the entry observations.
#include "../DataSources/DataSourceTestSupport.h"

#include "Application/UITweaks.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "ViewControllers/Cells/BrowseCellPrototypes.h"
#include "ViewControllers/Cells/BrowseListCell.h"
#include "ViewControllers/Cells/BrowseListTrackCell.h"
#include "ViewControllers/Cells/PlaylistCell.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// Checks list rows by filling a library with entities, configuring real cells with them and
// reading back labels, frames and accessory views. Rows are mostly reused from one entity to the
// next, so that state left by the previous item shows up as a failure. The UI tweaks are shared by
// the whole process: a mode or flag set in one test stays until it is reset, which is why set-up
// and tear-down both do it.
class BrowseCells : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        // The reset comes before any row exists, so that rows start from tweaks that no earlier
        // test has changed.
        UITweaks::resetSharedForTesting();
        openLibrary();
    }
    void TearDown() override {
        UITweaks::resetSharedForTesting();
        DataSourceFixture::TearDown();
    }
    // Construction alone does not prepare a cell here, so commonInit is called by hand, and the
    // frame is set before the layout that depends on it. The width of 375 and the default height
    // of 60 are the base of the positions checked below, such as a centre at y = 30.
    template <class Cell>
    std::shared_ptr<Cell> cell(double height = 60) {
        auto c = std::make_shared<Cell>("test");
        c->commonInit();
        c->setFrame({0, 0, 375, height});
        c->layoutIfNeeded();
        return c;
    }
    static std::string text(const ui::Label& label) { return label.text(); }
};

// One row shows three entities in turn. The detail line depends on the container passed with the
// entity: inside an album it names the artist only where that differs from the album's, and
// without a container it names artist and album.
TEST_F(BrowseCells, TrackRowsShowNumberTitleDetailAndDuration) {
    auto artist = createArtist(*ctx, platform::Value("ar"), server->rootEntity());
    artist->setNameAndSortingForms("Solo");
    auto alb = album("al", "Album");
    // The album's parent artist is "Solo". One track carries the same name and the other does not,
    // and that difference decides whether the detail line appears.
    alb->addParent(artist);
    auto own = createTrack(*ctx, platform::Value("t1"), alb);
    own->setNameAndSortingForms("Own");
    own->setArtistName("Solo");
    own->setAlbumName("Album");
    own->setTrackNoValue(3);
    // 3599 seconds is 59 x 60 + 59, the longest duration written without hours. One second more,
    // on the other track, gives "1:00:00".
    own->setDurationValue(3599);
    auto guest = createTrack(*ctx, platform::Value("t2"), alb);
    guest->setNameAndSortingForms("Guest");
    guest->setArtistName("Guest Star");
    guest->setDurationValue(3600);
    ASSERT_TRUE(ctx->save());

    auto c = cell<BrowseListTrackCell>();
    c->configureCellForAudioEntity(own, alb, nullptr);
    EXPECT_EQ(text(*c->trackNumberLabel()), "3");
    EXPECT_EQ(text(*c->trackDurationLabel()), "59:59");
    EXPECT_EQ(c->detailLine(), std::nullopt) << "an album of one artist leaves the artist out";
    c->configureCellForAudioEntity(guest, alb, nullptr);
    // This track was never given a number, so the column shows a dash and not the 3 left by the
    // track before it.
    EXPECT_EQ(text(*c->trackNumberLabel()), "-");
    EXPECT_EQ(text(*c->trackDurationLabel()), "1:00:00");
    EXPECT_EQ(c->detailLine(), "Guest Star") << "a compilation names the track's artist";
    c->configureCellForAudioEntity(own, nullptr, nullptr);
    EXPECT_EQ(c->detailLine(), "Solo - Album");

    EXPECT_EQ(c->durationRightPaddingConstant(), 0);
    // A lambda, because the label's frame moves with each layout and the edge has to be measured
    // afresh each time.
    const auto durationEnd = [&] { return c->trackDurationLabel()->frame().origin.x + c->trackDurationLabel()->frame().size.width; };
    const double width = c->contentView()->bounds().size.width;
    EXPECT_LE(durationEnd(), width - 14) << "clear of the status indicator at the right edge";
    const double before = durationEnd();
    // The constant can be read straight after the call, but the frame is compared only after a
    // layout pass has applied it. The sign is negative because the label moves left, away from the
    // edge.
    c->accountForSectionIndex(true);
    EXPECT_EQ(c->durationRightPaddingConstant(), -8);
    c->layoutIfNeeded();
    EXPECT_EQ(durationEnd(), before - 8) << "8 points further from the edge";

    auto station = createRadioStation(*ctx, platform::Value("r"), server->radioStations());
    c->configureCellForAudioEntity(station, nullptr, nullptr);
    EXPECT_EQ(c->detailLine(), "From server");
    EXPECT_TRUE(c->trackNumberLabel()->isHidden()) << "a station has no number column";
    // The row is not configured again after this change, so the detail line has to follow the
    // station's present state and not a text kept from the configuration.
    station->setIsLocalRadioStation(true);
    EXPECT_EQ(c->detailLine(), std::nullopt);
    c->configureCellForAudioEntity(guest, alb, nullptr);
    c->layoutIfNeeded();
    EXPECT_FALSE(c->trackNumberLabel()->isHidden()) << "the row reused for a track numbers it again";
    EXPECT_EQ(text(*c->trackNumberLabel()), "-");
    // With the number column back, the title has to start to the right of it again, at 36 points.
    EXPECT_EQ(c->trackNameLabel()->frame().origin.x, 36);
}

// The same album is shown under different containers and thumbnail modes. Mode 1 puts the artist
// among the detail parts, mode 2 gives it the subtitle, and a row under that very artist shows it
// in neither place.
TEST_F(BrowseCells, ContainerRowsCountAndPlaceTheSubtitleBySize) {
    auto artist = createArtist(*ctx, platform::Value("ar"), server->rootEntity());
    artist->setNameAndSortingForms("The Band");
    auto a = album("al", "One Song", "The Band", 1999);
    a->addParent(artist);
    // One child selects the singular, "1 track"; the 200 seconds below read as 3 x 60 + 20,
    // "3:20".
    a->setChildCountValue(1);
    a->setDurationValue(200);
    a->setGenre("Rock");
    // A year of 0 and no child count: under its own artist nothing is left to print, so the empty
    // detail parts also show that 0 is not written as a year.
    auto empty = album("al2", "Nothing", "The Band", 0);
    ASSERT_TRUE(ctx->save());

    auto tweaks = UITweaks::sharedTweaks();
    auto c = cell<BrowseListCell>();
    tweaks->setListThumbnailMode(1);
    c->configureCellForAudioEntity(a, server->albumsRoot(), nullptr);
    EXPECT_EQ(c->subtitle(), std::nullopt);
    EXPECT_EQ(c->detailParts(), (std::vector<std::string>{"The Band", "1999", "1 track", "3:20", "Rock"}));
    // The row is configured again after the mode changes, since the subtitle is expected to follow
    // the mode in force at that call.
    tweaks->setListThumbnailMode(2);
    c->configureCellForAudioEntity(a, server->albumsRoot(), nullptr);
    EXPECT_EQ(c->subtitle(), "The Band") << "large rows keep the artist on its own line";
    c->configureCellForAudioEntity(a, artist, nullptr);
    EXPECT_EQ(c->subtitle(), std::nullopt) << "not under its own artist";
    c->configureCellForAudioEntity(empty, artist, nullptr);
    EXPECT_TRUE(c->detailParts().empty()) << "no count for an album without children";

    auto plain = cell<BrowseListTableViewCell>();
    // The plain row prints a count of zero for an artist, with the plural, while the album row
    // above leaves a missing count out.
    artist->setChildCountValue(0);
    plain->configureCellForAudioEntity(artist, nullptr, nullptr);
    EXPECT_EQ(plain->detailText(), "0 albums");
    // The genre needs a parent, so it goes under the library's root entity when there is no genres
    // root.
    auto genre = createGenre(*ctx, platform::Value("g"), server->genresRoot() ? server->genresRoot() : server->rootEntity());
    genre->setChildCountValue(1);
    // For a genre the track number field holds how many tracks it has: 12 here comes out as "12
    // tracks".
    genre->setTrackNoValue(12);
    plain->configureCellForAudioEntity(genre, nullptr, nullptr);
    EXPECT_EQ(plain->detailText(), "1 album, 12 tracks");
}

// A long title keeps to the lines the artist and the counts leave it, cut with an ellipsis,
// and comes back whole where it fits (a wider row, a shorter title in a reused row).
TEST_F(BrowseCells, ALongAlbumTitleLeavesTheArtistAndCountLinesShowing) {
    const std::string longTitle(
        "The Complete Recordings of the Orchestra in the Great Hall, Remastered from the Tapes, Vol 2");
    // Guards the premise: if someone shortens the literal, the title could fit and there would be
    // no cut to check.
    ASSERT_GE(longTitle.size(), 90u);
    auto a = album("al", longTitle, "The Band", 1999);
    a->setChildCountValue(12);
    auto shortOne = album("al2", "Granite", "The Band", 2001);
    shortOne->setChildCountValue(3);
    ASSERT_TRUE(ctx->save());
    // Reads the lines from the text layout, since that is where the breaks and the ellipsis
    // appear.
    auto shown = [](const ui::Label& label) {
        std::vector<std::string> lines;
        for (const auto& line : label.textLayout().lines) lines.push_back(line.text);
        return lines;
    };
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        UITweaks::sharedTweaks()->setListThumbnailMode(mode);
        // Mode 2 spends one more line on the artist, so its row is 80 points high instead of 60.
        auto c = cell<BrowseListCell>(mode == 2 ? 80 : 60);
        c->configureCellForAudioEntity(a, server->albumsRoot(), nullptr);
        c->layoutIfNeeded();
        const auto lines = shown(*c->browseTextLabel());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), mode == 2 ? "1999, 12 tracks" : "The Band, 1999, 12 tracks") << "the counts show";
        if (mode == 2) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], "The Band") << "the artist shows";
        }
        EXPECT_EQ(lines.front().substr(0, 9), "The Compl");
        // The last title line is counted from the end, because the number of title lines is not
        // fixed. In mode 2 the artist and the counts follow it, in mode 1 a single line does: with
        // four lines in mode 2 it is index 4 - 3 = 1.
        EXPECT_TRUE(lines[lines.size() - (mode == 2 ? 3 : 2)].ends_with("\u2026")) << "the title is cut with an ellipsis";

        c->configureCellForAudioEntity(shortOne, server->albumsRoot(), nullptr);
        c->layoutIfNeeded();
        EXPECT_EQ(shown(*c->browseTextLabel()).front(), "Granite") << "a reused row shows the next title whole";
    }
}

// The row is configured once before the loop; after that only the tweaks change, and the indicator
// has to follow them by itself.
TEST_F(BrowseCells, TheStatusIndicatorFollowsTheTweaksWithoutAReload) {
    auto t = createTrack(*ctx, platform::Value("t"), album("al", "Album"));
    t->setOfflineAvailabilityCountValue(-1);
    t->setStarredDate(platform::Date::now());
    ASSERT_TRUE(ctx->save());
    auto tweaks = UITweaks::sharedTweaks();
    auto c = cell<BrowseListTrackCell>();
    c->configureCellForAudioEntity(t, nullptr, nullptr);
    // The value is a sum of two flags: 1 for caching and 2 for starring, so both together give 3.
    // The track qualifies for both, which leaves the tweaks to decide.
    struct Case {
        bool caching, starring;
        std::uint64_t value;
    } cases[] = {{true, true, 3}, {false, true, 2}, {true, false, 1}, {false, false, 0}};
    for (const auto& k : cases) {
        tweaks->setShowCachingStatusIndicator(k.caching);
        tweaks->setShowStarringStatusIndicator(k.starring);
        // The row takes up a tweak change through the main run loop, so the loop is drained before
        // the value is read.
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(c->statusIndicator(), k.value) << k.caching << k.starring;
        EXPECT_EQ(static_cast<bool>(c->cachingIndicatorView()), k.value != 0);
    }
    // Starring is still off from the last case. With caching on again the value would be 1, so the
    // 0 below can come only from the pending server action.
    tweaks->setShowCachingStatusIndicator(true);
    t->setServerSideActionNeededValue(true);
    c->configureCellForAudioEntity(t, nullptr, nullptr);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(c->statusIndicator(), 0u) << "an item waiting for the server shows nothing";
}

TEST_F(BrowseCells, PlayingMarkWhilePausedAcknowledgementAndTheMends) {
    auto alb = album("al", "Album");
    auto t = createTrack(*ctx, platform::Value("t"), alb);
    // The track is flagged as playing though no player was started, so the row has to show the
    // indicator but keep it still.
    t->setIsPlayingValue(true);
    ASSERT_TRUE(ctx->save());
    auto c = cell<BrowseListTrackCell>();
    c->configureCellForAudioEntity(t, alb, nullptr);
    ASSERT_TRUE(c->playbackIndicatorView()) << "marked also while the player does not play";
    EXPECT_FALSE(c->playbackIndicatorView()->playing());
    // The centre lies 22 points from the right edge and at half the row height: (353, 30) at
    // first, then (645, 30) in the wider row.
    EXPECT_EQ(c->playbackIndicatorView()->center(), (platform::graphics::Point{375 - 22, 30}));
    c->setFrame({0, 0, 667, 60});
    c->layoutIfNeeded();
    EXPECT_EQ(c->playbackIndicatorView()->center(), (platform::graphics::Point{667 - 22, 30})) << "it follows a turn";
    c->setShowPlayingState(false);
    // The indicator leaves the row only when its fade ends, so the run loop has to finish the
    // animation first.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(c->playbackIndicatorView()) << "gone once its fade ended";

    c->setFrame({0, 0, 375, 60});
    c->layoutIfNeeded();
    c->showActionAck();
    std::shared_ptr<ui::View> image;
    for (const auto& v : c->contentView()->subviews())
        if (v->accessibilityIdentifier() == "actionAck") image = v;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frame(), (ui::Rect{18, 6, 48, 48})) << "0.8 of a 60-point row at (0.3 h, 0.1 h)";

    // A container row follows the load of the item it shows now; a finished load removes only
    // the spinner it put up.
    auto other = album("al2", "Other");
    auto row = cell<BrowseListCell>();
    row->configureCellForAudioEntity(alb, nullptr, nullptr);
    row->configureCellForAudioEntity(other, nullptr, nullptr);
    // Both albums get the same operation, so the spinner can depend only on which album the row
    // observes.
    auto op = platform::BlockOperation::create();
    alb->setLoadOperation(op);
    EXPECT_FALSE(row->accessoryView()) << "the old item's load is not followed";
    other->setLoadOperation(op);
    ASSERT_TRUE(row->accessoryView());
    EXPECT_EQ(row->accessoryView()->accessibilityIdentifier(), "loadSpinner");
    other->setLoadOperation(nullptr);
    EXPECT_FALSE(row->accessoryView());
    auto mark = std::make_shared<ui::View>();
    row->setAccessoryView(mark);
    // Reports a finished load again, now to a row whose own spinner is gone and whose accessory
    // view was set by someone else. Clearing the accessory without asking whose it is would remove
    // the mark.
    other->setLoadOperation(nullptr);
    EXPECT_EQ(row->accessoryView(), mark) << "a playing indicator stays";

    // A re-targeted playlist entry ends both observations of its old entry.
    auto entry = cell<PlaylistCell>();
    entry->configureCellForAudioEntity(t, nullptr, nullptr);
    EXPECT_EQ(entry->entryObservations(), 2u);
    auto next = createTrack(*ctx, platform::Value("t2"), alb);
    entry->configureCellForAudioEntity(next, nullptr, nullptr);
    // The count has to stay at 2; observations added without ending the old ones would make it 4.
    EXPECT_EQ(entry->entryObservations(), 2u);
    // After each pair of calls the two entries hold opposite flags, so the row's state tells which
    // of them it reads.
    t->setIsPlayingValue(false);
    next->setIsPlayingValue(true);
    EXPECT_TRUE(entry->showPlayingState()) << "the new entry is followed";
    t->setIsPlayingValue(true);
    next->setIsPlayingValue(false);
    EXPECT_FALSE(entry->showPlayingState()) << "the old one no longer";
}

TEST_F(BrowseCells, PrototypesAreRegisteredUnderTheirIdentifiers) {
    auto board = ui::Storyboard::named("BrowseCellsTest");
    registerBrowseCellPrototypes(*board);
    // Cells are looked up by these exact strings. The odd capital in "browsecellTrackWIthCover" is
    // part of the registered identifier, so changing it on one side alone would break the lookup.
    const std::pair<const char*, const char*> expected[] = {
        {"browsecell", "BrowseListTableViewCell"}, {"browsecellLarge", "BrowseListCell"}, {"browsecellTrack", "BrowseListTrackCell"},
        {"browsecellTrackWIthCover", "BrowseListTrackWithCoverCell"}, {"playlistCell", "PlaylistCell"}};
    for (const auto& [id, cls] : expected) {
        auto factory = board->cellPrototype(id);
        ASSERT_TRUE(factory) << id;
        // The expected name is turned into a std::string so that the texts are compared and not
        // two pointers.
        EXPECT_EQ(factory(id)->className(), std::string(cls)) << id;
    }
}

}  // namespace
}  // namespace tonaric
