// The store getters of the application state: the app's store record, the tip jar and the
// tips document, made once from the state's settings, and what a build offers by default.
#include <gtest/gtest.h>

#include "AppStore/AppStoreInfo.h"
#include "AppStore/TipJarController.h"
#include "AppStore/TipsAndTricksManager.h"
#include "Application/AppInformation.h"
#include "ApplicationStateFixture.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

class StoreGetters : public test::ApplicationStateFixture {};

// Starts the state with nothing stored and follows each getter through. Asking twice must return
// the same pointer, and the defaults must come out as empty strings rather than as errors.
TEST_F(StoreGetters, ABuildWithoutSettingsHasNoStoreIdentifierNoTipsAndNothingToBuy) {
    auto state = start();
    auto info = state->appStoreInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(state->appStoreInfo(), info) << "made once";
    EXPECT_EQ(info->appStoreId(), "");
    // The count is checked right after the call, without running the run loop, so the answer has
    // to arrive before getWithMaxAge returns, and exactly once.
    int calls = 0;
    info->getWithMaxAge(86400, [&](const std::string&, const platform::Value& record, bool cached,
                                   const std::optional<platform::Error>&) {
        ++calls;
        EXPECT_TRUE(record.isNone());
        EXPECT_TRUE(cached);
    });
    EXPECT_EQ(calls, 1);

    auto tips = state->tipsAndTricksManager();
    ASSERT_TRUE(tips);
    EXPECT_EQ(state->tipsAndTricksManager(), tips);
    EXPECT_EQ(tips->configUrl(), "");
    EXPECT_EQ(tips->tipsAndTricksUrl(), "");
    EXPECT_EQ(AppTipsAndTricksConfigUrl(), "");
    EXPECT_EQ(AppTipsAndTricksPageUrl(), "");

    auto jar = state->tipJarController();
    ASSERT_TRUE(jar);
    EXPECT_EQ(state->tipJarController(), jar);
    EXPECT_EQ(jar->productIds(), (std::vector<std::string>{"TONARIC_TIP_TRACK", "TONARIC_TIP_EP", "TONARIC_TIP_ALBUM"}));
    EXPECT_FALSE(jar->available());
    // The product refresh finishes on the run loop, so the loop is turned until then. Reading
    // products() earlier could find no list yet.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return jar->refreshProductsOperation()->isFinished(); }));
    // A list that is present but empty, with no error beside it, means the refresh finished and
    // found nothing to sell.
    ASSERT_TRUE(jar->products());
    EXPECT_TRUE(jar->products()->empty());
    EXPECT_FALSE(jar->productsError());
    EXPECT_FALSE(jar->haveAppReceipt());
    EXPECT_FALSE(jar->originalAppVersion());
}

TEST_F(StoreGetters, TheSettingsOfTheStateAreTaken) {
    // The three keys are written before the state starts with these defaults, so they are in place
    // by the time a getter makes its object.
    defaults = openDefaults();
    defaults->set(AppStoreInfo::kAppStoreIdKey, "1234567");
    defaults->set(TipsAndTricksManager::kConfigUrlKey, "https://tips.example/config.json");
    defaults->set(TipsAndTricksManager::kPageUrlKey, "https://tips.example/");
    auto state = start(defaults);
    EXPECT_EQ(state->appStoreInfo()->appStoreId(), "1234567");
    EXPECT_EQ(state->tipsAndTricksManager()->configUrl(), "https://tips.example/config.json");
    EXPECT_EQ(state->tipsAndTricksManager()->tipsAndTricksUrl(), "https://tips.example/");
}

}  // namespace
}  // namespace tonaric
