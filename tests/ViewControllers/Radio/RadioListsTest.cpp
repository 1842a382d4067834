// The radio lists: the user's stations (the same child online and offline, empty while another
// player than this device's is active, never narrowed by a focused folder, an add button to the
// directory) and the public directory (sections by name or by country with a side index, a
// search over name, tags, country and language, rows that follow the directory).
#include "../Browse/BrowseScreenFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>

#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "Themes/AppColors.h"
#include "Themes/BuiltInThemes.h"
#include "ViewControllers/Cells/BrowseListTrackCell.h"
#include "ViewControllers/Radio/RadioStationCell.h"
#include "platform/ui/ImageView.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/TestCertificates.h"
#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"
#include "platform/ui/Label.h"
#include "ViewControllers/Radio/AddRadioStationsDataSource.h"
#include "ViewControllers/Radio/RadioDirectorySections.h"
#include "ViewControllers/Radio/RadiosDataSource.h"
#include "platform/foundation/AlphabeticIndexTitles.h"
#include "platform/foundation/Files.h"
#include "platform/net/UrlError.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;
using Titles = std::vector<std::string>;

// Gives the tests a fixed A to Z, so the expected sections don't depend on the locale of the
// machine. Each title is a string of one character.
std::vector<std::string> englishLetters() {
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters.emplace_back(1, c);
    return letters;
}

// Builds one entry in the shape of the directory's JSON. The text fields are set even when empty,
// so a station without a country has an empty string there and not a missing key.
platform::Value station(const std::string& name, const std::string& country = "", const std::string& tags = "",
                        const std::string& language = "") {
    platform::Value s;
    s.set("name", name);
    s.set("country", country);
    s.set("tags", tags);
    s.set("language", language);
    s.set("url", "http://127.0.0.1:9/" + name);
    return s;
}

// Takes the list by value, so its entries can be moved into the array. Their order matters:
// sections refer to stations by their position in this array.
platform::Value directory(std::vector<platform::Value> stations) {
    platform::Array a;
    for (auto& s : stations) a.push_back(std::move(s));
    return platform::Value(std::move(a));
}

// Turns computed sections back into names, which makes expectations readable. Each section holds
// positions in the directory, so `stations` must be the same array the index was made from. Every
// entry needs a string as its name, because the result of getString() is dereferenced unchecked.
std::vector<Titles> names(const platform::Value& stations, const RadioDirectorySections& sections) {
    std::vector<Titles> out;
    for (const auto& rows : sections.stations) {
        Titles section;
        for (auto i : rows) section.push_back(*stations[i]["name"].getString());
        out.push_back(section);
    }
    return out;
}

TEST(RadioDirectorySections, ByNameDigitsAndEverythingElseUnderHash) {
    EXPECT_EQ(platform::alphabeticIndexTitles("en_US"), englishLetters()) << "the locale's index letters";
    // The list covers both letter cases, two digits and an empty name. "beta" has to land under B
    // despite its small letter.
    const auto all = directory({station("Alpha"), station("beta"), station("7 FM"), station("0 Radio"), station("")});
    auto sections = computeRadioSections(*makeRadioDirectoryIndex(all), RadioGrouping::ByNameInitial,
                                         radioAlphaSectionTitles(englishLetters()), std::nullopt);
    // Only sections with stations remain, so C to Z are absent. 7 gets a section of its own after
    // the letters, while "0 Radio" and the nameless station share the closing "#".
    EXPECT_EQ(sections.sectionIndex, (Titles{"A", "B", "7", "#"}));
    EXPECT_EQ(names(all, sections), (std::vector<Titles>{{"Alpha"}, {"beta"}, {"7 FM"}, {"0 Radio", ""}}));
    EXPECT_EQ(sections.indexTitles, sections.sectionIndex);
    // With one index title for each section, a title's position already is the section number, so
    // no mapping is kept.
    EXPECT_FALSE(sections.indexToSectionIndex);
}

TEST(RadioDirectorySections, ByCountryWithASideIndexOfFirstLetters) {
    const auto all = directory({station("One", "Germany"), station("Two", "austria"), station("Three", "Österreich"),
                                station("Four", ""), station("Five", "Germany")});
    // The country titles go in unsorted and come out ordered without regard to case: "austria"
    // stands before "Germany", and the empty country goes last.
    auto index = makeRadioDirectoryIndex(all, {"Germany", "", "Österreich", "austria"});
    auto sections = computeRadioSections(*index, RadioGrouping::ByCountry, index->countryTitles, std::nullopt);
    // The side index is a separate step after the grouping, because several countries can share
    // one letter and the titles then no longer match the sections one to one.
    setupRadioAlphaIndex(sections, englishLetters());
    EXPECT_EQ(sections.sectionIndex, (Titles{"austria", "Germany", "Österreich", ""}));
    EXPECT_EQ(names(all, sections), (std::vector<Titles>{{"Two"}, {"One", "Five"}, {"Three"}, {"Four"}}));
    // Four sections give three index titles. Neither "Österreich" nor the empty country begins
    // with an English letter, so both fall under a single "#".
    EXPECT_EQ(sections.indexTitles, (Titles{"A", "G", "#"}));
    ASSERT_TRUE(sections.indexToSectionIndex);
    // Each entry is the first section for the index title at that position: A is 0, G is 1 and #
    // is 2. Section 3, the empty country, has no entry of its own and is reached by scrolling on
    // from section 2.
    EXPECT_EQ(*sections.indexToSectionIndex, (std::vector<int>{0, 1, 2})) << "# jumps to Österreich";
}

TEST(RadioDirectorySections, ASearchMatchesNameTagsCountryOrLanguage) {
    // Each station can be found through a different field: "Smooth" by the tag "Jazz", "Jazzy" by
    // its name, "Talk" by the language "jazzish" and "Rock" by its country. The expected hits also
    // show that a part of a word is enough and that case is ignored.
    const auto all = directory({station("Smooth", "France", "Jazz,Soul"), station("Jazzy", "Spain"),
                                station("Talk", "Norway", "news", "jazzish"), station("Rock", "Japan")});
    struct Case {
        const char* search;
        std::vector<Titles> found;
    };
    // Hits stay grouped by initial, so "jazz" gives three sections of one station each, in the
    // order J, S, T. A search without a hit gives no sections at all, not empty ones.
    for (const auto& c : {Case{"jazz", {{"Jazzy"}, {"Smooth"}, {"Talk"}}}, Case{"JAPAN", {{"Rock"}}}, Case{"polka", {}}}) {
        SCOPED_TRACE(c.search);
        auto sections = computeRadioSections(*makeRadioDirectoryIndex(all), RadioGrouping::ByNameInitial,
                                             radioAlphaSectionTitles(englishLetters()), std::string(c.search));
        EXPECT_EQ(names(all, sections), c.found);
    }
}

// Puts a radio directory of the test's choice behind the browse screens. A test sets `repository`
// before it opens the directory list, and the data source gets it through the environment.
class RadioLists : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        // The titles are static and outlive the test, so TearDown sets them back to nullopt.
        AddRadioStationsDataSource::setCollationTitlesForTesting(englishLetters());
        const char* home = std::getenv("TONARIC_HOME");
        cacheFile = std::filesystem::path(home ? home : "/tmp") / "RadioDirectory.json";
        // The current environment is copied, changed and set again, which keeps the other entries
        // the base fixture made.
        auto environment = DataSourceEnvironment::current();
        // The member is read when the directory is asked for, not here. That lets a test assign
        // `repository` after SetUp has run.
        environment.radioDirectory = [this] { return repository; };
        DataSourceEnvironment::set(std::move(environment));
    }
    void TearDown() override {
        AddRadioStationsDataSource::setCollationTitlesForTesting(std::nullopt);
        BrowseScreenFixture::TearDown();
    }
    // A directory read from its cache file, which never expires here (nothing is fetched).
    void directoryOf(const platform::Value& stations) {
        // A failed assertion leaves only this helper and not the calling test, which then goes on
        // with the repository it had.
        ASSERT_TRUE(platform::files::writeFileAtomically(cacheFile, platform::toJson(stations)));
        repository = RadioBrowserRepository::create(cacheFile, 1e9);
    }
    // The bar's add button, tapped as a finger would.
    std::shared_ptr<ui::ViewController> addingScreenOf() {
        auto tapped = kit->driver().tap(ui::ViewQuery::label("Add"));
        // EXPECT is used because ASSERT would need a function that returns void. After a failed
        // tap the method still returns whatever screen is on top.
        EXPECT_TRUE(tapped) << tapped.error;
        // The tap has to be worked off before the top screen is read, or the old list could still
        // be there.
        kit->driver().settle();
        return navigation->topViewController();
    }
    static Titles sectionTitles(BrowseViewController& list) {
        Titles out;
        auto table = list.tableView();
        // "?" stands for a section without a title, which keeps it apart from the empty title of
        // the stations that name no country.
        for (int s = 0; s < table->numberOfSections(); ++s) out.push_back(list.dataSource()->titleForHeaderInSection(s).value_or("?"));
        return out;
    }

    std::filesystem::path cacheFile;
    // Null until a test assigns it. The tests of the user's own stations leave it so, even when
    // the add button opens the directory screen.
    std::shared_ptr<RadioBrowserRepository> repository;
};

TEST_F(RadioLists, TheStationsListEmptiesWhileAnotherPlayerIsActiveAndIgnoresTheFolderFocus) {
    for (const char* name : {"Lounge", "News"}) {
        auto s = insert(AudioEntityTypeRadioStation, name, name);
        // The parent link is what puts a station in the list; the entity alone would not show that
        // it belongs to the user's stations.
        s->addParent(state->radioStations());
    }
    ASSERT_TRUE(save());
    MediaFilterState focused;
    focused.setMediaFolderId(std::string("7"));
    // The filter is set in the callback, on the list that is being opened. The check on the child
    // below then proves that the folder was dropped on the way from the screen to the child.
    auto list = open(nullptr, DataSourceClass::named(RadiosDataSource::kClassName),
                     [&](BrowseViewController& s) { s.setOverrideMediaFilter(focused); });
    auto radios = std::dynamic_pointer_cast<RadiosDataSource>(list->dataSource());
    ASSERT_TRUE(radios);
    // Kept for the whole test, so that the loop can compare it with the child that is active after
    // each change of player.
    auto child = radios->activeDataSource();
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->mediaFilterState().mediaFolderId()) << "a focused folder narrows no station list";
    EXPECT_EQ(child->refreshHint(), static_cast<std::uint64_t>(DataSourceRefreshHintRadioStations));
    // Both modes share one object, so going offline changes nothing in this list.
    EXPECT_EQ(radios->onlineDataSource(), radios->offlineDataSource());
    EXPECT_EQ(radios->numberOfItems(), 2u);

    struct Away {
        int category;
        const char* what;
    };
    // Each round goes from the device's player to another one and back, so the second round also
    // starts from a full list.
    for (const auto& away : {Away{3, "the jukebox"}, Away{4, "Google Cast"}}) {
        SCOPED_TRACE(away.what);
        auto other = std::make_shared<RecordingPlayer>(away.category);
        state->setAudioPlayer(other);
        kit->driver().settle();
        EXPECT_FALSE(radios->isAvailableForCurrentAudioPlayer());
        // The rows have to leave the table as well as the data source. The footer then tells the
        // user why the list is empty.
        EXPECT_EQ(list->tableView()->numberOfSections(), 0);
        EXPECT_EQ(radios->numberOfItems(), 0u);
        auto footer = std::dynamic_pointer_cast<TNTableViewInfoHeaderFooterView>(list->tableView()->tableFooterView());
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->msgLabel()->text(), "Only available for on-device playback");

        // `player` is the fixture's own player. Setting it again has to bring the stations back
        // without reopening the screen.
        state->setAudioPlayer(player);
        kit->driver().settle();
        EXPECT_TRUE(radios->isAvailableForCurrentAudioPlayer());
        EXPECT_EQ(radios->numberOfItems(), 2u);
        EXPECT_EQ(radios->activeDataSource(), child) << "the same child list comes back";
    }

    auto adding = std::dynamic_pointer_cast<BrowseViewController>(addingScreenOf());
    ASSERT_TRUE(adding) << "the add button opens the directory";
    EXPECT_STREQ(adding->dataSource()->className(), AddRadioStationsDataSource::kClassName);
}

// A station has no track number: its row shows its name and subtitle after the icon, with no
// mark where a track's number would stand.
TEST_F(RadioLists, AStationRowShowsItsNameWithoutATrackNumberMark) {
    auto fromServer = insert(AudioEntityTypeRadioStation, "Lounge", "Lounge");
    fromServer->addParent(state->radioStations());
    auto own = insert(AudioEntityTypeRadioStation, "News", "News");
    // The mark for a local station is the only difference between the two besides the name. It
    // decides the expected text: "Lounge" gets a second line "From server", "News" has none.
    own->setIsLocalRadioStation(true);
    own->addParent(state->radioStations());
    ASSERT_TRUE(save());
    auto list = open(nullptr, DataSourceClass::named(RadiosDataSource::kClassName));
    // Both rows must be laid out before they are measured. Without this wait the loop below could
    // run over no labels and check nothing.
    ASSERT_TRUE(pump([&] {
        kit->driver().settle();
        return kit->driver().findAll(ui::ViewQuery::id("trackNameLabel")).size() == 2;
    }));

    EXPECT_TRUE(kit->driver().findAll(ui::ViewQuery::text("-")).empty()) << "no row on screen shows a mark";
    std::vector<std::string> shown;
    for (const auto& view : kit->driver().findAll(ui::ViewQuery::id("trackNameLabel"))) {
        auto label = std::static_pointer_cast<ui::Label>(view);
        shown.push_back(label->text());
        // The name label sits two levels below its cell. If that nesting changes, the cast below
        // gives null and the assertion stops the test.
        auto cell = label->superview() ? label->superview()->superview() : nullptr;
        auto row = std::dynamic_pointer_cast<BrowseListTrackWithCoverCell>(cell);
        ASSERT_TRUE(row) << "a station row is the track-with-cover row";
        const auto cover = row->coverImageView()->frame();
        // Distance from the right edge of the icon to the left edge of the name. An icon at 10
        // with a width of 40 ends at 50, so the name may start anywhere above 50 and up to 66. The
        // two frames are compared directly, which takes for granted that they share one coordinate
        // space.
        const double gap = label->frame().origin.x - (cover.origin.x + cover.size.width);
        EXPECT_GT(gap, 0) << label->text();
        EXPECT_LE(gap, 16) << "the name starts right after the icon: " << label->text();
    }
    // Sorting frees the comparison from the order in which the driver finds the views.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (Titles{"Lounge\nFrom server", "News"}));
}

TEST_F(RadioLists, TheDirectoryListsSectionsSearchesAndAddsAStationWithAToast) {
    directoryOf(directory({station("Alpha", "Germany", "pop"), station("beta", "austria", "Jazz"), station("7 FM", "Österreich"),
                           station("0 Radio", ""), station("", "Germany")}));
    auto list = open(nullptr, DataSourceClass::named(AddRadioStationsDataSource::kClassName));
    auto dir = std::dynamic_pointer_cast<AddRadioStationsDataSource>(list->dataSource());
    ASSERT_TRUE(dir);
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return list->tableView()->numberOfSections() > 0; }))
        << "the rows come when the directory publishes, without a tap";
    EXPECT_EQ(list->navigationItem()->title(), "All Radio Stations");
    EXPECT_EQ(sectionTitles(*list), (Titles{"A", "B", "7", "#"}));
    // Section 3 is "#", which holds "0 Radio" and the station without a name.
    EXPECT_EQ(list->tableView()->numberOfRows(3), 2);

    dir->setActiveSubType(AddRadioStationsDataSource::kSubTypeByCountry);
    kit->driver().settle();
    // The same five stations regrouped. "Germany" now also holds the nameless one, and the last,
    // empty title belongs to "0 Radio".
    EXPECT_EQ(sectionTitles(*list), (Titles{"austria", "Germany", "Österreich", ""}));
    EXPECT_EQ(dir->sectionIndexTitles(), (Titles{"A", "G", "#"}));
    // The third index title, at position 2, leads to section 2, "Österreich", although the section
    // after it belongs to "#" too.
    EXPECT_EQ(dir->sectionForSectionIndexTitle("#", 2), 2);

    dir->setActiveSubType(AddRadioStationsDataSource::kSubTypeAlphabetical);
    dir->setSearchString(std::string("jazz"));
    // Moves the driver's time on by one second, which is longer than the list waits after the last
    // change of the search text.
    ASSERT_TRUE(kit->driver().advance(1.0)) << "the search runs after its delay";
    EXPECT_EQ(sectionTitles(*list), (Titles{"B"})) << "beta is tagged Jazz";
    EXPECT_EQ(dir->numberOfItems(), 5u) << "the whole directory still counts";

    // The swipe on a directory row adds the station.
    std::vector<std::string> added;
    // Replaces the real lookup with one that only notes the name. The toast expected below
    // therefore depends on nothing that a lookup would bring back. The lambda holds `added` by
    // reference, so the vector has to outlive the calls.
    state->connectivityServices().resolveRadioStation = [&](const RadioStationMetadata& s, auto) { added.push_back(s.name().value_or("")); };
    // Row 0 of section 0 is "beta" here, because the search is still active. This checks that the
    // action uses the filtered rows and not the first station of the directory, "Alpha".
    auto actions = list->editActionsForRow(*list->tableView(), {0, 0});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].title, "Add Station");
    EXPECT_EQ(actions[0].backgroundColor, tonaric_playItemColor());
    // Clears earlier toasts, so the count of one below belongs to this action alone.
    toasts->shown.clear();
    actions[0].handler(actions[0], {0, 0});
    EXPECT_EQ(added, (std::vector<std::string>{"beta"}));
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].subtitle, "Added radio station");
}

// The keys of a directory (case mapping, character breaks) are made once, off the main thread;
// a search and a change of sub type only regroup them. A list that changes sub type while
// the keys are being made shows the sections of the sub type it has when they come.
TEST_F(RadioLists, TheDirectorysKeysAreMadeOnceOnAWorker) {
    // Guards `onMain`, which the worker writes and the test reads.
    std::mutex lock;
    std::vector<bool> onMain;
    std::promise<void> hold;
    // The worker waits on this future until the test sets the promise, which gives the test a
    // stretch of time in which the keys are surely not finished.
    std::shared_future<void> held = hold.get_future().share();
    std::atomic<bool> started{false};
    AddRadioStationsDataSource::setIndexingWatcherForTesting([&] {
        // Set before the wait, so the test can tell that the indexing has begun while it is still
        // being held.
        started = true;
        held.wait();
        std::lock_guard<std::mutex> guard(lock);
        // One entry for each time the keys are made, so the length of the vector gives the count
        // and the value tells the thread.
        onMain.push_back(platform::RunLoop::isMainThread());
    });
    // The watcher refers to locals of this test. Removing it in a destructor also covers a failed
    // assertion that returns early.
    struct Forget {
        ~Forget() { AddRadioStationsDataSource::setIndexingWatcherForTesting({}); }
    } forget;
    // Frees the worker on every way out of the test. It is declared after `forget` and so
    // destroyed before it: the worker is let go first, then the watcher is removed.
    struct Release {
        std::promise<void>& p;
        bool done = false;
        // A promise can be set only once and a second set_value() throws. The flag lets the
        // destructor follow an explicit call without harm.
        void now() { if (!done) p.set_value(), done = true; }
        ~Release() { now(); }
    } release{hold};
    directoryOf(directory({station("Alpha", "Germany", "pop"), station("beta", "austria", "Jazz"), station("Öl", "Österreich")}));
    // Opened without settling: settling waits for the held worker.
    auto list = make();
    list->setDataSourceClass(DataSourceClass::named(AddRadioStationsDataSource::kClassName));
    navigation = std::make_shared<platform::ui::NavigationController>(list);
    kit->window().setRootViewController(navigation);
    list->loadViewIfNeeded();
    auto dir = std::dynamic_pointer_cast<AddRadioStationsDataSource>(list->dataSource());
    ASSERT_TRUE(dir);
    // While the worker is held, only the main loop's pending work runs (settling waits for workers).
    ASSERT_TRUE(pump([&] { return started.load(); })) << "the directory's stations are being indexed";
    // Changes the grouping while the keys are still being made. The result must follow the sub
    // type at the time of arrival, not the one at the start.
    dir->setActiveSubType(AddRadioStationsDataSource::kSubTypeByCountry);
    platform::RunLoop::main().runPending();
    EXPECT_EQ(list->tableView()->numberOfSections(), 0) << "no sections before the keys are made";
    release.now();
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return list->tableView()->numberOfSections() > 0; }));
    EXPECT_EQ(sectionTitles(*list), (Titles{"austria", "Germany", "Österreich"})) << "the sub type chosen meanwhile";
    EXPECT_EQ(dir->sectionIndexTitles(), (Titles{"A", "G", "#"}));

    dir->setActiveSubType(AddRadioStationsDataSource::kSubTypeAlphabetical);
    kit->driver().settle();
    EXPECT_EQ(sectionTitles(*list), (Titles{"A", "B", "#"})) << "Ö is no English index letter";
    // The capitals match the tag "Jazz" of "beta", so the keys already made serve the search too.
    dir->setSearchString(std::string("JAZZ"));
    ASSERT_TRUE(kit->driver().advance(1.0));
    EXPECT_EQ(sectionTitles(*list), (Titles{"B"}));
    std::lock_guard<std::mutex> guard(lock);
    // A single false covers two changes of sub type and a search. Making the keys again would add
    // entries, and making them on the main thread would give true.
    EXPECT_EQ(onMain, (std::vector<bool>{false})) << "one directory, its keys made once, on a worker";
}

// A directory over TLS on 127.0.0.1 that holds its answer until the test releases it (at the
// latest when the directory goes), so that the list is seen while it loads.
struct HeldDirectory {
    HeldDirectory(const std::filesystem::path& pkiFolder, testsupport::FakeReply reply)
        : pki(pkiFolder.string()),
          certificate(pki.issue("directory", {}, {"127.0.0.1"})),
          server(testsupport::FakeHttpServer::Tls{certificate.certPath, certificate.keyPath}) {
        // The handler keeps its own copies of the future and the reply. Once released the future
        // stays ready, so the first request waits and later ones are answered at once.
        server.setHandler([held = released, reply](const testsupport::FakeRequest&) {
            held.wait();
            return reply;
        });
    }
    // Runs before the members are destroyed, so a handler that still waits is freed before the
    // server goes.
    ~HeldDirectory() { answer(); }
    void answer() {
        // The flag keeps the promise from being set twice when a test has already answered.
        if (!answered) release.set_value(), answered = true;
    }
    std::shared_ptr<RadioBrowserAPI> api() const {
        platform::net::TlsTrust trust;
        trust.caBundlePath = pki.rootPath();
        return std::make_shared<RadioBrowserAPI>(std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())}, trust);
    }

    // The order of these fields matters, since members are initialised as declared: the
    // certificate is issued by `pki`, the server needs the certificate's paths, and its handler
    // copies `released`, which comes from `release`.
    testsupport::TestPki pki;
    testsupport::TestCertificate certificate;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    testsupport::FakeHttpServer server;
    bool answered = false;
};

TEST_F(RadioLists, ARefreshOfTheDirectoryUpdatesTheRowsOnScreen) {
    // The cached list is two days old: shown at once, then the directory's answer replaces it.
    ASSERT_TRUE(platform::files::writeFileAtomically(cacheFile, platform::toJson(directory({station("Alpha"), station("beta")}))));
    // Two days are 172800 s, twice the 86400 s given to the repository below, so the file counts
    // as stale but can still be shown.
    const double at = platform::Date::now().secondsSince1970 - 2 * 86400;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(at));
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Sets both the access and the modification time. It has to come after the file is written, as
    // writing would make it new again.
    ASSERT_EQ(::utimensat(AT_FDCWD, cacheFile.c_str(), times, 0), 0);

    // No name is shared with the cached list, and the initials differ in part. "alto" keeps
    // section A in place with another station, while B goes and Z and 9 come.
    const auto fresh = platform::toJson(directory({station("Zulu"), station("9 Live"), station("alto")}));
    HeldDirectory held(cacheFile.parent_path() / "radio-pki", testsupport::FakeReply::text(200, fresh, "application/json"));
    auto& server = held.server;
    repository = RadioBrowserRepository::create(cacheFile, 86400, held.api());

    auto list = open(nullptr, DataSourceClass::named(AddRadioStationsDataSource::kClassName));
    // The server still holds its answer, so these sections can only come from the cache file.
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return sectionTitles(*list) == Titles{"A", "B"}; }))
        << "the cached stations first";
    held.answer();
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return sectionTitles(*list) == Titles{"A", "Z", "9"}; }))
        << "the directory's answer, without a tap";
    EXPECT_EQ(list->tableView()->numberOfRows(0), 1);
    // Row 0 of section 1, which is Z. Section 1 was B before the refresh, so a cell that kept its
    // old content would show "beta".
    auto cell = cellAt<RadioStationCell>(*list, 0, 1);
    ASSERT_TRUE(cell && cell->radioStationMetadata());
    EXPECT_EQ(cell->radioStationMetadata()->name(), "Zulu") << "the row on screen shows the new station";
    // Opening and refreshing together cost one request.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RadioLists, AFirstDirectoryShowsASpinnerWhileItLoadsAndSaysWhyItDidNotCome) {
    // No cache yet: the list is fetched, and the directory holds its answer until released.
    HeldDirectory held(cacheFile.parent_path() / "radio-pki-2",
                       testsupport::FakeReply::text(200, "<html>a captive portal</html>", "text/html"));
    auto& server = held.server;
    std::filesystem::remove(cacheFile);
    repository = RadioBrowserRepository::create(cacheFile, 86400, held.api());

    auto list = open(nullptr, DataSourceClass::named(AddRadioStationsDataSource::kClassName));
    // Gives an empty string when there is no footer or no label, so it can be polled while the
    // footer changes.
    auto footerText = [&] {
        auto footer = std::dynamic_pointer_cast<TNTableViewInfoHeaderFooterView>(list->tableView()->tableFooterView());
        return footer && footer->msgLabel() ? footer->msgLabel()->text() : std::string();
    };
    // The first activity indicator directly under the footer decides. No footer or no indicator
    // counts as not spinning.
    auto spinning = [&] {
        auto footer = list->tableView()->tableFooterView();
        if (!footer) return false;
        for (const auto& v : footer->subviews())
            if (auto s = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(v)) return s->isAnimating();
        return false;
    };
    // One request counted means that it has reached the server, where it is held. The loading
    // state can then be checked without a race.
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return server.requestCount() == 1; })) << "the list is fetched";
    EXPECT_TRUE(spinning()) << "a spinner while the directory loads";
    EXPECT_EQ(footerText(), AddRadioStationsDataSource::kLoadingMessage);
    held.answer();
    // Waits for both the repository and the footer, as the list may redraw only after the loading
    // has ended.
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return !repository->isLoading() && footerText() != AddRadioStationsDataSource::kLoadingMessage; }));
    EXPECT_FALSE(spinning());
    EXPECT_EQ(footerText(), "The radio directory could not be loaded.\n\nThe directory sent no list of stations.\n\n"
                            "It is tried again now and then while this list is open.");
    EXPECT_EQ(list->tableView()->numberOfSections(), 0);

    // While the list is open the directory is asked again when each pause ends, 30 s and then
    // longer; never in between, however often the screen is drawn.
    auto settledFailure = [&] {
        return pump([&] { kit->driver().settle(); return !repository->isLoading() && !spinning() && footerText() != ""; });
    };
    auto advance = [&](double seconds) {
        ASSERT_TRUE(kit->driver().advance(seconds));
        ASSERT_TRUE(settledFailure());
    };
    // 29 s leaves the count at 1, and one more second completes the 30 s and brings request 2. The
    // next pause is 60 s, checked in the same way with 59 and 1.
    advance(29);
    EXPECT_EQ(server.requestCount(), 1u);
    advance(1);
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return server.requestCount() == 2; })) << "asked again after 30 s";
    ASSERT_TRUE(settledFailure());
    advance(59);
    EXPECT_EQ(server.requestCount(), 2u) << "the second pause is longer";
    advance(1);
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return server.requestCount() == 3; }));
    ASSERT_TRUE(settledFailure());

    // The button under the reason asks at once.
    auto tapped = kit->driver().tap(ui::ViewQuery::label(AddRadioStationsDataSource::kRetryButtonTitle));
    ASSERT_TRUE(tapped) << tapped.error;
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return server.requestCount() == 4; }));
    ASSERT_TRUE(settledFailure());
    EXPECT_NE(footerText().find("could not be loaded"), std::string::npos);

    // Once the list is gone nothing more is asked for it.
    list.reset();
    kit->window().setRootViewController(nullptr);
    navigation.reset();
    kit->driver().settle();
    // Four times the longest pause would be enough for any retry that was still planned. The count
    // has to stay at 4.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(kit->driver().advance(RadioBrowserRepository::kLongestRetryDelay));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_FALSE(repository->isLoading());

    // Each failure of the connection in words.
    const std::pair<long long, const char*> reasons[] = {
        {platform::net::urlerror::kNotConnectedToInternet, "There is no internet connection."},
        {platform::net::urlerror::kCannotFindHost, "The directory's address could not be found."},
        {platform::net::urlerror::kCannotConnectToHost, "The directory does not answer."},
        {platform::net::urlerror::kTimedOut, "The directory does not answer."},
        {platform::net::urlerror::kServerCertificateUntrusted, "The directory's certificate is not trusted."},
    };
    for (const auto& [code, why] : reasons)
        EXPECT_NE(AddRadioStationsDataSource::directoryFailureText(platform::net::urlError(code)).find(std::string("\n\n") + why + "\n\n"),
                  std::string::npos)
            << code;
}

// A station row shows the theme's placeholder until its icon comes (none here: the directory
// names no icon, or one the app will not fetch) and takes the new theme's when the theme changes.
TEST_F(RadioLists, AStationRowWithoutIconTakesTheNewThemesPlaceholder) {
    auto withIcon = station("Alpha");
    withIcon.set("favicon", "file:///etc/hostname");
    directoryOf(directory({withIcon, station("beta")}));
    auto day = std::make_shared<TNDefaultTheme>();
    auto night = std::make_shared<TNDarkTheme>();
    // If both themes had the same placeholder, the comparisons below would hold even for a row
    // that never changed.
    ASSERT_NE(day->coverArtPlaceholderImage(), night->coverArtPlaceholderImage());
    TNTheme::setActiveTheme(night);
    // The active theme is static, so it is cleared on every way out, also after a failed
    // assertion.
    struct Forget {
        ~Forget() { TNTheme::setActiveTheme(nullptr); }
    } forget;
    auto list = open(nullptr, DataSourceClass::named(AddRadioStationsDataSource::kClassName));
    ASSERT_TRUE(pump([&] { kit->driver().settle(); return list->tableView()->numberOfSections() == 2; }));
    // Reads the image of the first row of a section. "Alpha" is in section 0 and "beta" in section
    // 1, so both kinds of missing icon are covered.
    auto image = [&](int section) {
        auto cell = cellAt<RadioStationCell>(*list, 0, section);
        return cell ? cell->stationImageView()->image() : nullptr;
    };
    EXPECT_EQ(image(0), night->coverArtPlaceholderImage());
    EXPECT_EQ(image(1), night->coverArtPlaceholderImage());
    // The list opened with the night theme, so starting with day makes the first round a real
    // change, and the second goes back. The casts give both entries the common base type that the
    // list needs.
    for (const auto& theme : {std::static_pointer_cast<TNTheme>(day), std::static_pointer_cast<TNTheme>(night)}) {
        TNTheme::setActiveTheme(theme);
        list->applyTheme(theme, kThemeChangeTheme);
        kit->driver().settle();
        EXPECT_EQ(image(0), theme->coverArtPlaceholderImage());
        EXPECT_EQ(image(1), theme->coverArtPlaceholderImage());
    }
}

}  // namespace
}  // namespace tonaric::test
