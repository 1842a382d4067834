// The random songs list, paged from a loopback fake server with 2,000 songs, scrolled on its
// screen until it holds 2,000 rows: the requests the server saw per 20 rows (one each when no
// page is asked twice or in vain). Then what putting one page into the rows costs as the list
// grows: a list takes 100 pages of those songs one after another, each merge timed, in many
// rounds; the figure is the median over the rounds of page 100's time over page 1's, for a list
// that keeps repeats (the random songs) and one that lists each item once (the other lists).
// Both pages of a round are timed in the same list moments apart, so the machine's load falls
// on both alike. Only the list's own merge is timed: the table's update of its rows is not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/ServerBasedLists.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/BenchServer.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;
namespace ui = platform::ui;
using CT = platform::ManagedObjectContext::ConcurrencyType;

constexpr int kSongs = 2000;
constexpr int kPages = kSongs / static_cast<int>(ServerBasedDataSource::kPageSize);
constexpr int kRounds = 300;

// A paged list whose merge the benchmark calls itself, with the pages it is given.
class MergedPages final : public ServerBasedDataSource {
public:
    MergedPages(AudioEntity::Ptr container, bool keepsRepeats)
        : ServerBasedDataSource({}, {}, std::move(container), MediaFilterState()), keepsRepeats_(keepsRepeats) {}
    void mergePage(const std::vector<AudioEntity::Ptr>& page) { merge(page, page.size()); }

protected:
    bool appendsRepeatedItems() const override { return keepsRepeats_; }

private:
    bool keepsRepeats_;
};

struct Scrolled {
    std::size_t rows = 0, requests = 0;
    std::vector<AudioEntity::Ptr> songs;  // the rows, in order
    AudioEntity::Ptr tracksRoot;
    std::string problem;
};

// The app's state over a library database of its own, its server the fake one; the random
// songs screen scrolled to the end until it lists kSongs rows.
Scrolled scrollTheRandomSongs(const std::filesystem::path& dir) {
    Scrolled out;
    ui::KitHarness kit;
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    model->finalize();
    auto store = platform::PersistentStoreCoordinator::open(std::const_pointer_cast<const platform::ManagedObjectModel>(model),
                                                            (dir / "MediaDB.sqlite3").string(), nullptr);
    auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
    auto moc = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);

    testsupport::FakeSubsonicServer fake;
    testsupport::FakeSubsonicLibrary library(
        fake, {.musicFolders = 1, .artists = 10, .albums = kSongs / 20, .songsPerAlbum = 20});
    auto server = benchsupport::addBenchServer(*moc, fake.address());
    moc->save();

    ApplicationEnvironment env;
    env.defaults = platform::UserDefaults::atPath(dir / "app.plist");
    env.dataFolder = dir / "data";
    env.freeDiskSpace = [] { return std::optional<std::uint64_t>(1ull << 34); };
    env.serverCount = [] { return std::optional<std::size_t>(1); };
    env.applicationIsActive = [] { return true; };
    env.tweaks = UITweaks::makeWithDefaults(env.defaults);
    env.mainContext = [moc] { return moc; };
    env.saveMainContext = [moc](std::function<void(bool)> done) {
        const bool ok = moc->save();
        if (done) done(ok);
    };
    auto state = ApplicationState::create(std::move(env));
    state->services().makeMediaHarvester = [](const MediaProvider::Ptr& p) -> std::shared_ptr<MediaHarvesterBase> {
        return MediaHarvesterSubsonic::create(p, std::make_shared<platform::net::HttpClient>());
    };
    state->setSelectedMediaProvider(server);
    DataSourceEnvironment environment;
    environment.useApplicationState(state);
    environment.applicationState = [weak = std::weak_ptr<ApplicationState>(state)] { return weak.lock(); };
    DataSourceEnvironment::set(std::move(environment));
    registerBuiltInDataSourceClasses();

    auto client = state->mediaHarvester();
    bool pinged = false;
    client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    platform::RunLoop::main().runUntil([&] { return pinged; }, std::chrono::seconds(30));

    auto board = std::make_shared<ui::Storyboard>("Bench");
    registerBrowseScenes(*board, state);
    auto screen = std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(BrowseViewController::kSceneIdentifier));
    screen->setDataSourceClass(DataSourceClass::named(ServerBasedRandomSongsDataSource::kClassName));
    kit.window().setRootViewController(std::make_shared<ui::NavigationController>(screen));
    kit.driver().settle();

    auto table = screen->tableView();
    auto rows = [&] { return static_cast<std::size_t>(table->numberOfSections() > 0 ? table->numberOfRows(0) : 0); };
    auto asked = [&] { return fake.requests("getRandomSongs").size(); };
    // Every page asked for has been merged: nothing is in flight.
    auto settled = [&] { return asked() * ServerBasedDataSource::kPageSize == rows(); };
    platform::RunLoop::main().runUntil([&] { return rows() > 0 && settled(); }, std::chrono::seconds(30));
    while (rows() < static_cast<std::size_t>(kSongs)) {
        const std::size_t before = rows();
        table->layoutIfNeeded();
        const double bottom = std::max(0.0, table->contentSize().height - table->bounds().height());
        table->setContentOffset({0, bottom});
        table->layoutIfNeeded();
        platform::RunLoop::main().runUntil([&] { return rows() > before && settled(); }, std::chrono::seconds(30));
        if (rows() == before) {
            out.problem = "scrolling to the end loaded nothing more";
            break;
        }
    }
    platform::RunLoop::main().runUntil(settled, std::chrono::seconds(10));
    out.rows = rows();
    out.requests = asked();
    out.tracksRoot = state->tracksRoot();
    if (auto list = std::dynamic_pointer_cast<ServerBasedDataSource>(screen->dataSource()))
        for (const auto& item : list->allItemsInSection(0))
            if (auto* song = std::get_if<AudioEntity::Ptr>(&item)) out.songs.push_back(*song);

    kit.window().setRootViewController(std::make_shared<ui::ViewController>());
    screen.reset();
    platform::RunLoop::main().runUntilIdle();
    DataSourceEnvironment::set({});
    return out;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct MergeFigures {
    double page1Us = 0, page100Us = 0, ratio = 0, allPagesMeanOverPage1 = 0;
};

// Rounds of a fresh list taking every page in order, each merge timed.
MergeFigures timeMerges(const Scrolled& scrolled, bool keepsRepeats) {
    std::vector<std::vector<AudioEntity::Ptr>> pages;
    for (std::size_t i = 0; i + ServerBasedDataSource::kPageSize <= scrolled.songs.size(); i += ServerBasedDataSource::kPageSize)
        pages.emplace_back(scrolled.songs.begin() + static_cast<std::ptrdiff_t>(i),
                           scrolled.songs.begin() + static_cast<std::ptrdiff_t>(i + ServerBasedDataSource::kPageSize));
    MergeFigures f;
    if (pages.size() < static_cast<std::size_t>(kPages)) return f;
    std::vector<double> first, last, ratios, means;
    for (int round = 0; round < kRounds; ++round) {
        auto list = BrowseViewControllerDataSource::create<MergedPages>(scrolled.tracksRoot, keepsRepeats);
        std::vector<double> took;
        for (int p = 0; p < kPages; ++p) {
            const auto t0 = Clock::now();
            list->mergePage(pages[static_cast<std::size_t>(p)]);
            took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        benchmark::DoNotOptimize(list->numberOfItems());
        first.push_back(took.front());
        last.push_back(took.back());
        ratios.push_back(took.back() / took.front());
        double sum = 0;
        for (double t : took) sum += t;
        means.push_back(sum / static_cast<double>(took.size()) / took.front());
    }
    f.page1Us = median(first);
    f.page100Us = median(last);
    f.ratio = median(ratios);
    f.allPagesMeanOverPage1 = median(means);
    return f;
}

void BM_ScrollTheRandomSongs(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("tonaric-paging-bench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const Scrolled scrolled = scrollTheRandomSongs(dir);
        if (!scrolled.problem.empty()) state.SkipWithError(scrolled.problem.c_str());
        state.counters["rows"] = static_cast<double>(scrolled.rows);
        state.counters["requests"] = static_cast<double>(scrolled.requests);
        state.counters["requests_per_20_rows"] =
            scrolled.rows ? static_cast<double>(scrolled.requests) / (static_cast<double>(scrolled.rows) / 20.0) : 0;
        for (const bool keepsRepeats : {true, false}) {
            const MergeFigures m = timeMerges(scrolled, keepsRepeats);
            const std::string kind = keepsRepeats ? "repeats_kept_" : "each_once_";
            state.counters[kind + "page1_us"] = m.page1Us;
            state.counters[kind + "page100_us"] = m.page100Us;
            state.counters[kind + "page100_over_page1"] = m.ratio;
            state.counters[kind + "mean_page_over_page1"] = m.allPagesMeanOverPage1;
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScrollTheRandomSongs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The cells read the tweaks from the standard defaults: a home of the benchmark's own.
    const auto home = std::filesystem::temp_directory_path() / ("tonaric-paging-bench-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("TONARIC_HOME", home.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
