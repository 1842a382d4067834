/*
 * Checks the rows the car's display is given: the index path helpers, the row made for an action
 * number, the equalizer and folder lists, and the rows of library records. The tests on rows share
 * one pattern: they put the shared application state, the equalizer manager or the library into a
 * known condition, then build a row or a list source and read its title, subtitle, flags and
 * picture. Order matters, because the rows are expected to show the state of the moment they are
 * made. Pictures without an asset name are compared by their encoded bytes against a picture drawn
 * by the test with known colours.
 */
#include <gtest/gtest.h>

#include <map>

#include "AudioEqualizer/EqualizerManager.h"
#include "CarPlayFixture.h"
#include "CarPlaySupport/ActionRangeSources.h"
#include "CarPlaySupport/AudioEntityCarPlay.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayArtwork.h"
#include "CarPlaySupport/IndexPathKWX.h"
#include "Themes/AppImages.h"
#include "platform/graphics/Color.h"

namespace tonaric {
namespace {

using test::CarPlayFixture;
using platform::graphics::Color;

// A path lists row positions from the root down, so the empty path is the root itself. It has no
// position to report, hence kNotFound from both ends.
TEST(CarPlayIndexPaths, EmptyAndOneIndexPathsAndStringsRoundTrip) {
    EXPECT_EQ(firstIndex({}), kNotFound);
    EXPECT_EQ(lastIndex({}), kNotFound);
    // Stripping a level from a one-index path leaves the root, and stripping the root gives the
    // root again, so code that walks down a path needs no length check first.
    EXPECT_EQ(indexPathByRemovingFirstIndex({7}), ContentIndexPath{});
    EXPECT_EQ(indexPathByRemovingFirstIndex({}), ContentIndexPath{});
    EXPECT_EQ(indexPathByRemovingFirstIndex({1, 4, 2}), (ContentIndexPath{4, 2}));
    EXPECT_EQ(firstIndex({1, 4, 2}), 1);
    EXPECT_EQ(lastIndex({1, 4, 2}), 2);
    EXPECT_EQ(stringValue({1, 4, 2}), "1.4.2");
    EXPECT_EQ(stringValue({}), "");
    // An index of 0 is written like the others, so {3, 0} keeps both its parts.
    EXPECT_EQ(stringByJoiningIndexPathWithSeparator({3, 0}, " / "), "3 / 0");
    EXPECT_EQ(indexPathWithString(stringValue({1, 4, 2})), (ContentIndexPath{1, 4, 2}));
}

class CarPlayItems : public CarPlayFixture {};

// One row of the table: title, subtitle, the asset of the picture, container, playable.
struct Row {
    // An empty image means that the row names no asset. A container opens a further list and a
    // playable row starts something; rows 122 and 123 do neither, as they are only notices.
    std::string title, subtitle, image;
    bool container, playable;
};

// With no server, offline mode, crossfade and replay gain off and the equalizer off.
TEST_F(CarPlayItems, EveryActionNumberMakesTheRowOfTheTable) {
    auto manager = carPlayEqualizerManager();
    ASSERT_TRUE(manager);
    // With the equalizer off, row 20 reads "None" even when a preset is selected, which makes its
    // subtitle predictable here.
    manager->setEqualizerEnabled(false);
    // Holds just the numbers with a constant title. The entries of the three ranges take their
    // titles from live lists, and 0, 1, 2 and 126 are left out on purpose to reach the branch for
    // unknown numbers.
    const std::map<std::uint64_t, Row> fixed = {
        {3, {"Artist Radio", "", "radio", false, true}},
        {4, {"Top Songs from Artist", "", "top-songs", false, true}},
        {5, {"Decade Radio", "", "decades-small", false, true}},
        {6, {"Play Album", "", "album-icon-group", false, true}},
        {7, {"Play Artist", "", "artist-icon", false, true}},
        {8, {"Random songs from Artist", "", "shuffle", false, true}},
        {9, {"Genre Radio", "", "genre-small", false, true}},
        {10, {"Starred Songs from Artist", "", "star-small", false, true}},
        {11, {"Starred Songs from Album", "", "star-small", false, true}},
        {12, {"Play something for me...", "", "shuffle", true, false}},
        {13, {"Play more like this", "", "similar", true, false}},
        {14, {"Bookmarks", "", "bookmark", true, false}},
        {15, {"Playlists", "", "playlist-symbol", true, false}},
        {16, {"Tonaric Controls", "", "tonaric-logo-2016-12", true, false}},
        {17, {"Offline Mode", "Not Active", "offline-connection", true, false}},
        {18, {"Crossfade", "Not Active", "crossfadeIcon", true, false}},
        {19, {"Replay Gain", "Not Active", "replay-gain", true, false}},
        {20, {"Equalizer", "None", "equalizerIcon", true, false}},
        {21, {"None", "", "", true, false}},
        {52, {"Media Filter", "All Media", "media-filter-small", true, false}},
        {53, {"All Media", "", "checked", true, false}},
        {84, {"Select Server", "", "", true, false}},
        {115, {"Album Lists", "", "album-icon-group", true, false}},
        {116, {"Albums", "", "album-icon-group", true, false}},
        {117, {"Recently added albums", "", "album-small", true, false}},
        {118, {"Starred Albums", "", "star-small", true, false}},
        {119, {"Random Albums", "", "shuffle", true, false}},
        {120, {"Frequently played albums", "", "frequent-small", true, false}},
        {121, {"Recently played albums", "", "recent-small", true, false}},
        {122, {"Not Available Offline", "", "not-available", false, false}},
        {123, {"Fetching data...", "", "please-wait", false, false}},
        {124, {"Genre Radio", "", "GenreTag", true, false}},
        {125, {"Decade Radio", "", "decades", true, false}},
    };
    // Number 22 stands for the most recently used preset, 23 for the next, so this order must be
    // the one the rows use.
    const auto presets = manager->equalizersByLastUseDate();
    ASSERT_GE(presets.size(), 2u);
    // The loop runs one past 125, the last number in the table, so that the end of the numbering
    // is covered too.
    for (std::uint64_t n = 0; n <= 126; ++n) {
        SCOPED_TRACE("action " + std::to_string(n));
        auto item = TNContentItem::createItemForAction(n);
        // Each range has room for 30 entries: 22 to 51, 54 to 83 and 85 to 114. A new action
        // number must stay outside them.
        const bool presetRange = n >= 22 && n <= 51, folderRange = n >= 54 && n <= 83, serverRange = n >= 85 && n <= 114;
        // The numbers are unsigned, so presetRange has to be tested first: for n below 22 the
        // subtraction would wrap to a huge value. With 10 presets, 22 to 31 make rows and 32 to 51
        // fall through to the next check.
        if (presetRange && n - 22 < presets.size()) {
            ASSERT_TRUE(item);
            EXPECT_EQ(item->title(), presets[n - 22]->name());
            EXPECT_TRUE(item->isContainer());
            EXPECT_TRUE(item->image()) << "a gain curve";
            continue;
        }
        // No server exists in this test, so the folder and server lists are empty and their whole
        // ranges end up here. The null item is what lets a list source stop at its real length.
        if (presetRange || folderRange || serverRange) {
            EXPECT_FALSE(item) << "a range entry beyond its list makes no row";
            continue;
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(item->identifier(), "Action_" + std::to_string(n));
        EXPECT_EQ(item->action(), n);
        auto it = fixed.find(n);
        // Reached by 0, 1, 2 and 126.
        if (it == fixed.end()) {
            // Outside the table: empty, no picture, a playable leaf.
            EXPECT_EQ(item->title(), "");
            EXPECT_EQ(item->subtitle(), "");
            EXPECT_FALSE(item->artwork());
            EXPECT_FALSE(item->isContainer());
            EXPECT_TRUE(item->isPlayable());
            continue;
        }
        const Row& row = it->second;
        EXPECT_EQ(item->title(), row.title);
        EXPECT_EQ(item->subtitle(), row.subtitle);
        EXPECT_EQ(item->imageName(), row.image);
        EXPECT_EQ(item->isContainer(), row.container);
        EXPECT_EQ(item->isPlayable(), row.playable);
        // The name alone would also match an asset that cannot be loaded, so the artwork is asked
        // for as well. Rows 21 and 84 have no asset name; their pictures are drawn and have tests
        // of their own.
        if (!row.image.empty()) { EXPECT_TRUE(item->artwork()) << "the asset " << row.image << " is drawn"; }
    }
}

TEST_F(CarPlayItems, SettingsShowInTheSubtitles) {
    state->setForcedOfflineMode(true);
    state->setPlayerCrossFadeEnabled(true);
    state->tweaks()->setReplayGainEnabled(true);
    auto manager = carPlayEqualizerManager();
    auto preset = manager->equalizersByName().front();
    // Both calls are needed: the row names the selected preset only while the equalizer is
    // enabled.
    manager->setSelectedEqualizer(preset);
    manager->setEqualizerEnabled(true);
    EXPECT_EQ(TNContentItem::createItemForAction(17)->subtitle(), "ACTIVE");
    EXPECT_EQ(TNContentItem::createItemForAction(18)->subtitle(), "ACTIVE");
    EXPECT_EQ(TNContentItem::createItemForAction(19)->subtitle(), "ACTIVE");
    EXPECT_EQ(TNContentItem::createItemForAction(20)->subtitle(), preset->name());
}

// Turns a picture into bytes that EXPECT_EQ can compare. A missing picture becomes an empty string
// and so equals another missing one; where that could matter, check the image first.
std::string pixels(const ImagePtr& image) { return image ? image->pngData().value_or("") : std::string(); }

// The preset in force is drawn in the tint, the others and "None" grey; with the equalizer
// off "None" is the coloured one.
TEST_F(CarPlayItems, TheActiveEqualizerChoiceIsTheColouredOne) {
    auto manager = carPlayEqualizerManager();
    auto presets = manager->equalizersByLastUseDate();
    // The second preset is taken, not the first, so that selecting it has to change the order by
    // last use. The list read before the selection is out of date afterwards, which is why it is
    // fetched again.
    manager->setSelectedEqualizer(presets[1]);
    manager->setEqualizerEnabled(true);
    presets = manager->equalizersByLastUseDate();  // the selected one is now the most recent
    auto source = EqualizerContentSource::create(nullptr);
    const auto& items = source->items();
    ASSERT_EQ(items.size(), presets.size() + 1) << "None, then every preset, no empty rows";
    const Color tint = carPlayTintColor(), grey = Color::lightGrayColor();
    // Draws the expected picture with the size and arguments the rows must use. Only the curve's
    // own colour varies; the other colour stays light grey, so a difference in bytes comes from
    // the preset or its colour.
    auto curve = [](const Equalizer& e, const Color& c) { return e.imageWithSize({64, 64}, c, Color::lightGrayColor(), true); };
    auto flat = Equalizer::newFlatEq();
    EXPECT_EQ(items[0]->title(), "None");
    // "None" has no preset to draw, so a flat curve stands for it.
    EXPECT_EQ(pixels(items[0]->image()), pixels(curve(*flat, grey)));
    EXPECT_EQ(items[1]->title(), presets[0]->name());
    EXPECT_EQ(pixels(items[1]->image()), pixels(curve(*presets[0], tint))) << "the active preset";
    EXPECT_EQ(pixels(items[2]->image()), pixels(curve(*presets[1], grey)));
    // Guards the checks above: if both colours gave the same bytes, they would pass whichever one
    // a row used.
    EXPECT_NE(pixels(curve(*presets[1], grey)), pixels(curve(*presets[1], tint))) << "the colours tell apart";

    manager->setEqualizerEnabled(false);
    EXPECT_EQ(TNContentItem::createItemForAction(20)->subtitle(), "None");
    // Row 21 is made afresh after the switch, and now "None" is the choice in force.
    EXPECT_EQ(pixels(TNContentItem::createItemForAction(21)->image()), pixels(curve(*flat, tint)));
}

TEST_F(CarPlayItems, MediaFoldersAndServersListsEndWhereTheirListsEnd) {
    auto server = addServer("Home");
    // Ids and names are out of step: by insertion the order would be Rock, Jazz, Audiobooks and by
    // id Jazz, Rock, Audiobooks. Only sorting by name gives the expected list.
    addMediaFolder(server, "2", "Rock");
    addMediaFolder(server, "1", "Jazz");
    addMediaFolder(server, "3", "Audiobooks");
    state->setSelectedMediaProvider(server);
    auto folders = MediaFilterContentSource::create(nullptr);
    std::vector<std::string> titles;
    for (const auto& item : folders->items()) titles.push_back(item->title());
    // Three folders and "All Media" make four rows, although the range has room for 30 folders.
    EXPECT_EQ(titles, (std::vector<std::string>{"All Media", "Audiobooks", "Jazz", "Rock"})) << "by name, no empty rows";
    EXPECT_EQ(folders->items()[0]->imageName(), "checked");
    EXPECT_EQ(folders->items()[2]->imageName(), "unchecked");

    // A focus changes the check marks and the entry's subtitle.
    carPlayMediaFilter()->setFocusMediaFolder(carPlayMediaFolders()[1]);
    // The folder list has no "All Media" entry, so folder i sits in row i + 1: folder 1, Jazz, is
    // row 2.
    EXPECT_EQ(folders->items()[0]->imageName(), "unchecked");
    EXPECT_EQ(folders->items()[2]->imageName(), "checked") << "the list is built again when the focus changes";
    EXPECT_EQ(TNContentItem::createItemForAction(52)->subtitle(), "Jazz");
    EXPECT_EQ(TNContentItem::createItemForAction(84)->subtitle(), "Home");
}

// Records: the depth limit, genre leaves and the subtitles.
TEST_F(CarPlayItems, RecordRowsFollowTheDepthLimitAndShowTheirSubtitles) {
    auto server = addServer("Home");
    auto artists = server->rootEntity();
    ASSERT_TRUE(artists);
    auto artist = createArtist(*main, platform::Value("ar1"), artists);
    artist->setName("Nina");
    // The count is a stored value and not the number of children found: two albums are made below,
    // yet the subtitle says three.
    artist->setChildCountValue(3);
    auto album = createAlbum(*main, platform::Value("al1"), artist);
    album->setName("Live");
    album->setArtistName("Nina");
    // The spaces around the genre must not reach the subtitle.
    album->setGenre("  Jazz ");
    // 75 * 60 + 5 is 4505 seconds, or 1 h 15 min 5 s, shown as 1:15:05. Minutes and seconds are
    // padded to two digits once there are hours.
    album->setDurationValue(75 * 60 + 5);
    auto genres = server->genresRoot();
    if (!genres) {
        createGenresRootIfMissing(*main, *server);
        genres = server->genresRoot();
    }
    auto genre = createGenre(*main, platform::Value("g1"), genres);
    genre->setName("Jazz");
    // Neither a duration nor a real genre is set, so both parts drop out together with their
    // commas.
    auto spaced = createAlbum(*main, platform::Value("al2"), artist);
    spaced->setArtistName("Nina");
    spaced->setGenre("   ");
    save();

    // The placeholder keeps an absent subtitle apart from an empty one in a failure message.
    EXPECT_EQ(carPlayItemSubtitle(*artist).value_or("<none>"), "3 Albums");
    EXPECT_EQ(carPlayItemSubtitle(*album).value_or("<none>"), "Nina, Jazz, 1:15:05");
    EXPECT_EQ(carPlayItemSubtitle(*spaced).value_or("<none>"), "Nina") << "a genre of spaces is left out";
    // Below an hour the hours are dropped, but the minutes stay even when they are 0.
    EXPECT_EQ(carPlayDurationText(59), "0:59");

    auto albumRow = TNContentItem::newContentItemForAudioEntity(album);
    EXPECT_EQ(albumRow->identifier(), "al1");
    EXPECT_TRUE(albumRow->isContainer());
    EXPECT_FALSE(albumRow->isPlayable());
    // The flag is worked out as path length against the limit. Five indexes are enough to reach
    // the default depth, and the three checks below depend on that.
    albumRow->setHierarchyDepthReached(ContentIndexPath{0, 1, 2, 3, 4}.size() >= CarPlayController::kDefaultContentTreeDepth);
    EXPECT_EQ(albumRow->subtitle(), "CarPlay depth limit reached");
    // At the limit the album turns from a container into a playable leaf, so the driver can still
    // start it, and the notice takes the place of "Nina, Jazz, 1:15:05".
    EXPECT_FALSE(albumRow->isContainer()) << "cannot be opened";
    EXPECT_TRUE(albumRow->isPlayable());

    auto genreRow = TNContentItem::newContentItemForAudioEntity(genre);
    // A genre plays at once and opens no list, at whatever depth it appears.
    EXPECT_FALSE(genreRow->isContainer());
    EXPECT_TRUE(genreRow->isPlayable());
    auto withAction = TNContentItem::newContentItemForAudioEntity(album, 1);
    EXPECT_TRUE(withAction->isContainer());
    EXPECT_TRUE(withAction->isPlayable());
    // The suffix keeps this row distinct from the plain row of the same album, whose identifier is
    // just "al1".
    EXPECT_EQ(withAction->identifier(), "al1 - action 1");
}

// The server row's picture: the generic server shape in the tint, whatever name the server
// gives it, so that it shows on the car's dark screen at night; a variant's own icon as it is.
TEST_F(CarPlayItems, TheServerRowDrawsTheGenericShapeInTheTint) {
    auto server = addServer("Home");
    state->setSelectedMediaProvider(server);
    const auto generic = tn_serverVariantImage("");
    ASSERT_TRUE(generic);
    // The first two variants expect the tinted generic shape, one of them being a name made up for
    // the test. The last has an icon of its own, which must come through untinted.
    const struct {
        const char* variant;
        ImagePtr expected;
    } cases[] = {
        {"Subsonic", tintedImageWithColor(generic, carPlayTintColor())},
        {"Some New Server", tintedImageWithColor(generic, carPlayTintColor())},
        {"Gonic", tn_serverVariantImage("Gonic")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        server->setValue("serverVariant", std::string(c.variant));
        auto item = TNContentItem::createItemForAction(84);
        // Asserted before the comparison because two missing pictures would count as equal.
        ASSERT_TRUE(item && item->image());
        EXPECT_EQ(pixels(item->image()), pixels(c.expected));
    }
    // Without a visible difference between tinted and plain, the first two cases could not show
    // that the tint was applied.
    EXPECT_NE(pixels(tintedImageWithColor(generic, carPlayTintColor())), pixels(generic)) << "the tint shows";
}

}  // namespace
}  // namespace tonaric
