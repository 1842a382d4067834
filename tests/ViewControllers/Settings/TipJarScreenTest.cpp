// The tip jar over the store stand-in of this build, configured by a file: prices in each
// product's currency, the update line from a receipt made at test time, the in-progress card
// while the store decides, the thanks or the store's error after it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AppStore/TipJarController.h"
#include "Application/AppInformation.h"
#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/NullServices.h"
#include "Themes/BuiltInThemes.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Settings/TipJar/TipJarViewController.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/storekit/ConfiguredStore.h"
#include "platform/storekit/PriceFormat.h"
#include "platform/storekit/ReceiptReader.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "support/lib/TestReceipts.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
namespace forms = platform::ui::forms;
using platform::storekit::ConfiguredStore;

// TONARIC_HOME has to be set before the tests run: getenv gives null otherwise, and a path cannot
// be built from a null pointer. The fixture's member initialisers call this too.
std::filesystem::path testHome() { return std::filesystem::path(std::getenv("TONARIC_HOME")); }

// Only a fragment of the store file: it has no outer braces and no trailing comma, so each test
// puts it last, just before the closing brace. The middle product is priced in euros in a German
// locale, so a format borrowed from its neighbours would show.
const char* kProducts = R"("products": [
    {"id": "TONARIC_TIP_TRACK", "title": "Small tip", "price": "0.99", "priceLocale": "en_US@currency=USD"},
    {"id": "TONARIC_TIP_EP", "title": "Medium tip", "price": "1.99", "priceLocale": "de_DE@currency=EUR"},
    {"id": "TONARIC_TIP_ALBUM", "title": "Large tip", "price": "4.99", "priceLocale": "en_US@currency=USD"}])";

// The language part of the locale sets separators and the place of the sign, the currency part
// sets the sign itself. The German price has a decimal comma and a no-break space before the euro
// sign, which an ordinary space would not match. The yen price is grouped and has no decimals.
TEST(TipPriceFormat, PricesReadInTheirOwnCurrencyAndLocale) {
    using platform::storekit::Product;
    using platform::storekit::localizedPrice;
    EXPECT_EQ(localizedPrice(Product{"a", "", "0.99", "en_US@currency=USD"}), std::optional<std::string>("$0.99"));
    EXPECT_EQ(localizedPrice(Product{"b", "", "1.99", "de_DE@currency=EUR"}), std::optional<std::string>("1,99\u00a0€"));
    EXPECT_EQ(localizedPrice(Product{"c", "", "1200", "ja_JP@currency=JPY"}), std::optional<std::string>("￥1,200"));
    EXPECT_EQ(localizedPrice(Product{"d", "", "0.99", "und"}), std::nullopt) << "a locale of no country has no currency";
    EXPECT_EQ(localizedPrice(Product{"e", "", "cheap", "en_US@currency=USD"}), std::nullopt) << "no number";
}

// A test calls useStore(), then show(), then taps a row and calls release(). Between the tap and
// the release the store has not answered, which is when the in-progress card can be looked at.
class TipJarScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The theme manager is shared between tests, so a theme is activated only when none is
        // yet.
        if (!TNThemeManager::shared()->activeTheme()) TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
        // The bundle information is global and some tests change the version in it, so it is kept
        // here and put back in TearDown().
        savedInfo = appBundleInfo();
        std::filesystem::create_directories(configFile.parent_path());
        ApplicationEnvironment env;
        env.defaults = platform::UserDefaults::inMemory();
        env.dataFolder = testHome() / "data";
        state = ApplicationState::create(std::move(env));
        // Replaces the toast service with the recorder, so a test can read what the user would
        // have been told.
        state->services().toasts = toasts;
    }
    void TearDown() override {
        kit.reset();
        setAppBundleInfo(savedInfo);
    }

    // The store answers only when the test releases what it holds.
    void useStore(const std::string& config) {
        // The file is written before the store that gets its path is made. A failed ASSERT here
        // returns from this helper only, not from the test that called it.
        ASSERT_TRUE(platform::files::writeFileAtomically(configFile, config));
        // The last option is how the store runs its work. Here the work is queued in `held`, so
        // nothing is answered until release(). The lambda captures the fixture, which has to
        // outlive any use of the store.
        store = std::make_shared<ConfiguredStore>(ConfiguredStore::Options{
            configFile, idFile, "app.tonaric", [this](std::function<void()> work) { held.push_back(std::move(work)); }});
        jar = TipJarController::newWithProductIds({"TONARIC_TIP_TRACK", "TONARIC_TIP_EP", "TONARIC_TIP_ALBUM"}, store);
        state->services().tipJarController = jar;
        // Runs what the store has queued so far and waits for the product refresh, so that the
        // products are settled before a screen is shown.
        release();
    }
    // Lets the store answer what it has been asked so far. It needs `jar`, so useStore() has to
    // come first.
    void release() {
        // The queue is emptied before anything runs, because a piece of work may queue more, and
        // growing the vector during the loop would invalidate its iterators. With two pieces held,
        // the first of which adds a third, two run now and the third waits for the next release().
        auto work = std::exchange(held, {});
        for (auto& w : work) w();
        platform::RunLoop::main().runUntil([&] { return !jar->refreshProductsOperation() || jar->refreshProductsOperation()->isFinished(); });
        // Before show() there is no harness to settle, so only the run loop is drained.
        if (kit) kit->driver().settle();
        else platform::RunLoop::main().runUntilIdle();
    }
    // Called after useStore(), which has put the jar into the services of the state handed to the
    // scenes here.
    void show() {
        board = std::make_shared<ui::Storyboard>("Main");
        registerTipJarScenes(*board, "Home", state, nullptr);
        screen = std::dynamic_pointer_cast<TipJarViewController>(board->instantiate(TipJarViewController::kSceneIdentifier));
        ASSERT_TRUE(screen);
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    // Scrolls to the row and lays the table out first, so that a row beyond the visible part also
    // has a cell to give. An unknown key, or a cell of another class, gives null.
    std::shared_ptr<forms::FormBaseCell> cell(const std::string& key) {
        auto ip = screen->formController()->indexPathForKey(key);
        if (!ip) return nullptr;
        screen->tableView()->scrollToRow(*ip, ui::TableScrollPosition::None, false);
        screen->tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<forms::FormBaseCell>(screen->tableView()->cellForRow(*ip));
    }
    ::testing::AssertionResult tap(const std::string& key) {
        auto ip = screen->formController()->indexPathForKey(key);
        // cell() is called for its effect as well as its answer: it brings the row into view
        // before the driver taps it.
        if (!ip || !cell(key)) return ::testing::AssertionFailure() << "no row " << key;
        auto status = kit->driver().tapRow(*screen->tableView(), *ip);
        // Settling does not touch `held`, so after a tap on a tip the purchase is still undecided.
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << status.error;
        return ::testing::AssertionSuccess();
    }
    // Read from the default tracker, which this fixture does not reset, so tests compare with an
    // earlier reading and not with a fixed number.
    std::int64_t tipped() {
        return aut_valueForIntegerMetric(AppUseTracker::defaultTracker().metricsForCurrentVersion(), "tipJarContrib");
    }
    std::string footer() { return screen->formController()->sections().at(0).footer.value_or(""); }

    std::filesystem::path configFile = testHome() / "tipjar" / "store.json";
    // The store and the receipt have to agree on this file: the test makes its receipt for the
    // identifier read from here.
    std::filesystem::path idFile = testHome() / "tipjar" / "installation-id";
    platform::Dictionary savedInfo;
    std::shared_ptr<RecordingToastPresenter> toasts = std::make_shared<RecordingToastPresenter>();
    std::shared_ptr<ApplicationState> state;
    std::shared_ptr<ConfiguredStore> store;
    std::shared_ptr<TipJarController> jar;
    // Work the store has asked to run, in the order asked. Only release() runs it.
    std::vector<std::function<void()>> held;
    std::shared_ptr<ui::Storyboard> board;
    std::shared_ptr<TipJarViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<ui::KitHarness> kit;
};

TEST_F(TipJarScreen, TheTipsShowTheirStoreTitlesAndPricesAndTheUpdatesSinceTheFirstVersion) {
    // The running app is the newest version the history knows, first obtained as 1.9.
    auto info = appBundleInfo();
    // The update line is left out when the history knows a newer version than the running app, so
    // the app is made the latest one.
    info.set("CFBundleShortVersionString", platform::Value(TonaricVersionHistory::latestVersion()));
    setAppBundleInfo(info);
    testsupport::TestReceipts receipts(testHome() / "receipts");
    auto id = platform::storekit::installationIdentifier(idFile);
    ASSERT_TRUE(id);
    testsupport::ReceiptContent content;
    content.originalAppVersion = "1.9";
    // The receipt is made for this installation's identifier, and its folder is named as the
    // receipt root in the store file below. Both have to exist before useStore() reads them.
    const auto receipt = receipts.write("receipt", receipts.make(content, *id));
    useStore(std::string(R"({"paymentsAllowed": true, "receipt": ")") + receipt.string() + R"(", "receiptRoot": ")" +
             receipts.rootPath().string() + R"(", )" + kProducts + "}");
    ASSERT_TRUE(jar->available());
    auto views = [] {
        return aut_valueForIntegerMetric(AppUseTracker::defaultTracker().metricsForCurrentVersion(), "didViewTipJarCount");
    };
    // Counted as a difference, because the tracker may already hold views from other tests.
    const auto viewsBefore = views();
    show();
    EXPECT_EQ(screen->title(), "Tip Jar");
    EXPECT_EQ(views(), viewsBefore + 1);
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"smallTip", "Small tip", "$0.99"}, {"mediumTip", "Medium tip", "1,99\u00a0€"}, {"largeTip", "Large tip", "$4.99"}};
    for (const auto& [key, title, price] : rows) {
        auto c = cell(key);
        ASSERT_TRUE(c) << key;
        EXPECT_EQ(c->textLabel()->text(), title);
        EXPECT_EQ(c->detailTextLabel()->text(), price);
    }
    EXPECT_EQ(screen->formController()->sections().at(0).header.value_or(""), "Tips");
    // The receipt says "1.9" and the history is asked about "1.9.0", so the footer below matches
    // only if the screen takes the two for the same version.
    const auto since = TonaricVersionHistory::versionsSince("1.9.0", false);
    ASSERT_FALSE(since.empty());
    std::string features;
    // The separator goes before each feature but the first: "A" and "B" give "A, B".
    for (const auto& f : TonaricVersionHistory::featuresSinceVersion("1.9.0")) features += (features.empty() ? "" : ", ") + f;
    // The count and the features come from the history itself, so a new version added there does
    // not break the test. The last check names one feature outright, to tie the text to something
    // not computed here.
    EXPECT_EQ(footer(), std::string(TipJarForm::kPlea) + "Tonaric has received " + std::to_string(since.size()) +
                            " updates since bought: " + features);
    EXPECT_NE(features.find("Internet Radio"), std::string::npos) << features;
}

TEST_F(TipJarScreen, WithoutAReceiptOrWithANewerVersionKnownThereIsNoUpdateLine) {
    useStore(std::string(R"({"paymentsAllowed": true, )") + kProducts + "}");
    EXPECT_EQ(tipJarFeatureInfo(std::nullopt), std::nullopt);
    EXPECT_EQ(tipJarFeatureInfo(std::string("0.5")), std::nullopt) << "a version the history does not list";
    auto info = appBundleInfo();
    // Compared part by part, 1.10 comes after 1.9, so there are updates to tell of. The line is
    // still left out, because the history goes beyond 1.10.
    info.set("CFBundleShortVersionString", platform::Value("1.10"));
    setAppBundleInfo(info);
    EXPECT_EQ(tipJarFeatureInfo(std::string("1.9")), std::nullopt) << "a newer version than this one is known";
    show();
    EXPECT_EQ(footer(), TipJarForm::pleaAlone());
    EXPECT_EQ(footer().back(), '.');
}

TEST_F(TipJarScreen, APurchaseShowsTheCardUntilTheStoreAnswersThenThanksOrTheStoresError) {
    useStore(std::string(R"({"paymentsAllowed": true, )") + kProducts + "}");
    std::string refusal;
    // The hook holds `refusal` by reference and reads it at each payment: while it is empty the
    // payment goes through, and once the test fills it the next one is refused with that text. The
    // string has to outlive every release() that may call the hook.
    store->setPaymentHook([&](const platform::storekit::Product&) -> std::optional<platform::Error> {
        if (refusal.empty()) return std::nullopt;
        return platform::storekit::storeError(2, refusal);
    });
    show();
    const auto before = tipped();

    ASSERT_TRUE(tap("largeTip"));
    auto progress = screen->progressViewController();
    ASSERT_TRUE(progress) << "the card is up while the store decides";
    auto sheet = std::dynamic_pointer_cast<ui::FormSheetController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->contentViewController(), progress);
    EXPECT_FALSE(sheet->shouldDismissOnBackgroundViewTap);
    EXPECT_GT(sheet->contentViewSize.height, 0);
    // Together with the next line this holds the card to its content: with the spinner ending at
    // 120, the height has to be above 120 and below 160.
    EXPECT_GT(sheet->contentViewSize.height, progress->spinner()->frame().maxY()) << "the spinner is inside the card";
    EXPECT_LT(sheet->contentViewSize.height, progress->spinner()->frame().maxY() + 40) << "and the card ends under it";
    // Header, label and spinner stand in that order from the top. The one point taken off allows
    // for edges that touch or round into each other.
    EXPECT_GT(progress->spinner()->frame().minY(), progress->tipInProgressLabel()->frame().maxY() - 1);
    EXPECT_GT(progress->tipInProgressLabel()->frame().minY(), progress->headerView()->frame().maxY() - 1);
    EXPECT_EQ(progress->headerTitleLabel()->text(), "Tip Jar");
    // A tap beside the card leaves it.
    const auto screenSize = ui::Screen::main().bounds().size;
    // Four points in from the bottom left corner, which is outside the card.
    ASSERT_TRUE(kit->driver().tapAt({4, screenSize.height - 4}));
    EXPECT_EQ(navigation->presentedViewController(), sheet);

    release();
    // Compared with the sheet and not just with null, since the thanks alert may be what is
    // presented by now. After the refused payment below there is no alert, so there the check is
    // for nothing at all.
    EXPECT_FALSE(navigation->presentedViewController() && navigation->presentedViewController() == sheet) << "the card went";
    EXPECT_EQ(kit->driver().alertTitles(), std::vector<std::string>{"Thanks for the tip!"});
    // The large tip adds 4 to the metric. The refused small tip later has to leave it at the same
    // value.
    EXPECT_EQ(tipped(), before + 4);
    // The alert has to be answered before the next row can be tapped.
    ASSERT_TRUE(kit->driver().answerAlert("OK"));
    EXPECT_TRUE(kit->driver().alertTitles().empty()) << "thanked once";
    EXPECT_TRUE(toasts->shown.empty());

    // A cancelled payment: the card goes, the store's own words in the toast, nothing counted.
    refusal = "The payment was cancelled.";
    ASSERT_TRUE(tap("smallTip"));
    // The card of the first purchase is gone, so this shows that a second purchase on the same
    // screen puts up its own.
    ASSERT_TRUE(screen->progressViewController());
    release();
    EXPECT_FALSE(navigation->presentedViewController());
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].title, "Failed to buy");
    EXPECT_EQ(toasts->shown[0].subtitle, "The payment was cancelled.");
    EXPECT_EQ(tipped(), before + 4);
    EXPECT_TRUE(kit->driver().alertTitles().empty());
}

TEST_F(TipJarScreen, WithoutAPaymentHookThePurchaseFailsAtOnceSayingSo) {
    useStore(std::string(R"({"paymentsAllowed": true, )") + kProducts + "}");
    show();
    ASSERT_TRUE(tap("mediumTip"));
    // The failure too may wait in `held`, so the queue is run before the card is looked for.
    release();
    EXPECT_FALSE(navigation->presentedViewController()) << "the card does not stay";
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].title, "Failed to buy");
    EXPECT_FALSE(toasts->shown[0].subtitle.empty());
}

}  // namespace
}  // namespace tonaric
