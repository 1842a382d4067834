/*
 * Follows a playback failure from the engine's error code to the code the player reports, and on
 * to the toast or skip chosen by the error handler. The fixture always records reported codes, but
 * passes them to the handler only when a test sets the routing flag, so mapping and reaction can
 * be tested apart. Toasts are kept with their dismiss callbacks, which lets a test act while a
 * toast is still showing and then dismiss it.
 */
#include <gtest/gtest.h>

#include "AudioPlayback/Players/AudioPlayerErrorHandler.h"
#include "PlayerFixture.h"
#include "AudioPlayback/Players/InertPlayer.h"

namespace tonaric::test {
namespace {

using Strings = std::vector<std::string>;

struct RecordingToasts : PlayerToastPresenter {
    struct Toast {
        std::string title, subtitle;
        double seconds;
        std::function<void()> onDismiss;
    };
    // Keeps the callbacks uncalled, because in the foreground the skip waits for the dismissal; a
    // test runs one by hand to mark that moment.
    std::vector<Toast> shown;
    void showErrorToast(const std::string& t, const std::string& s, double secs, std::function<void()> d) override {
        shown.push_back({t, s, secs, std::move(d)});
    }
};

// A player with no transport, for the remote categories.
class NamedPlayer : public InertPlayer {
public:
    explicit NamedPlayer(int category) : category_(category) {}
    int category() const override { return category_; }

private:
    int category_;
};

class ErrorHandlingTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        player->setErrorReportingBlock([this](AudioPlayerBase& p, const AudioPlayerError& e) {
            reported.push_back(e.code);
            if (routeToHandler) handler.audioPlayerReportedError(p, e);
        });
    }
    // The engine fails on the item it plays now.
    void fail(std::int32_t code) { engine->delegate->engineUnexpectedError(code, engine->current); }
    // Matches whole journal lines, so only requests for this exact name that end in 0 are counted.
    int requestsFor(const std::string& name) const {
        return static_cast<int>(std::count(factory->calls.begin(), factory->calls.end(), "request " + name + " 0"));
    }

    std::vector<std::uint64_t> reported;
    bool routeToHandler = false;
    // The handler's lambda reads this at the time of the call, so a test can set it after the
    // fixture has been built.
    bool background = false;
    RecordingToasts toasts;
    // Declared after the toasts it points to, so it is destroyed before them.
    AudioPlayerErrorHandler handler{&toasts, [this] { return background; }};
};

TEST_F(ErrorHandlingTest, EngineErrorsOfTheCurrentItemBecomePlayerErrors) {
    struct Case {
        std::int32_t engineCode;
        std::uint64_t reported;  // 0: nothing reported
    };
    // Format and unknown failures are reported too: otherwise the engine sits silent on them. A
    // format the library cannot decode says so (2002), not that the download failed.
    const Case cases[] = {{5, 2000}, {6, 3003}, {7, 3003}, {8, 3003}, {9, 3003}, {4, 2002}, {0xffff, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineCode);
        auto l = list({track("a" + std::to_string(c.engineCode), 200), track("b", 200)});
        startPlaying(l);
        // Drops whatever the start reported; the comparison below then also proves that the
        // failure is reported exactly once.
        reported.clear();
        fail(c.engineCode);
        EXPECT_EQ(reported, std::vector<std::uint64_t>{c.reported});
    }
}

TEST_F(ErrorHandlingTest, ErrorsOfThePreloadedItemAreDropped) {
    auto t = Items{track("a", 200), track("b", 200)};
    startPlaying(list(t));
    factory->deliver();  // b queued
    // The error carries the queued item's id while a is still the current one. Reporting it would
    // blame a track that is playing well.
    engine->delegate->engineUnexpectedError(5, engine->queue.front());
    EXPECT_TRUE(reported.empty());
}

// Code 3 asks for the same track again instead of reporting. The first two failures give two
// requests for a; the third adds none and is reported as 2000.
TEST_F(ErrorHandlingTest, OutputFailureRestartsTwiceThenCountsAsFailedToPlay) {
    auto t = Items{track("a", 200), track("b", 200)};
    startPlaying(list(t));
    factory->calls.clear();
    fail(3);
    fail(3);
    EXPECT_EQ(requestsFor("a"), 2);
    EXPECT_TRUE(reported.empty());
    fail(3);
    EXPECT_EQ(requestsFor("a"), 2);
    EXPECT_EQ(reported, std::vector<std::uint64_t>{2000});

    // A start gives the item its restarts back.
    reported.clear();
    factory->deliver();
    factory->deliver();
    // It is the engine's start that renews the allowance: two more failures are again answered
    // with requests and no report.
    engine->start();
    factory->calls.clear();
    fail(3);
    fail(3);
    EXPECT_EQ(requestsFor("a"), 2);
    EXPECT_TRUE(reported.empty());
}

TEST_F(ErrorHandlingTest, ForegroundFailureShowsToastAndSkipsOnlyIfStillOnTheItem) {
    routeToHandler = true;
    auto t = Items{track("a", 200), track("b", 200), track("c", 200)};
    auto l = list(t);
    startPlaying(l);
    fail(5);
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].title, "Failed to play");
    EXPECT_EQ(toasts.shown[0].subtitle, "a");
    EXPECT_EQ(l->current(), t[0]);  // nothing until the toast goes
    toasts.shown[0].onDismiss();
    EXPECT_EQ(l->current(), t[1]);
    factory->deliverLast();
    engine->start();

    // A download failure whose toast outlives the user's own choice: no skip.
    fail(7);
    ASSERT_EQ(toasts.shown.size(), 2u);
    EXPECT_EQ(toasts.shown[1].title, "Failed to download");
    // The user moves to c while the toast for b is up. Dismissing it must not skip, since the
    // failed item is no longer the current one.
    player->moveToPlaylistIndex(2);
    toasts.shown[1].onDismiss();
    EXPECT_EQ(l->current(), t[2]);
}

// The toast of a failed download says why the download failed, as its source knows it; other
// failures are not told a download's cause.
TEST_F(ErrorHandlingTest, ADownloadFailureToastNamesTheCause) {
    routeToHandler = true;
    struct Case {
        std::int32_t engineCode;
        std::string cause;
        Strings toast;  // title, subtitle
    };
    // Codes 6, 7 and 8 append the cause after the track name. An empty cause leaves the bare name
    // with no colon, and code 5 ignores the cause even though the source offers one.
    const Case cases[] = {
        {7, "the server failed (HTTP 500)", {"Failed to download", "a: the server failed (HTTP 500)"}},
        {8, "the server refused the request (HTTP 404)", {"Failed to download", "a: the server refused the request (HTTP 404)"}},
        {6, "the server is not reachable", {"Failed to download", "a: the server is not reachable"}},
        {7, "", {"Failed to download", "a"}},
        {5, "the server failed (HTTP 500)", {"Failed to play", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineCode);
        SCOPED_TRACE(c.cause);
        factory->failureCause = c.cause;
        toasts.shown.clear();
        startPlaying(list({track("a", 200), track("b", 200)}));
        fail(c.engineCode);
        ASSERT_EQ(toasts.shown.size(), 1u);
        EXPECT_EQ(toasts.shown[0].title, c.toast[0]);
        EXPECT_EQ(toasts.shown[0].subtitle, c.toast[1]);
    }
}

TEST_F(ErrorHandlingTest, ForegroundFailureOfALoneItemDoesNotSkip) {
    routeToHandler = true;
    auto l = list({track("a", 200)});
    startPlaying(l);
    fail(5);
    ASSERT_EQ(toasts.shown.size(), 1u);
    factory->calls.clear();
    toasts.shown[0].onDismiss();
    // A lone item has nothing to skip to, and a skip would show up here as a new request for the
    // same track.
    EXPECT_TRUE(factory->calls.empty());
}

TEST_F(ErrorHandlingTest, BackgroundSkipsEachItemOnceThenStopsWithOneError) {
    routeToHandler = true;
    background = true;
    auto t = Items{track("a", 200), track("b", 200), track("c", 200)};
    auto l = list(t);
    // With repeat on, the list never runs out, so the stop after c has to come from the handler
    // noticing that every item has failed.
    l->setRepeat(true);
    player->playPlaylist(l);
    // Every source fails to open: a, b and c are each tried once, then playback stops.
    for (int i = 0; i < 10 && !factory->requests.empty(); ++i) {
        factory->deliver();
        fail(5);
    }
    EXPECT_EQ(requestsFor("a"), 1);
    EXPECT_EQ(requestsFor("b"), 1);
    EXPECT_EQ(requestsFor("c"), 1);
    EXPECT_TRUE(factory->requests.empty());
    EXPECT_EQ(reported.size(), 3u);
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].title, "Failed to play");
}

TEST_F(ErrorHandlingTest, BackgroundKeepsSkippingABadItemWhenOthersPlay) {
    routeToHandler = true;
    background = true;
    auto t = Items{track("good", 200), track("bad", 200)};
    auto l = list(t);
    l->setRepeat(true);
    startPlaying(l);
    // Three rounds matter because bad fails once in each. If its first failure were held against
    // it for good, the second round would stop with a toast instead of skipping.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // good ends; bad is started and fails; the skip wraps round to good, which plays.
        player->moveNext();
        ASSERT_EQ(l->current(), t[1]);
        factory->requests.clear();
        engine->current = engine->idOfSource("good");
        factory->delegate->factoryDidCreateDataSource(std::make_shared<FakeSource>("bad"), t[1], true);
        fail(5);
        EXPECT_EQ(l->current(), t[0]);
        ASSERT_FALSE(factory->requests.empty());
        factory->deliver();
        // The start of good separates this from a list in which everything fails, so the next
        // failure of bad is treated as a new one.
        engine->start();
    }
    EXPECT_TRUE(toasts.shown.empty());
}

TEST_F(ErrorHandlingTest, RemoteErrorsByCode) {
    struct Case {
        int category;
        std::string routeName;
        std::uint64_t code;
        Strings toast;  // title, subtitle; empty: none
    };
    // The route name is used when there is one; without it the text depends on the category, as
    // with "Jukebox" for 3 and "Google Cast" for 4. Codes 3001 and 42 show nothing.
    const Case cases[] = {
        {4, "Living room", 3000, {"Living room", "Disconnected from Living room"}},
        {3, "", 3000, {"Jukebox", "Disconnected from Jukebox"}},
        {4, "", 3000, {"Google Cast", "Disconnected from Google Cast"}},
        {1, "", 3000, {"player", "Disconnected from player"}},
        {4, "Kitchen", 3001, {}},
        {4, "Kitchen", 42, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        toasts.shown.clear();
        auto p = std::make_shared<NamedPlayer>(c.category);
        p->setName(c.routeName);
        handler.audioPlayerReportedError(*p, AudioPlayerError{c.code, nullptr});
        if (c.toast.empty()) {
            EXPECT_TRUE(toasts.shown.empty());
        } else {
            ASSERT_EQ(toasts.shown.size(), 1u);
            EXPECT_EQ(toasts.shown[0].title, c.toast[0]);
            EXPECT_EQ(toasts.shown[0].subtitle, c.toast[1]);
            EXPECT_EQ(toasts.shown[0].seconds, 3.0);
        }
    }
}

TEST_F(ErrorHandlingTest, RemoteStallSkipsAtOnce) {
    auto t = Items{track("a", 200), track("b", 200)};
    auto l = list(t);
    startPlaying(l);
    // Given straight to the handler, as routing is off here. Although the application counts as
    // being in the foreground, the skip does not wait for a toast.
    handler.audioPlayerReportedError(*player, AudioPlayerError{3002, nullptr});
    EXPECT_EQ(l->current(), t[1]);
    EXPECT_TRUE(toasts.shown.empty());
}

}  // namespace
}  // namespace tonaric::test
