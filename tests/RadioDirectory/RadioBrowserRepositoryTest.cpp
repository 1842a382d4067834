// The radio-station directory's repository against a loopback HTTPS directory on the
// virtual clock: when it fetches, what a failed fetch keeps, the load signal, the counted
// sets and detail lines, and the mirror-host setting.
#include "RadioDirectoryFixture.h"

#include "Categories/OperationChaining.h"
#include "Categories/RadioStationMetadata.h"
#include "Logging/Log.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tonaric;
using tonaric::test::radioStationList;

namespace {

// The fixture supplies the directory server, the cache file and the virtual clock. Fetches are
// counted over a whole test, so tests with several cases compare differences.
class RadioBrowserRepositoryTest : public test::RadioDirectoryFixture {
protected:
    // Seconds and nanoseconds of the modification time are joined into one number, to be compared
    // with the date of the virtual clock.
    static double fileDate(const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    }
};

TEST_F(RadioBrowserRepositoryTest, WithoutACacheFileTheLoadFetchesOnceAndTheListIsDueAgainADayLater) {
    auto repo = repository();
    // Counts changes of the observed "stations" key, which shows that a fetch stores its list
    // exactly once.
    int stored = 0;
    auto token = repo->observe("stations", [&](const platform::ObservedChange&) { ++stored; });
    auto loaded = repo->load();
    ASSERT_TRUE(finish(loaded));
    // The load answers with what the cache had (nothing) and the fetch follows.
    EXPECT_TRUE(repo->stations().isNone());
    EXPECT_EQ(repo->refreshTimestamp(), platform::Date::distantPast());
    ASSERT_TRUE(pump([&] { return repo->stations().exists(); }));
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(repo->stations().size(), 3u);
    EXPECT_FALSE(repo->error());
    EXPECT_EQ(repo->refreshTimestamp(), platform::Date::now());
    // Storing the stations and writing the file are separate steps, so the loop is drained before
    // the file is read.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(cacheContents(), radioStationList("Server", 3));
    // The file is dated by the virtual clock, not the real one, because its date is what a later
    // start takes as the age of the list.
    EXPECT_NEAR(fileDate(cacheFile), platform::Date::now().secondsSince1970, 1e-3);

    // A day later the list is still fresh; a second more and a process that kept running
    // fetches it again.
    clock.advance(platform::seconds(86400));
    // Exactly 86400 seconds is still fresh, since the list must be older than a day. One second
    // more makes it due.
    auto again = repo->load();
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(fetches(), 1u);
    answer(200, radioStationList("Newer", 2));
    clock.advance(platform::seconds(1));
    again = repo->load();
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(firstName(*repo), "Newer 0");
    EXPECT_EQ(stored, 2);
}

TEST_F(RadioBrowserRepositoryTest, TheCacheFileIsFetchedAgainOnlyWhenOlderThanADay) {
    // The age is in seconds and sets the date of the cache file; fetched is the number of requests
    // expected for that case alone.
    struct Case {
        const char* file;
        double age;
        std::size_t fetched;
        const char* firstAfterwards;
    } cases[] = {
        {"list", 86400, 0, "Cached 0"},
        {"list", 86401, 1, "Server 0"},
        {"not json", 10, 1, "Server 0"},  // unreadable: infinitely old
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.age));
        writeCache(c.file == std::string("list") ? radioStationList("Cached", 2) : c.file, c.age);
        const std::size_t before = fetches();
        // A new repository for each case has nothing in memory and must judge the file by its date
        // and content.
        auto repo = repository();
        ASSERT_TRUE(finish(repo->load()));
        if (c.file == std::string("list")) {
            EXPECT_EQ(firstName(*repo), "Cached 0");
            ASSERT_TRUE(repo->refreshTimestamp());
            EXPECT_NEAR(repo->refreshTimestamp()->secondsSince1970, platform::Date::now().secondsSince1970 - c.age, 1e-3);
        } else {
            // A file that cannot be parsed counts as infinitely old whatever its date, so the
            // 10-second-old one is still fetched again.
            EXPECT_EQ(repo->refreshTimestamp(), platform::Date::distantPast());
            ASSERT_TRUE(repo->error());
            EXPECT_EQ(repo->error()->domain, platform::kJsonErrorDomain);
        }
        // While a fetch runs, a load answers its signal; otherwise one that finishes at once.
        ASSERT_TRUE(finish(repo->load()));
        EXPECT_EQ(fetches() - before, c.fetched);
        EXPECT_EQ(firstName(*repo), c.firstAfterwards);
        // Lets any work left from this case finish, so that it cannot touch the cache file the
        // next case writes.
        platform::RunLoop::main().runUntilIdle();
    }
}

TEST_F(RadioBrowserRepositoryTest, TwoLoadsWhileTheCacheLoadsShareOneSignalAndKeepBothCompletions) {
    auto repo = repository();
    bool first = false, second = false;
    auto a = repo->load();
    kwx_addCompletionBlock(a, [&] { first = true; });
    auto b = repo->load();
    kwx_addCompletionBlock(b, [&] { second = true; });
    // The second load returns the very same operation, so a block added through either handle is
    // attached to one signal, and neither replaces the other.
    EXPECT_EQ(a, b);
    ASSERT_TRUE(finish(a));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    ASSERT_TRUE(pump([&] { return repo->stations().exists(); }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(RadioBrowserRepositoryTest, AFailedFetchKeepsTheFileAndStationsAndALaterLoadFetchesAgain) {
    // Three ways to fail: a valid list under status 500, valid JSON that is not a list, and text
    // that is not JSON. Each is told apart by its error domain.
    struct Case {
        int status;
        const char* body;
        const char* errorDomain;
    } cases[] = {
        {500, "[{\"name\":\"Broken\"}]", "ResponseDecodingErrorDomain"},
        {200, "{\"error\":\"busy\"}", "RadioBrowserRepository"},
        {200, "<html>busy</html>", platform::kJsonErrorDomain},
    };
    const std::string cached = radioStationList("Cached", 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Two days old is past the limit, so the load shows the cached stations first and then
        // starts the fetch that fails.
        writeCache(cached, 2 * 86400);
        answer(c.status, c.body);
        auto repo = repository();
        ASSERT_TRUE(finish(repo->load()));
        ASSERT_TRUE(finish(repo->load()));  // the fetch's signal
        ASSERT_TRUE(repo->error());
        EXPECT_EQ(repo->error()->domain, c.errorDomain);
        EXPECT_EQ(firstName(*repo), "Cached 0");
        platform::RunLoop::main().runUntilIdle();
        // A failed fetch must not write: the file still holds the old list, so a restart would
        // show it again.
        EXPECT_EQ(cacheContents(), cached);

        const std::size_t before = fetches();
        answer(200, radioStationList("Server", 3));
        // After a failure loads fetch nothing until the pause has passed. Without this step the
        // next load would leave the request count unchanged.
        clock.advance(platform::seconds(RadioBrowserRepository::kFirstRetryDelay));
        ASSERT_TRUE(finish(repo->load()));
        EXPECT_EQ(fetches() - before, 1u);
        EXPECT_FALSE(repo->error());
        EXPECT_EQ(firstName(*repo), "Server 0");
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(cacheContents(), radioStationList("Server", 3));
    }
}

TEST_F(RadioBrowserRepositoryTest, AFailingDirectoryIsAskedAgainAfterGrowingPausesAndLoggedOncePerRunOfFailures) {
    const auto logs = test::radioTestHome("RetryLogs");
    std::filesystem::remove_all(logs);
    LogSettings settings;
    settings.folder = logs;
    zzInitLogging(settings);
    // Counts the failure lines in all files of the log folder. The log is flushed first, because
    // lines still in memory would be missed, and at moves on by one after each hit so the same
    // line is not counted twice.
    auto failureLines = [&] {
        zzFlushLog();
        int n = 0;
        for (const auto& f : std::filesystem::directory_iterator(logs)) {
            const std::string text = platform::files::readFile(f.path()).value_or("");
            for (std::size_t at = 0; (at = text.find("fetching the stations failed", at)) != std::string::npos; ++at) ++n;
        }
        return n;
    };

    // With no cache file the first load has to fetch, so the run of failures starts at once.
    std::filesystem::remove(cacheFile);
    answer(503, "busy");
    auto repo = repository();
    // Every reader that waits on a load (an icon look-up, a screen) asks while the pause runs.
    auto loadAndSettle = [&] {
        ASSERT_TRUE(finish(repo->load()));
        ASSERT_TRUE(pump([&] { return !repo->isLoading(); }));
        platform::RunLoop::main().runUntilIdle();
    };
    loadAndSettle();
    ASSERT_EQ(fetches(), 1u);
    ASSERT_TRUE(repo->error());
    EXPECT_EQ(repo->failedFetches(), 1);

    // Pauses of 30, 60, 120, ... s, at most half an hour: loads within one fetch nothing.
    double pause = RadioBrowserRepository::kFirstRetryDelay;
    // Attempt 1 has already failed above. Attempts 2 to 9 wait 30, 60, 120, 240, 480, 960, 1800
    // and 1800 seconds: doubling 960 would give 1920, which the upper limit cuts to 1800.
    for (std::size_t attempt = 2; attempt <= 9; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(repo->timeUntilNextFetch(), platform::seconds(pause));
        // One second before the pause ends, five loads in a row must fetch nothing. The last
        // second then makes exactly one new request due.
        clock.advance(platform::seconds(pause - 1));
        for (int i = 0; i < 5; ++i) loadAndSettle();
        EXPECT_EQ(fetches(), attempt - 1) << "asked again before its pause ended";
        clock.advance(platform::seconds(1));
        loadAndSettle();
        EXPECT_EQ(fetches(), attempt);
        pause = std::min(2 * pause, RadioBrowserRepository::kLongestRetryDelay);
    }
    EXPECT_EQ(repo->failedFetches(), 9);
    EXPECT_EQ(failureLines(), 1) << "one line for the run of failures";

    // The user's retry does not wait; a fetch that works ends the run, and the next failure
    // starts a new run with a line and a pause of its own.
    answer(200, radioStationList("Server", 3));
    // The ninth failure has just started a pause of 1800 seconds and the clock has not moved, so
    // only a retry that ignores the pause can make this the tenth request.
    ASSERT_TRUE(finish(repo->retry()));
    ASSERT_TRUE(pump([&] { return repo->stations().exists(); }));
    EXPECT_EQ(fetches(), 10u);
    EXPECT_FALSE(repo->error());
    EXPECT_FALSE(repo->timeUntilNextFetch());
    EXPECT_EQ(repo->failedFetches(), 0);

    answer(503, "busy");
    // The stations fetched by the retry are now just over a day old, so a fetch is due again. The
    // second load falls into the new pause and adds no request, which leaves the total at 11.
    clock.advance(platform::seconds(86401));
    loadAndSettle();
    loadAndSettle();
    EXPECT_EQ(fetches(), 11u);
    EXPECT_EQ(firstName(*repo), "Server 0") << "a failure keeps the stations";
    EXPECT_EQ(repo->timeUntilNextFetch(), platform::seconds(RadioBrowserRepository::kFirstRetryDelay));
    EXPECT_EQ(failureLines(), 2);
    // Comes last because failureLines flushes the log each time it is called.
    zzShutdownLogging();
}

TEST_F(RadioBrowserRepositoryTest, CountedSetsDetailLinesAndIconsComeFromTheStations) {
    // The four stations cover the awkward input: mixed case, stray spaces and empty entries in
    // lists, empty fields, fields left out, and two stations that share one stream address.
    writeCache(R"([
      {"name":"A","url":"http://a.example/live","favicon":"http://a.example/a.png","country":"Germany",
       "language":"german","tags":"Jazz, Blues","codec":"MP3","bitrate":128},
      {"name":"B","url":"http://b.example/live","favicon":"","country":"Germany","language":"",
       "tags":" jazz ,,rock ","codec":"AAC,MP3","bitrate":128},
      {"name":"C","url":"http://b.example/live","favicon":"http://c.example/c.png","country":"",
       "language":"english","tags":"","codec":"","bitrate":64},
      {"name":"D","url":"http://d.example/live","tags":"Jazz, Blues"}
    ])", 10);
    auto repo = repository();
    // Before the load there are no counted sets at all, which is not the same as empty ones.
    EXPECT_FALSE(repo->countries());
    ASSERT_TRUE(finish(repo->load()));
    ASSERT_TRUE(repo->tags());
    // Tags are split at commas, trimmed and lower-cased before counting. "Jazz" in A and D and "
    // jazz " in B make 3, and the empty entry between B's commas is not counted.
    EXPECT_EQ(repo->tags()->countForObject("jazz"), 3u);
    EXPECT_EQ(repo->tags()->countForObject("blues"), 2u);
    EXPECT_EQ(repo->tags()->countForObject("rock"), 1u);
    EXPECT_EQ(repo->tags()->count(), 3u);
    // Codecs are split the same way: MP3 in A and "AAC,MP3" in B give 2 for mp3 and 1 for aac.
    EXPECT_EQ(repo->codecs()->countForObject("mp3"), 2u);
    EXPECT_EQ(repo->codecs()->countForObject("aac"), 1u);
    // Countries keep their capitals, unlike tags and codecs, so they must be looked up as written.
    EXPECT_EQ(repo->countries()->countForObject("Germany"), 2u);
    EXPECT_EQ(repo->languages()->countForObject("english"), 1u);
    EXPECT_EQ(repo->bitrates()->countForObject("128"), 2u);
    EXPECT_EQ(repo->bitrates()->countForObject("64"), 1u);

    std::vector<std::string> details;
    for (const auto& s : repo->stations().arrayItems())
        details.push_back(RadioStationMetadata::newRadioStationMetadataWithDict(s).details());
    // The tags stand on the first line as the server sent them, trimmed only at the ends, so B
    // keeps its inner " ,,". The country follows with the language in brackets. Without a country
    // the language stands alone, and empty parts leave no blank line.
    EXPECT_EQ(details, (std::vector<std::string>{"Jazz, Blues\nGermany (german)", "jazz ,,rock\nGermany", "english",
                                                 "Jazz, Blues"}));

    EXPECT_EQ(repo->iconUrlForStreamUrl("http://a.example/live"), "http://a.example/a.png");
    // The address is compared exactly, capitals included, so this spelling finds no station.
    EXPECT_EQ(repo->iconUrlForStreamUrl("HTTP://A.EXAMPLE/live"), std::nullopt);
    // B and C share this address and the first one counts, although its icon is empty and C has
    // one. An empty string means a station with an empty icon field; nullopt means no such
    // station, or one without the field, like D.
    EXPECT_EQ(repo->iconUrlForStreamUrl("http://b.example/live"), "");  // the first station's
    EXPECT_EQ(repo->iconUrlForStreamUrl("http://d.example/live"), std::nullopt);
    EXPECT_NE(repo->debugDescription().find("\n  stations : 4\n  countries: 2"), std::string::npos)
        << repo->debugDescription();
}

TEST(RadioBrowserMirrorHosts, OnlyPlainHostNamesAreAskedAndAlwaysOverHttps) {
    struct Case {
        const char* host;
        bool usable;
    } cases[] = {
        {"de1.api.radio-browser.info", true}, {"127.0.0.1:8443", true}, {"[::1]:443", true},
        {"evil.example/json", false},         {"user@host", false},     {"host:", false},
        {"https://host", false},              {"", false},              {"host:123456", false},
        {"a b", false},
    };
    // A host may have a port, and an IPv6 address goes in brackets. A path, a user part, a scheme,
    // a space, an empty port or a six-digit port makes it unusable.
    for (const auto& c : cases) EXPECT_EQ(RadioBrowserAPI::isUsableHost(c.host), c.usable) << c.host;

    // Unusable entries are dropped one by one, so the good mirror next to a bad one is still used.
    RadioBrowserAPI api({"evil.example/json", "mirror.example:8443"});
    EXPECT_EQ(api.mirrorHosts(), std::vector<std::string>{"mirror.example:8443"});
    EXPECT_EQ(api.apiURL(), "https://mirror.example:8443/json/stations?order=name");
    // With no usable host left the address is empty; it does not fall back to the built-in
    // mirrors.
    EXPECT_EQ(RadioBrowserAPI({"evil.example/json"}).apiURL(), "");

    auto defaults = platform::UserDefaults::inMemory();
    // The built-in mirrors apply while the setting is absent. Once it is set, as below, its hosts
    // replace them and are not added to them.
    EXPECT_EQ(RadioBrowserAPI::mirrorHostsFromDefaults(*defaults), RadioBrowserAPI::builtInMirrorHosts());
    EXPECT_EQ(RadioBrowserAPI::builtInMirrorHosts().size(), 3u);
    defaults->set(RadioBrowserAPI::kMirrorHostsKey, platform::Value::array({"one.example", "two.example"}));
    EXPECT_EQ(RadioBrowserAPI::mirrorHostsFromDefaults(*defaults), (std::vector<std::string>{"one.example", "two.example"}));
}

}  // namespace
