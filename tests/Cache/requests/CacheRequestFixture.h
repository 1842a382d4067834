/*
 * Sets up a working download queue for each test and gives the test the means to drive it step by
 * step. SetUp opens the store, adds the server with its address and login, and waits for a ping to
 * bring the harvester online before it builds the download manager, the caches and the request
 * manager, which are built from these. Tests then add tracks, call the manager and turn the main
 * run loop with pump until a condition holds. Audio answers can be stopped half-way through a hold
 * shared with the server's threads, and TearDown lets them go. Finish notifications collect in a
 * list that tests can wait on.
 */
#pragma once
// A library with one Subsonic server on a loopback fake, its download-queue container, the
// download manager, an audio cache whose delegate files cache ids on the tracks as the
// application core's does, and the cache request manager over them, on a virtual clock.

#include <gtest/gtest.h>

#include <any>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Cache/FileCache.h"
#include "Cache/FileCacheDelegate.h"
#include "Categories/UrlToKeyMapper.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/DownloadManager.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/FakeSubsonicServer.h"

namespace tonaric::test {

// Files the cache id on the track handed in with the file, as the application core does.
class CacheIdFiler : public FileCacheDelegate {
public:
    void fileCacheDidClear(FileCache&) override {}
    void fileCache(FileCache&, const std::string&, const std::string& cacheId, const platform::Url&,
                   const std::any& object) override {
        // The pointer form of any_cast gives null for another type instead of throwing, so a file
        // handed in with something other than a track, or with a null track, is passed over. The
        // context is not saved here.
        if (auto track = std::any_cast<AudioEntity::Ptr>(&object); track && *track) (*track)->setCacheId(cacheId);
    }
    void fileCache(FileCache&, const std::string&, const std::string&) override {}
};

// A file that cannot be opened reads as an empty string, so comparing with "" does not tell a
// missing file from an empty one.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CacheRequestFixture : public ::testing::Test {
protected:
    struct Finished {
        std::string entity;
        std::string url;
        bool success;
    };

    void SetUp() override {
        // The variable must be set before the tests run, since getenv otherwise gives null and a
        // path cannot be made from that. The database and both cache folders go below it.
        home = std::getenv("TONARIC_HOME");
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        ASSERT_EQ(model->finalize(), "");
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, (home / "MediaDB.sqlite3").string(), &error);
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        server = createMediaProviderNamed(*ctx, "Home", 1);
        server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
        server->setUsername("admin");
        server->setPassword("sesame");
        addProviderAddress(*ctx, fake.address(), "home", *server);
        album = createAudioEntity(*ctx, AudioEntityTypeAlbum, platform::Value("al-1"), server->albumsRoot());
        ctx->save();

        harvester = MediaHarvesterSubsonic::create(server, http);
        bool pinged = false;
        // The callback writes to a local variable, so SetUp has to wait for it here. A call with
        // done false leaves the wait going.
        harvester->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
        ASSERT_TRUE(harvester->isOnline());

        downloadManager = DownloadManager::create(http);
        // The download manager and both caches get the same kind of mapper, so that a URL has one
        // key in all of them. With different mappers, a key from one could not be used to look up
        // the other.
        downloadManager->setUrlToKeyMapper(SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        audioCache = FileCache::create((home / "AudioCache").string(), 1ull << 30,
                                       SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        // Only the audio cache gets the delegate, as only tracks carry a cache id.
        audioCache->setDelegate(filer);
        imageCache = FileCache::create((home / "ImageCache").string(), 1ull << 28,
                                       SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        manager = CacheRequestManager::create(server->downloadQueue(), downloadManager, harvester, audioCache, imageCache,
                                              defaults);
        // Passing the manager as the sender limits this to its own notifications, so the manager
        // must exist before the observer is added.
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            CacheRequestManager::kDidFinishItemNotification, manager.get(), [this](const platform::Notification& n) {
                const platform::Value& info = *n.userInfo;
                finished.push_back({info["audioentity"].string(), info["url"].string(), *info["success"].getBool()});
            });
    }

    // A track of the album whose audio the fake serves.
    AudioEntity::Ptr track(const std::string& id, const std::string& audio = "") {
        // An empty audio argument means the default body, which contains the id so that tracks can
        // be told apart: for "tr-1" it is 13 + 4 + 4000 = 4017 bytes. A test that wants an empty
        // answer has to call setMedia itself afterwards.
        auto t = createAudioEntity(*ctx, AudioEntityTypeTrack, platform::Value(id), album);
        t->setStreamId(id);
        t->setNameAndSortingForms("Track " + id);
        t->setRawAudioContentType("audio/mpeg");
        fake.setMedia(id, audio.empty() ? "ID3 audio of " + id + std::string(4000, 'x') : audio, "audio/mpeg");
        ctx->save();
        return t;
    }

    std::string urlOf(const AudioEntity::Ptr& t) { return *harvester->getDownloadURL(t); }
    // The key comes from the audio cache's own mapper, applied to the URL the harvester gives for
    // the track.
    std::string keyOf(const AudioEntity::Ptr& t) { return *audioCache->cacheKeyForUrl(*platform::Url::parse(urlOf(t))); }

    // Audio GETs stop after 1000 of their 8000 bytes until `releaseHeldAudio()` or the test's
    // end. The server's threads may still answer while the fixture is taken down, so what they
    // wait on lives as long as they need it.
    struct AudioHold {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
    };
    void holdAudioDownloads() {
        // The lambda takes its own share of the hold and not the fixture's pointer, so an answer
        // still running does not depend on the fixture. Each GET stops, one with a Range header
        // too, while other methods are answered at once.
        fake.setViewHandler("stream", [hold = audioHold](const testsupport::FakeRequest& r) {
            testsupport::FakeReply reply = testsupport::FakeReply::ranged(r, std::string(8000, 'q'), "audio/mpeg");
            if (r.method == "GET") {
                reply.holdAfterBodyBytes = 1000;
                reply.hold = [hold] {
                    std::unique_lock<std::mutex> lock(hold->mutex);
                    // The flag is tested before sleeping, so an answer that gets here after the
                    // release goes straight on. Nothing sets it back, so a test cannot hold again
                    // after releasing.
                    hold->cv.wait(lock, [&] { return hold->released; });
                };
            }
            return reply;
        });
    }
    void releaseHeldAudio() {
        // The flag changes under the mutex so that a thread between testing it and going to sleep
        // cannot miss the wake-up. Several answers may be waiting, hence notify_all. Calling this
        // twice does no harm, and TearDown relies on that.
        std::lock_guard<std::mutex> lock(audioHold->mutex);
        audioHold->released = true;
        audioHold->cv.notify_all();
    }
    // Without this, a test that ends early would leave server threads waiting for good. A derived
    // fixture with its own TearDown has to call this one.
    void TearDown() override { releaseHeldAudio(); }

    bool pump(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done); }
    void pumpIdle() { platform::RunLoop::main().runUntilIdle(); }

    // The values keep the order of the list passed in and are not sorted, so a test can check
    // order and priority together.
    std::vector<std::int64_t> priorities(const AudioEntity::List& tracks) {
        std::vector<std::int64_t> out;
        for (const auto& t : tracks) out.push_back(t->cacheRequestPriorityValue());
        return out;
    }

    // Members are destroyed in reverse order, so the virtual clock, being first, is in place
    // before the others are made and goes after them. The fake server likewise outlives the client
    // and the managers that talk to it.
    platform::ScopedVirtualClock clock;
    testsupport::FakeSubsonicServer fake;
    std::filesystem::path home;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    std::shared_ptr<MediaProvider> server;
    AudioEntity::Ptr album;
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>();
    std::shared_ptr<MediaHarvesterSubsonic> harvester;
    std::shared_ptr<DownloadManager> downloadManager;
    std::shared_ptr<FileCache> audioCache;
    std::shared_ptr<FileCache> imageCache;
    std::shared_ptr<CacheIdFiler> filer = std::make_shared<CacheIdFiler>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<CacheRequestManager> manager;
    std::shared_ptr<AudioHold> audioHold = std::make_shared<AudioHold>();
    platform::ObserverToken observer;
    std::vector<Finished> finished;
};

}  // namespace tonaric::test
