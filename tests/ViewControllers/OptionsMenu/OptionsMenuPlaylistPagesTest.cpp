// The playlist pages of the options card over the real application and a Subsonic server on
// loopback: the suggested names, when Save is allowed, the add page's rows and height, and
// the requests that creating, extending and editing a playlist send.
#include "OptionsMenuAppFixture.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuAddToPlaylistViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuNewPlaylistViewController.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "Model/objects/LibraryFactories.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"

#include <map>
#include <mutex>

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::OptionsMenuAppFixture;

// Drives the playlist pages as a user would and compares what they show with what reaches the fake
// server. Tests get a page in one of two ways: by choosing rows on a card opened for an item,
// after which the top page is cast to the expected class, or by instantiating the page alone,
// configuring it and then presenting it. Saving shows a toast and closes the page at once, while
// the request follows on its own time, so toasts are checked directly and requests are waited for
// with until(). Replies have to be set before the tap that causes the request.
class OptionsMenuPlaylistPages : public OptionsMenuAppFixture {
protected:
    // The cast gives null when another page is on top, so asserting on the result also proves that
    // the navigation led to the expected page.
    std::shared_ptr<AudioEntityOptionsMenuAddToPlaylistViewController> addPage() const {
        return std::dynamic_pointer_cast<AudioEntityOptionsMenuAddToPlaylistViewController>(topPage());
    }
    std::shared_ptr<AudioEntityOptionsMenuNewPlaylistViewController> newPage() const {
        return std::dynamic_pointer_cast<AudioEntityOptionsMenuNewPlaylistViewController>(topPage());
    }
    // Types into the name field as a user does: the field's text changes, then its event.
    void typeName(AudioEntityOptionsMenuNewPlaylistViewController& page, const std::string& text) {
        // The event is sent by hand because the checks on Save that follow a typed name depend on
        // the page hearing of the change.
        auto field = page.playlistNameTextField();
        field->setText(text);
        field->sendActions(ui::kControlEventEditingChanged);
        harness.driver().settle();
    }
    // A playlist page on a card of its own, as a row's segue pushes it.
    template <class Page>
    std::shared_ptr<Page> showOnCard(const char* scene) {
        // Nothing is shown yet: the caller configures the page first and hands it to present()
        // afterwards. A scene of another class gives null, like an unknown page on top does in
        // addPage().
        auto page = std::dynamic_pointer_cast<Page>(board->instantiate(scene));
        if (!page) return nullptr;
        return page;
    }
    // Makes the page the root of a new navigation controller and shows it without animation, then
    // lets the driver settle so that checks see the finished layout. The page must already be
    // configured.
    void present(const std::shared_ptr<ui::ViewController>& page) {
        auto card = std::make_shared<ui::NavigationController>(page);
        EXPECT_FALSE(presenter->present(card, false));
        harness.driver().settle();
    }
    // The playlist is created inside a block on the main context, and performAndWait returns after
    // the block has run, so the pointer is filled when it is returned. A test that needs the
    // playlist stored calls save() itself.
    AudioEntity::Ptr newLocalPlaylist(const std::string& name) {
        AudioEntity::Ptr p;
        main->performAndWait([&] { p = createPlaylistNamed(*main, name, "", false, state->mediaPlaylistContainer()); });
        return p;
    }
    // The answer tells whether the tap landed, not whether the action behind it succeeded. The
    // driver settles in both cases, so the caller can check toasts and the card right away.
    bool tapButton(const std::shared_ptr<ui::Button>& button) {
        const bool tapped = static_cast<bool>(harness.driver().tap(std::static_pointer_cast<ui::View>(button)));
        harness.driver().settle();
        return tapped;
    }
};

// Follows the longest path through the pages: item card, add page, new-playlist page, Save,
// request. The name is left as suggested, which shows that a playlist can be made from an album
// without typing.
TEST_F(OptionsMenuPlaylistPages, AnAlbumBecomesANewPlaylistOnTheServerUnderItsArtistsName) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    ASSERT_EQ(album->children().size(), 3u);
    auto first = openCard(album);
    ASSERT_TRUE(first);
    // What opening the card started (its cover) ends first: the pages keep a weak hold on the
    // card's image, and an image the card replaced after they were pushed was gone (seen once
    // on a loaded machine).
    ASSERT_TRUE(platform::RunLoop::main().runUntilIdle());
    harness.driver().settle();
    ASSERT_TRUE(choose(ContextMenuCellAddToPlaylist));
    auto add = addPage();
    ASSERT_TRUE(add) << "the add page is pushed onto the card";
    // With no playlists in the library the page has its fixed height of 198, the value that
    // addToPlaylistHeight gives for zero playlists.
    EXPECT_EQ(add->playlists().size(), 0u);
    EXPECT_EQ(add->fullContentHeight(), 198);
    // Row 0 of section 1 leads to the page for a new playlist; existing playlists are listed in
    // section 2.
    ASSERT_TRUE(harness.driver().tapRow(*add->tableView(), {1, 0}));
    harness.driver().settle();
    auto page = newPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->editMode(), AudioEntityOptionsMenuNewPlaylistViewController::EditModeCreate);
    EXPECT_EQ(page->playlistNameTextField()->text(), FakeSubsonicLibrary::artistName(library.artistOfAlbum(1)) + " Albums");
    EXPECT_TRUE(page->doneButton()->isEnabled());
    EXPECT_FALSE(page->playlistCommentTextField()->isEnabled()) << "set once the playlist exists";
    EXPECT_EQ(page->coverImage(), first->coverImage()) << "every page of the card shows the same cover";

    // Set before Save is tapped, so the request finds its answer. The name in the reply does not
    // matter here, as the checks look at what was sent and not at what came back.
    fake.setView("createPlaylist", R"("playlist":{"id":"npl1","name":"x","owner":"admin"})");
    ASSERT_TRUE(tapButton(page->doneButton()));
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Created new playlist"});
    EXPECT_FALSE(cardOpen());
    // The toast and the closed card were checked without waiting for the server; the request may
    // still be on its way, so it is waited for before its parameters are read.
    ASSERT_TRUE(until([&] { return !fake.requests("createPlaylist").empty(); }));
    const auto requests = fake.requests("createPlaylist");
    ASSERT_EQ(requests.size(), 1u);
    // A request repeats songId once for each song, and param() answers a single value, so the
    // whole parameter list is walked. Comparing the vectors checks the order too: the songs go out
    // as the album lists them, 0, 1, 2.
    std::vector<std::string> ids;
    for (const auto& [key, value] : requests[0].params())
        if (key == "songId") ids.push_back(value);
    EXPECT_EQ(ids, (std::vector<std::string>{FakeSubsonicLibrary::songId(1, 0), FakeSubsonicLibrary::songId(1, 1),
                                             FakeSubsonicLibrary::songId(1, 2)}));
}

// The pages pushed from the card show the cover the card shows: the one it showed when they
// were pushed, held even when the card has let it go, and the one it shows after a change.
TEST_F(OptionsMenuPlaylistPages, ThePagesShowTheCoverTheCardShows) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    auto first = openCard(album);
    ASSERT_TRUE(first);
    ASSERT_TRUE(platform::RunLoop::main().runUntilIdle());
    harness.driver().settle();
    // Makes a new image object at each call. The comparisons below are between shared pointers, so
    // they ask for the very same image, not for one that looks alike; the shades merely make the
    // pictures differ.
    const auto picture = [](std::uint8_t shade) {
        platform::graphics::Bitmap bitmap(8, 8);
        bitmap.fill(platform::graphics::Color::rgb255(shade, shade, shade));
        return platform::graphics::Image::withBitmap(std::move(bitmap), 1);
    };
    // Only the card holds its picture. The card's own load is called off first: its placeholder
    // timer or its answer would otherwise replace the picture on a slow machine.
    tonaric_cancelCoverArtLoading(*first->headerImageView());
    first->headerImageView()->setImage(picture(10));
    // Held weakly so that the test does not keep the picture alive itself. A strong pointer here
    // would make the later check that the old picture is gone impossible to meet.
    const std::weak_ptr<const platform::graphics::Image> pushed = first->coverImage();
    ASSERT_TRUE(choose(ContextMenuCellAddToPlaylist));
    auto add = addPage();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->headerImageView()->image(), pushed.lock());

    // The card shows another picture: the old one is gone but for the page, which follows.
    first->headerImageView()->setImage(picture(200));
    harness.driver().settle();
    // Expiry proves that neither the card nor the page still holds the first picture, so the page
    // has really replaced it.
    EXPECT_TRUE(pushed.expired());
    // Makes sure that there is a picture before the comparisons, which would also hold between two
    // null pointers.
    ASSERT_TRUE(first->coverImage());
    EXPECT_EQ(add->coverImage(), first->coverImage());
    EXPECT_EQ(add->headerImageView()->image(), first->coverImage());

    // A page pushed from the add page shows it too, and follows a later change.
    ASSERT_TRUE(harness.driver().tapRow(*add->tableView(), {1, 0}));
    harness.driver().settle();
    auto page = newPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->headerImageView()->image(), first->coverImage());
    // A third picture, set while two pages lie above the card. The add page is covered by the
    // new-playlist page at this point and still has to follow, so a change must reach the whole
    // stack and not just the page on top.
    first->headerImageView()->setImage(picture(90));
    harness.driver().settle();
    EXPECT_EQ(add->headerImageView()->image(), first->coverImage());
    EXPECT_EQ(page->headerImageView()->image(), first->coverImage());
    EXPECT_EQ(page->coverImage(), first->coverImage());
}

// Covers the suggestion by kind of item: artists and folders lend their own name, albums and
// tracks use their artist's name with a suffix, and a playlist becomes a copy. Where no artist
// name can be found the suggestion is empty, rather than a suffix standing alone.
TEST_F(OptionsMenuPlaylistPages, TheSuggestedNameFollowsWhatThePlaylistIsMadeOf) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    const std::string artist = FakeSubsonicLibrary::artistName(library.artistOfAlbum(1));
    auto track = album->children().front();
    AudioEntity::Ptr folder, nameless, lonely;
    // Builds the items that have no usable name: an album whose artist was never given a name, and
    // an album without an artist parent. Both must give an empty suggestion, though they get there
    // by different routes.
    main->performAndWait([&] {
        folder = createFolderNamed(*main, "Live tapes", state->mediaRootFolder());
        auto unnamed = createArtist(*main, platform::Value("ar-unnamed"), state->mediaRoot());
        nameless = createAlbum(*main, platform::Value("al-unnamed"), state->albumsRoot());
        nameless->addParent(unnamed);
        lonely = createAlbum(*main, platform::Value("al-lonely"), state->albumsRoot());
    });
    auto playlist = newLocalPlaylist("Road trip");
    const struct {
        AudioEntity::Ptr entity;
        std::string name;
    } cases[] = {
        {album->parentArtist(), artist},
        {folder, "Live tapes"},
        {album, artist + " Albums"},
        {track, artist + " Songs"},
        {playlist, "Copy of Road trip"},
        {nameless, ""},
        {lonely, ""},
        {state->genresRoot(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.entity);
        EXPECT_EQ(suggestedPlaylistName(c.entity), c.name);
    }
    // On the page: an album of a nameless artist leaves the name empty and Save disabled.
    auto page = showOnCard<AudioEntityOptionsMenuNewPlaylistViewController>(AudioEntityOptionsMenuNewPlaylistViewController::kSceneIdentifier);
    ASSERT_TRUE(page);
    // Configured before it is presented, because the suggested name has to be in the field, and
    // Save enabled or disabled to match, when the page first appears.
    page->configureForAudioEntity(nameless, nullptr, 1, nullptr, AudioEntityOptionsMenuNewPlaylistViewController::EditModeCreate);
    present(page);
    EXPECT_EQ(page->playlistNameTextField()->text(), "");
    EXPECT_FALSE(page->doneButton()->isEnabled());
    EXPECT_EQ(page->fullContentHeight(), 400);
}

// Blank means no text besides spaces and tabs, with spaces beyond ASCII counted as well. A newline
// counts as text, and so does a name with spaces around it. The escaped bytes are UTF-8, which
// tries the rule on multi-byte characters in both directions.
TEST(PlaylistNameRule, OnlySpacesAndTabsLeaveTheNameBlank) {
    const struct {
        const char* text;
        bool saved;
    } cases[] = {
        {"", false}, {"   ", false}, {" \t \t", false}, {"\xC2\xA0\xE2\x80\x83", false},
        {"  Mix", true}, {"Mix  ", true}, {"\n", true}, {"\xC3\xA9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(hasTextBesidesSpacesAndTabs(c.text), c.saved) << "[" << c.text << "]";
}

// The height is 198 for the fixed rows, plus 44 for each playlist that fits and 22 once when at
// least one does. Three playlists on 667 points give 198 + 132 + 22 = 352.
TEST(AddToPlaylistHeight, GrowsWithThePlaylistsThatFitBesideTheFixedRows) {
    EXPECT_EQ(addToPlaylistHeight(0, 667), 198);
    EXPECT_EQ(addToPlaylistHeight(3, 667), 198 + 3 * 44 + 22);
    // 667 * 0.8 - 88 = 445.6: ten rows of 44, three of them taken by the fixed rows.
    EXPECT_EQ(addToPlaylistHeight(50, 667), 198 + 7 * 44 + 22);
    // 300 * 0.8 - 88 = 152 leaves three whole rows of 44, which the fixed rows use up. With no
    // playlist shown the extra 22 is left out as well.
    EXPECT_EQ(addToPlaylistHeight(5, 300), 198) << "no room for any playlist";
}

TEST_F(OptionsMenuPlaylistPages, NamesAreSavedAsTypedAndABlankNameCannotBeSaved) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    auto page = showOnCard<AudioEntityOptionsMenuNewPlaylistViewController>(AudioEntityOptionsMenuNewPlaylistViewController::kSceneIdentifier);
    ASSERT_TRUE(page);
    page->configureForAudioEntity(album, nullptr, 1, nullptr, AudioEntityOptionsMenuNewPlaylistViewController::EditModeCreate);
    present(page);
    typeName(*page, " \t  ");
    EXPECT_FALSE(page->doneButton()->isEnabled());
    // Called directly because the disabled button cannot be used to reach it: saving has to refuse
    // a blank name by itself.
    page->savePlaylistEdit();
    EXPECT_TRUE(toastTexts().empty()) << "a blank name is not saved by the return key either";
    typeName(*page, "  Evening");
    EXPECT_TRUE(page->doneButton()->isEnabled());
    fake.setView("createPlaylist", R"("playlist":{"id":"npl2","name":"x","owner":"admin"})");
    ASSERT_TRUE(tapButton(page->doneButton()));
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Created new playlist"});
    ASSERT_TRUE(until([&] { return !fake.requests("createPlaylist").empty(); }));
    // The two leading spaces must arrive untouched. Spaces matter for deciding whether a name is
    // blank, but they are not trimmed from a name that is saved.
    EXPECT_EQ(fake.requests("createPlaylist")[0].param("name"), std::optional<std::string>("  Evening"));
}

// Runs one playlist through its life: created locally, sent to the server when a track is added,
// edited, then saved again without a change. The fake server keeps state between requests, since a
// sync that found other values than those sent could overwrite the playlist and spoil the later
// steps.
TEST_F(OptionsMenuPlaylistPages, AddingToAPlaylistAndEditingItReachTheServerOnceAndAnUnchangedSaveSendsNothing) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    // Three playlists of the user's: the add page lists them under a blank title.
    auto track = album->children().front();  // the presenter keeps the item alive
    // The song as the server would list it, with the ids and the title taken from the library. The
    // playlist's reload returns it as an entry, so it matches the track already there.
    const std::string songJsonOfFirst = "{\"id\":\"" + track->providerIdValue() + "\",\"title\":\"" + track->nameValue() +
                                        "\",\"isDir\":false,\"albumId\":\"" + album->providerIdValue() + "\"}";
    std::vector<AudioEntity::Ptr> mine;
    for (const char* name : {"A", "B", "C"}) mine.push_back(newLocalPlaylist(name));
    ASSERT_TRUE(save());
    // The server keeps what it was sent, so the reload after a sync finds the playlist again.
    std::map<std::string, std::string> onServer;  // id -> name
    // One comment and one sharing flag stand for the whole server, which is enough because a
    // single playlist is sent. The flag is kept as the JSON word and pasted unquoted into the
    // replies.
    std::string serverComment, serverPublic = "false";
    std::mutex serverMutex;
    // The id is derived from the name at creation, so a playlist called B becomes srv-B and the
    // test can tell when that id has reached the library. A later rename changes the stored name
    // but keeps the id.
    fake.setViewHandler("createPlaylist", [&](const testsupport::FakeRequest& r) {
        const std::string name = r.param("name").value_or("");
        const std::string id = "srv-" + name;
        std::lock_guard lock(serverMutex);
        onServer[id] = name;
        return testsupport::FakeReply::json(fake.okJson("\"playlist\":{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"owner\":\"admin\"}"));
    });
    fake.setViewHandler("updatePlaylist", [&](const testsupport::FakeRequest& r) {
        std::lock_guard lock(serverMutex);
        const std::string id = r.param("playlistId").value_or("");
        // A parameter that is missing from the request leaves the stored value as it was, so an
        // update may carry just some of the fields.
        if (auto name = r.param("name")) onServer[id] = *name;
        if (auto comment = r.param("comment")) serverComment = *comment;
        if (auto shared = r.param("public")) serverPublic = *shared == "1" || *shared == "true" ? "true" : "false";
        return testsupport::FakeReply::json(fake.okJson(""));
    });
    fake.setViewHandler("getPlaylists", [&](const testsupport::FakeRequest&) {
        std::lock_guard lock(serverMutex);
        std::string list;
        for (const auto& [id, name] : onServer)
            list += (list.empty() ? "" : ",") + ("{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"owner\":\"admin\",\"public\":" + serverPublic + ",\"comment\":\"" + serverComment + "\",\"songCount\":1}");
        return testsupport::FakeReply::json(fake.okJson("\"playlists\":{\"playlist\":[" + list + "]}"));
    });
    fake.setViewHandler("getPlaylist", [&](const testsupport::FakeRequest& r) {
        const std::string id = r.param("id").value_or("");
        std::lock_guard lock(serverMutex);
        return testsupport::FakeReply::json(fake.okJson("\"playlist\":{\"id\":\"" + id + "\",\"name\":\"" + onServer[id] +
                                                        "\",\"owner\":\"admin\",\"public\":" + serverPublic + ",\"comment\":\"" + serverComment +
                                                        "\",\"entry\":[" + songJsonOfFirst + "]}"));
    });
    auto add = showOnCard<AudioEntityOptionsMenuAddToPlaylistViewController>(AudioEntityOptionsMenuAddToPlaylistViewController::kSceneIdentifier);
    ASSERT_TRUE(add);
    add->configureForAudioEntity(track, nullptr, 1, nullptr);
    // Checked before the page is presented: configuring it is what fills the list, and the height
    // depends on that count.
    ASSERT_EQ(add->playlists().size(), 3u);
    EXPECT_EQ(add->fullContentHeight(), 198 + 3 * 44 + 22);
    present(add);
    EXPECT_EQ(add->tableView()->numberOfRows(2), 3);
    EXPECT_EQ(add->titleForHeader(*add->tableView(), 2), std::optional<std::string>(" "));
    EXPECT_EQ(add->titleForHeader(*add->tableView(), 0), std::nullopt);
    ASSERT_TRUE(harness.driver().tapRow(*add->tableView(), {2, 1}));
    harness.driver().settle();
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Added to playlist"});
    // Taken from the page's own order by the tapped row, so the checks use the playlist's name
    // instead of assuming which of the three is listed second.
    auto b = add->playlists()[1];
    ASSERT_TRUE(until([&] { return !fake.requests("createPlaylist").empty(); })) << "the playlist is sent to the server";
    const auto made = fake.requests("createPlaylist");
    ASSERT_EQ(made.size(), 1u) << "only the chosen playlist";
    EXPECT_EQ(made[0].param("name"), std::optional<std::string>(b->nameValue()));
    EXPECT_EQ(made[0].param("songId"), std::optional<std::string>(track->providerIdValue()));

    // Edit: a new name, comment and sharing go in one update.
    ASSERT_TRUE(until([&] { return b->providerIdValue() == "srv-" + b->nameValue(); }));
    // Counted instead of assumed to be zero, as adding the track may already have sent updates.
    // The later checks look at the difference.
    const auto updatesBefore = fake.requests("updatePlaylist").size();
    toasts->shown.clear();
    auto edit = showOnCard<AudioEntityOptionsMenuNewPlaylistViewController>(AudioEntityOptionsMenuNewPlaylistViewController::kSceneIdentifier);
    edit->configureForAudioEntity(b, nullptr, 1, nullptr, AudioEntityOptionsMenuNewPlaylistViewController::EditModeEdit);
    present(edit);
    EXPECT_TRUE(edit->playlistCommentTextField()->isEnabled());
    EXPECT_EQ(edit->playlistNameTextField()->text(), b->nameValue());
    typeName(*edit, "B side");
    // Set without sending an event, unlike the name; the update still has to carry the new
    // comment.
    edit->playlistCommentTextField()->setText("for the car");
    edit->playlistIsSharedSwitch()->setOn(true);
    ASSERT_TRUE(tapButton(edit->doneButton()));
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Saved"});
    // The streamed lambda runs only when the assertion fails. It lists the requests received and
    // the playlist's sync, ownership and deletion state, which narrows down why no update was
    // sent.
    ASSERT_TRUE(until([&] { return fake.requests("updatePlaylist").size() > updatesBefore; })) << [&] {
        std::string all;
        for (const auto& r : fake.requests()) all += testsupport::FakeSubsonicServer::viewOf(r) + " ";
        return all + " sync needed " + std::to_string(b->needServerSync()) + " name " + b->nameValue() + " owned " + std::to_string(b->isOwnedPlaylist()) + " deleted " + std::to_string(b->isDeleted());
    }();
    auto updates = fake.requests("updatePlaylist");
    // Exactly one more than before: the name, the comment and the sharing flag must not be split
    // over several requests.
    ASSERT_EQ(updates.size(), updatesBefore + 1);
    EXPECT_EQ(updates.back().param("name"), std::optional<std::string>("B side"));
    EXPECT_EQ(updates.back().param("comment"), std::optional<std::string>("for the car"));
    EXPECT_EQ(updates.back().param("public"), std::optional<std::string>("1"));

    // Saved again unchanged: nothing goes out.
    toasts->shown.clear();
    auto again = showOnCard<AudioEntityOptionsMenuNewPlaylistViewController>(AudioEntityOptionsMenuNewPlaylistViewController::kSceneIdentifier);
    again->configureForAudioEntity(b, nullptr, 1, nullptr, AudioEntityOptionsMenuNewPlaylistViewController::EditModeEdit);
    present(again);
    ASSERT_TRUE(tapButton(again->doneButton()));
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"Saved"});
    // The condition never holds, so the loop runs for the full second. A request sent late would
    // be caught by the count that follows, which a check right after the tap could miss.
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::seconds(1));  // time for a request that must not come
    EXPECT_EQ(fake.requests("updatePlaylist").size(), updatesBefore + 1);
}

}  // namespace
}  // namespace tonaric
