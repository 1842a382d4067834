// The playlist pages of the options card over the real application and a Subsonic server on
// loopback: the suggested names, when Save is allowed, the add page's rows and height, and
// the requests that creating, extending and editing a playlist send.
#include "OptionsMenuAppFixture.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuAddToPlaylistViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuNewPlaylistViewController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::OptionsMenuAppFixture;

class OptionsMenuPlaylistPages : public OptionsMenuAppFixture {
protected:
    std::shared_ptr<AudioEntityOptionsMenuAddToPlaylistViewController> addPage() const {
        return std::dynamic_pointer_cast<AudioEntityOptionsMenuAddToPlaylistViewController>(topPage());
    }
    std::shared_ptr<AudioEntityOptionsMenuNewPlaylistViewController> newPage() const {
        return std::dynamic_pointer_cast<AudioEntityOptionsMenuNewPlaylistViewController>(topPage());
    }
    // Types into the name field as a user does: the field's text changes, then its event.
    void typeName(AudioEntityOptionsMenuNewPlaylistViewController& page, const std::string& text) {
        auto field = page.playlistNameTextField();
        field->setText(text);
        field->sendActions(ui::kControlEventEditingChanged);
        harness.driver().settle();
    }
    bool tapButton(const std::shared_ptr<ui::Button>& button) {
        const bool tapped = static_cast<bool>(harness.driver().tap(std::static_pointer_cast<ui::View>(button)));
        harness.driver().settle();
        return tapped;
    }
};

TEST_F(OptionsMenuPlaylistPages, AnAlbumBecomesANewPlaylistOnTheServerUnderItsArtistsName) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    ASSERT_EQ(album->children().size(), 3u);
    auto first = openCard(album);
    ASSERT_TRUE(first);
    ASSERT_TRUE(choose(ContextMenuCellAddToPlaylist));
    auto add = addPage();
    ASSERT_TRUE(add) << "the add page is pushed onto the card";
    EXPECT_EQ(add->playlists().size(), 0u);
    EXPECT_EQ(add->fullContentHeight(), 198);
    ASSERT_TRUE(harness.driver().tapRow(*add->tableView(), {1, 0}));
    harness.driver().settle();
    auto page = newPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->editMode(), AudioEntityOptionsMenuNewPlaylistViewController::EditModeCreate);
    EXPECT_EQ(page->playlistNameTextField()->text(), FakeSubsonicLibrary::artistName(library.artistOfAlbum(1)) + " Albums");
    EXPECT_TRUE(page->doneButton()->isEnabled());
    EXPECT_FALSE(page->playlistCommentTextField()->isEnabled()) << "set once the playlist exists";
    EXPECT_EQ(page->coverImage(), first->coverImage()) << "every page of the card shows the same cover";

    fake.setView("createPlaylist", R"("playlist":{"id":"npl1","name":"x","owner":"admin"})");
    ASSERT_TRUE(tapButton(page->doneButton()));
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Created new playlist"});
    EXPECT_FALSE(cardOpen());
    ASSERT_TRUE(until([&] { return !fake.requests("createPlaylist").empty(); }));
    const auto requests = fake.requests("createPlaylist");
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> ids;
    for (const auto& [key, value] : requests[0].params())
        if (key == "songId") ids.push_back(value);
    EXPECT_EQ(ids, (std::vector<std::string>{FakeSubsonicLibrary::songId(1, 0), FakeSubsonicLibrary::songId(1, 1),
                                             FakeSubsonicLibrary::songId(1, 2)}));
}

}  // namespace
}  // namespace tonaric
