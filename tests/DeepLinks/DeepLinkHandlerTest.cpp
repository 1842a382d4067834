#include <gtest/gtest.h>

#include "DeepLinks/TNDeepLinkHandler.h"
#include "RecordingTarget.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

using namespace tonaric;
using test::RecordingTarget;

namespace {

class DeepLinkHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        target = std::make_shared<RecordingTarget>();
        handler = TNDeepLinkHandler::create(target);
        handler->setEnabled(true);
    }
    void TearDown() override { platform::RunLoop::main().runUntilIdle(); }

    // Runs one link and settles the main loop; returns the verbs it caused.
    std::vector<std::string> run(const std::string& url) {
        target->calls.clear();
        EXPECT_TRUE(handler->handleDeepLink(url));
        platform::RunLoop::main().runUntilIdle();
        return target->calls;
    }
    std::vector<std::string> requests() { return RecordingTarget::requestNames(handler->playlistBuilder()); }

    platform::ScopedVirtualClock clock;
    std::shared_ptr<RecordingTarget> target;
    std::shared_ptr<TNDeepLinkHandler> handler;
};

using Calls = std::vector<std::string>;

TEST_F(DeepLinkHandlerTest, SetLinksReachTheSettingVerbs) {
    struct Case {
        const char* query;
        Calls expected;
    };
    const Case cases[] = {
        {"shuffle=on", {"shuffle 1"}},
        {"Shuffle=OFF", {"shuffle 0"}},
        {"repeat=yes", {"repeat 1"}},
        {"replaygain=0", {"replaygain 0"}},
        {"crossfade=%20%2B007", {"crossfade 1"}},  // white space, sign and zeros before a digit
        {"crossfade=no", {"crossfade 0"}},
        {"crossfade=", {"crossfade 0"}},
        {"rate=2.5", {}},
        {"rate=0.4", {}},
        {"rate=0.5", {"rate 0.50"}},
        {"rate=2", {"rate 2.00"}},
        {"sleeptimer=4", {}},
        {"sleeptimer=0", {}},
        {"sleeptimer=5", {"sleep 300"}},
        {"sleeptimer=EndOfTrack", {"sleep end"}},
        {"sleeptimer=off", {"sleep off"}},
        {"eq=Rock", {"eq rock"}},
        {"eq=no", {"eq no"}},
        {"offlinemode=true", {"offline 1"}},
        {"bogus=1&repeat=1", {"repeat 1"}},  // an unknown item does not stop the others
    };
    for (const auto& c : cases) EXPECT_EQ(run(std::string("tonaricapp://set?") + c.query), c.expected) << c.query;
}

TEST_F(DeepLinkHandlerTest, ASetLinkWithAnUnknownEqualizerWordSaysSoAndTheOtherSettingsStillApply) {
    std::vector<std::optional<std::string>> answers;
    auto record = [&](std::optional<std::string> problem) { answers.push_back(std::move(problem)); };
    handler->handleDeepLink("tonaricapp://set?eq=NoSuchPreset&repeat=on", record);
    handler->handleDeepLink("tonaricapp://set?eq=rock", record);
    platform::RunLoop::main().runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::optional<std::string>("no equalizer preset named \"nosuchpreset\""));
    EXPECT_EQ(answers[1], std::nullopt) << "a known preset after a refused one is not refused again";
    EXPECT_EQ(target->calls, (Calls{"eq nosuchpreset", "repeat 1", "eq rock"}));
}

TEST_F(DeepLinkHandlerTest, PlayLinksBecomeRequestsWithLowerCasedNamesAndClampedCounts) {
    target->artistNow = "Nina Simone";
    struct Case {
        const char* query;
        Calls requests;
    };
    const Case cases[] = {
        {"random=songs", {"fetch 50 random songs"}},
        {"random=songs,100", {"fetch 100 random songs"}},
        {"random=songs,0", {"fetch 50 random songs"}},
        {"random=songs,many", {"fetch 50 random songs"}},
        {"random=songs,100000", {"fetch 500 random songs"}},
        {"random=songs,-3", {}},
        {"Artist=THE%20BEATLES", {"fetch artist the beatles"}},
        {"artist=.", {"fetch artist Nina Simone"}},
        {"album=Abbey%20Road&random=albums,2", {"fetch album abbey road", "fetch 2 random albums"}},
        {"genre=Rock", {"fetch genre rock"}},
        {"folder=Music/Jazz", {"fetch folders matching path music/jazz"}},
        {"years=1990-1995", {"fetch years 1990-1995"}},
        {"newest=albums,20", {"fetch 20 newest albums"}},
        {"newest=podcasts", {"fetch 5 newest podcasts"}},
        {"favourite=artists", {"fetch 1 fav artists"}},
        {"favourite=songs", {"fetch 50 fav songs"}},
        {"cached=artists", {"fetch 3 CachedArtists"}},
        {"cached=radios", {}},
        {"morelikethis=topsongs", {"addTopSongsForArtistNamed:Nina Simone"}},
        {"morelikethis=everything", {}},
        {"playlist=a&podcast=b&radio=c", {"fetch playlist a", "fetch podcast b", "fetch radio c"}},
    };
    for (const auto& c : cases) {
        handler->setEnabled(false);
        handler->setEnabled(true);  // a fresh builder per link
        run(std::string("tonaricapp://play?") + c.query);
        EXPECT_EQ(requests(), c.requests) << c.query;
    }
}

TEST_F(DeepLinkHandlerTest, APlayLinkWithoutQueryResumesAndOneWithOnlyShuffleTurnsItOnAndPlaysNothing) {
    EXPECT_EQ(run("tonaricapp://play"), Calls{"play"});
    EXPECT_FALSE(handler->targetIsPlayingState());
    EXPECT_EQ(run("tonaricapp://play?shuffle=on"), Calls{"shuffle 1"});
    EXPECT_TRUE(handler->targetIsPlayingState());
}

// A link's command is its host, and a host is read in any case: one written in capitals does
// what the lower-case one does (it used to fall through every command and do nothing).
TEST_F(DeepLinkHandlerTest, TheCommandIsReadInAnyCase) {
    struct Case {
        const char* url;
        bool playing;  // the player's state before the link
        Calls calls;
    };
    const Case cases[] = {
        {"tonaricapp://pause", true, {"pause"}},
        {"tonaricapp://PAUSE", true, {"pause"}},
        {"tonaricapp://Pause", true, {"pause"}},
        {"tonaricapp://TOGGLEPLAYING", true, {"toggle"}},
        {"tonaricapp://NEXT", true, {"next"}},
        {"tonaricapp://Prev", true, {"prev"}},
        {"tonaricapp://DeveloperInfoMode", false, {"devinfo 1"}},
        {"tonaricapp://SET?SHUFFLE=ON", false, {"shuffle 1"}},
        {"tonaricapp://PLAY", false, {"play"}},
        {"tonaricapp://whatever", true, {}},
    };
    for (const auto& c : cases) {
        target->playing = c.playing;
        EXPECT_EQ(run(c.url), c.calls) << c.url;
    }

    // A play link in capitals asks the builder for what it names.
    handler->setEnabled(false);
    handler->setEnabled(true);
    run("tonaricapp://PLAY?ALBUM=Granite");
    EXPECT_EQ(requests(), Calls{"fetch album granite"});
    // A server link in capitals becomes the request the owner confirms.
    run("tonaricapp://SERVER?url=http://h/&username=u&password=p");
    ASSERT_TRUE(handler->pendingServerRequest());
    EXPECT_EQ(handler->pendingServerRequest()->host(), "h");
    // What may be logged of it is still only its scheme and command.
    EXPECT_EQ(deeplink::loggableLink("tonaricapp://SERVER?url=http://h/&username=u&password=p"), "tonaricapp://SERVER");
    // The grammar's check reads it the same way.
    EXPECT_FALSE(deeplink::linkProblem("tonaricapp://PLAY?ALBUM=Granite"));
    EXPECT_EQ(deeplink::linkProblem("tonaricapp://PLAYS").value_or(""), "unknown link command \"PLAYS\"");
}

TEST_F(DeepLinkHandlerTest, LinksWaitUntilTheHandlerIsEnabledAndRunInOrder) {
    handler->setEnabled(false);
    EXPECT_TRUE(handler->handleDeepLink("tonaricapp://set?repeat=on"));
    EXPECT_TRUE(handler->handleDeepLink("tonaricapp://next"));
    EXPECT_EQ(handler->pendingUrlCount(), 2u);
    EXPECT_TRUE(target->calls.empty());
    handler->setEnabled(true);
    EXPECT_EQ(target->calls, (Calls{"repeat 1", "next"}));
    EXPECT_EQ(handler->pendingUrlCount(), 0u);
}

TEST_F(DeepLinkHandlerTest, AServerLinkWaitsForTheOwnersConfirmationAndNeverLowersCertificateChecks) {
    run("tonaricapp://server?url=https%3A%2F%2Fmusic.example%3A4040%2F&username=ann&password=s3cret");
    ASSERT_TRUE(handler->pendingServerRequest());
    EXPECT_TRUE(target->switches.empty());
    EXPECT_EQ(handler->pendingServerRequest()->host(), "music.example");
    EXPECT_EQ(handler->pendingServerRequest()->username, "ann");
    EXPECT_FALSE(handler->pendingServerRequest()->allowSelfSignedCerts);
    EXPECT_TRUE(handler->pendingServerRequest()->allowTokenBasedAuth);

    ASSERT_TRUE(handler->confirmPendingServerRequest());
    ASSERT_EQ(target->switches.size(), 1u);
    EXPECT_EQ(target->switches[0].url, "https://music.example:4040/");
    EXPECT_EQ(target->switches[0].password, "s3cret");
    EXPECT_FALSE(handler->pendingServerRequest());
    // Disabled until 10 s after the switch completed.
    EXPECT_FALSE(handler->enabled());
    handler->handleDeepLink("tonaricapp://next");
    target->switchOperation->start();
    clock.clock().advance(platform::seconds(9.9));
    EXPECT_FALSE(handler->enabled());
    clock.clock().advance(platform::seconds(0.2));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(handler->enabled());
    EXPECT_EQ(target->calls.back(), "next");
    EXPECT_FALSE(handler->confirmPendingServerRequest());
}

TEST_F(DeepLinkHandlerTest, AServerLinkBecomesThePendingRequestAlsoWhileLinksWait) {
    handler->setEnabled(false);
    handler->handleDeepLink("tonaricapp://next");
    handler->handleDeepLink("tonaricapp://server?url=http://h/&username=u&password=p");
    EXPECT_TRUE(handler->pendingServerRequest());
    EXPECT_EQ(handler->pendingUrlCount(), 1u);
    ASSERT_TRUE(handler->confirmPendingServerRequest());
    EXPECT_EQ(target->switches.size(), 1u);
    EXPECT_FALSE(handler->enabled());
    EXPECT_TRUE(target->calls.empty());
}

TEST_F(DeepLinkHandlerTest, ServerLinksAreRefusedWholeOrKeptAsAsked) {
    struct Case {
        const char* query;
        bool accepted;
        bool selfSigned;
        bool tokenAuth;
    };
    const Case cases[] = {
        {"url=http://h/&username=u&password=p&n=1", false, false, true},
        {"url=http://h/&username=u", false, false, true},
        {"username=u&password=p", false, false, true},
        {"URL=http://h/&UserName=u&password=p&selfsigned=YES&tokenauth=0", true, true, false},
        {"url=http://h/&username=u&password=p&selfsigned=on&tokenauth=no", true, true, false},
    };
    for (const auto& c : cases) {
        handler->dropPendingServerRequest();
        run(std::string("tonaricapp://server?") + c.query);
        ASSERT_EQ(handler->pendingServerRequest().has_value(), c.accepted) << c.query;
        if (!c.accepted) continue;
        EXPECT_EQ(handler->pendingServerRequest()->allowSelfSignedCerts, c.selfSigned) << c.query;
        EXPECT_EQ(handler->pendingServerRequest()->allowTokenBasedAuth, c.tokenAuth) << c.query;
    }
}

TEST_F(DeepLinkHandlerTest, LoggedLinksCarryNoPassword) {
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"tonaricapp://server?url=http://h/&username=u&password=hunter2", "tonaricapp://server"},
        {"tonaricapp://SERVER?password=hunter2", "tonaricapp://SERVER"},
        {"tonaricapp://u:hunter2@play?album=x", "tonaricapp://play"},
        {"tonaricapp://play?album=x", "tonaricapp://play?album=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(deeplink::loggableLink(c.url), c.logged) << c.url;
}

TEST_F(DeepLinkHandlerTest, AWidgetToggleSendsTheAppAwayOnceThePlayerStoppedAndKeepsItStoppedForTwoSeconds) {
    target->playing = true;
    run("tonaricapp://toggleplaying?sender=widget");
    EXPECT_FALSE(target->playing);
    EXPECT_EQ(target->minimized, 1);
    EXPECT_FALSE(handler->minimizeOnPlayerStateChange());
    ASSERT_TRUE(handler->isMonitoringPlayerState());
    // Something starts the player again within the two seconds: it is paused again.
    target->playing = true;
    target->calls.clear();
    clock.clock().advance(platform::seconds(0.1));
    EXPECT_FALSE(target->playing);
    EXPECT_EQ(target->calls, Calls{"toggle"});
    clock.clock().advance(platform::seconds(2.1));
    EXPECT_FALSE(handler->isMonitoringPlayerState());
    target->playing = true;
    clock.clock().advance(platform::seconds(0.5));
    EXPECT_TRUE(target->playing);
}

TEST_F(DeepLinkHandlerTest, AWidgetPauseWhilePausedLeavesAtOnceUnlessTheTweakSaysNo) {
    run("tonaricapp://pause?sender=widget");
    EXPECT_EQ(target->minimized, 1);
    handler->playerPlayingStateChanged();
    EXPECT_EQ(target->minimized, 1);

    target->minimizeTweak = false;
    run("tonaricapp://pause?sender=widget");
    target->playing = true;
    handler->playerPlayingStateChanged();
    EXPECT_EQ(target->minimized, 1);
}

TEST_F(DeepLinkHandlerTest, AWidgetPlayLinkLeavesOnlyOnceThePlayerReportsPlaying) {
    run("tonaricapp://play?random=songs,100&shuffle=on&sender=widget");
    EXPECT_EQ(target->minimized, 0);
    EXPECT_TRUE(handler->minimizeOnPlayerStateChange());
    target->playing = true;
    handler->playerPlayingStateChanged();
    EXPECT_EQ(target->minimized, 1);
}

}  // namespace
