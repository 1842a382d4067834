// Who fetches the queue, the app's own downloads or the system's background transfers, as
// the app goes to the background and back, the local player plays and the network changes.

#include "CacheRequestFixture.h"

#include "Cache/requests/CachingCoordinator.h"
#include "Downloading/Download.h"


using namespace tonaric;
using namespace tonaric::test;
using State = CachingCoordinatorState;

namespace {

// Stands in for the system's background transfers. It only records the calls and downloads
// nothing, so a track fetched in these tests was fetched by the app.
class RecordingSystemDownloads : public SystemDownloadScheduler {
public:
    void beginSchedulingSystemDownloadsForCacheRequestManager(const std::shared_ptr<CacheRequestManager>& queue) override {
        scheduledQueues.push_back(queue);
    }
    void finishActiveDownloadsAndCancelNonStartedDownloads() override { ++windDowns; }

    std::vector<std::shared_ptr<CacheRequestManager>> scheduledQueues;
    int windDowns = 0;
};

// The first three go to the coordinator's setters. BackgroundTimeLeft changes the value its
// callback returns, and the last two act on the queue and the clock around it.
enum class CoordinatorInput {
    BackgroundMode,      // the app went to the background (1) or came back (0)
    SystemDownloads,     // 0 while the local player plays
    AppDownloads,        // the network allows the app's own downloads
    BackgroundTimeLeft,  // seconds of background execution left from now on
    QueueHeldTrack,      // a track joins the queue; its download stops half-way
    AdvanceMs,           // the virtual clock moves on
};

// `value` serves every kind of input: the switches take any non-zero number as on, AdvanceMs reads
// it as whole milliseconds, and QueueHeldTrack ignores it. Both expectations are checked after the
// step has settled.
struct CoordinatorStep {
    CoordinatorInput input;
    double value;
    State expectedState;
    bool expectedQueueEnabled;
};

// The two totals cover the whole case and are compared after its last step.
struct CoordinatorCase {
    const char* name;
    std::vector<CoordinatorStep> steps;
    int expectedSchedules;
    int expectedWindDowns;
};

using In = CoordinatorInput;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CoordinatorCase. Without it a failing case is printed as raw bytes.
void PrintTo(const CoordinatorCase& c, std::ostream* os) { *os << c.name; }

// In these cases each entry into SystemDownloads schedules once and each entry into AppDownloads
// winds the system down once, so coming back during the transition gives 0 and 2. The queue is on
// only in AppDownloads with the network allowing it, and is off during the transition so that
// nothing new starts. The transition appears only while a download is running; without one the
// hand-over is immediate. Advances of 59999 + 1 ms and 9999 + 1 ms pin the deadlines to 60 s and
// 10 s.
const CoordinatorCase kCoordinatorCases[] = {
    {"AFirstForegroundHandsToTheAppWithTheQueueOffWhileTheNetworkForbidsIt",
     {{In::BackgroundMode, 0, State::AppDownloads, false}},
     0, 1},
    {"AFirstForegroundHandsToTheAppAndStartsTheQueueWhenTheNetworkAllows",
     {{In::AppDownloads, 1, State::Initialized, false}, {In::BackgroundMode, 0, State::AppDownloads, true}},
     0, 1},
    {"AppDownloadsAllowedOnTheSystemSideWaitUntilTheAppIsInChargeAgain",
     {{In::BackgroundMode, 1, State::SystemDownloads, false},
      {In::AppDownloads, 1, State::SystemDownloads, false},
      {In::BackgroundMode, 0, State::AppDownloads, true},
      {In::AppDownloads, 0, State::AppDownloads, false}},
     1, 1},
    {"WhileTheLocalPlayerPlaysTheAppStaysInChargeAndStoppingHandsOver",
     {{In::AppDownloads, 1, State::Initialized, false},
      {In::SystemDownloads, 0, State::AppDownloads, true},
      {In::BackgroundMode, 1, State::AppDownloads, true},
      {In::SystemDownloads, 1, State::SystemDownloads, false}},
     1, 1},
    {"InTheForegroundRunningDownloadsGetSixtySeconds",
     {{In::AppDownloads, 1, State::Initialized, false},
      {In::BackgroundMode, 0, State::AppDownloads, true},
      {In::QueueHeldTrack, 0, State::AppDownloads, true},
      {In::BackgroundMode, 1, State::TransitioningToSystemDownloads, false},
      {In::AdvanceMs, 59999, State::TransitioningToSystemDownloads, false},
      {In::AdvanceMs, 1, State::SystemDownloads, false}},
     1, 1},
    {"WithThirtySecondsOfBackgroundTimeLeftRunningDownloadsGetTen",
     {{In::AppDownloads, 1, State::Initialized, false},
      {In::BackgroundMode, 0, State::AppDownloads, true},
      {In::QueueHeldTrack, 0, State::AppDownloads, true},
      {In::BackgroundTimeLeft, 30, State::AppDownloads, true},
      {In::BackgroundMode, 1, State::TransitioningToSystemDownloads, false},
      {In::AdvanceMs, 9999, State::TransitioningToSystemDownloads, false},
      {In::AdvanceMs, 1, State::SystemDownloads, false}},
     1, 1},
    {"TheQueuesLateAnswerAfterTheAppCameBackStartsNothing",
     {{In::AppDownloads, 1, State::Initialized, false},
      {In::BackgroundMode, 0, State::AppDownloads, true},
      {In::QueueHeldTrack, 0, State::AppDownloads, true},
      {In::BackgroundMode, 1, State::TransitioningToSystemDownloads, false},
      {In::BackgroundMode, 0, State::AppDownloads, true},
      {In::AdvanceMs, 60000, State::AppDownloads, true}},
     0, 2},
    {"ABackgroundModeThatStaysOnTheSystemSideSchedulesOnce",
     {{In::BackgroundMode, 1, State::SystemDownloads, false}, {In::BackgroundMode, 1, State::SystemDownloads, false}},
     1, 0},
};

class CachingCoordinatorTest : public CacheRequestFixture, public ::testing::WithParamInterface<CoordinatorCase> {
protected:
    std::shared_ptr<RecordingSystemDownloads> system = std::make_shared<RecordingSystemDownloads>();
};

}  // namespace

TEST_P(CachingCoordinatorTest, HandsTheQueueBetweenAppAndSystem) {
    const CoordinatorCase& c = GetParam();
    // Has to come before any track is queued: a download that finished by itself would end the
    // transition before its deadline.
    holdAudioDownloads();
    auto coordinator = CachingCoordinator::create(manager, system);
    // Cases without a BackgroundTimeLeft step keep this value and get the full sixty seconds.
    double backgroundTimeLeft = CachingCoordinator::kUnboundedBackgroundTime;
    // Captured by reference, so a later step changes what the coordinator is told without setting
    // the callback again.
    coordinator->setRemainingBackgroundTime([&] { return backgroundTimeLeft; });
    int heldTracks = 0;
    std::shared_ptr<Download> heldDownload;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const CoordinatorStep& step = c.steps[i];
        switch (step.input) {
            case In::BackgroundMode: coordinator->setBackgroundMode(step.value != 0); break;
            case In::SystemDownloads: coordinator->setEnableSystemBackgroundDownloads(step.value != 0); break;
            case In::AppDownloads: coordinator->setEnableAppDownloads(step.value != 0); break;
            case In::BackgroundTimeLeft: backgroundTimeLeft = step.value; break;
            case In::QueueHeldTrack: {
                // The running number gives each held track an id of its own.
                auto t = track("tr-held-" + std::to_string(++heldTracks));
                manager->addItems({t});
                // There is a download only if the queue is enabled at this step, so a case has to
                // put the app in charge with the network allowed first.
                heldDownload = manager->downloadTaskForCachingAudioEntity(t);
                ASSERT_TRUE(heldDownload) << "step " << i << ": the queue started the track";
                break;
            }
            case In::AdvanceMs: clock.advance(std::chrono::milliseconds(static_cast<long long>(step.value))); break;
        }
        // Lets the queue's answer and any deadline that has come due reach the coordinator before
        // its state is read.
        pumpIdle();
        // Compared by name, so a failure shows the states in words.
        EXPECT_EQ(CachingCoordinator::stringForState(coordinator->cachingCoordinatorState()),
                  CachingCoordinator::stringForState(step.expectedState))
            << "after step " << i;
        EXPECT_EQ(manager->enabled(), step.expectedQueueEnabled) << "after step " << i;
    }
    EXPECT_EQ(static_cast<int>(system->scheduledQueues.size()), c.expectedSchedules);
    for (const auto& queue : system->scheduledQueues) EXPECT_EQ(queue, manager);
    EXPECT_EQ(system->windDowns, c.expectedWindDowns);
    // Limited to cases that reached the system side: when the app comes back in time, nothing is
    // scheduled and the deadline has no download to cancel.
    if (heldDownload && c.expectedSchedules > 0) {
        EXPECT_EQ(heldDownload->status(), DownloadStatus::Cancelled)
            << "the deadline cancels the app's download before the system takes over";
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, CachingCoordinatorTest, ::testing::ValuesIn(kCoordinatorCases),
                         [](const ::testing::TestParamInfo<CoordinatorCase>& info) { return info.param.name; });

namespace {
// An empty subclass, giving the test below a suite name of its own.
class CoordinatorHandOver : public CacheRequestFixture {};
}  // namespace

TEST_F(CoordinatorHandOver, TheSystemSideStartsAsSoonAsTheLastAppDownloadEnds) {
    // The app's download ends within the deadline: the system side starts right then.
    auto system = std::make_shared<RecordingSystemDownloads>();
    // holdAudioDownloads() is left out here, so the download can run to its end.
    auto coordinator = CachingCoordinator::create(manager, system);
    coordinator->setEnableAppDownloads(true);
    coordinator->setBackgroundMode(false);
    auto t = track("tr-quick");
    manager->addItems({t});
    // The download has to be running before the app goes to the background, or the coordinator
    // would skip the transition checked below.
    ASSERT_TRUE(manager->downloadTaskForCachingAudioEntity(t));
    coordinator->setBackgroundMode(true);
    EXPECT_EQ(coordinator->cachingCoordinatorState(), State::TransitioningToSystemDownloads);
    // The test does not advance the clock, so it is the end of the download and not the deadline
    // that completes the hand-over. The track being cached shows that the download was finished
    // and not cancelled.
    ASSERT_TRUE(pump([&] { return coordinator->cachingCoordinatorState() == State::SystemDownloads && t->isCached(); }))
        << CachingCoordinator::stringForState(coordinator->cachingCoordinatorState());
    EXPECT_EQ(system->scheduledQueues.size(), 1u);
}
