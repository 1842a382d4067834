// The item information page: its segments by item and developer mode, the list behind each,
// what a change of segment tells the list screen, and re-targeting at another item.
#include "InformationPageFixture.h"

#include "Application/UITweaks.h"
#include "Model/server/ServerCapabilities.h"

namespace tonaric {
namespace {

using test::InformationPageFixture;

// Takes the list screen's place as the page's delegate and writes down the calls as short texts in
// the order they arrive. Comparing the whole vector therefore checks order and number as well as
// content. Cell configuration and search calls leave no trace.
class RecordingListScreen : public BrowseViewControllerDataSourceProtocol {
public:
    std::vector<std::string> events;
    void configureCell(platform::ui::TableViewCell*, const AudioEntity::Ptr&) override {}
    void dataSourceWillBeginSearch(BrowseViewControllerDataSource&) override {}
    void dataSourceDidFinishSearch(BrowseViewControllerDataSource&) override {}
    bool implementsWasActivated() const override { return true; }
    void dataSourceWasActivated(BrowseViewControllerDataSource& ds) override {
        auto* list = dynamic_cast<test::FakeSegmentList*>(&ds);
        // A list that is not one of the fixture's is written as "?", so it shows up as a mismatch
        // in the comparison.
        events.push_back("activated " + (list ? list->kind : std::string("?")));
    }
    bool implementsRequestsHeaderImageShowing() const override { return true; }
    void dataSourceRequestsHeaderImageShowing(BrowseViewControllerDataSource&, const HeaderImageObject& object) override {
        auto* entity = std::get_if<AudioEntity::Ptr>(&object);
        events.push_back("header " + (entity && *entity ? (*entity)->nameValue() : std::string("?")));
    }
    bool implementsRequestsLayoutInvalidation() const override { return true; }
    void dataSourceRequestsLayoutInvalidation(BrowseViewControllerDataSource&) override { events.push_back("invalidate"); }
};

class InformationPage : public InformationPageFixture {
protected:
    // Owned by the fixture, so it stays alive for as long as the test uses the page.
    std::shared_ptr<RecordingListScreen> screen = std::make_shared<RecordingListScreen>();

    // Makes the page without a table view. Developer mode and server capabilities are set before
    // this call, because the page picks its segments and first list while it is made.
    std::shared_ptr<AudioEntityInformationDataSource> page(const AudioEntity::Ptr& item) {
        return AudioEntityInformationDataSource::dataSourceForAudioEntity(item, nullptr, nullptr, {}, screen);
    }
    // Artist "Solo" > album "Album al" > track "al-0".
    AudioEntity::Ptr trackWithAncestors(AudioEntity::Ptr* albumOut = nullptr, AudioEntity::Ptr* artistOut = nullptr) {
        // The optional out parameters also decide ownership: without artistOut, this function's
        // own reference to the artist ends on return.
        auto artist = insert(AudioEntityTypeArtist, "ar", "Solo");
        std::vector<AudioEntity::Ptr> tracks;
        auto a = album("al", 1, &tracks);
        a->addParent(artist);
        if (albumOut) *albumOut = a;
        if (artistOut) *artistOut = artist;
        return tracks.at(0);
    }
    AudioEntity::Ptr episode() {
        auto podcast = insert(AudioEntityTypePodcast, "pc", "Cast");
        auto e = insert(AudioEntityTypePodcastEpisode, "ep", "Episode");
        e->addParent(podcast);
        return e;
    }
};

TEST_F(InformationPage, SegmentsByItemAndDeveloperMode) {
    AudioEntity::Ptr theAlbum, theArtist;
    auto track = trackWithAncestors(&theAlbum, &theArtist);
    auto book = insert(AudioEntityTypeAlbum, "bk", "Book");
    // The genre alone sets this album apart from the other: it gets one segment titled "Book", yet
    // the type and the list behind it remain those of an album.
    book->setGenre("Audiobook");
    auto station = insert(AudioEntityTypeRadioStation, "rs", "Station");
    auto genre = insert(AudioEntityTypeGenre, "g", "Jazz");
    auto ep = episode();

    struct Case {
        const char* name;
        AudioEntity::Ptr item;
        bool developer;
        std::vector<std::string> segments;
        std::uint64_t presented;
        std::string listKind;  // of the list shown first; "" for none
        // The entity handed to the first list, whose name is also the page's title. With null the
        // title falls back to the item's own name, as for the genre.
        AudioEntity::Ptr presents;
    };
    // The first list need not belong to the first segment: a track has Artist at index 0 but
    // starts on Lyrics at index 2. Developer mode adds Info to the album and changes nothing for
    // the track, which has it already.
    const std::vector<Case> cases = {
        {"track", track, false, {"Artist", "Album", "Lyrics", "Info"}, InfoTypeLyrics, "lyrics", track},
        {"track, developer", track, true, {"Artist", "Album", "Lyrics", "Info"}, InfoTypeLyrics, "lyrics", track},
        {"album", theAlbum, false, {"Artist", "Album"}, InfoTypeAlbum, "album", theAlbum},
        {"album, developer", theAlbum, true, {"Artist", "Album", "Info"}, InfoTypeAlbum, "album", theAlbum},
        {"artist", theArtist, false, {"Artist"}, InfoTypeArtist, "artist", theArtist},
        {"audio book", book, false, {"Book"}, InfoTypeAlbum, "album", book},
        {"podcast episode", ep, false, {"Description", "Info"}, InfoTypeDescription, "description", ep},
        {"radio station", station, false, {"Description"}, InfoTypeDescription, "description", station},
        {"genre, developer", genre, true, {"Info"}, InfoTypeNone, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->tweaks()->setDeveloperInfoMode(c.developer);
        // Emptied for each case, so that a size of 1 below proves that making this page built
        // exactly one list.
        made.clear();
        auto p = page(c.item);
        EXPECT_EQ(p->namesForInfoTypesAvailable(), c.segments);
        EXPECT_EQ(p->presentedInfoType(), c.presented);
        // A single segment leaves nothing to choose, so the header appears from two on: the
        // album's two give height 40, the artist's one gives 0.
        EXPECT_EQ(p->heightForHeaderInSection(0), c.segments.size() >= 2 ? 40 : 0);
        EXPECT_EQ(static_cast<bool>(p->viewForHeaderInSection(0)), c.segments.size() >= 2);
        EXPECT_EQ(p->navigationTitle(), "About");
        EXPECT_EQ(p->title(), std::optional<std::string>(c.presents ? c.presents->nameValue() : c.item->nameValue()));
        // The genre offers Info but starts with no type presented, so there is no inner list and
        // the page itself must answer with one empty section.
        if (c.listKind.empty()) {
            EXPECT_FALSE(p->internalDataSource());
            EXPECT_EQ(p->numberOfSections(), 1);
            EXPECT_EQ(p->numberOfRowsInSection(0), 0);
            continue;
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->kind, c.listKind);
        EXPECT_EQ(made[0]->entity, c.presents);
        EXPECT_TRUE(p->shouldShowHeader());
        EXPECT_FALSE(p->shouldAllowHeaderUserInteractions());
    }
}

// A saved album's artist is held by nothing but the page (no list shows it): the page keeps
// its Artist segment, and that segment still shows the artist when chosen later.
TEST_F(InformationPage, AnAlbumKeepsItsArtistSegmentWhenNothingElseHoldsTheArtist) {
    AudioEntity::Ptr theAlbum;
    // Only the album is asked for here. Taking the artist too would keep it alive from the test
    // and make the check meaningless.
    trackWithAncestors(&theAlbum);
    platform::Error error;
    ASSERT_TRUE(main->save(&error)) << error.description();
    auto p = page(theAlbum);
    EXPECT_EQ(p->namesForInfoTypesAvailable(), (std::vector<std::string>{"Artist", "Album"}));
    // The header view is requested before the control is read; a missing header gives null and
    // stops the test at the assertion below.
    auto control = std::dynamic_pointer_cast<platform::ui::SegmentedControl>(
        p->viewForHeaderInSection(0) ? p->infoTypeSegmentedControl() : nullptr);
    ASSERT_TRUE(control);
    // The page starts on Album at index 1, so index 0 is a real change and builds the artist's
    // list.
    control->setSelectedSegmentIndex(0);
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->kind, "artist");
    ASSERT_TRUE(last()->entity);
    EXPECT_EQ(last()->entity->nameValue(), "Solo");
}

TEST_F(InformationPage, ChangingTheSegmentBuildsItsListAndTellsTheListScreen) {
    AudioEntity::Ptr theAlbum, theArtist;
    auto p = page(trackWithAncestors(&theAlbum, &theArtist));
    auto control = std::dynamic_pointer_cast<platform::ui::SegmentedControl>(
        p->viewForHeaderInSection(0) ? p->infoTypeSegmentedControl() : nullptr);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->selectedSegmentIndex(), 2) << "Lyrics";
    EXPECT_TRUE(screen->events.empty()) << "the initial selection is no change";
    // Kept so that the list can be checked for its delegate after the page has replaced it.
    auto lyrics = last();

    control->setSelectedSegmentIndex(0);
    // The header image is requested before the new list is reported as activated, and the list has
    // been fetched once by then.
    EXPECT_EQ(screen->events, (std::vector<std::string>{"header Solo", "activated artist"}));
    EXPECT_EQ(last()->kind, "artist");
    EXPECT_EQ(last()->fetches, 1);
    EXPECT_FALSE(lyrics->delegate()) << "the replaced list is detached";
    EXPECT_EQ(p->title(), "Solo");

    screen->events.clear();
    control->setSelectedSegmentIndex(3);
    // Info on a track puts the album's picture in the header, not the artist's left from the
    // previous segment.
    EXPECT_EQ(screen->events, (std::vector<std::string>{"header Album al", "activated info"}));

    // The segment already shown: nothing is built, fetched or told.
    const auto count = made.size();
    screen->events.clear();
    // Runs the selection handler directly while index 3 is still selected. The fetch count of 1
    // below is the one from when the Info list was built.
    p->infoTypeSelectionChanged();
    EXPECT_EQ(made.size(), count);
    EXPECT_TRUE(screen->events.empty());
    EXPECT_EQ(last()->fetches, 1);
}

TEST_F(InformationPage, AServerWithoutAlbumInformationShowsTheUpgradeMessage) {
    auto supysonic = SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel("1.10.2");
    ASSERT_TRUE(supysonic);
    // Guards the premise: if this API level reported album information, the test would no longer
    // reach the message.
    ASSERT_FALSE(supysonic->albumInfo());
    useCapabilities(supysonic);
    AudioEntity::Ptr theAlbum;
    trackWithAncestors(&theAlbum);
    auto p = page(theAlbum);
    EXPECT_EQ(p->namesForInfoTypesAvailable(), (std::vector<std::string>{"Artist", "Album"})) << "still offered";
    ASSERT_TRUE(last());
    // The segment stays and only the list behind it differs, carrying the server requirement the
    // capabilities give.
    EXPECT_EQ(last()->kind, "missing: " + supysonic->albumInfoServerRequirement());
}

TEST_F(InformationPage, ReTargetingRebuildsTheSegmentsAndHandsOnTheOfflineFlag) {
    auto p = page(trackWithAncestors());
    // Has the header built for the track first, so that the check after re-targeting can show that
    // the same control is reused.
    ASSERT_TRUE(p->viewForHeaderInSection(0));
    auto control = p->infoTypeSegmentedControl();
    auto ep = episode();
    // As the player's information page does on a new track: the kind of segment stays.
    p->setPresentedInfoType(InfoTypeInfo);
    screen->events.clear();
    // The item is replaced first, then the presented type is applied to its segments, and last the
    // content is reloaded.
    p->configureForAudioEntity(ep, false);
    p->configureForPresentedInfoType();
    p->reloadInfo();
    EXPECT_EQ(p->infoTypeSegmentedControl(), control) << "the header is kept";
    ASSERT_EQ(control->numberOfSegments(), 2);
    EXPECT_EQ(control->titleForSegment(0), "Description");
    EXPECT_EQ(control->titleForSegment(1), "Info");
    // The selection follows the type, not the position: Info was index 3 of the track's four
    // segments and is index 1 of the episode's two.
    EXPECT_EQ(control->selectedSegmentIndex(), 1);
    EXPECT_EQ(last()->kind, "info");
    EXPECT_EQ(last()->entity, ep);
    EXPECT_EQ(screen->events, std::vector<std::string>{"invalidate"}) << "an episode without album shows no header image";

    // The list screen sets the page's offline flag; the lyrics list needs it to say so.
    p->setOfflineMode(true);
    // The flag was set while the Info list was showing. Description gets its list only now, so the
    // check shows that the page passes the flag to lists built later.
    control->setSelectedSegmentIndex(0);
    EXPECT_EQ(last()->kind, "description");
    EXPECT_TRUE(last()->offlineMode());
}

}  // namespace
}  // namespace tonaric
