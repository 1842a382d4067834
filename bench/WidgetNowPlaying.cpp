// The home-screen widget's now-playing data: one player push (the configuration read, updated
// and written atomically, then the reload stamp) beside a bare atomic write of the same bytes
// in the same run, and the now-playing image made from a 600 x 600 cover (decoded, scaled to
// 100 x 100), the work that runs off the main thread.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "Application/AppWidgetCoordinator.h"
#include "AudioPlayback/PlayQueue/FakePlayer.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/BenchHome.h"

namespace {

using namespace tonaric;
using CT = platform::ManagedObjectContext::ConcurrencyType;

// One fixture, built on first use, holds a temporary library with a single track, a fake player,
// the widget coordinator and a generated cover file. The push and bare-write benchmarks both go
// through the coordinator's configuration file, the second taking its bytes from a push made
// beforehand. The image benchmark needs only the cover on disk. Work on the track runs inside
// performAndWait of the context that owns it.
struct WidgetBenchFixture {
    std::filesystem::path dir;
    std::shared_ptr<platform::ManagedObjectContext> root, ctx;
    AudioEntity::Ptr track;
    std::shared_ptr<test::FakePlayer> player = std::make_shared<test::FakePlayer>();
    std::shared_ptr<TNAppWidgetCoordinator> writer;
    std::filesystem::path cover;

    WidgetBenchFixture() {
        dir = benchsupport::makeBenchHome("widget");
        ::unsetenv("TONARIC_APP_GROUPS");
        root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, benchsupport::openLibraryStore(dir));
        ctx = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, root);
        // The track is created on the context's own queue; the call waits, so the pointer is set
        // before the constructor goes on.
        ctx->performAndWait([&] {
            track = std::static_pointer_cast<AudioEntity>(ctx->insertNewObject(AudioEntity::entityName()));
            track->setEntityTypeValue(static_cast<std::int16_t>(AudioEntityTypeTrack));
            track->setNameAndSortingForms("A Song With A Reasonably Long Title");
            track->setArtistName(std::string("The Artist"));
            track->setDurationValue(200);
        });
        player->itemDuration = 200;
        writer = std::make_shared<TNAppWidgetCoordinator>(nullptr);
        platform::graphics::Bitmap big(600, 600);
        // Fills the cover with a varying opaque pattern instead of one flat colour. Each byte
        // wraps at 256: x = 40 and y = 10 give 280 & 255 = 0x18 and 30 = 0x1e, so the pixel is
        // 0xff001e18.
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
                big.setPixel(x, y, 0xff000000u | static_cast<std::uint32_t>((x * 7) & 0xff) | static_cast<std::uint32_t>((y * 3) & 0xff) << 8);
        cover = dir / "cover.png";
        platform::files::writeFileAtomically(cover, *platform::graphics::encodePng(big));
    }
    ~WidgetBenchFixture() {
        std::error_code ec;
        // The error code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

// The static is built by whichever benchmark runs first and lasts until the program exits, so
// repeated calls share its files and state.
WidgetBenchFixture& widgetBenchFixture() {
    static WidgetBenchFixture f;
    return f;
}

void BM_WidgetNowPlayingPush(benchmark::State& state) {
    auto& f = widgetBenchFixture();
    double progress = 0;
    // The whole loop runs inside one block on the queue, so the timing does not include a queue
    // switch for each push.
    f.ctx->performAndWait([&] {
        for (auto _ : state) {
            f.writer->updateNowPlayingWidget(f.player, f.track, progress, true);
            // Moves on by half a second so that successive pushes carry different progress values.
            progress += 0.5;
        }
    });
}
BENCHMARK(BM_WidgetNowPlayingPush)->Unit(benchmark::kMicrosecond);

// The floor: the configuration's own bytes written and renamed into place, nothing else.
void BM_WidgetBareWriteAndRename(benchmark::State& state) {
    auto& f = widgetBenchFixture();
    // One push first, so the configuration exists even when this benchmark runs alone.
    f.ctx->performAndWait([&] { f.writer->updateNowPlayingWidget(f.player, f.track, 10, true); });
    const auto file = *f.writer->urlForConfigurationNamed(kNowPlayingWidgetKind);
    const std::string bytes = platform::files::readFile(file).value_or("");
    // A separate target, so the real configuration is not overwritten.
    const auto target = f.dir / "bare.widgetconfig";
    for (auto _ : state) benchmark::DoNotOptimize(platform::files::writeFileAtomically(target, bytes));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WidgetBareWriteAndRename)->Unit(benchmark::kMicrosecond);

void BM_WidgetImageFromA600Cover(benchmark::State& state) {
    auto& f = widgetBenchFixture();
    const Artwork artwork{f.cover.string(), 600, 600};
    for (auto _ : state) {
        auto image = TNAppWidgetCoordinator::widgetImageForArtwork(artwork);
        // Only the width is tested; a missing image or another width marks the run as failed.
        if (!image || image->pixelWidth() != 100) state.SkipWithError("the cover was not scaled to 100 x 100");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_WidgetImageFromA600Cover)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
