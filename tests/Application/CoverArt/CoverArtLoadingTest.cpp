// Cover art loaded into image views against a loopback server: sizes, the cache, offline,
// the placeholder timer, the download limit, superseded loads, TLS and the content type.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Cache/FileCache.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/TlsTrust.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Animation.h"
#include "platform/ui/KitHarness.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/Gate.h"
#include "support/lib/TestCertificates.h"

namespace tonaric {
namespace {

namespace fs = std::filesystem;
using platform::graphics::Image;
using platform::ui::ImageView;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

// The picture is one flat colour, so its pixel size is what tells one cover from another. The
// cases pick different widths (7, 9, 11, 13) and read pixelWidth() back to learn which source a
// view's image came from.
std::string coverPng(int width, int height) {
    platform::graphics::Bitmap bitmap(width, height);
    bitmap.fill(platform::graphics::Color::redColor());
    return *Image::withBitmap(std::move(bitmap))->pngData();
}

// A 7 x 5 cover whose body waits until the gate opens.
FakeReply coverHeldBy(const std::shared_ptr<testsupport::Gate>& gate) {
    auto reply = FakeReply::text(200, coverPng(7, 5), "image/png");
    // With zero body bytes let through before the hold, the request has already been counted by
    // the server while its picture is still missing. Cases rely on this: they wait for
    // requestCount() to rise and then act while the download is pending.
    reply.holdAfterBodyBytes = 0;
    // The gate is captured by value, so the reply shares ownership and can go on waiting on it
    // after the test body's own pointer is gone.
    reply.hold = [gate] { gate->wait(); };
    return reply;
}

// The server's cover-art addresses: "<base>cover?id=ID" with "&size=N" when sized.
class CoverArtTestHarvester final : public MediaHarvesterBase {
public:
    CoverArtTestHarvester(ProviderPtr provider, std::string base) : MediaHarvesterBase(std::move(provider)), base_(std::move(base)) {}
    std::optional<std::string> getCoverArtURL(const OptionalId& id) const override {
        // An entity with no identifier yields no address at all, which the caller reports as an
        // empty string.
        if (!id) return std::nullopt;
        return base_ + "cover?id=" + *id;
    }
    std::optional<std::string> getCoverArtURL(const OptionalId& id, double width) const override {
        if (!id) return std::nullopt;
        // The cast drops the fraction and gives "180"; std::to_string on the double itself would
        // write "180.000000" and the addresses the cases build by hand would no longer match.
        return base_ + "cover?id=" + *id + "&size=" + std::to_string(static_cast<int>(width));
    }

private:
    // Must end with a slash, because paths are appended to it directly: base plus "big.png"
    // arrives at the server as "/big.png".
    std::string base_;
};

// Wires the process-wide TNCoverArt settings to a fake server, a store and a file cache for each
// case. Handler and environment callbacks point back into the fixture, so a case changes behaviour
// by assigning to members such as replyOverride, offline, tweak or harvester, even between two
// loads.
class CoverArtLoadingTest : public ::testing::Test {
protected:
    void SetUp() override { start(std::nullopt); }

    // Split from SetUp so that a derived fixture can start the same environment over TLS. The
    // ASSERTs return from this function alone, so steps placed after a call to it would still run
    // when one fails.
    void start(std::optional<FakeHttpServer::Tls> tls) {
        server = std::make_unique<FakeHttpServer>(tls);
        // The handler runs on the server's threads, not on the test's, which is why answer() takes
        // the mutex.
        server->setHandler([this](const FakeRequest& r) { return answer(r); });
        const char* home = std::getenv("TONARIC_HOME");
        // The database and the image cache both live under this folder. The fixture does not empty
        // it, so cases that count cached entries depend on the state it starts in.
        folder = fs::path(home ? home : "/tmp");
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        // finalize() reports problems as text, and an empty text means the model is usable.
        ASSERT_EQ(model->finalize(), "");
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, (folder / "MediaDB.sqlite3").string(), &error);
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        provider = createMediaProviderNamed(*ctx, "Home", 1);
        harvester = std::make_shared<CoverArtTestHarvester>(provider, server->baseUrl());
        cache = FileCache::create((folder / "imagecache").string(), 100 * 1024 * 1024,
                                  SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        TNCoverArt::setTonaricImageCache(cache);
        TNCoverArt::setHttpClient(std::make_shared<platform::net::HttpClient>());
        // The three callbacks supply the harvester, the offline flag and the artist picture tweak.
        // They read the members when called, so harvester.reset() or offline = true takes effect
        // on the next load without setting the environment again.
        TNCoverArt::setEnvironment({[this] { return std::static_pointer_cast<MediaHarvesterBase>(harvester); },
                                    [this] { return offline.load(); }, [this] { return tweak; }});
    }

    void TearDown() override {
        // The order matters: the server stops first, then the main run loop turns until the
        // download queue is empty, and the cache is flushed last so that saves begun by the final
        // downloads are included. Stopping here also comes before the mutex and replyOverride are
        // destroyed, which happens ahead of the server object because they are declared after it.
        if (server) server->stop();
        platform::RunLoop::main().runUntil([] { return TNCoverArt::imageRequestOperationQueue()->operationCount() == 0; });
        cache->flushPendingSaves();
        // The switch is the process's: the next case starts with the check on, as a fresh start does.
        TNCoverArt::tonaric_setDisableImageMimeTypeCheck(false);
    }

    FakeReply answer(const FakeRequest& r) {
        // The lock covers choosing the reply, not sending it. A held reply waits later, in its
        // hold callback, so a closed gate does not stop other requests from being answered or a
        // case from replacing replyOverride.
        std::lock_guard lock(mutex);
        if (replyOverride) return replyOverride(r);
        auto reply = FakeReply::text(200, coverPng(7, 5), "image/png");
        return reply;
    }

    // The entity's identifier gets an extra prefix and the cover art does not: album("al-1") has
    // the identifier "al-al-1" and the cover art "al-1". A request carrying id=al-1 therefore
    // proves that the cover art value was used.
    EntityPtr album(const std::string& coverArt) {
        auto a = createAlbum(*ctx, platform::Value("al-" + coverArt), nullptr);
        a->setCoverArt(coverArt);
        return a;
    }

    // The side is in points; on the harness's 3x screen a side of 44 leads to a request for 180
    // pixels, not 132, because sizes go to buckets first.
    std::shared_ptr<ImageView> view(double side) {
        auto v = std::make_shared<ImageView>();
        v->setFrame({0, 0, side, side});
        harness.window().addSubview(v);
        return v;
    }

    // Turns the main run loop while waiting, which is what lets results be delivered to the views.
    // The 30 seconds are a limit for a hung case, so callers must assert the result before they
    // look at the state they waited for.
    bool waitFor(const std::function<bool()>& condition) {
        return platform::RunLoop::main().runUntil(condition, std::chrono::seconds(30));
    }

    // Puts a picture into the image cache under an address.
    void putInCache(const std::string& address, int width) {
        auto url = *platform::Url::parse(address);
        // The name depends on the width alone, so two calls with the same width write the same
        // incoming file. The address decides which entry the picture becomes.
        auto path = folder / ("incoming-" + std::to_string(width) + ".png");
        ASSERT_TRUE(platform::files::writeFileAtomically(path, coverPng(width, width)));
        ASSERT_TRUE(cache->populateCacheForUrl(url, path.string()));
    }

    platform::ui::KitHarness harness;  // a 3x phone on the virtual clock
    std::unique_ptr<FakeHttpServer> server;
    fs::path folder;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    std::shared_ptr<MediaProvider> provider;
    std::shared_ptr<CoverArtTestHarvester> harvester;
    std::shared_ptr<FileCache> cache;
    // Atomic because the value is read through a callback handed to the loader, not just by the
    // test body.
    std::atomic<bool> offline{false};
    std::int64_t tweak = 0;
    // Guards replyOverride, which the test body assigns while server threads may be reading it.
    // Each assignment after start() needs this lock.
    std::mutex mutex;
    std::function<FakeReply(const FakeRequest&)> replyOverride;
    // Cases recognise it by pointer, not by content. Being 3 pixels wide, it also fails a check
    // for a 7-pixel cover if it turns up where a download was expected.
    ImagePtr placeholder = Image::filled(platform::graphics::Color::blueColor(), {3, 3});
};

TEST_F(CoverArtLoadingTest, ViewDimensionsGoToSizeBucketsTimesTheScreenScale) {
    struct Case {
        double points;
        double pixels;
    };
    // Bucket limits are inclusive: 60 points stay in the first bucket (60 x 3 = 180), while 60.5
    // move to the next (100 x 3 = 300). From 120 to 256 points the answer is 256 x 3 = 768, and
    // 300 points give their own triple, 900. Zero gets the smallest bucket.
    for (const auto& c : std::vector<Case>{{0, 180}, {44, 180}, {60, 180}, {60.5, 300}, {100, 300}, {120, 768},
                                           {256, 768}, {300, 900}}) {
        EXPECT_DOUBLE_EQ(normalizeCoverArtSize(c.points), c.pixels) << c.points << " points";
    }
}

TEST_F(CoverArtLoadingTest, TheAddressPrefersTheArtistPictureThenTheItemsOwnThenTheServers) {
    auto artist = createArtist(*ctx, platform::Value("ar-1"), nullptr);
    artist->setCoverArt("ar-1");
    auto info = createArtistInfoForArtist(*ctx, artist);
    // The size passed to the address function is already in pixels, so 180 goes into the address
    // without being multiplied by the screen scale again.
    const std::string sized = server->baseUrl() + "cover?id=ar-1&size=180";

    info->setValue("mediumImageUrl", std::string("https://pictures.example/artist.jpg"));
    tweak = 0;
    EXPECT_EQ(tonaric_coverArtUrlForAudioEntity(*artist, {180, 180}), sized) << "the tweak is off";
    tweak = 1;
    EXPECT_EQ(tonaric_coverArtUrlForAudioEntity(*artist, {180, 180}), "https://pictures.example/artist.jpg");
    // The tweak is still 1 here, so falling back to the server's address can only come from this
    // picture address being recognised.
    info->setValue("mediumImageUrl",
                   std::string("https://lastfm.freetls.fastly.net/i/u/174s/2a96cbd8b46e442fc41c2b86b821562f.png"));
    EXPECT_EQ(tonaric_coverArtUrlForAudioEntity(*artist, {180, 180}), sized) << "a known placeholder is skipped";

    // An album stands in for a station, since the function looks at the entity's own cover
    // address. That address wins although the cover art identifier "st-1" could have produced a
    // server address.
    auto station = album("st-1");
    station->setCoverArtUrl(std::string("http://radio.example/icon.png"));
    EXPECT_EQ(tonaric_coverArtUrlForAudioEntity(*station, {180, 180}), "http://radio.example/icon.png");
    EXPECT_EQ(tonaric_coverArtUrlForAudioEntity(*album("al-2"), {0, 0}), server->baseUrl() + "cover?id=al-2")
        << "a zero width asks for the full size";
    // The album has an identifier but no cover art, and the first does not replace the second.
    auto bare = createAlbum(*ctx, platform::Value("al-3"), nullptr);
    EXPECT_EQ(tonaric_coverArtUrlForAudioEntity(*bare, {180, 180}), "") << "no identifier, no address";
    // The environment callback now returns a null harvester, so even an entity with cover art gets
    // an empty address.
    harvester.reset();
    EXPECT_EQ(tonaric_coverArtUrlForAudioEntity(*album("al-4"), {180, 180}), "") << "no server, no address";
}

TEST_F(CoverArtLoadingTest, ADownloadedCoverIsShownCachedAndServedFromTheCacheNextTime) {
    auto item = album("al-1");
    auto first = view(44);
    tonaric_loadCoverArtForAudioEntity(*first, *item, placeholder);
    ASSERT_TRUE(waitFor([&] { return first->image() && first->image() != placeholder; }));
    EXPECT_EQ(first->image()->pixelWidth(), 7);
    auto requests = server->requests();
    // Fatal on purpose: the lines below index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("size"), "180") << "a 44-point view on a 3x screen asks for 180 pixels";
    EXPECT_EQ(requests[0].param("id"), "al-1");
    const std::string* accept = requests[0].header("Accept");
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(*accept, "image/*");

    // The cache is keyed by the full address, size included, so this must equal what a 44-point
    // view asked for.
    const auto url = *platform::Url::parse(server->baseUrl() + "cover?id=al-1&size=180");
    // The picture may be on screen before its file is in the cache, so the entry is waited for
    // separately.
    ASSERT_TRUE(waitFor([&] { return cache->haveEntryForUrl(url); }));
    auto path = cache->pathToCachedFileForUrl(url);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).extension(), ".png");

    // A side of 50 points falls in the same bucket as 44, so both views use the size=180 address
    // and the second can be served from the first one's entry.
    auto second = view(50);
    tonaric_loadCoverArtForAudioEntity(*second, *item, placeholder);
    // The first non-null image has to be the cached one. Had the placeholder been shown in
    // between, this wait would end on it and the width check would read 3 instead of 7.
    ASSERT_TRUE(waitFor([&] { return second->image() != nullptr; }));
    EXPECT_EQ(second->image()->pixelWidth(), 7);
    EXPECT_EQ(server->requestCount(), 1u) << "the cached picture needs no request";
}

TEST_F(CoverArtLoadingTest, ACachedFullSizePictureServesASmallCellWithoutARequest) {
    auto item = album("al-1");
    // Stored under the address without a size, while a 100-point view would ask for size=300. The
    // unusual width of 11 shows that the full-size entry was used.
    putInCache(server->baseUrl() + "cover?id=al-1", 11);
    auto cell = view(100);
    tonaric_loadCoverArtForAudioEntity(*cell, *item, placeholder);
    ASSERT_TRUE(waitFor([&] { return cell->image() != nullptr; }));
    EXPECT_EQ(cell->image()->pixelWidth(), 11);
    EXPECT_EQ(server->requestCount(), 0u);
}

// A row keeps its cover at the size it asked the server for: a server that sends a larger
// picture, or a full-size one in the cache, is read down to it (a screenful of rows each
// holding a picture of 1536 pixels a side held over a hundred megabytes).
TEST_F(CoverArtLoadingTest, ARowKeepsItsCoverAtTheSizeItAskedForWhateverComes) {
    {
        std::lock_guard lock(mutex);
        replyOverride = [](const FakeRequest&) { return FakeReply::text(200, coverPng(1200, 900), "image/png"); };
    }
    auto downloaded = view(44);
    tonaric_loadCoverArtForAudioEntity(*downloaded, *album("al-1"), placeholder);
    ASSERT_TRUE(waitFor([&] { return downloaded->image() && downloaded->image() != placeholder; }));
    // Scaling 1200 x 900 down to a width of 180 keeps the proportions: 900 x 180 / 1200 = 135.
    EXPECT_EQ(downloaded->image()->pixelWidth(), 180);
    EXPECT_EQ(downloaded->image()->pixelHeight(), 135);
    // 1200 pixels at 3x are 400 points, and that stays the reported size although just 180 pixels
    // are kept. Layout based on size() therefore does not change with the reduction.
    EXPECT_NEAR(downloaded->image()->size().width, 400, 1e-9) << "the picture keeps its size in points";

    putInCache(server->baseUrl() + "cover?id=al-2", 1200);
    auto fromCache = view(100);
    tonaric_loadCoverArtForAudioEntity(*fromCache, *album("al-2"), placeholder);
    ASSERT_TRUE(waitFor([&] { return fromCache->image() != nullptr; }));
    // A 100-point view asks for 300 pixels, so the 1200-pixel cache entry is read down to 300. The
    // request count stays at the single download made above.
    EXPECT_EQ(fromCache->image()->pixelWidth(), 300);
    EXPECT_EQ(server->requestCount(), 1u);

    // the full-size picture is read at the largest size a cover is kept at
    auto header = view(300);
    tonaric_loadFullsizeCoverArtForAudioEntity(*header, *album("al-1"), placeholder, 0);
    ASSERT_TRUE(waitFor([&] { return header->image() && header->image() != placeholder; }));
    EXPECT_EQ(header->image()->pixelWidth(), 1200);
}

TEST_F(CoverArtLoadingTest, OfflineOnlyCachedPicturesAreShownAndNothingIsRequested) {
    offline = true;
    auto item = album("al-1");
    auto cell = view(44);
    tonaric_loadCoverArtForAudioEntity(*cell, *item, placeholder);
    // Checked without turning the run loop: offline and with nothing cached, the placeholder must
    // be set before the load call returns.
    EXPECT_EQ(cell->image(), placeholder) << "the placeholder is there at once";

    auto header = view(300);
    tonaric_loadFullsizeCoverArtForAudioEntity(*header, *item, placeholder, 0);
    EXPECT_EQ(header->image(), placeholder);

    putInCache(server->baseUrl() + "cover?id=al-1&size=180", 9);
    auto cached = view(44);
    tonaric_loadCoverArtForAudioEntity(*cached, *item, placeholder);
    // A cached picture arrives later, and the placeholder is not put up first even when offline;
    // otherwise the wait would end on it and the width would be 3, not 9.
    ASSERT_TRUE(waitFor([&] { return cached->image() != nullptr; }));
    EXPECT_EQ(cached->image()->pixelWidth(), 9);
    // Lets work still queued on the main loop run, so that a late request would show up in the
    // count.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(CoverArtLoadingTest, AShownPictureGivesWayToThePlaceholderWhenTheDownloadTakesLonger) {
    auto gate = std::make_shared<testsupport::Gate>();
    // A failing ASSERT leaves the body before gate->release() is reached. This guard covers that
    // path, so that held replies do not keep the server waiting during TearDown.
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    {
        std::lock_guard lock(mutex);
        replyOverride = [gate](const FakeRequest&) { return coverHeldBy(gate); };
    }
    auto reused = view(44);
    auto previous = Image::filled(platform::graphics::Color::greenColor(), {2, 2});
    reused->setImage(previous);
    tonaric_loadCoverArtForAudioEntity(*reused, *album("al-1"), placeholder);
    // Waits until the download is really under way before the virtual clock moves, so the time
    // that passes belongs to a pending load.
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 1; }));
    // Steps to one millisecond short of the limit and then onto it: at 199 ms the old picture must
    // still be there, at 200 ms it must be gone.
    harness.clock().advanceMs(199);
    EXPECT_EQ(reused->image(), previous);
    harness.clock().advanceMs(1);
    EXPECT_EQ(reused->image(), placeholder) << "the other album's cover went after 0.2 s";

    gate->release();
    ASSERT_TRUE(waitFor([&] { return reused->image() != placeholder; }));
    EXPECT_EQ(reused->image()->pixelWidth(), 7);

    // Without a placeholder the shown picture fades out to an empty view.
    auto gate2 = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd2{gate2};
    {
        std::lock_guard lock(mutex);
        replyOverride = [gate2](const FakeRequest&) { return coverHeldBy(gate2); };
    }
    tonaric_loadFullsizeCoverArtForAudioEntity(*reused, *album("al-2"), nullptr);
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 2; }));
    harness.clock().advanceMs(200);
    EXPECT_EQ(reused->image(), nullptr);
    gate2->release();
    ASSERT_TRUE(waitFor([&] { return reused->image() != nullptr; }));

    // An empty view gets no timer.
    auto empty = view(44);
    tonaric_loadCoverArtForAudioEntity(*empty, *album("al-3"), placeholder);
    // Asked directly after the load call, before the run loop can deliver a result. With no old
    // picture to take away there is nothing for the timer to do.
    EXPECT_FALSE(tonaric_hasImageDownloadTimeout(*empty));
    ASSERT_TRUE(waitFor([&] { return empty->image() != nullptr; }));
}

TEST_F(CoverArtLoadingTest, AtMostSixDownloadsRunAtOnce) {
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    // The server's threads may outlive the test body: the counters are shared with them.
    auto inFlight = std::make_shared<std::atomic<int>>(0);
    auto most = std::make_shared<std::atomic<int>>(0);
    {
        std::lock_guard lock(mutex);
        replyOverride = [inFlight, most, gate](const FakeRequest&) {
            // Keeps a running maximum without a lock. When the exchange fails, seen is refreshed
            // with the stored value: a thread with now = 3 that read 2 but finds 4 stored leaves
            // the loop and does not lower the maximum.
            const int now = ++*inFlight;
            int seen = most->load();
            while (now > seen && !most->compare_exchange_weak(seen, now)) {
            }
            auto reply = FakeReply::text(200, coverPng(7, 5), "image/png");
            reply.holdAfterBodyBytes = 0;
            reply.hold = [inFlight, gate] {
                gate->wait();
                // Counted down after the gate opens, so a held download stays in the in-flight
                // figure for as long as it waits.
                --*inFlight;
            };
            return reply;
        };
    }
    std::vector<std::shared_ptr<ImageView>> cells;
    for (int i = 0; i < 9; ++i) {
        cells.push_back(view(44));
        // Nine different identifiers give nine different addresses, so no cell can be served by
        // another cell's download.
        tonaric_loadCoverArtForAudioEntity(*cells.back(), *album("al-" + std::to_string(i)), placeholder);
    }
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 6; }));
    auto queue = TNCoverArt::imageRequestOperationQueue();
    // The queue counts running and waiting operations together: six executing plus three waiting
    // make nine.
    EXPECT_EQ(queue->operationCount(), 9u);
    int executing = 0;
    for (const auto& op : queue->operations()) executing += op->isExecuting() ? 1 : 0;
    EXPECT_EQ(executing, 6) << "three wait their turn";

    gate->release();
    // Empty views stay empty until their result comes, so a non-null image marks a finished load.
    // The width check afterwards rules out that a cell ended on the 3-pixel placeholder.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& c : cells)
            if (!c->image()) return false;
        return true;
    }));
    EXPECT_EQ(server->requestCount(), 9u);
    // The six seen earlier was a snapshot with the gate closed; the recorded maximum also covers
    // the moments after release, when the remaining three start.
    EXPECT_LE(most->load(), 6);
    for (const auto& c : cells) EXPECT_EQ(c->image()->pixelWidth(), 7);
}

TEST_F(CoverArtLoadingTest, OfTwoLoadsOnOneViewTheSecondWins) {
    // Two downloads: the first one's answer comes last and is not shown.
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    {
        std::lock_guard lock(mutex);
        replyOverride = [gate](const FakeRequest& r) {
            // Just the first album is held, so the second load finishes first and its 13-pixel
            // picture is up before the older answer is let go.
            if (r.param("id") == "al-1") return coverHeldBy(gate);
            return FakeReply::text(200, coverPng(13, 13), "image/png");
        };
    }
    auto cell = view(44);
    tonaric_loadCoverArtForAudioEntity(*cell, *album("al-1"), placeholder);
    // Makes sure the first download has reached the server; otherwise the second load might
    // replace it before it had started.
    ASSERT_TRUE(waitFor([&] { return server->requestCount() == 1; }));
    tonaric_loadCoverArtForAudioEntity(*cell, *album("al-2"), placeholder);
    ASSERT_TRUE(waitFor([&] { return cell->image() != nullptr; }));
    EXPECT_EQ(cell->image()->pixelWidth(), 13);
    gate->release();
    // An unchanged image proves something only once the old download has had its chance: the queue
    // drains first, then the main loop runs whatever was still waiting for delivery.
    ASSERT_TRUE(waitFor([] { return TNCoverArt::imageRequestOperationQueue()->operationCount() == 0; }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(cell->image()->pixelWidth(), 13);

    // Two cache reads: the first one is dropped however the reads finish.
    for (int round = 0; round < 20; ++round) {
        putInCache(server->baseUrl() + "cover?id=c1-" + std::to_string(round) + "&size=180", 3);
        putInCache(server->baseUrl() + "cover?id=c2-" + std::to_string(round) + "&size=180", 4);
        auto reused = view(44);
        std::vector<int> delivered;
        auto record = [&](ImageView&, ImagePtr image, bool) {
            // A missing image is recorded as 0, so a dropped load that still reported back would
            // be visible as an extra element.
            delivered.push_back(image ? image->pixelWidth() : 0);
            return true;
        };
        tonaric_loadCoverArtForAudioEntity(*reused, *album("c1-" + std::to_string(round)), placeholder, record);
        tonaric_loadCoverArtForAudioEntity(*reused, *album("c2-" + std::to_string(round)), placeholder, record);
        ASSERT_TRUE(waitFor([&] { return !delivered.empty(); }));
        platform::RunLoop::main().runUntilIdle();
        // With braces this is a list holding the single value 4, the second picture's width. A
        // result of 3, 4 or 4, 3 would mean that the superseded load was delivered too.
        EXPECT_EQ(delivered, std::vector<int>{4}) << "round " << round;
    }
}

TEST_F(CoverArtLoadingTest, AFailedDownloadShowsThePlaceholderAndLeavesNoFile) {
    {
        std::lock_guard lock(mutex);
        replyOverride = [](const FakeRequest&) { return FakeReply::text(404, "not found"); };
    }
    auto cell = view(44);
    tonaric_loadCoverArtForAudioEntity(*cell, *album("al-1"), placeholder);
    ASSERT_TRUE(waitFor([&] { return cell->image() == placeholder; }));
    // A finished load, failed or not, must not stay attached to its view.
    EXPECT_EQ(tonaric_imageRequestOperation(*cell), nullptr);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(cache->currentCount(), 0u);
    std::size_t files = 0;
    // The entry count alone would miss a picture written to disk but not registered, so the folder
    // is searched as well. Files with other extensions are left out of the count.
    for (const auto& entry : fs::directory_iterator(cache->cacheFolder()))
        if (entry.path().extension() == ".png") ++files;
    EXPECT_EQ(files, 0u);
}

TEST_F(CoverArtLoadingTest, TheContentTypeIsCheckedUnlessTheServerVariantNeedsItOff) {
    {
        std::lock_guard lock(mutex);
        // The body is a valid picture and just the declared type is wrong, so the type check alone
        // decides between the two loads below.
        replyOverride = [](const FakeRequest&) { return FakeReply::text(200, coverPng(7, 5), "text/html"); };
    }
    auto checked = view(44);
    tonaric_loadCoverArtForAudioEntity(*checked, *album("al-1"), placeholder);
    ASSERT_TRUE(waitFor([&] { return checked->image() == placeholder; }));

    TNCoverArt::tonaric_setDisableImageMimeTypeCheck(true);
    auto unchecked = view(44);
    // Another album, so another address: the request goes to the server again and the two outcomes
    // stay independent.
    tonaric_loadCoverArtForAudioEntity(*unchecked, *album("al-2"), placeholder);
    ASSERT_TRUE(waitFor([&] { return unchecked->image() && unchecked->image() != placeholder; }));
    EXPECT_EQ(unchecked->image()->pixelWidth(), 7);
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string* accept = requests[1].header("Accept");
    EXPECT_TRUE(!accept || *accept != "image/*") << "pictures are not asked for by type without the check";

    // A body that is no picture fails either way.
    {
        std::lock_guard lock(mutex);
        replyOverride = [](const FakeRequest&) { return FakeReply::text(200, "<html></html>", "text/html"); };
    }
    // The type check is still switched off here, so it is the decoding of the body that turns this
    // load into a failure.
    auto garbage = view(44);
    tonaric_loadCoverArtForAudioEntity(*garbage, *album("al-3"), placeholder);
    ASSERT_TRUE(waitFor([&] { return garbage->image() == placeholder; }));
}

// Runs the same environment over HTTPS with a self-signed certificate. SetUp replaces the base
// version instead of extending it, because the certificate has to exist before start() creates the
// server.
class CoverArtTlsTest : public CoverArtLoadingTest {
protected:
    void SetUp() override {
        pki = std::make_unique<testsupport::TestPki>((fs::path(std::getenv("TONARIC_HOME")) / "pki").string());
        cert = pki->selfSigned("nas", {}, {"127.0.0.1"});
        start(FakeHttpServer::Tls{cert.certPath, cert.keyPath});
    }
    void TearDown() override {
        // The base class waits for outstanding downloads first, so the selected trust is not
        // changed under them. It is process-wide and would otherwise carry over to the next case.
        CoverArtLoadingTest::TearDown();
        platform::net::clearSelectedServerTrust();
    }
    std::unique_ptr<testsupport::TestPki> pki;
    testsupport::TestCertificate cert;
};

TEST_F(CoverArtTlsTest, ASelfSignedServerIsRefusedUnlessItIsTheSelectedServerWithItsPinnedCertificate) {
    auto refused = view(44);
    tonaric_loadCoverArtForAudioEntity(*refused, *album("al-1"), placeholder);
    ASSERT_TRUE(waitFor([&] { return refused->image() == placeholder; }));
    // The connection fails during the TLS handshake, before any HTTP request is sent, so the
    // server's handler counts nothing.
    EXPECT_EQ(server->requestCount(), 0u) << "no request reached an unverified server";

    platform::net::TlsTrust trust;
    // The pin is a hash of the public key, not of the whole certificate, and it is tied to the
    // server's base address in the next call.
    trust.pinnedKeySha256 = platform::net::publicKeySha256FromPem(cert.certPem);
    platform::net::setSelectedServerTrust(server->baseUrl(), trust);
    auto pinned = view(44);
    tonaric_loadCoverArtForAudioEntity(*pinned, *album("al-2"), placeholder);
    ASSERT_TRUE(waitFor([&] { return pinned->image() && pinned->image() != placeholder; }));
    EXPECT_EQ(pinned->image()->pixelWidth(), 7);

    // Another key under the same origin is refused.
    trust.pinnedKeySha256 = std::string(64, 'a');
    platform::net::setSelectedServerTrust(server->baseUrl(), trust);
    auto mismatch = view(44);
    tonaric_loadCoverArtForAudioEntity(*mismatch, *album("al-3"), placeholder);
    ASSERT_TRUE(waitFor([&] { return mismatch->image() == placeholder; }));
    EXPECT_EQ(server->requestCount(), 1u);
}

}  // namespace
}  // namespace tonaric

namespace tonaric::test {
namespace {

// A directory station's icon is an outside address: only an absolute http(s) one is fetched,
// and only a PNG or JPEG of at most 1 MiB is shown.
TEST_F(CoverArtLoadingTest, AStationIconIsTakenOnlyFromTheWebSmallAndAsAPngOrJpeg) {
    // The explicit length of 8 takes exactly the leading signature bytes. The start looks like a
    // PNG and the 64 filler bytes after it cannot be decoded, so a check of the first bytes alone
    // would not be enough.
    const std::string corruptPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'x');
    // A decodable picture followed by 2,097,152 zero bytes, twice the 1,048,576 allowed. The
    // picture itself is the one accepted at the end of this case, so the size is what gets it
    // refused.
    const std::string bigPng = coverPng(7, 5) + std::string(2 * 1024 * 1024, '\0');
    {
        std::lock_guard lock(mutex);
        replyOverride = [&](const FakeRequest& r) {
            if (r.path == "/big.png") return FakeReply::text(200, bigPng, "image/png");
            if (r.path == "/corrupt.png") return FakeReply::text(200, corruptPng, "image/png");
            if (r.path == "/gif") return FakeReply::text(200, "GIF89a" + std::string(32, '\0'), "image/gif");
            return FakeReply::text(200, coverPng(7, 5), "image/png");
        };
    }
    struct Case {
        const char* what;
        std::string address;
        // Tells the two kinds of refusal apart: false means the address is turned down before any
        // request, true means the server was asked and the answer was rejected.
        bool fetched;
    };
    const Case refused[] = {
        {"a file", "file:///etc/hostname", false},
        {"a data address", "data:image/png;base64,iVBORw0KGgo=", false},
        {"a relative address", "/icon.png", false},
        {"a body of 2 MiB", server->baseUrl() + "big.png", true},
        {"a corrupt PNG", server->baseUrl() + "corrupt.png", true},
        {"a GIF", server->baseUrl() + "gif", true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const auto before = server->requestCount();
        auto icon = view(44);
        tonaric_setStationIconWithURL(*icon, c.address, placeholder, nullptr);
        // The placeholder alone is not enough to wait for, because it could be up while a download
        // is still running. With no operation left on the view, the request count compared next is
        // final.
        ASSERT_TRUE(waitFor([&] { return icon->image() == placeholder && !tonaric_imageRequestOperation(*icon); }));
        EXPECT_EQ(server->requestCount() > before, c.fetched);
    }
    // The counterpart to the refusals: an absolute address with a small, valid PNG must get
    // through, which shows that the loader does not simply turn everything down.
    auto good = view(44);
    tonaric_setStationIconWithURL(*good, server->baseUrl() + "icon.png", placeholder, nullptr);
    ASSERT_TRUE(waitFor([&] { return good->image() && good->image() != placeholder; }));
    EXPECT_EQ(good->image()->pixelWidth(), 7);
}

}  // namespace
}  // namespace tonaric::test
