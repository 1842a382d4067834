// The app's widget writer: the now-playing configuration follows the player's pushes (on the
// virtual clock), takes its colour from the theme, and the now-playing image is replaced in
// the order the artwork changed, however late a decoding comes back.
#include "Application/AppWidgetCoordinator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Application/WidgetKitHelper.h"
#include "AudioPlayback/PlayQueue/FakePlayer.h"
#include "AudioPlayback/Playlists/PlaylistFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"
#include "support/PeakHeap.h"

namespace tonaric {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::graphics::Color;

// The upper limit of a wait, not a delay: a wait ends as soon as its condition holds, so only a
// failing test takes this long.
constexpr auto kWidgetPatience = std::chrono::seconds(60);

// A theme service whose two colours a test sets directly; an empty optional means that the theme
// has no such colour.
class WidgetTestThemes final : public ThemeService {
public:
    std::optional<Color> widget, tint;
    const char* className() const override { return "WidgetTestThemes"; }
    void loadActiveTheme() override {}
    std::string activeThemeName() const override { return "test"; }
    std::optional<Color> widgetTintColor() const override { return widget; }
    std::optional<Color> tintColor() const override { return tint; }
};

class AppWidgetWriterTest : public test::PlaylistFixture {
protected:
    // The first member of this class, so virtual time is in force before the themes and the player
    // are built and until after they are gone.
    platform::ScopedVirtualClock clock;
    std::shared_ptr<WidgetTestThemes> themes = std::make_shared<WidgetTestThemes>();
    bool haveThemes = true;  // false: the app has no theme service
    std::shared_ptr<test::FakePlayer> player = std::make_shared<test::FakePlayer>();

    void SetUp() override {
        test::PlaylistFixture::SetUp();
        // Each case starts without widget data, also when the cases share one process.
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of SetUp; a folder that
        // does not exist is no error at all.
        fs::remove_all(appGroupContainer(kTonaricAppGroup), ec);
    }
    std::shared_ptr<TNAppWidgetCoordinator> makeWriter() {
        // The writer gets a function and not a service, and haveThemes is read each time it is
        // called. A test can therefore take the themes away after the writer is built. The
        // function holds the fixture's this, so the writer must not be used after the fixture is
        // gone.
        return std::make_shared<TNAppWidgetCoordinator>([this]() -> std::shared_ptr<ThemeService> {
            return haveThemes ? themes : nullptr;
        });
    }
    // What the widget reads: a coordinator of its own, with nothing cached.
    static std::shared_ptr<TNWidgetConfiguration> widgetReads() {
        return TNWidgetCoordinator().getConfiguration(kNowPlayingWidgetKind);
    }
    // The count keeps growing, so a test that checks the reloads caused by a push takes the value
    // first and looks at the difference.
    static std::uint64_t reloads() { return TNWidgetKitHelper::widgetCenter()->reloadRequestCount(); }
    static fs::path imageFile() { return TNWidgetCoordinator().imageFolder() / kNowPlayingImageName; }
    // A failed ASSERT returns from this function only. The calling test is marked as failed but
    // goes on with its next line.
    static void settle() { ASSERT_TRUE(platform::RunLoop::main().runUntilIdle(kWidgetPatience)); }
};

TEST_F(AppWidgetWriterTest, TheFirstStartWritesTheNowPlayingConfigurationBeforeAnythingPlays) {
    ASSERT_FALSE(widgetReads());
    auto writer = makeWriter();
    auto first = widgetReads();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uuid(), "1714A69E-A426-4814-8134-01DF10D6F0E9");
    EXPECT_EQ(first->name(), "org.tonaric.widget.nowplaying");
    EXPECT_EQ(first->displayName(), "Now Playing");
    // Orange is the colour of a configuration that no push has touched yet; the first push
    // replaces it with the theme's colour or white.
    EXPECT_EQ(first->backgroundColor()->toCss(), "rgb(255,128,0)") << "orange";
    EXPECT_FALSE(first->title());
    EXPECT_EQ(reloads(), 0u);

    // A later start keeps what the last run wrote.
    writer->updateNowPlayingWidget(player, nullptr, 0, false);
    makeWriter();
    // White comes from the push just before. Had the second writer stored a new configuration over
    // the old one, orange would be back.
    EXPECT_EQ(widgetReads()->backgroundColor()->toCss(), "rgb(255,255,255)");
}

TEST_F(AppWidgetWriterTest, EveryPushRewritesTheConfigurationAndAsksForAReload) {
    // Taken once for all cases: the virtual clock does not run on by itself, so the end times
    // below can be compared exactly.
    const Date now = Date::now();
    // Forty years serve as a threshold, so the test does not depend on which exact date stands for
    // the distant future.
    const Date farAway = now.addingSeconds(40.0 * 365 * 24 * 3600);
    struct Case {
        const char* what;
        AudioEntityType type;
        int duration;  // -1: no track at all
        double progress;
        bool playing;
        double expectedProgress;
        bool moreLikeThis;
        double endsIn;  // seconds from now; -1 the distant future
    };
    // Progress is a fraction of the track's own duration, but the end time comes from the player's
    // item duration, 200 in every case. The podcast episode shows both: 25 of its 100 seconds give
    // 0.25, while the end lies 200 - 25 = 175 seconds ahead. A track of length 0 has progress 0
    // and still ends in 200 - 12 = 188 seconds. Paused, stopped and radio playback have no end in
    // sight, so they get the distant future.
    const Case cases[] = {
        {"a playing track", AudioEntityTypeTrack, 200, 50, true, 0.25, true, 150},
        {"a paused track", AudioEntityTypeTrack, 200, 50, false, 0.25, true, -1},
        {"a playing radio station", AudioEntityTypeRadioStation, 0, 30, true, 0, false, -1},
        {"a podcast episode", AudioEntityTypePodcastEpisode, 100, 25, true, 0.25, false, 175},
        {"a track of unknown length", AudioEntityTypeTrack, 0, 12, true, 0, true, 188},
        {"no track (stopped)", AudioEntityTypeTrack, -1, 0, false, 0, true, -1},
    };
    auto writer = makeWriter();
    player->itemDuration = 200;
    std::uint64_t reloadsBefore = reloads();
    std::uint64_t stampBefore = platform::widgetkit::WidgetCenter::reloadStampCount(TNWidgetKitHelper::widgetCenter()->folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        on([&] {
            AudioEntity::Ptr track;
            // A duration of 0 still makes a track, one of unknown length; only -1 leaves the
            // pointer null, which is how a stopped player is reported.
            if (c.duration >= 0) {
                track = insert(c.type, "id-1", "Song");
                track->setArtistName(std::string("Artist"));
                track->setDurationValue(c.duration);
            }
            writer->updateNowPlayingWidget(player, track, c.progress, c.playing);
        });
        auto read = widgetReads();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->title(), c.duration >= 0 ? std::optional<std::string>("Song") : std::nullopt);
        EXPECT_EQ(read->subTitle(), c.duration >= 0 ? std::optional<std::string>("Artist") : std::nullopt);
        EXPECT_EQ(read->isPlaying(), c.playing);
        EXPECT_EQ(read->duration(), c.duration > 0 ? c.duration : 0);
        EXPECT_DOUBLE_EQ(read->progress(), c.expectedProgress);
        EXPECT_EQ(read->supportsMoreLikeThis(), c.moreLikeThis);
        EXPECT_EQ(read->imageName(), "now_playing_image");
        EXPECT_EQ(read->uuid(), "1714A69E-A426-4814-8134-01DF10D6F0E9") << "kept from the first start";
        ASSERT_TRUE(read->expectedEndOfPlayback());
        if (c.endsIn < 0)
            EXPECT_GT(*read->expectedEndOfPlayback(), farAway);
        else
            EXPECT_EQ(*read->expectedEndOfPlayback(), now.addingSeconds(c.endsIn));
        // The expected value moves along with each case, so every push must ask for exactly one
        // reload: none left out and none doubled.
        EXPECT_EQ(reloads(), ++reloadsBefore);
        const auto stamp = platform::widgetkit::WidgetCenter::reloadStampCount(TNWidgetKitHelper::widgetCenter()->folder());
        EXPECT_EQ(stamp, ++stampBefore) << "the widget program sees the stamp grow";
    }
}

TEST_F(AppWidgetWriterTest, TheBackgroundIsTheThemesWidgetColourElseItsTintElseWhite) {
    struct Case {
        const char* what;
        std::optional<Color> widget, tint;
        bool themeService;
        Color expected;
    };
    // In the last row both colours are set but there is no service to ask, so white must win over
    // them.
    const Case cases[] = {
        {"both", Color::redColor(), Color::blueColor(), true, Color::redColor()},
        {"a tint only", std::nullopt, Color::blueColor(), true, Color::blueColor()},
        {"neither", std::nullopt, std::nullopt, true, Color::whiteColor()},
        {"no themes at all", Color::redColor(), Color::blueColor(), false, Color::whiteColor()},
    };
    // One writer serves all rows, so the colours have to be looked up at each push; a colour
    // remembered from the first row would fail the second.
    auto writer = makeWriter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        themes->widget = c.widget;
        themes->tint = c.tint;
        haveThemes = c.themeService;
        writer->updateNowPlayingWidget(player, nullptr, 0, false);
        EXPECT_EQ(widgetReads()->backgroundColor()->toCss(), c.expected.toCss());
    }
}

TEST_F(AppWidgetWriterTest, AConfigurationDeletedWhileRunningIsNotWrittenButTheWidgetsStillReload) {
    auto writer = makeWriter();
    // The writer stored this file when it was built. A push only updates a configuration it can
    // still read, so after the removal there is nothing to write back, yet the reload is requested
    // all the same.
    const fs::path file = *writer->urlForConfigurationNamed(kNowPlayingWidgetKind);
    ASSERT_TRUE(fs::remove(file));
    const auto before = reloads();
    writer->updateNowPlayingWidget(player, nullptr, 0, true);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(reloads(), before + 1);
}

// A PNG file of one colour for the artwork.
ArtworkPtr pngArtwork(const fs::path& file, int width, int height, const Color& color) {
    platform::graphics::Bitmap b(width, height);
    b.fill(color);
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function has
    // to return one.
    EXPECT_TRUE(platform::files::writeFileAtomically(file, *platform::graphics::encodePng(b)));
    return std::make_shared<Artwork>(Artwork{file.string(), width, height});
}

// Reads and decodes the file itself, past the writer's memory cache, so it shows what really lies
// on disk. The result is empty when the file is missing or cannot be decoded.
std::optional<platform::graphics::Bitmap> storedImage() {
    auto bytes = platform::files::readFile(TNWidgetCoordinator().imageFolder() / kNowPlayingImageName);
    return bytes ? platform::graphics::decodePng(*bytes) : std::nullopt;
}

TEST_F(AppWidgetWriterTest, ArtworkIsStoredAtMostAHundredPointsASideAndNoArtworkDeletesTheImage) {
    auto writer = makeWriter();
    const fs::path dir = fs::path(std::getenv("TONARIC_HOME"));
    struct Case {
        int width, height, storedWidth, storedHeight;
    };
    // Each side is limited to 100 by itself: 300 x 150 becomes 100 x 100 and not 100 x 50. Smaller
    // artwork is not enlarged, so 80 x 60 stays as it is. All three cases write to the same file
    // name, so a picture remembered by its path would show the wrong size.
    for (const Case& c : {Case{600, 600, 100, 100}, Case{80, 60, 80, 60}, Case{300, 150, 100, 100}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto before = reloads();
        writer->updateNowPlayingImage(pngArtwork(dir / "cover.png", c.width, c.height, Color::redColor()), nullptr);
        // The image is stored only after its decoding has come back through the run loop; checking
        // without this wait would be too early.
        settle();
        auto stored = storedImage();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->width(), c.storedWidth);
        EXPECT_EQ(stored->height(), c.storedHeight);
        EXPECT_EQ(stored->colorAt(c.storedWidth / 2, c.storedHeight / 2), Color::redColor());
        EXPECT_EQ(reloads(), before + 1);
        EXPECT_EQ(writer->imageNamed(kNowPlayingImageName)->pixelWidth(), c.storedWidth) << "the memory cache agrees";
    }

    const auto before = reloads();
    writer->updateNowPlayingImage(nullptr, nullptr);
    settle();
    EXPECT_FALSE(fs::exists(imageFile()));
    EXPECT_FALSE(writer->imageNamed(kNowPlayingImageName));
    EXPECT_EQ(reloads(), before + 1);

    // Artwork whose file is gone leaves no image either, and the widgets still reload.
    writer->updateNowPlayingImage(std::make_shared<Artwork>(Artwork{(dir / "gone.png").string(), 10, 10}), nullptr);
    settle();
    EXPECT_FALSE(fs::exists(imageFile()));
    // One reload for the missing artwork and one for the missing file.
    EXPECT_EQ(reloads(), before + 2);
}

// Artwork of thousands of pixels a side is read scaled down: the widget's picture costs a few
// megabytes, not the 64 MB of the full-size pixels.
TEST_F(AppWidgetWriterTest, LargeArtworkIsReadScaledDown) {
    const fs::path dir = fs::path(std::getenv("TONARIC_HOME"));
    const auto artwork = pngArtwork(dir / "large.png", 4000, 4000, Color::redColor());
    platform::graphics::ImagePtr image;
    // The limit is 24 << 20 = 25,165,824 bytes, while 4000 x 4000 pixels of four bytes need
    // 64,000,000, so decoding at full size cannot stay within it. The artwork is drawn and encoded
    // before the measurement, which keeps the test's own full-size bitmap out of the figure.
    const auto run = test::PeakHeap::within(24 << 20, [&] {
        image = TNAppWidgetCoordinator::widgetImageForArtwork(*artwork);
        return image != nullptr;
    });
    ASSERT_TRUE(image);
    EXPECT_TRUE(run.ok) << "held " << run.peakBytes << " bytes at once";
    EXPECT_EQ(image->pixelWidth(), 100);
    EXPECT_EQ(image->pixelHeight(), 100);
}

// The older artwork's decoding is held up (its file is a pipe nobody has written yet) until
// the newer artwork is stored; when it comes back late it must not replace the newer image.
TEST_F(AppWidgetWriterTest, ALateResultOfOlderArtworkNeverReplacesTheNewerImage) {
    auto writer = makeWriter();
    const fs::path dir = fs::path(std::getenv("TONARIC_HOME"));
    const fs::path pipe = dir / "slow-cover.png";
    // Opening a pipe for reading blocks until someone opens it for writing, which holds the
    // decoding at its very first step.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    writer->updateNowPlayingImage(std::make_shared<Artwork>(Artwork{pipe.string(), 600, 600}), nullptr);

    // The older decoding has the pipe open once a writer can open it without waiting.
    int writeEnd = -1;
    const auto deadline = std::chrono::steady_clock::now() + kWidgetPatience;
    // Opening a pipe for writing with O_NONBLOCK fails as long as nobody has it open for reading.
    // The first success therefore proves that the older decoding has begun. The main run loop is
    // served between the attempts, so work queued there can go on.
    while ((writeEnd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && std::chrono::steady_clock::now() < deadline) {
        platform::RunLoop::main().runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(writeEnd, 0) << "the older artwork was never read";

    // (Advancing the clock would wait for the held-up decoding: the change comes at once.)
    const auto before = reloads();
    writer->updateNowPlayingImage(pngArtwork(dir / "new-cover.png", 40, 40, Color::blueColor()), nullptr);
    // Waits for the reload and not for an idle loop, which the held-up decoding would prevent. The
    // reload is requested after the image is stored, so the file can be read right away.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return reloads() > before; }, kWidgetPatience));
    ASSERT_TRUE(storedImage());
    EXPECT_EQ(storedImage()->width(), 40);

    // Now the older artwork arrives.
    platform::graphics::Bitmap old(600, 600);
    old.fill(Color::redColor());
    const std::string bytes = *platform::graphics::encodePng(old);
    // Clears O_NONBLOCK. The picture may be larger than the pipe's buffer, and a non-blocking
    // write would then send only a part; a blocking one waits while the decoder reads. The close
    // that follows gives the decoder its end of file.
    ASSERT_EQ(::fcntl(writeEnd, F_SETFL, 0), 0);
    ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(writeEnd);
    settle();

    auto stored = storedImage();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width(), 40);
    EXPECT_EQ(stored->colorAt(20, 20), Color::blueColor());
    EXPECT_EQ(writer->imageNamed(kNowPlayingImageName)->pixelWidth(), 40);
    // The count is still one above the value taken before the newer artwork, so the late result
    // caused neither a store nor a reload.
    EXPECT_EQ(reloads(), before + 1) << "nothing more was stored";
}

}  // namespace
}  // namespace tonaric
