// The general settings screen over the real application state: its rows and texts, what the
// choosers and steppers write and when, the caches it clears and the sheet that asks first,
// and the Google Cast account of the integrations after a switch to another server.

#include <fstream>

#include "GeneralSettingsFixture.h"
#include "WholeFormRows.h"
#include "Cache/FileCache.h"
#include "ViewControllers/Settings/GeneralSettingsTexts.h"
#include "ViewControllers/Settings/GoogleCastCredentialsForm.h"
#include "ViewControllers/Settings/SettingsFormRegistry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "support/lib/Gate.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ToastPresenter.h"
#include "platform/ui/Window.h"
#include "platform/ui/forms/FormValueCells.h"
#include "support/lib/Pixels.h"

namespace tonaric::test {
namespace {

namespace forms = platform::ui::forms;

TEST(GeneralSettingsTextsTest, ByteCountsSampleRatesAndBitRates) {
    const std::pair<std::int64_t, const char*> bytes[] = {
        {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {512'400, "512 KB"}, {999'600, "1 MB"},
        {1'500'000, "1.5 MB"}, {500'000'000, "500 MB"}, {2'000'000'000, "2 GB"}, {2'134'000'000, "2.13 GB"},
        {-1'500'000, "-1.5 MB"}};
    for (const auto& [count, text] : bytes) EXPECT_EQ(byteCountText(count), text) << count;
    EXPECT_EQ(sampleRateText(44100), "44.1 kHz");
    EXPECT_EQ(sampleRateText(48000), "48 kHz");
    EXPECT_EQ(sampleRateText(96000), "96 kHz");
    EXPECT_EQ(sampleRateText(192000), "192 kHz");
    EXPECT_EQ(bitRateLimitText(128), "128 kbps");
    EXPECT_EQ(bitRateLimitText(0), "Unlimited");
    EXPECT_EQ(bitRateLimitText(1), "Server defined");
}

TEST(GeneralSettingsTextsTest, AClearingsProgressAndCounts) {
    ClearProgress p;
    EXPECT_EQ(cacheClearingText(p), "Deleting the old files…");
    p.totalFiles = 20'000;
    p.deletedFiles = 5'000;
    EXPECT_EQ(cacheClearingText(p), "Deleting the old files: 5,000 of 20,000 done");
    p.deletedFiles = 20'000;
    p.deletedBytes = 1'234'000'000;
    p.done = true;
    EXPECT_EQ(cacheClearingText(p), "Deleted 20,000 files (1.23 GB).");
    p.deletedFiles = 1;
    p.failedFiles = 1;
    p.problem = "/c/x.mp3: Permission denied";
    EXPECT_EQ(cacheClearingText(p), "Deleted 1 file (1.23 GB); 1 file could not be deleted (/c/x.mp3: Permission denied)");
}

using GeneralSettingsTest = GeneralSettingsFixture;

TEST_F(GeneralSettingsTest, RowsAndSummariesReadTheLiveSettings) {
    launch();
    state->setPlayerCrossFadeEnabled(true);
    state->tweaks()->setCrossfadeCriteria(1);
    state->setWifiBitRateLimit(0);
    state->setCellularBitRateLimit(1);
    state->tweaks()->setPreferredSampleRate(44100);
    openSettings();
    EXPECT_EQ(sectionHeaders(), (std::vector<std::string>{"Playback", "Streaming", "User Interface", "Audio Cache", "Image Cache"}));
    std::size_t rows = 0;
    for (const auto& s : top().formController()->sections()) rows += s.fields.size();
    EXPECT_EQ(rows, 26u) << "27 rows less the Wi-Fi exceptions row, whose screen nobody registered";

    EXPECT_EQ(detailText("crossfadeForm"), "Shuffle");
    EXPECT_EQ(detailText("replayGainForm"), "Off");
    EXPECT_EQ(detailText("bookmarkSettingsForm"), "Auto");
    EXPECT_EQ(detailText("preferredSampleRate"), "44.1 kHz");
    EXPECT_EQ(detailText("wifiBitRate"), "Unlimited");
    EXPECT_EQ(detailText("cellularBitRate"), "Server defined");
    EXPECT_EQ(detailText("upgradeCachedAudioForm"), "max only");
    EXPECT_EQ(detailText("backgroundDownloadsForm"), "WiFi only");
    EXPECT_EQ(detailText("netRadioBuffer"), "6 seconds");
    EXPECT_EQ(detailText("spaceUsed"), "Zero KB");
    ASSERT_TRUE(cell("UITheme"));
    // The automatic day/night switch is on at first, and the theme row says so.
    EXPECT_EQ(cell("UITheme")->detailTextLabel()->text(), "Auto");
    auto clear = cell("clearCache");
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->textLabel()->text(), "Clear Audio Cache");
    EXPECT_EQ(clear->textLabel()->textColor(), platform::graphics::Color::redColor());
    EXPECT_EQ(cell("clearCache", 1)->textLabel()->text(), "Clear Image Cache");

    // The sample-rate list shows every rate in its own form.
    ASSERT_TRUE(tapRow("preferredSampleRate"));
    ASSERT_EQ(topController().title(), "Preferred Sample Rate");
    for (const char* text : {"44.1 kHz", "48 kHz", "96 kHz", "192 kHz"}) EXPECT_TRUE(cell(text)) << text;
    ASSERT_TRUE(tapRow("96 kHz"));
    if (navigation->topViewController() != settings) back();
    EXPECT_EQ(state->tweaks()->preferredSampleRate(), 96000u);
    EXPECT_EQ(localPlayer()->preferredSampleRate(), 96000u);
    EXPECT_EQ(detailText("preferredSampleRate"), "96 kHz");

    // The crossfade sub-form switches it off; back on the screen the summary follows.
    ASSERT_TRUE(tapRow("crossfadeForm"));
    auto enable = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell("crossfadeEnabled"));
    ASSERT_TRUE(enable && enable->switchControl());
    ASSERT_TRUE(harness.driver().tap(enable->switchControl()));
    EXPECT_FALSE(state->playerCrossFadeEnabled());
    back();
    EXPECT_EQ(detailText("crossfadeForm"), "Off");
}

// At the largest text size every row shows its title and value whole, upright and sideways
// ("Preferred Sample Rate", "Cellular Bit Rate Limit" beside their values).
TEST_F(GeneralSettingsTest, AtTheLargestTextSizeEveryRowIsWhole) {
    platform::ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryAccessibilityXXXL");
    openSettings();
    for (bool sideways : {false, true}) {
        if (sideways) { ASSERT_EQ(platform::ui::applyDeviceCommand("rotate", ""), "ok"); }
        harness.driver().settle();
        test::expectEveryFormRowWhole(top(), sideways ? "sideways" : "upright");
        if (sideways) { ASSERT_EQ(platform::ui::applyDeviceCommand("rotate", ""), "ok"); }
    }
    platform::ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryL");
}

TEST_F(GeneralSettingsTest, WifiExceptionsRowOpensTheRegisteredScreen) {
    struct Exceptions : forms::Form {
        const forms::FormClass& formClass() const override {
            static const forms::FormClass cls("Exceptions");
            return cls;
        }
        std::optional<std::string> kwx_formTitle() const override { return "Exceptions"; }
    };
    registerSettingsForm("WifiBitRateOverridesForm", [] { return std::make_shared<Exceptions>(); });
    openSettings();
    ASSERT_TRUE(tapRow("wifiBitRateExceptions"));
    EXPECT_EQ(topController().title(), "Exceptions");
    clearRegisteredSettingsForms();
}

TEST_F(GeneralSettingsTest, BitRateChoicesAreStoredAndReachTheServerClientAtOnce) {
    openSettings();
    auto harvester = state->mediaHarvester();
    ASSERT_TRUE(harvester);
    const std::pair<const char*, std::uint64_t> choices[] = {{"Unlimited", 0}, {"Server defined", 1}, {"128 kbps", 128}};
    for (const auto& [text, kbps] : choices) {
        ASSERT_TRUE(choose("wifiBitRate", text));
        EXPECT_EQ(state->wifiBitRateLimit(), kbps) << text;
        EXPECT_EQ(harvester->bitrateLimitKbps(), kbps) << text;
        EXPECT_EQ(detailText("wifiBitRate"), text);
    }
    // Cellular is stored on its own; the Wi-Fi connection keeps the Wi-Fi limit.
    ASSERT_TRUE(choose("cellularBitRate", "64 kbps"));
    EXPECT_EQ(state->cellularBitRateLimit(), 64u);
    EXPECT_EQ(harvester->bitrateLimitKbps(), 128u);
}

TEST_F(GeneralSettingsTest, CacheLimitsAreWrittenBeforeASubFormShowsAndMinFreeSpaceServesBothCaches) {
    launch();
    state->setFileCacheMaxSize(1'000'000'000);
    state->setFileCacheMinFreeSpace(1'000'000'000);
    openSettings();
    EXPECT_EQ(detailText("maxCacheSize"), "1 GB");
    auto size = std::dynamic_pointer_cast<forms::FormStepperCell>(cell("maxCacheSize"));
    ASSERT_TRUE(size && size->stepper());
    EXPECT_EQ(size->stepper()->stepValue(), 500'000'000);
    EXPECT_EQ(size->stepper()->maximumValue(), 50'000'000'000.0);
    ASSERT_TRUE(harness.driver().step(*size->stepper(), true));
    EXPECT_EQ(detailText("maxCacheSize"), "1.5 GB");
    auto minFree = std::dynamic_pointer_cast<forms::FormStepperCell>(cell("minFreeSpace"));
    ASSERT_TRUE(minFree && minFree->stepper());
    ASSERT_TRUE(harness.driver().step(*minFree->stepper(), true));
    EXPECT_EQ(state->fileCacheMaxSize(), 1'000'000'000u) << "steppers write when the screen goes away";

    // The sub-form's screen sees the limits already written.
    std::optional<std::int64_t> storedWhenShown;
    ASSERT_TRUE(tapRow("advancedAudioSettingsForm"));
    storedWhenShown = defaults->integerForKey("fileCacheMaxSizeKB");
    EXPECT_EQ(storedWhenShown, 1'500'000);
    EXPECT_EQ(state->fileCache()->maxSize(), 1'500'000'000u);
    EXPECT_EQ(state->fileCache()->minFreeDiskSpace(), 2'000'000'000u);
    EXPECT_EQ(state->imageCache()->minFreeDiskSpace(), 2'000'000'000u);
    EXPECT_EQ(state->imageCacheMinFreeSpace(), 2'000'000'000u);
}

TEST_F(GeneralSettingsTest, ASkipThatIsNoOptionShowsAndIsSavedAsThirty) {
    launch();
    state->setPlayerForwardSkipSeconds(45);
    state->setPlayerBackwardSkipSeconds(10);
    openSettings();
    auto forward = std::dynamic_pointer_cast<forms::FormSegmentedCell>(cell("forwardSkip"));
    ASSERT_TRUE(forward && forward->segmentedControl());
    EXPECT_EQ(forward->segmentedControl()->titleForSegment(forward->segmentedControl()->selectedSegmentIndex()), "30");
    auto backward = std::dynamic_pointer_cast<forms::FormSegmentedCell>(cell("backwardSkip"));
    ASSERT_TRUE(harness.driver().pickSegment(*backward->segmentedControl(), 5));
    harness.root()->dismiss(false);
    harness.driver().settle();
    navigation.reset();
    EXPECT_EQ(state->playerForwardSkipSeconds(), 30);
    EXPECT_EQ(state->playerBackwardSkipSeconds(), 120);
}

TEST_F(GeneralSettingsTest, WithLittleFreeSpaceTheSteppersKeepTheirMinimumAndStayUsable) {
    freeSpace = 300'000'000;
    launch();
    state->setFileCacheMaxSize(500'000'000);
    state->setFileCacheMinFreeSpace(1'000'000'000);
    openSettings();
    // The audio cache's size and the free space cannot go above their minimum: the steppers
    // keep it as maximum and still answer.
    for (const char* key : {"maxCacheSize", "minFreeSpace"}) {
        auto stepper = std::dynamic_pointer_cast<forms::FormStepperCell>(cell(key));
        ASSERT_TRUE(stepper && stepper->stepper()) << key;
        EXPECT_EQ(stepper->stepper()->maximumValue(), stepper->stepper()->minimumValue()) << key;
        EXPECT_TRUE(stepper->stepper()->isEnabled()) << key;
        ASSERT_TRUE(harness.driver().step(*stepper->stepper(), true)) << key;
        ASSERT_TRUE(harness.driver().step(*stepper->stepper(), false)) << key;
        EXPECT_EQ(stepper->stepper()->value(), stepper->stepper()->minimumValue()) << key;
    }
    EXPECT_EQ(detailText("maxCacheSize"), "500 MB");
    EXPECT_EQ(detailText("minFreeSpace"), "1 GB");
    // The image cache may still grow to the free space.
    auto images = std::dynamic_pointer_cast<forms::FormStepperCell>(cell("maxCacheSizeImages"));
    ASSERT_TRUE(images && images->stepper());
    EXPECT_EQ(images->stepper()->maximumValue(), 300'000'000.0);
}

TEST_F(GeneralSettingsTest, AFreeSpaceThatCannotBeReadCountsAsNothing) {
    freeSpace = std::nullopt;
    openSettings();
    EXPECT_EQ(settings->generalSettingsForm()->freeDiskSpace(), 0u);
    auto minFree = std::dynamic_pointer_cast<forms::FormStepperCell>(cell("minFreeSpace"));
    ASSERT_TRUE(minFree && minFree->stepper());
    EXPECT_EQ(minFree->stepper()->maximumValue(), 1'000'000'000.0);
}

// The question is an action sheet as a phone draws it, seen two pixels a point down a column
// inside its cards (clear of the centred texts): from the bottom, Cancel on a card of its own
// with rounded corners, the dimmed screen between, then the card of the title and the other
// two actions with a hairline above each action.
TEST_F(GeneralSettingsTest, TheClearCacheQuestionShowsCancelOnACardOfItsOwnBelowTheOthers) {
    namespace px = testsupport::pixels;
    openSettings();
    ASSERT_TRUE(tapRow("clearCache"));
    const auto shot = harness.render(2);
    const platform::ui::Color card = platform::ui::Color::white(0.97);
    const int x = 20 * 2;
    const double kButton = 44;  // an action's height in points
    auto isCard = [&](int column, int y) { return px::distance(shot.colorAt(column, y), card) <= 3; };
    // The runs of card and not card up the column, from the bottom: {is card, pixels}.
    std::vector<std::pair<bool, int>> runs;
    for (int y = shot.height() - 1; y >= 0; --y) {
        const bool c = isCard(x, y);
        if (runs.empty() || runs.back().first != c) runs.push_back({c, 0});
        ++runs.back().second;
    }
    std::string seen;
    for (const auto& [c, n] : runs) seen += (c ? "card " : "other ") + std::to_string(n) + ", ";
    ASSERT_GE(runs.size(), 5u) << seen;
    // runs[0]: the dimmed screen below the sheet; runs[1]: the Cancel card.
    EXPECT_FALSE(runs[0].first) << seen;
    EXPECT_TRUE(runs[1].first) << seen;
    EXPECT_NEAR(runs[1].second, 2 * kButton, 2) << "Cancel's card holds one button: " << seen;
    EXPECT_FALSE(runs[2].first);
    EXPECT_GE(runs[2].second, 2 * 6) << "the dimmed screen shows between the two cards: " << seen;
    // The upper card: card colour broken only by one-pixel hairlines, two of them.
    int hairlines = 0, cardPixels = 0;
    std::size_t i = 3;
    for (; i + 1 < runs.size() && (runs[i].first || runs[i].second <= 1); ++i) {
        if (runs[i].first) cardPixels += runs[i].second;
        else ++hairlines;
    }
    EXPECT_EQ(hairlines, 2) << "a hairline above each of the card's two actions: " << seen;
    EXPECT_GE(cardPixels, 2 * 2 * kButton) << seen;
    // Cancel's card has rounded corners: its top left pixel is the dimmed screen's.
    const int top = shot.height() - runs[0].second - runs[1].second;
    int left = 0;
    while (left < shot.width() && !isCard(left, top + 40)) ++left;
    EXPECT_LT(left, x);
    EXPECT_FALSE(isCard(left, top)) << "a rounded corner";
    EXPECT_TRUE(isCard(left + 30, top)) << "the card's top edge";
    ASSERT_TRUE(harness.driver().answerAlert("Cancel"));
}

TEST_F(GeneralSettingsTest, ClearingTheAudioCacheAsksFirstAndShowsTheNewSize) {
    launch();
    auto cache = state->fileCache();
    const auto download = home() / "download.part";
    std::ofstream(download, std::ios::binary) << std::string(1'500'000, 'x');
    auto url = platform::Url::parse(fake.address() + "/rest/stream.view?u=admin&t=5f4dcc3b5aa765d61d8327deb882cf99&s=a1b2c3&v=1.9.0&c=Tonaric&id=tr-9");
    ASSERT_TRUE(url);
    platform::Error error;
    ASSERT_TRUE(cache->populateCacheForUrl(*url, download.string(), &error)) << error.description();
    openSettings();
    EXPECT_EQ(detailText("spaceUsed"), "1.5 MB");

    for (const char* leave : {"Cancel", "Get me out of here"}) {
        ASSERT_TRUE(tapRow("clearCache"));
        auto front = settings->presentedViewController() ? settings->presentedViewController() : navigation->presentedViewController();
        auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(front);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "Confirm Clear Audio Cache?");
        EXPECT_EQ(alert->preferredStyle(), platform::ui::AlertControllerStyle::ActionSheet);
        ASSERT_EQ(alert->actions().size(), 3u);
        EXPECT_EQ(alert->actions()[0].title, "Cancel");
        EXPECT_EQ(alert->actions()[1].title, "Clear cache");
        EXPECT_EQ(alert->actions()[1].style, platform::ui::AlertActionStyle::Destructive);
        EXPECT_EQ(alert->actions()[2].title, "Get me out of here");
        ASSERT_TRUE(harness.driver().answerAlert(leave));
        EXPECT_EQ(cache->currentSize(), 1'500'000u) << leave;
    }
    // The cache is empty at once; its old file is deleted off the main thread, and under the
    // button the screen says so, then how many files went.
    auto held = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd release{held};
    cacheclearing::queue().async([held] { held->wait(); });
    // While the deletion is held the worker pool is never quiet, so until it is let go the
    // steps turn the main loop only as far as the work already queued (a settle that waits for
    // a quiet pool would wait out its whole bound at every step).
    platform::ui::Driver held_page{platform::ui::Driver::Settling::PendingOnly};
    // What the screen shows under the audio cache's clear button, its row scrolled to the top.
    auto shownUnderTheButton = [&](platform::ui::Driver& driver, const std::string& text) {
        cell("clearCache");
        const auto ip = top().formController()->indexPathForKey("clearCache");
        if (!ip) return false;
        top().tableView()->scrollToRow(*ip, platform::ui::TableScrollPosition::Top, false);
        driver.settle();
        return driver.find(platform::ui::ViewQuery::text(text)) != nullptr;
    };
    ASSERT_TRUE(cell("clearCache"));
    const auto clearRow = top().tableView()->indexPathForCell(*cell("clearCache"));
    ASSERT_TRUE(clearRow);
    ASSERT_TRUE(held_page.tapRow(*top().tableView(), *clearRow).ok);
    held_page.settle();
    ASSERT_TRUE(held_page.answerAlert("Clear cache").ok);
    held_page.settle();
    EXPECT_EQ(cache->currentSize(), 0u);
    EXPECT_EQ(detailText("spaceUsed"), "Zero KB");
    EXPECT_TRUE(shownUnderTheButton(held_page, "Deleting the old files…"));
    held->release();
    cacheclearing::flush();
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(shownUnderTheButton(harness.driver(), "Deleted 1 file (1.5 MB)."));

    ASSERT_TRUE(tapRow("clearCache", 1));
    EXPECT_EQ(harness.driver().alertTitles(), std::vector<std::string>{"Confirm Clear Image Cache?"});
    ASSERT_TRUE(harness.driver().answerAlert("Cancel"));
}

TEST_F(GeneralSettingsTest, TheEqualizerRowOpensThePresetList) {
    openSettings();
    ASSERT_TRUE(tapRow("equalizerPresets"));
    EXPECT_EQ(topController().storyboardIdentifier(), "EqualizerPresetsTableViewController");
}

// The page hands the app a touch's down and up as they come, without turning the main loop
// first: a row tapped just after "back" must open its own screen, not land on the one leaving.
TEST_F(GeneralSettingsTest, ARowTappedWhileTheSubFormIsStillLeavingOpensItsScreen) {
    openSettings();
    auto row = cell("bookmarkSettingsForm");
    ASSERT_TRUE(row && row->window());
    const auto inWindow = row->frameInWindow();
    const platform::ui::Point p{row->window()->frame().x() + inWindow.midX(), row->window()->frame().y() + inWindow.midY()};
    const bool crossfade = state->playerCrossFadeEnabled();
    ASSERT_TRUE(tapRow("crossfadeForm"));
    ASSERT_NE(navigation->topViewController(), settings);

    navigation->popViewController(true);  // as the back button does; the pop ends on the next turn
    platform::ui::Driver page{platform::ui::Driver::Settling::PendingOnly};
    ASSERT_TRUE(page.touchDown(p));
    ASSERT_TRUE(page.touchUp(p));
    harness.driver().settle();
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(topController().title(), "Bookmarks");
    EXPECT_EQ(state->playerCrossFadeEnabled(), crossfade) << "the leaving crossfade form took the tap";
}

// The integrations opened before a switch to another server: their Cast account is the first
// server's, and stays so; after the switch a save is refused with a message while they are
// still open, and opened again they show and edit the selected server's account.
TEST_F(GeneralSettingsTest, TheCastAccountEditedAfterAServerSwitchIsTheSelectedServers) {
    openSettings();
    auto typeInto = [&](const std::string& key, const std::string& text) -> ::testing::AssertionResult {
        if (auto tapped = tapRow(key); !tapped) return tapped;
        auto field = std::dynamic_pointer_cast<forms::FormTextFieldCell>(cell(key));
        if (!field) return ::testing::AssertionFailure() << key << " is no text row";
        auto status = harness.driver().deleteBackward(static_cast<int>(field->textField()->text().size()));
        if (status.ok && !text.empty()) status = harness.driver().type(text);
        if (status.ok) status = harness.driver().pressReturn();
        harness.driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << key << ": " << status.error;
        return ::testing::AssertionSuccess();
    };
    auto fieldText = [&](const std::string& key) {
        auto field = std::dynamic_pointer_cast<forms::FormTextFieldCell>(cell(key));
        return field ? field->textField()->text() : std::string("<no field>");
    };
    ASSERT_TRUE(tapRow("integrationsForm"));
    ASSERT_TRUE(typeInto("chromeCastUsername", "home-cast"));
    ASSERT_EQ(server->googleCastUsername(), "home-cast");

    auto away = addServer("Away", fake.address(), "bob");
    ASSERT_TRUE(state->setActiveMediaProvider(away));
    ASSERT_TRUE(pump([&] { return state->selectedMediaProvider() == away; }));
    harness.driver().settle();

    ASSERT_TRUE(typeInto("chromeCastUsername", "away-cast"));
    EXPECT_EQ(server->googleCastUsername(), "home-cast") << "nothing written to the server left";
    EXPECT_EQ(away->googleCastUsername(), "");
    auto& banners = platform::ui::ToastPresenter::shared();
    ASSERT_TRUE(banners.isShowing()) << "the refusal is said";
    EXPECT_EQ(banners.currentOptions()->subtitle, std::optional<std::string>(GoogleCastCredentialsForm::kServerSwitched));
    banners.reset();

    back();
    ASSERT_TRUE(tapRow("integrationsForm"));
    EXPECT_EQ(fieldText("chromeCastUsername"), "") << "the selected server's account";
    ASSERT_TRUE(typeInto("chromeCastUsername", "away-cast"));
    EXPECT_EQ(away->googleCastUsername(), "away-cast");
    EXPECT_EQ(server->googleCastUsername(), "home-cast");
}

}  // namespace
}  // namespace tonaric::test
