// The message lists and the information segment lists: the capability message's wording,
// escaping of every server text that lands in markup, the station home page's link only for
// web addresses, the similar artists from the stored record, and lyrics that the server
// clears or keeps.
#include "DataSourceTestSupport.h"

#include "Application/UITweaks.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/ArtistInfoController.h"
#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/DataSources/InformationSegmentLists.h"
#include "ViewControllers/DataSources/MessageDataSource.h"
#include "ViewControllers/DataSources/SimilarArtistsDataSource.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

// A client that answers the lyrics request as the test says (nothing else).
class LyricsClient final : public MediaHarvesterBase {
public:
    explicit LyricsClient(ProviderPtr p) : MediaHarvesterBase(std::move(p)) {}
    // A default Value is the answer of a server that knows no lyrics. Tests change this field
    // between fetches, and the next request picks the change up.
    platform::Value lyrics;
    OptionalError error;
    // One "title / artist" entry for each request, so a test can check the wording of a request
    // and also that no request was made.
    std::vector<std::string> asked;

protected:
    // The completion runs before this returns, so a test may check the list straight after
    // performFetch() without turning the run loop. Lyrics and error are both passed on as they
    // stand, and the null result means there is no operation to wait for or cancel.
    OperationPtr impl_getLyricsForTrack(const std::string& title, const std::string& artist,
                                        ResultCompletion completion) override {
        asked.push_back(title + " / " + artist);
        completion(lyrics, error);
        return nullptr;
    }
};

// The lists take no client as an argument. They reach this one through DataSourceEnvironment,
// which SetUp() fills after the library is open, because the client is constructed from server.
class InformationLists : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        // The tweaks are shared by the whole process. They are reset here and again in TearDown(),
        // so a developer mode left on by one test can't change the texts of the next.
        UITweaks::resetSharedForTesting();
        openLibrary();
        client = std::make_shared<LyricsClient>(server);
        DataSourceEnvironment environment;
        environment.defaults = [d = defaults] { return d; };
        // Captures the fixture and reads client when asked, so this function may be called only
        // while the fixture lives.
        environment.serverClient = [this]() -> std::shared_ptr<MediaHarvesterBase> { return client; };
        environment.fileCache = [] { return std::shared_ptr<FileCache>(); };
        DataSourceEnvironment::set(std::move(environment));
    }
    void TearDown() override {
        UITweaks::resetSharedForTesting();
        DataSourceFixture::TearDown();
    }
    AudioEntity::Ptr artist(const std::string& id, const std::string& name) {
        auto a = createArtist(*ctx, platform::Value(id), server->rootEntity());
        a->setNameAndSortingForms(name);
        return a;
    }
    // Reads the first row only. The two placeholder texts turn a missing row or a row of another
    // kind into a readable mismatch instead of a crash.
    static std::string text(const BrowseViewControllerDataSource& list) {
        const auto items = list.allItems();
        if (items.empty()) return "<no row>";
        const auto* s = std::get_if<std::string>(&items.front());
        return s ? *s : std::string("<not a text>");
    }
    std::shared_ptr<LyricsClient> client;
};

TEST_F(InformationLists, AMessageListHasNoRowsAndShowsItsTextAsFooter) {
    auto message = MessageDataSource::messageDataSource("Nothing here", {}, delegate);
    EXPECT_EQ(message->numberOfSections(), 0);
    EXPECT_EQ(message->numberOfItems(), 0u);
    EXPECT_TRUE(message->performFetch());
    EXPECT_FALSE(message->supportsSearch());
    EXPECT_TRUE(message->tableFooterView());
    // The footer has to follow a message that is replaced after the list was built.
    message->setMessage(std::string("Something else"));
    EXPECT_EQ(message->tableFooterMessage(), std::optional<std::string>("Something else"));

    // The caller passes only the first sentence. The list itself adds the blank line and the
    // upgrade sentence, so callers must not include them.
    auto missing = ServerCapabilityMissingDataSource::serverCapabilityMissingDataSource(
        "Similar Artists requires Subsonic 5.1 (API 1.11.0) or a compatible server.", "srv", {}, delegate);
    EXPECT_EQ(missing->message(),
              std::optional<std::string>("Similar Artists requires Subsonic 5.1 (API 1.11.0) or a compatible server.\n\n"
                                         "The server must be upgraded to use this feature."));
    EXPECT_EQ(missing->numberOfItems(), 0u);
}

TEST_F(InformationLists, TheAttributeTextEscapesEveryValueAndMarksWhatIsNotCached) {
    auto track = createTrack(*ctx, platform::Value("t1"), server->tracksRoot());
    track->setNameAndSortingForms("<b>Loud</b> & clear");
    // Set although the plain text leaves it out: the developer text further down must show it
    // escaped.
    track->setComment(std::string("<script>alert(1)</script>"));
    track->setBitrate(std::int16_t(320));
    track->setRelativePath(std::string("a/\"b\".mp3"));
    auto info = MediaInfoDataSource::dataSourceForAudioEntity(track, {}, delegate, MediaFilterState());
    ASSERT_TRUE(info->performFetch());
    ASSERT_EQ(info->numberOfItems(), 1u);
    const auto plain = text(*info);
    // The label's own tags stay markup while the same tags inside the value become entities. The
    // closing newline in the pattern makes sure that nothing follows the value on its line.
    EXPECT_NE(plain.find("<b>name</b>: &lt;b&gt;Loud&lt;/b&gt; &amp; clear\n"), std::string::npos) << plain;
    // One search covers two lines, so it also fixes their order. A property of a copy that is not
    // cached reads "-", which differs from the "(null)" of a value that was never set, as for
    // genre below.
    EXPECT_NE(plain.find("<b>bitrate</b>: 320\n<b>cachedBitrate</b>: -\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("<b>cachedSize</b>: -\n"), std::string::npos);
    EXPECT_NE(plain.find("<b>isTranscoded</b>: -\n"), std::string::npos);
    EXPECT_NE(plain.find("<b>relativePath</b>: a/&quot;b&quot;.mp3\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("<b>genre</b>: (null)\n"), std::string::npos) << "a missing value";
    // This looks for the bare word anywhere in the text, so no sample value above may contain it.
    EXPECT_EQ(plain.find("comment"), std::string::npos) << "the comment is a developer line";

    UITweaks::sharedTweaks()->setDeveloperInfoMode(true);
    // There is no second performFetch() between the two readings, so the text must follow the mode
    // in force when the row is read.
    const auto developer = text(*info);
    UITweaks::sharedTweaks()->setDeveloperInfoMode(false);
    EXPECT_NE(developer.find("<b>comment</b>: &lt;script&gt;alert(1)&lt;/script&gt;\n"), std::string::npos) << developer;
    EXPECT_EQ(developer.find("<script>"), std::string::npos);
}

TEST_F(InformationLists, AStationHomePageIsALinkOnlyWhenItIsAWebAddress) {
    // The stations root must exist before server->radioStations() is used as the parent below.
    createRadioStationsRootIfMissing(*ctx, *server);
    struct Case {
        std::string address, expected;
    };
    // The first address becomes a link, with its & escaped both in the href and in the visible
    // text. The javascript: address stays plain text, and the ftp: one shows that an address
    // without a link is escaped too: <b> turns into &lt;b&gt;.
    for (const auto& c : {Case{"https://radio.example/?a=1&b=2",
                               "Radio Station Home Page:\n\n<a href=\"https://radio.example/?a=1&amp;b=2\">"
                               "https://radio.example/?a=1&amp;b=2</a>"},
                          Case{"javascript:alert(1)", "Radio Station Home Page:\n\njavascript:alert(1)"},
                          Case{"ftp://files.example/<b>", "Radio Station Home Page:\n\nftp://files.example/&lt;b&gt;"}}) {
        // The id is made from the address, so every case gets a station of its own in the shared
        // context.
        auto station = createRadioStation(*ctx, platform::Value("r" + c.address), server->radioStations());
        station->setHomePageUrl(c.address);
        auto info = InfoDataSource::dataSourceForAudioEntity(station, {}, delegate);
        ASSERT_TRUE(info->performFetch());
        ASSERT_EQ(info->numberOfItems(), 1u) << c.address;
        EXPECT_EQ(text(*info), c.expected);
    }
    // The counterpart to the stations: an episode with nothing to describe gives no row at all,
    // and the footer explains why.
    createPodcastsContainerIfMissing(*ctx, *server);
    auto episode = createPodcastEpisode(*ctx, platform::Value("e1"), server->podcastsContainer());
    auto silent = InfoDataSource::dataSourceForAudioEntity(episode, {}, delegate);
    silent->performFetch();
    EXPECT_EQ(silent->numberOfItems(), 0u);
    EXPECT_EQ(silent->tableFooterMessage(), std::optional<std::string>("No description available"));
}

TEST_F(InformationLists, SimilarArtistsAreTheLibrarysArtistsOfTheStoredRecord) {
    auto repository = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
    auto controller = ArtistInfoController::artistInfoControllerForServer(client, repository);
    auto aurora = artist("1", "Aurora Lane");
    artist("2", "Basalt");
    artist("3", "Cinder");
    auto record = createArtistInfoForArtist(*ctx, aurora);
    // Ids 3 and 2 belong to artists created above, while 99 belongs to nobody. The second record,
    // "98,99", names unknown ids only.
    record->setSimilarArtistIdCSV("3,99,2");
    // A refresh date of now makes the record look freshly fetched.
    record->setRefreshDate(platform::Date::now());
    auto lonely = artist("4", "Lonely");
    auto unknown = createArtistInfoForArtist(*ctx, lonely);
    unknown->setSimilarArtistIdCSV("98,99");
    unknown->setRefreshDate(platform::Date::now());
    ASSERT_TRUE(ctx->save());

    auto list = SimilarArtistsDataSource::similarArtistsDataSource(aurora, controller, {}, delegate, MediaFilterState());
    EXPECT_TRUE(list->performFetch()) << "the record was stored";
    EXPECT_EQ(delegate->count("willBeginSearch"), 1);
    // A true result from performFetch() doesn't mean that the rows are there yet. They arrive
    // through the main run loop, so the test waits for didPerformFetch().
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return list->didPerformFetch(); }));
    std::vector<std::string> names;
    for (const auto& a : list->similarArtists()) names.push_back(a->nameValue());
    // Sorted because the test makes no promise about the order of the artists; the stored ids name
    // Cinder before Basalt.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Basalt", "Cinder"})) << "the unknown id is left out";
    EXPECT_EQ(list->numberOfItems(), 2u);
    EXPECT_FALSE(list->tableFooterMessage());
    // Row 5 of a two-row list must give the empty alternative, not read past the end.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->objectAtIndexPath({0, 5}))) << "beyond the rows";

    // This artist does have a record, but none of its ids can be resolved. That has to look like
    // having no similar artists: no rows and a footer text.
    auto none = SimilarArtistsDataSource::similarArtistsDataSource(lonely, controller, {}, delegate, MediaFilterState());
    none->performFetch();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return none->didPerformFetch(); }));
    EXPECT_EQ(none->numberOfItems(), 0u);
    EXPECT_EQ(none->tableFooterMessage(), std::optional<std::string>("No similar artists found"));
}

TEST_F(InformationLists, LyricsFromTheServerReplaceOrClearTheStoredOnesAndAnErrorKeepsThem) {
    auto track = createTrack(*ctx, platform::Value("t1"), server->tracksRoot());
    track->setNameAndSortingForms("Song");
    track->setArtistName(std::string("Aurora Lane"));
    track->setLyrics(std::string("old <i>words</i>"));
    auto lyrics = LyricsDataSource::dataSourceForAudioEntity(track, {}, delegate);
    // Read before any fetch, so this is the stored text. It is escaped for display only: the track
    // keeps its raw text, as the check after the failed request shows.
    EXPECT_EQ(text(*lyrics), "old &lt;i&gt;words&lt;/i&gt;") << "server text is not markup";

    // client->lyrics is still the empty Value here, the same answer that clears the text further
    // down. The error alone decides that the stored lyrics stay.
    client->error = platform::Error("MediaHarvester", 3328);
    EXPECT_TRUE(lyrics->performFetch());
    EXPECT_EQ(track->lyricsValue(), "old <i>words</i>") << "a server without lyrics keeps the stored ones";
    EXPECT_EQ(client->asked, std::vector<std::string>{"Song / Aurora Lane"});

    // The client sends its error with every answer, so it has to be reset before a successful one
    // can be tested.
    client->error.reset();
    client->lyrics = platform::Value(std::string("new words"));
    lyrics->performFetch();
    EXPECT_EQ(text(*lyrics), "new words");

    // An empty answer without an error is a statement by the server, so it overwrites "new words"
    // instead of leaving them in place.
    client->lyrics = platform::Value();
    lyrics->performFetch();
    EXPECT_EQ(lyrics->numberOfItems(), 0u) << "the server knows none: the stored lyrics are cleared";
    EXPECT_EQ(lyrics->tableFooterMessage(), std::optional<std::string>("No lyrics found"));

    lyrics->setOfflineMode(true);
    // Taken just before the offline fetch, so the comparison doesn't depend on how many requests
    // the steps above made.
    const auto asked = client->asked.size();
    EXPECT_FALSE(lyrics->performFetch());
    EXPECT_EQ(client->asked.size(), asked) << "offline nothing is asked";
    // The lyrics were cleared above, so the footer shows. Offline it must not claim that there are
    // none, only that none are cached.
    EXPECT_EQ(lyrics->tableFooterMessage(), std::optional<std::string>("No cached lyrics - retry when online again."));
}

}  // namespace
}  // namespace tonaric
