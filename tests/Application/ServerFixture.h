#pragma once
// The application state over the real library database of the test's folder, with recording
// stand-ins for the services a server switch reaches.

#include <algorithm>

#include "ApplicationStateFixture.h"
#include "Database/MediaDB.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/HandRenderedAudio.h"

namespace tonaric::test {

// A player that notes the clear and stop it is asked for and ignores sound settings.
class CallRecordingPlayer : public AudioPlayerTarget {
public:
    std::vector<std::string> calls;
    void clearPlaylist() override { calls.push_back("clearPlaylist"); }
    void stop() override { calls.push_back("stop"); }
    bool crossFadeSupported() const override { return true; }
    bool crossFade() const override { return false; }
    void setCrossFade(bool) override {}
    void setCrossFadeDuration(double) override {}
    void setPlaybackRate(float) override {}
};

// `playing` is a plain flag for the test to set; the inherited stop() only notes the call and
// doesn't clear it.
class RecordingPlayer final : public CallRecordingPlayer {
public:
    explicit RecordingPlayer(int category) : category_(category) {}
    std::vector<double> intervals;
    bool playing = false;
    int category() const override { return category_; }
    bool isPlaying() const override { return playing; }
    void setPlayedSecondsUpdateInterval(double s) override { intervals.push_back(s); }

private:
    int category_;
};

struct Recorder {
    std::vector<std::string> log;
};

// Each provider handed over is kept in order, null and repeats included, and also leaves a
// "connectivity" entry in the shared log, which places the call among those of the other services.
class RecordingConnectivity final : public ConnectivityManagerTarget {
public:
    explicit RecordingConnectivity(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
    std::vector<MediaProvider::Ptr> providers;
    int retries = 0;
    int status = 2;  // forced offline, unless a test says otherwise
    int connectionStatus() const override { return status; }
    std::optional<std::int64_t> connectedWifiBitRateLimit() const override { return std::nullopt; }
    void setMediaProvider(const std::shared_ptr<MediaProvider>& p) override {
        providers.push_back(p);
        r_->log.push_back("connectivity");
    }
    void retryServerConnection() override { ++retries; }

private:
    std::shared_ptr<Recorder> r_;
};

class RecordingPlayQueue final : public PlayQueueStateTarget {
public:
    std::vector<AudioEntity::Ptr> queues;
    std::vector<std::shared_ptr<AudioPlayerTarget>> players;
    int restores = 0;
    void setPlayer(const std::shared_ptr<AudioPlayerTarget>& p) override { players.push_back(p); }
    void setPlayQueue(const std::shared_ptr<AudioEntity>& c) override { queues.push_back(c); }
    void restorePlayerPlaylist() override { ++restores; }
};

class RecordingDownloads final : public DownloadManagerTarget {
public:
    std::vector<bool> invalidCerts;
    int cancels = 0;
    void setAllowInvalidCertificates(bool a) override { invalidCerts.push_back(a); }
    void cancelAllDownloads() override { ++cancels; }
};

// Stopping and destruction leave different entries, so a stop followed by release reads
// "backgroundDownloadManager.stop", "backgroundDownloadManager".
class RecordingBackground final : public BackgroundDownloadManagerTarget {
public:
    explicit RecordingBackground(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
    ~RecordingBackground() override { r_->log.push_back("backgroundDownloadManager"); }
    void stop() override { r_->log.push_back("backgroundDownloadManager.stop"); }
    void setAllowDownloadsOverCellular(bool) override {}

private:
    std::shared_ptr<Recorder> r_;
};

// A per-server service that notes when it goes.
struct Tracked final : ApplicationService {
    Tracked(std::shared_ptr<Recorder> recorder, std::string n) : r(std::move(recorder)), name(std::move(n)) {}
    std::shared_ptr<Recorder> r;
    std::string name;
    const char* className() const override { return name.c_str(); }
    // Runs when the last owner lets go, so a missing name in the log means that something still
    // holds the service.
    ~Tracked() override { r->log.push_back(name); }
};

struct CountingList final : ServerListTarget {
    int updates = 0;
    void update() override { ++updates; }
};
struct RecordingSwitch final : EnabledTarget {
    std::vector<bool> values;
    void setEnabled(bool on) override { values.push_back(on); }
};
struct RecordingCarPlay final : CarPlayModeTarget {
    std::vector<bool> values;
    void setOfflineMode(bool o) override { values.push_back(o); }
};
struct RecordingTabBar final : PresentedScreensTarget {
    int dismissals = 0;
    void dismissPresented(bool) override { ++dismissals; }
};

class ServerFixture : public ApplicationStateFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(libraryModelRegistered());
        main = MediaDB::sharedDB().mainThreadContext();
        // Asks the database on each call instead of capturing `main`.
        mainContext = [] { return MediaDB::sharedDB().mainThreadContext(); };
        saveMainContext = [this](std::function<void(bool)> done) {
            // Counted before the failure check, so `saves` includes the saves that `failSaves`
            // turns down.
            ++saves;
            if (failSaves) {
                // Posted rather than called directly, so the caller gets its failure on a later
                // turn of the loop, after this function has returned. `done` is captured by value
                // for that reason, and may be empty.
                platform::RunLoop::main().post([done] { if (done) done(false); });
                return;
            }
            MediaDB::sharedDB().saveMainMOCWithCompletionHandler(
                [done](bool ok, const platform::Error&) { if (done) done(ok); });
        };
    }

    // The state with every stand-in installed.
    std::shared_ptr<ApplicationState> startWithServices() {
        // The factories capture the fixture and read its members when called, so a test can still
        // replace, say, `connectivity` until the service is made. `deepLinks` and `tabBar` are
        // handed over at once, so replacing those members afterwards has no effect on the state.
        auto s = start();
        auto& sv = s->services();
        sv.makeConnectivityManager = [this] { return connectivity; };
        sv.makePlayQueueState = [this] { return playQueue; };
        sv.makeDownloadManager = [this] { return downloads; };
        sv.makeMediaProviderListViewModel = [this] { return serverList; };
        sv.makeCarPlayController = [this] {
            // Counts how often the factory runs, although every run returns the same object.
            ++carPlaysMade;
            return carPlay;
        };
        sv.makeIosAudioPlayer = [this] {
            ++localPlayersMade;
            return localPlayer;
        };
        sv.deepLinkHandler = deepLinks;
        sv.tabBar = tabBar;
        return s;
    }

    // performAndWait returns only after the block has run, so `p` is set before the save. The save
    // goes straight to the database, so it neither adds to `saves` nor obeys `failSaves`.
    MediaProvider::Ptr addServer(const std::string& name, const std::string& address, const std::string& user,
                                 bool selected = false) {
        MediaProvider::Ptr p;
        main->performAndWait([&] {
            p = createMediaProviderNamed(*main, name, 1);
            p->setUsername(user);
            p->setSelectedValue(selected);
            addProviderAddress(*main, address, "", *p);
        });
        EXPECT_TRUE(save());
        return p;
    }

    // `done` is kept apart from `ok` so that a failed save also ends the wait: success false gives
    // done true, ok false, and the method returns false.
    bool save() {
        bool done = false, ok = false;
        MediaDB::sharedDB().saveMainMOCWithCompletionHandler([&](bool success, const platform::Error&) {
            ok = success;
            done = true;
        });
        EXPECT_TRUE(pump([&] { return done; }));
        return ok;
    }

    bool pump(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done); }

    std::shared_ptr<platform::ManagedObjectContext> main;
    // Declared before `connectivity`, whose initializer copies it; members are initialized in
    // declaration order, so moving it below would pass on an empty pointer.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<RecordingConnectivity> connectivity = std::make_shared<RecordingConnectivity>(recorder);
    std::shared_ptr<RecordingPlayQueue> playQueue = std::make_shared<RecordingPlayQueue>();
    std::shared_ptr<RecordingDownloads> downloads = std::make_shared<RecordingDownloads>();
    std::shared_ptr<CountingList> serverList = std::make_shared<CountingList>();
    std::shared_ptr<RecordingSwitch> deepLinks = std::make_shared<RecordingSwitch>();
    std::shared_ptr<RecordingCarPlay> carPlay = std::make_shared<RecordingCarPlay>();
    std::shared_ptr<RecordingTabBar> tabBar = std::make_shared<RecordingTabBar>();
    std::shared_ptr<RecordingPlayer> localPlayer = std::make_shared<RecordingPlayer>(1);
    int carPlaysMade = 0, localPlayersMade = 0, saves = 0;
    bool failSaves = false;
};

// The same for an app that really plays: its sound goes to "sink.wav" in the test's folder,
// rendered by hand on the audio library's virtual clock. The app is let go first at the end.
class WavSinkServerFixture : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        testsupport::beginHandRenderedAudio(testsupport::wavSinkOutput((home() / "sink.wav").string()));
    }
    // The reset drops only the fixture's own reference; a test that keeps another copy of the
    // state keeps the app alive past the end of rendering.
    void TearDown() override {
        state.reset();
        testsupport::endHandRenderedAudio();
    }

    // A test stores its started state here so that TearDown can release it; if it stays empty, the
    // reset does nothing.
    std::shared_ptr<ApplicationState> state;
};

}  // namespace tonaric::test
