/*
 * Drives the application state through selecting, switching, activating and deleting media
 * servers, and checks what that does to the services tied to the selected one. A typical case
 * registers server records through the fixture, starts a state with recording doubles in place of
 * the real collaborators, acts through the state's own calls, and then reads both the records and
 * the doubles. Record changes made by the tests run inside main->performAndWait. Calls that hand
 * back an operation need the main loop pumped before their outcome is there. Counters and call
 * lists in the doubles add up over a case, so later expectations depend on the steps before them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Application/AppInformation.h"
#include "Application/RemotePlayer.h"
#include "AudioPlayback/ChromecastAudioPlayer/ChromecastAudioPlayer.h"
#include "Application/ServerVariantIcon.h"
#include "Application/SystemInformation.h"
#include "Model/server/ServerCapabilities.h"
#include "Themes/AppImages.h"
#include "ServerFixture.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageCodecs.h"

namespace tonaric {
namespace {

using test::RecordingPlayer;
using test::ServerFixture;

// Adds nothing to the shared fixture; the type exists to give these cases their own gtest suite
// name. gtest builds a new fixture object for every test.
class ServerSelection : public ServerFixture {};

// Calls the getters with no server registered at all, which separates the services that need a
// server from those that can stand without one.
TEST_F(ServerSelection, BeforeAnyServer) {
    auto s = startWithServices();
    EXPECT_EQ(s->selectedMediaProvider(), nullptr);
    EXPECT_EQ(s->loadSelectedMediaProvider(), nullptr);
    EXPECT_EQ(s->audioPlayer(), nullptr);
    EXPECT_EQ(s->iosAudioPlayer(), nullptr);
    // Checked after both player getters have run, so it also shows that neither built a player and
    // then threw it away.
    EXPECT_EQ(localPlayersMade, 0) << "the local player needs a server";
    EXPECT_EQ(s->mediaHarvester(), nullptr);
    EXPECT_EQ(s->tracksRoot(), nullptr);
    EXPECT_EQ(s->genresRoot(), nullptr);
    EXPECT_NE(s->playQueueState(), nullptr);
    EXPECT_NE(s->downloadManager(), nullptr);
    EXPECT_EQ(s->jukeboxAudioPlayer(), nullptr) << "no jukebox controller";
    // Cast is on by default and its controller needs no server, so neither does its player.
    EXPECT_NE(s->chromeCastController(), nullptr);
    EXPECT_NE(s->chromecastAudioPlayer(), nullptr);
}

TEST_F(ServerSelection, LoadingTheSelectedServerAtStart) {
    // Registered first and without the selected flag, so getting Home below shows that the flag
    // decides and not the order of registration.
    addServer("Other", "http://other.example/", "u");
    auto home = addServer("Home", "http://home.example/", "me", true);
    // Leaves the record saying that a harvest is under way, the state a run cut off in the middle
    // would leave behind. Loading the server has to clear it.
    main->performAndWait([&] { home->setIndexingValue(true); });
    auto s = startWithServices();
    EXPECT_EQ(s->loadSelectedMediaProvider(), home);
    EXPECT_FALSE(home->indexingValue()) << "no harvest runs at start";
    // Asking a second time gives the same record, so callers need not check whether the server was
    // loaded before.
    EXPECT_EQ(s->loadSelectedMediaProvider(), home);
    EXPECT_NE(s->tracksRoot(), nullptr);
    // The state hands out the queue that belongs to the server's own record, not a separate one.
    EXPECT_EQ(s->mediaPlayQueue(), home->playQueue());
}

TEST_F(ServerSelection, TheSelectedServersVariantNamesItsIcon) {
    using platform::graphics::Image;
    using platform::graphics::ImageRenderingMode;
    // The icons go into a folder of the test's own, so the image names can be checked without the
    // application's real artwork.
    const auto assets = home() / "server-icons";
    std::filesystem::create_directories(assets);
    // Each file holds a 2 by 2 bitmap, since only names and rendering modes are compared. The
    // ofstream is a temporary that closes at the end of the statement, so the file is complete
    // before any icon is looked up.
    for (const char* name : {"subsonic-server", "navidrome-server"})
        std::ofstream(assets / (std::string(name) + ".png"), std::ios::binary)
            << *platform::graphics::encodePng(platform::graphics::Bitmap(2, 2));
    // The asset folders are static state shared by the whole process, so the old value is kept
    // here and put back at the end. The checks in between use EXPECT and not ASSERT, so a failed
    // one still reaches that last line.
    const auto previousFolders = Image::assetFolders();
    Image::setAssetFolders({assets});

    auto navidrome = addServer("N", "http://n.example/", "u", false);
    auto plain = addServer("P", "http://p.example/", "u", false);
    // Only this record gets a variant. The stored text "Navidrome" has to lead to the asset
    // "navidrome-server".
    main->performAndWait([&] { navidrome->setValue("serverVariant", std::string("Navidrome")); });
    auto s = startWithServices();
    // Both records exist here, but neither was added as selected and nothing has been loaded, so
    // this is the case without a current server.
    EXPECT_EQ(tn_serverVariantImageForCurrentMediaProvider(*s)->renderingMode(), ImageRenderingMode::AlwaysTemplate)
        << "no server: the generic icon in the tint colour";
    s->setSelectedMediaProvider(navidrome);
    EXPECT_EQ(tn_serverVariantImageForCurrentMediaProvider(*s)->name(), "navidrome-server");
    s->setSelectedMediaProvider(plain);
    // Fetched again after the switch: the icon follows the selected server, so Navidrome's must
    // not linger for a server without a variant.
    const auto generic = tn_serverVariantImageForCurrentMediaProvider(*s);
    EXPECT_EQ(generic->name(), "subsonic-server") << "a server that named no variant";
    EXPECT_EQ(generic->renderingMode(), ImageRenderingMode::AlwaysTemplate);

    // Without this, images looked up by later tests in the same process would be searched for in
    // this test's folder.
    Image::setAssetFolders(previousFolders);
}

// Needs no server or state, hence a plain TEST. It ties three things together for each variant:
// the id, the display name and the icon's file name.
TEST(ServerVariantArtwork, EveryVariantTheAppRecognisesHasAnIconOfItsOwn) {
    using platform::graphics::ImageRenderingMode;
    std::set<std::string> icons;
    // Relies on the variant ids being consecutive from Subsonic to Gonic. An id added after Gonic
    // is not visited until the upper bound moves, and the count at the end has to move with it.
    for (std::uint64_t id = kServerVariantSubsonic; id <= kServerVariantGonic; ++id) {
        const std::string variant = SubsonicServerCapabilities::displayNameForVariantId(id);
        SCOPED_TRACE(variant);
        // The display name must lead back to the id it came from. ASSERT ends the test at the
        // first mismatch, because the icon checks below would then be about the wrong variant.
        ASSERT_EQ(SubsonicServerCapabilities::variantIdForText(variant), id);
        const auto icon = tn_serverVariantImage(variant);
        ASSERT_TRUE(icon);
        // The expected file name is the variant's stem plus "-server", which gives
        // "navidrome-server" for Navidrome, the name used by the icon test above.
        EXPECT_EQ(icon->name(), serverVariantAssetStem(variant) + "-server");
        // Subsonic's own icon is the generic shape, a template drawn in the tint like every
        // other use of it; the others keep their own colours.
        if (id == kServerVariantSubsonic)
            EXPECT_EQ(icon->renderingMode(), ImageRenderingMode::AlwaysTemplate);
        else
            EXPECT_NE(icon->renderingMode(), ImageRenderingMode::AlwaysTemplate) << "drawn in its own colours";
        // The set drops repeated names, so two variants sharing one icon would leave eight entries
        // and fail the count below.
        icons.insert(icon->name());
    }
    EXPECT_EQ(icons.size(), 9u);
}

// Walks through selecting A, then B, then no server. It checks the order in which A's services are
// let go, that B's are made on demand, and which long-lived objects stay and are merely told of
// the change.
TEST_F(ServerSelection, SelectingDropsThePerServerServicesInOrderAndRebuildsThemLazily) {
    auto a = addServer("A", "http://a.example/", "u", false);
    auto b = addServer("B", "http://b.example/", "u", false);
    // The two servers differ on purpose. A allows self-signed certificates and B does not, which
    // makes the {true, false} list below telling. B's article text has two spaces in a row, so
    // splitting it yields an empty entry: "the", "", "a", "les".
    main->performAndWait([&] {
        a->setAllowSelfSignedCertValue(true);
        b->setValue("ignoredArticles", std::string("The  A Les"));
    });
    auto s = startWithServices();
    auto& sv = s->services();
    // Every per-server factory is replaced before the first selection, so each service is a
    // Tracked object that reports under its own name to the shared recorder.
    for (int k = 0; k < static_cast<int>(PerServerService::Count); ++k) {
        auto name = perServerServiceName(static_cast<PerServerService>(k));
        // The name is captured by value because the variable ends with each turn of the loop,
        // while the factory runs later.
        sv.makePerServer[k] = [this, name](const ServerContext&) { return std::make_shared<test::Tracked>(recorder, name); };
    }
    s->setSelectedMediaProvider(a);
    EXPECT_TRUE(a->selectedValue());
    // Asked for while A is selected, so the manager is made with A's certificate setting and the
    // switch to B has an existing manager to inform.
    s->downloadManager();
    // Held to the end of the test. The old harvester therefore stays alive, and the later
    // comparison with the new one cannot be fooled by a reused address.
    auto harvester = s->mediaHarvester();
    ASSERT_TRUE(harvester);
    // Asking for each service makes it exist; one that was never made would leave no entry in the
    // log when the server changes.
    std::vector<std::shared_ptr<ApplicationService>> first;
    for (int k = 0; k < static_cast<int>(PerServerService::Count); ++k)
        first.push_back(s->perServerService(static_cast<PerServerService>(k)));
    first.clear();  // the state holds the only references now
    sv.backgroundDownloadManager = std::make_shared<test::RecordingBackground>(recorder);
    // Drops whatever the setup and the first selection logged, so the list compared below holds
    // the switch to B alone.
    recorder->log.clear();

    s->setSelectedMediaProvider(b);
    // The whole sequence is compared, so a changed order fails as well as a missing name. The
    // background download manager is stopped first and released afterwards, before the controllers
    // that follow it.
    EXPECT_EQ(recorder->log,
              (std::vector<std::string>{"repository", "cachingCoordinator", "cacheRequestManager",
                                        "backgroundDownloadManager.stop", "backgroundDownloadManager",
                                        "starringController", "artistInfoController", "albumInfoController",
                                        "bookmarkController", "wakeOnLanController", "mediaFilter", "connectivity"}));
    EXPECT_FALSE(a->selectedValue());
    // Leaving a server stamps the record that was left, so the date is looked for on A and not on
    // B.
    EXPECT_TRUE(a->date("lastActivationDate").has_value());
    EXPECT_TRUE(b->selectedValue());
    // This query only looks, whereas mediaHarvester() makes a harvester when there is none. It has
    // to come first, or it would see the one made by the next line.
    EXPECT_FALSE(s->hasMediaHarvester());
    auto next = s->mediaHarvester();
    ASSERT_TRUE(next);
    EXPECT_NE(next, harvester);
    EXPECT_NE(s->perServerService(PerServerService::BookmarkController), nullptr);

    // what survives and what was told
    EXPECT_EQ(connectivity->providers, (std::vector<MediaProvider::Ptr>{a, b}));
    // The play queue object stays and is handed the queue of each newly selected server in turn.
    EXPECT_EQ(playQueue->queues, (std::vector<AudioEntity::Ptr>{a->playQueue(), b->playQueue()}));
    EXPECT_EQ(playQueue->restores, 2);
    // Two selections but one construction: the local player outlives the server it was first made
    // for.
    EXPECT_EQ(localPlayersMade, 1);
    EXPECT_EQ(downloads->invalidCerts, (std::vector<bool>{true, false})) << "made for A, then told of B";
    EXPECT_EQ(serverList->updates, 3) << "read when made (at the first selection), then at each selection";
    EXPECT_EQ(carPlaysMade, 1);
    // The ignored articles are static on AudioEntity, in lower case, and follow the selected
    // server. A's selection set none of these words.
    EXPECT_EQ(*AudioEntity::ignoredArticles(), (ArticleSet{"the", "", "a", "les"}));
    main->performAndWait([&] { b->setValue("ignoredArticles", std::string("Die")); });
    // An edit of the selected record takes effect without a new selection, and it replaces the
    // set; none of the earlier words remain.
    EXPECT_EQ(*AudioEntity::ignoredArticles(), (ArticleSet{"die"}));

    // no server: the connectivity manager and the play queue are left without one
    s->setSelectedMediaProvider(nullptr);
    EXPECT_EQ(connectivity->providers.back(), nullptr);
    EXPECT_EQ(playQueue->queues.back(), nullptr);
    EXPECT_TRUE(AudioEntity::ignoredArticles()->empty());
    EXPECT_EQ(s->mediaHarvester(), nullptr);
    EXPECT_FALSE(b->selectedValue());
    // The last report to the deep link double is false, as links have no server to open against
    // once the selection is gone.
    EXPECT_EQ(deepLinks->values.back(), false);
}

TEST_F(ServerSelection, ContainersCreatedIfMissing) {
    auto a = addServer("A", "http://a.example/", "u", true);
    auto s = startWithServices();
    s->loadSelectedMediaProvider();
    // The getters run on the main context's queue because reading a root can create the container
    // record that is missing.
    main->performAndWait([&] {
        // Equality alone would also pass if both sides were null, so the next line checks that a
        // root really exists.
        EXPECT_EQ(s->genresRoot(), a->genresRoot());
        EXPECT_NE(s->genresRoot(), nullptr);
        EXPECT_NE(s->bookmarksRoot(), nullptr);
        EXPECT_NE(s->radioStations(), nullptr);
        EXPECT_NE(s->podcastsEpisodesRoot(), nullptr);
        EXPECT_EQ(s->albumsRoot(), a->albumsRoot());
    });
}

// One long scenario in which the same request object is altered step by step, so the steps cannot
// be reordered. A null return means that the request was refused or changes nothing, and the
// completion stays silent; otherwise the returned operation does the work and the completion
// reports its result.
TEST_F(ServerSelection, SwitchingByAddress) {
    auto s = startWithServices();
    std::vector<bool> results;
    auto completion = [&](bool ok) { results.push_back(ok); };

    // refused requests: nothing happens, the completion is not called
    struct Bad {
        test::ServerFixture* unused;
        ServerSwitchRequest r;
    } bad[] = {
        {nullptr, {"", "u", "p", "", false, true, "", ""}},
        {nullptr, {"http://h.example", "", "p", "", false, true, "", ""}},
        {nullptr, {"http://h.example", "u", "", "", false, true, "", ""}},
        {nullptr, {"http://h.example", "u", "p", "", false, true, "basic", ""}},
        {nullptr, {"http://h.example", "u", "p", "", false, true, "", "secret"}},
    };
    // The rows lack, in turn, the address, the user, the password, the basic-auth password and the
    // basic-auth user. Basic authentication must be given in full or left out entirely.
    for (const auto& b : bad) EXPECT_EQ(s->switchToServer(b.r, completion), nullptr);
    EXPECT_TRUE(results.empty());

    // The name is left empty, so the new record takes the host as its name. The sixth value, true,
    // ends up as authentication scheme 0; the request with false further down gives 1.
    ServerSwitchRequest request{"http://music.example:4040", "me", "pw", "", false, true, "", ""};
    request.serverApiLevel = "1.15.0";  // what the form's connection test learned
    auto op = s->switchToServer(request, completion);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->name(), "Connect Server music.example") << "names the host only, never the user";
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
    auto created = s->selectedMediaProvider();
    ASSERT_TRUE(created);
    // The address is stored with a trailing slash although the request had none, which is what
    // lets both spellings find the same record later.
    EXPECT_EQ(created->address(), "http://music.example:4040/");
    EXPECT_EQ(created->name(), "music.example");
    EXPECT_EQ(created->password(), "pw");
    EXPECT_EQ(created->authSchemeValue(), 0);
    EXPECT_EQ(created->serverApiLevel(), "1.15.0");
    // Connecting by address empties the playlist before stopping the player. Activating a
    // registered server only stops it.
    EXPECT_EQ(localPlayer->calls, (std::vector<std::string>{"clearPlaylist", "stop"}));
    // Cancelling must not build a download manager just to have something to cancel. Once one
    // exists, the next switch does cancel.
    EXPECT_EQ(downloads->cancels, 0) << "no download manager existed";
    EXPECT_EQ(tabBar->dismissals, 1);

    // the same server with or without the trailing slash, unchanged: nothing to do
    EXPECT_EQ(s->findMediaProviderWithUrl("http://music.example:4040/", "me"), created);
    request.url = "http://music.example:4040/";
    EXPECT_EQ(s->switchToServer(request, completion), nullptr);
    // Still the one result of the first connection: a request that changes nothing does not call
    // the completion.
    EXPECT_EQ(results.size(), 1u);

    // only the self-signed flag changes: the record is updated and probed again
    s->downloadManager();
    request.allowSelfSignedCerts = true;
    op = s->switchToServer(request, completion);
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    EXPECT_EQ(s->selectedMediaProvider(), created);
    EXPECT_TRUE(created->allowSelfSignedCertValue());
    // The server is already the selected one, so its changed settings are tried by a connectivity
    // retry while the same record stays in place.
    EXPECT_EQ(connectivity->retries, 1);
    EXPECT_EQ(downloads->cancels, 1);
    // Two calls per connection, clearPlaylist and stop, over two connections.
    EXPECT_EQ(localPlayer->calls.size(), 4u);

    // the certificate key the user accepted is stored; a later request without one keeps it
    // while self-signed stays allowed, and turning self-signed off drops it
    request.pinnedCertificateKeySha256 = "ab12";
    op = s->switchToServer(request, completion);
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    EXPECT_EQ(created->pinnedCertificateKeySha256(), "ab12");
    // An empty key means that the request has none to offer, not that the stored key should be
    // removed.
    request.pinnedCertificateKeySha256.clear();
    EXPECT_EQ(s->switchToServer(request, completion), nullptr) << "the accepted key is kept: nothing changed";
    request.allowSelfSignedCerts = false;
    op = s->switchToServer(request, completion);
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    // The request carried no key in this step either; what removed the stored one is self-signed
    // being switched off.
    EXPECT_EQ(created->pinnedCertificateKeySha256(), "");
    EXPECT_FALSE(created->allowSelfSignedCertValue());

    // another registered server: selected after the save
    auto other = addServer("Other", "http://other.example/", "u");
    // The address comes without the slash the record has and still finds it. The password, the
    // scheme and the basic-auth pair are written to the existing record.
    op = s->switchToServer({"http://other.example", "u", "pw2", "Other", false, false, "b", "c"}, completion);
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    EXPECT_EQ(s->selectedMediaProvider(), other);
    EXPECT_FALSE(created->selectedValue());
    EXPECT_EQ(other->authSchemeValue(), 1);
    EXPECT_TRUE(other->httpBasicAuthEnabledValue());
    EXPECT_EQ(other->httpBasicAuthPassword(), "c");

    // a deleted record's address and user: a new record
    main->performAndWait([&] { created->setDeletedByUserValue(true); });
    op = s->switchToServer({"http://music.example:4040", "me", "pw", "Again", false, true, "", ""}, completion);
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    // Deleting only flags the record, so the old one still exists; the lookup has to pass over it
    // and create another for the same address and user.
    EXPECT_NE(s->selectedMediaProvider(), created);
    EXPECT_EQ(s->selectedMediaProvider()->name(), "Again");
    main->performAndWait([&] {
        // Reads the marks from the stored records instead of asking the state, after several
        // switches that each had to clear the previous mark. The ASSERT leaves just this lambda,
        // not the test.
        auto selected = MediaProvider::fetchSelectedMediaProviders(*main);
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->size(), 1u) << "one record is marked selected";
    });
}

TEST_F(ServerSelection, AFailedSaveSelectsNothingAndSaysSo) {
    auto s = startWithServices();
    // Set after the state has started, so saves made during startup are not affected.
    failSaves = true;
    std::vector<bool> results;
    auto op = s->switchToServer({"http://music.example", "me", "pw", "", false, true, "", ""},
                                [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(op);
    // Waits for the completion and not for isFinished(), because an operation whose save failed
    // does not become finished, as checked below.
    ASSERT_TRUE(pump([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(s->selectedMediaProvider(), nullptr);
    EXPECT_FALSE(op->isFinished());
    // The player and the form are touched only once the save has succeeded, so a failure leaves
    // playback and the screen as they were.
    EXPECT_TRUE(localPlayer->calls.empty());
    EXPECT_EQ(tabBar->dismissals, 0);
}

// Covers the two operations on servers that are already registered. Requests that make no sense
// return null instead of an operation.
TEST_F(ServerSelection, ActivatingAndDeleting) {
    auto a = addServer("A", "http://a.example/", "u", true);
    auto b = addServer("B", "http://b.example/", "u");
    auto s = startWithServices();
    s->loadSelectedMediaProvider();
    EXPECT_EQ(s->setActiveMediaProvider(a), nullptr) << "already selected";
    EXPECT_EQ(s->setActiveMediaProvider(nullptr), nullptr);
    EXPECT_EQ(s->deleteMediaProvider(a), nullptr) << "the selected server cannot be deleted";

    // Made beforehand so that the cancel count below has a manager to come from.
    s->downloadManager();
    auto op = s->setActiveMediaProvider(b);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->name(), "Set active media provider: B (u, http://b.example/)");
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    EXPECT_EQ(s->selectedMediaProvider(), b);
    EXPECT_FALSE(a->selectedValue());
    EXPECT_EQ(localPlayer->calls, std::vector<std::string>{"stop"}) << "the restored play queue stays";
    EXPECT_EQ(downloads->cancels, 1);

    // Activating B has already raised the count, so the deletion is measured against the value at
    // this point.
    const int updates = serverList->updates;
    op = s->deleteMediaProvider(a);
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    // Deletion is a mark on the record. The object can still be read, but looking it up by address
    // and user no longer finds it.
    EXPECT_TRUE(a->deletedByUserValue());
    EXPECT_EQ(serverList->updates, updates + 1);
    EXPECT_EQ(s->findMediaProviderWithUrl("http://a.example", "u"), nullptr);
}

TEST_F(ServerSelection, UpgradePreparation) {
    auto a = addServer("A", "http://a.example/", "u");
    // Gives the record a finished full harvest, so there is a date for the upgrade step to remove.
    main->performAndWait([&] { a->setDate("timeOfFullMediaHarvest", platform::Date::now()); });
    auto s = startWithServices();
    // Starting the state may save as well, so the single save expected of the upgrade is counted
    // from here.
    const int before = saves;
    s->notifyMediaProvidersOfUpgrade();
    EXPECT_FALSE(a->date("timeOfFullMediaHarvest").has_value());
    EXPECT_EQ(saves, before + 1);
}

// Follows the active player from the local one to Cast and back. The update interval shows who is
// active: 0.5 is set on the player taking over and 0.0 on the one being replaced.
TEST_F(ServerSelection, ActivePlayerSwitching) {
    addServer("A", "http://a.example/", "u", true);
    auto s = startWithServices();
    s->loadSelectedMediaProvider();
    // The number is the route category the player reports: 4 for this one and 3 for the jukebox.
    auto cast = std::make_shared<RecordingPlayer>(4);
    auto jukebox = std::make_shared<RecordingPlayer>(3);
    s->services().makeChromecastAudioPlayer = [&] { return cast; };
    s->services().makeJukeboxAudioPlayer = [&] { return jukebox; };

    ASSERT_EQ(s->audioPlayer(), localPlayer);
    EXPECT_EQ(localPlayer->intervals, std::vector<double>{0.5});
    s->setAudioPlayer(localPlayer);
    EXPECT_EQ(localPlayer->intervals, std::vector<double>{0.5}) << "the active player again changes nothing";

    struct Case {
        int category;
        std::shared_ptr<RecordingPlayer> expected;
    } routes[] = {{1, localPlayer}, {3, jukebox}, {4, cast}, {2, localPlayer}};
    // Categories 1, 3 and 4 each have a fixed player, while 2 gives whichever is active, here the
    // local one. Asking for a route activates nothing, as the local player's interval list below
    // shows.
    for (const auto& r : routes) EXPECT_EQ(s->playerForRoute(r.category), r.expected) << r.category;

    s->audioRouteManagerDidActivatePlayer(cast, 4);
    EXPECT_EQ(s->audioPlayer(), cast);
    EXPECT_EQ(localPlayer->intervals, (std::vector<double>{0.5, 0.0}));
    EXPECT_EQ(cast->intervals, std::vector<double>{0.5});
    EXPECT_EQ(playQueue->players.back(), cast);
    // Category 2 again, now answered by Cast because Cast has become the active player.
    EXPECT_EQ(s->playerForRoute(2), cast);
    EXPECT_EQ(deepLinks->values.back(), true);

    // No player is passed, so the category decides: 1 leads back to the local player.
    s->audioRouteManagerDidActivatePlayer(nullptr, 1);
    EXPECT_EQ(s->audioPlayer(), localPlayer);
    EXPECT_EQ(cast->intervals, (std::vector<double>{0.5, 0.0}));

    // without Cast or the jukebox turned on, no such player is made
    auto fresh = startWithServices();
    // Both factories below could deliver a player, so the null results come from the settings
    // alone.
    fresh->setChromeCastEnabled(false);
    fresh->setSubsonicJukeboxEnabled(false);
    fresh->services().makeChromecastAudioPlayer = [&] { return cast; };
    fresh->services().makeJukeboxAudioPlayer = [&] { return jukebox; };
    EXPECT_EQ(fresh->chromecastAudioPlayer(), nullptr);
    EXPECT_EQ(fresh->jukeboxAudioPlayer(), nullptr);
}

// Checks the address given to the Cast receiver before and after a server switch. The player
// objects are fetched once, so a player that kept A's address or login would be caught.
TEST_F(ServerSelection, AfterASwitchTheCastPlayerAddressesTheNewServer) {
    auto a = addServer("A", "http://a.example/", "u", true);
    auto b = addServer("B", "http://b.example/", "v");
    main->performAndWait([&] {
        // The Cast login differs from the ordinary users "u" and "v", which makes it visible in
        // the stream address which of the two was used.
        a->setGoogleCastUsername("cast-a");
        a->setGoogleCastPassword("pa");
        b->setGoogleCastUsername("cast-b");
        b->setGoogleCastPassword("pb");
    });
    ASSERT_TRUE(save());
    auto s = startWithServices();
    ASSERT_EQ(s->loadSelectedMediaProvider(), a);
    auto target = std::dynamic_pointer_cast<RemoteAudioPlayer>(s->chromecastAudioPlayer());
    ASSERT_TRUE(target);
    auto cast = std::dynamic_pointer_cast<ChromecastAudioPlayer>(target->player());
    ASSERT_TRUE(cast);
    // The content address the Cast player gives the receiver for a track of the selected
    // server's library.
    auto contentAddress = [&]() -> std::string {
        AudioEntity::Ptr track;
        // The track is created under the tracks root of the server selected at the time of the
        // call, so the second call puts "t1" into B's library.
        main->performAndWait([&] { track = createTrack(*main, platform::Value("t1"), s->tracksRoot()); });
        auto items = cast->createChromecastPlaylistFromTracks({track});
        return items && items->size() == 1 ? items->front().contentId : std::string("(none)");
    };
    const auto first = contentAddress();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(first.rfind("http://a.example/rest/stream", 0), 0u) << first;
    EXPECT_NE(first.find("u=cast-a"), std::string::npos) << first;

    // The switch itself rewires the player (nothing here asks the state for it again).
    s->setSelectedMediaProvider(b);
    const auto second = contentAddress();
    EXPECT_EQ(second.rfind("http://b.example/rest/stream", 0), 0u) << second;
    EXPECT_NE(second.find("u=cast-b"), std::string::npos) << second;
    EXPECT_EQ(std::dynamic_pointer_cast<RemoteAudioPlayer>(s->chromecastAudioPlayer()), target) << "the same player";
}

// System background downloads are held back only while the local player is playing. Playback on
// Cast does not need them held back, and nothing is saved while either player plays.
TEST_F(ServerSelection, PlayingStateDecidesWhereDownloadsRun) {
    addServer("A", "http://a.example/", "u", true);
    auto s = startWithServices();
    s->loadSelectedMediaProvider();
    struct Coordinator final : SystemBackgroundDownloadsTarget {
        std::vector<bool> values;
        void setEnableSystemBackgroundDownloads(bool e) override { values.push_back(e); }
    };
    auto coordinator = std::make_shared<Coordinator>();
    s->services().systemBackgroundDownloads = coordinator;
    auto cast = std::make_shared<RecordingPlayer>(4);

    struct Case {
        std::shared_ptr<RecordingPlayer> player;
        bool playing, allowed, saved;
    } cases[] = {{localPlayer, false, true, true}, {localPlayer, true, false, false}, {cast, true, true, false},
                 {cast, false, true, true}};
    for (const auto& c : cases) {
        // The player is made active before the two baselines below are read, so anything the
        // change of player causes is not counted.
        s->setAudioPlayer(c.player);
        c.player->playing = c.playing;
        const int savesBefore = saves;
        const auto seen = coordinator->values.size();
        s->handlePlayingStateChange();
        EXPECT_EQ(coordinator->values.size(), seen) << "moved to the main loop's next turn";
        // Waits for a new entry and not for a given value, since the value from the previous row
        // may be the same.
        ASSERT_TRUE(pump([&] { return coordinator->values.size() > seen; }));
        EXPECT_EQ(coordinator->values.back(), c.allowed) << c.player->category() << c.playing;
        EXPECT_EQ(saves - savesBefore, c.saved ? 1 : 0);
    }
}

TEST_F(ServerSelection, ClientName) {
    // Letters and digits are kept and the rest is dropped, so "Tonaric Player! 2" becomes
    // "TonaricPlayer2". The device name follows after an underscore.
    setAppBundleInfo(platform::Dictionary{{"CFBundleDisplayName", "Tonaric Player! 2"}});
    auto s = startWithServices();
    // A computer names its platform, never a phone simulator; a phone its model.
    std::string device;
    // Builds the expected device part by the same rule. The cast matters because isalnum is
    // undefined for negative char values.
    for (char c : SystemInformation::hardwareDisplayName())
        if (std::isalnum(static_cast<unsigned char>(c))) device.push_back(c);
    if (SystemInformation::isSimulator()) device = "Linux";
    EXPECT_EQ(s->getClientNameFromAppName(), "TonaricPlayer2_" + device);
    EXPECT_EQ(s->getClientNameFromAppName().find("Simulator"), std::string::npos);
    // With the tweak on, the underscore goes as well as the device name.
    s->tweaks()->setDisableIncludeDeviceNameInSubsonicClientName(true);
    EXPECT_EQ(s->getClientNameFromAppName(), "TonaricPlayer2");
    setAppBundleInfo(platform::Dictionary{{"CFBundleDisplayName", "Müsik – Box"}});
    // The ü counts as a letter although it takes more than one byte in UTF-8, while the dash and
    // the spaces are dropped.
    EXPECT_EQ(s->getClientNameFromAppName(), "MüsikBox");
    // Text is lower-cased and split at each single space, so two spaces leave an empty word
    // between "the" and "a".
    EXPECT_EQ(ApplicationState::ignoredArticlesFromText("The  A"), (std::vector<std::string>{"the", "", "a"}));
}

}  // namespace
}  // namespace tonaric
