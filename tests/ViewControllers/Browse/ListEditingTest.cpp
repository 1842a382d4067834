// Editing a playlist in the list screen (started from the options menu or the header, ended by
// the done button or by leaving, which sends the playlist to the server), the rows that may
// move, the playing marks that follow the player without a reload, and locating the playing
// item (also through the container that holds it).
#include "BrowseScreenFixture.h"

#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "ViewControllers/BrowseOptionsMenuAction.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "platform/ui/Animation.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// The options page as far as the list screen reads it: the row the user picked.
class PickedRowPage final : public ui::ViewController, public OptionsMenuSelectedAction {
public:
    PickedRowPage(std::uint64_t action, AudioEntity::Ptr entity) : action_(action), entity_(std::move(entity)) {}
    std::optional<std::uint64_t> selectedAction() const override { return action_; }
    AudioEntity::Ptr menuPresentedEntity() const override { return entity_; }
    // The class has two bases, so the cast to the interface has to happen before the pointer
    // becomes a void*; otherwise the caller would read the ViewController part as the interface.
    // Names it does not know go on to the base class.
    void* adoptedInterface(std::string_view name) override {
        if (name == OptionsMenuSelectedAction::kInterfaceName) return static_cast<OptionsMenuSelectedAction*>(this);
        return ViewController::adoptedInterface(name);
    }

private:
    std::uint64_t action_;
    AudioEntity::Ptr entity_;
};

class ListEditing : public BrowseScreenFixture {
protected:
    // Plays the end of a menu visit without showing a menu: the screen's own completion block gets
    // a real navigation controller whose first page reports `action` for the entity the screen
    // shows. Settling afterwards lets the reaction finish before the test looks.
    void pick(BrowseViewController& screen, std::uint64_t action) {
        auto menu = std::make_shared<AudioEntityOptionsMenuNavigationController>(
            std::make_shared<PickedRowPage>(action, screen.presentedEntity()));
        screen.contextMenuCompletionBlock()(*menu);
        kit->driver().settle();
    }
    // A loaded playlist of n tracks "t0" .. in that order.
    AudioEntity::Ptr playlist(int n, std::vector<AudioEntity::Ptr>* out = nullptr) {
        auto p = insert(AudioEntityTypePlaylist, "p", "Road trip");
        p->addParent(state->mediaPlaylistContainer());
        std::string csv;
        for (int i = 0; i < n; ++i) {
            auto t = insert(AudioEntityTypeTrack, "t" + std::to_string(i), "Track " + std::to_string(i));
            t->setDuration(100);
            t->addParent(state->tracksRoot());
            // The comma goes before each id but the first, so three tracks give "t0,t1,t2" and
            // none give an empty string. This string carries the playlist's order, and a reorder
            // shows up in it.
            csv += (i ? "," : "") + t->providerIdValue();
            if (out) out->push_back(t);
        }
        p->setChildIdsCSV(csv);
        p->setFullyLoadedValue(true);
        return p;
    }
    // The player holds the list with the item current.
    void playing(const std::vector<AudioEntity::Ptr>& items, const AudioEntity::Ptr& current) {
        player->list = MusicPlaylist::playlistFor(nullptr, items);
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // runs on.
        ASSERT_TRUE(player->list->moveTo(current));
    }
    // The row count comes from the table and the entities from the data source, so the two have to
    // agree when this is called. Only section 0 is read.
    static std::vector<std::string> shownIds(BrowseViewController& screen) {
        std::vector<std::string> out;
        for (int r = 0; r < screen.tableView()->numberOfRows(0); ++r)
            out.push_back(entityOf(screen.dataSource()->objectAtIndexPath({0, r}))->providerIdValue());
        return out;
    }
    // The marks' redraw is told from other animations by its duration alone, compared exactly. The
    // record is shared and keeps growing, so a test clears it before the step it wants to count.
    static int playingAnimations() {
        int n = 0;
        for (const auto& r : ui::Animation::recorded()) n += r.duration == 0.2;
        return n;
    }
};

TEST_F(ListEditing, EditingStartsFromMenuOrHeaderAndLeavingEndsItAndSendsThePlaylist) {
    auto p = playlist(3);
    ASSERT_TRUE(save());
    online();
    auto screen = open(p);
    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfRows(0), 3);
    pick(*screen, BrowseOptionsMenuActionEditPlaylist);
    EXPECT_TRUE(screen->playlistEditMode());
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(screen->browseBarButtonMode(), BrowseBarButtonModeDone);
    // The header's edit button is a toggle.
    screen->headerDidTapEditOrderButton(*screen->stretchyHeader());
    EXPECT_FALSE(screen->playlistEditMode());
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(screen->browseBarButtonMode(), BrowseBarButtonModeOptions);
    screen->headerDidTapEditOrderButton(*screen->stretchyHeader());
    // Stops the test here if editing did not start again, since both the drag and the send on
    // leaving depend on it.
    ASSERT_TRUE(screen->playlistEditMode());

    // A drag of the first row to the end reorders the playlist.
    ASSERT_TRUE(kit->driver().dragRow(*table, {0, 0}, {0, 2}));
    kit->driver().settle();
    // Row 0 dropped at row 2 lets the other two move up, so t0,t1,t2 becomes t1,t2,t0. The stored
    // ids and the rows on screen have to agree on it.
    EXPECT_EQ(p->childIdsCSVValue(), "t1,t2,t0");
    EXPECT_EQ(shownIds(*screen), (std::vector<std::string>{"t1", "t2", "t0"}));
    EXPECT_TRUE(p->needServerSync());
    EXPECT_TRUE(std::find(client->asked.begin(), client->asked.end(), "syncPlaylist Road trip") == client->asked.end())
        << "nothing is sent while the user edits";

    // Leaving the screen while editing ends it and writes the playlist back.
    auto next = make();
    next->setPresentedEntity(state->albumsRoot());
    // The push is what takes the edited list off the screen. The done button is not touched, so
    // the end of editing and the request both come from leaving.
    navigation->pushViewController(next, false);
    kit->driver().settle();
    EXPECT_FALSE(screen->playlistEditMode());
    EXPECT_TRUE(std::find(client->asked.begin(), client->asked.end(), "syncPlaylist Road trip") != client->asked.end());
}

TEST_F(ListEditing, AlbumRowsNeverMoveEvenWhileEditing) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = album("a", 3, &tracks);
    ASSERT_TRUE(save());
    auto screen = open(a);
    auto table = screen->tableView();
    // Edit mode is set directly, so the refusals below come from what the list holds and not from
    // a screen that is not editing.
    screen->setPlaylistEditMode(true);
    EXPECT_FALSE(screen->canMoveRow(*table, {0, 0}));
    EXPECT_FALSE(kit->driver().dragRow(*table, {0, 0}, {0, 2}));
    kit->driver().settle();
    EXPECT_EQ(entityOf(screen->dataSource()->objectAtIndexPath({0, 0})), tracks[0]);
    // The refused drag must leave the track's number alone as well as its row.
    EXPECT_EQ(tracks[0]->trackNoValue(), 1);
}

TEST_F(ListEditing, ANewPlayingTrackRedrawsOnlyThePreviousAndTheNewRowWithoutAReload) {
    // An album's rows (a playlist's rows follow their own tracks).
    std::vector<AudioEntity::Ptr> tracks;
    auto a = album("a", 4, &tracks);
    tracks[0]->setIsPlayingValue(true);
    ASSERT_TRUE(save());
    auto screen = open(a);
    auto table = screen->tableView();
    // Reads the marks from the cells and not from the entities, so a changed entity whose row was
    // not redrawn still shows its old mark here.
    auto marks = [&] {
        std::vector<bool> out;
        for (int r = 0; r < 4; ++r) out.push_back(cellAt(*screen, r)->showPlayingState());
        return out;
    };
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false}));
    // Row 3 is neither the old playing row (0) nor the new one (1), so redrawing just those two
    // gives no reason to touch its selection.
    table->selectRow(ui::IndexPath{0, 3}, false, ui::TableScrollPosition::None);
    // Drops what opening and selecting may have recorded, so that the count below belongs to the
    // update alone.
    ui::Animation::clearRecorded();
    tracks[0]->setIsPlayingValue(false);
    tracks[1]->setIsPlayingValue(true);
    screen->updateNowPlayingIndicators();
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(playingAnimations(), 1) << "both rows in one animation";
    EXPECT_EQ(table->indexPathForSelectedRow(), (ui::IndexPath{0, 3})) << "a reload would have dropped the selection";
    ui::Animation::clearRecorded();
    screen->updateNowPlayingIndicators();
    EXPECT_EQ(playingAnimations(), 0) << "no stale row, nothing redrawn";
}

TEST_F(ListEditing, LocatingThePlayingItemScrollsToItsRowOrToTheContainerHoldingIt) {
    auto artist = insert(AudioEntityTypeArtist, "ar", "Band");
    artist->addParent(state->mediaRoot());
    std::vector<AudioEntity::Ptr> all;
    // Counting from 100 keeps the ids equally long, so their order as text is also their order as
    // numbers; with bare numbers "al10" would come before "al2". The test relies on this when it
    // expects album 30 at row 30.
    for (int i = 0; i < 40; ++i) {
        std::vector<AudioEntity::Ptr> tracks;
        auto a = album("al" + std::to_string(100 + i), 1, &tracks);
        a->addParent(artist);
        // Each album has one track, so a track's index in `all` is also the row expected for its
        // album.
        all.push_back(tracks[0]);
    }
    ASSERT_TRUE(save());
    auto screen = open(artist, containerClass());
    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfRows(0), 40);
    // Nothing plays: nothing moves.
    screen->scrollToPlayingItem();
    const double top = table->contentOffset().y;
    screen->scrollToPlayingItem();
    EXPECT_EQ(table->contentOffset().y, top);

    // The rows are albums while the player holds tracks, so the playing track has no row of its
    // own here and the screen has to go by the album that holds it.
    playing(all, all[30]);
    pick(*screen, BrowseOptionsMenuActionShowPlayingItem);
    const auto visible = table->indexPathsForVisibleRows();
    EXPECT_TRUE(std::find(visible.begin(), visible.end(), ui::IndexPath{0, 30}) != visible.end())
        << "the album of the playing track is on screen";
    EXPECT_GT(table->contentOffset().y, top);
    auto row = table->rectForRow({0, 30});
    // The offset plus half the visible height is the middle of the visible part in content
    // coordinates, the same ones rectForRow uses. Being less than one row's height away counts as
    // centred.
    const double middle = table->contentOffset().y + table->bounds().height() / 2;
    EXPECT_LT(std::abs(row.midY() - middle), row.height()) << "in the middle of the list";

    // A track the list does not hold: nothing moves.
    const double there = table->contentOffset().y;
    auto stranger = insert(AudioEntityTypeTrack, "zz", "Stranger");
    // This track was given no parent, so neither a row nor a row's album leads to it, although the
    // player does have a current item.
    playing({stranger}, stranger);
    screen->scrollToPlayingItem();
    EXPECT_EQ(table->contentOffset().y, there);
}

}  // namespace
}  // namespace tonaric::test
