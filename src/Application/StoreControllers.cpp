/*
 * Puts default makers into the store slots of the application state, each building its controller
 * when the slot is called, not at installation. A slot that already holds a maker is left alone,
 * so replacements must be set before this runs.
 */
#include "Application/StoreControllers.h"

#include "AppStore/AppStoreInfo.h"
#include "AppStore/TipJarController.h"
#include "AppStore/TipsAndTricksManager.h"
#include "Application/AppInformation.h"
#include "Application/ApplicationState.h"
#include "platform/storekit/ConfiguredStore.h"

namespace tonaric {

void installStoreControllers(ApplicationServiceSlots& slots, std::shared_ptr<platform::UserDefaults> defaults) {
    auto& c = slots.controllers;
    // The capture shares ownership of the defaults, so they live as long as the maker does.
    if (!c.appStoreInfo) c.appStoreInfo = [defaults] { return AppStoreInfo::newFromSettings(defaults); };
    if (!c.tipsAndTricks) c.tipsAndTricks = [defaults] { return TipsAndTricksManager::newFromSettings(defaults); };
    if (!c.tipJar) {
        c.tipJar = [] {
            platform::storekit::ConfiguredStore::Options options;
            const platform::Dictionary info = appBundleInfo();
            // Without an identifier string in the bundle info, the options keep their own default.
            if (const std::string* id = info["CFBundleIdentifier"].getString()) options.bundleIdentifier = *id;
            return TipJarController::newWithProductIds(std::vector<std::string>(std::begin(kTipProductIds), std::end(kTipProductIds)),
                                                       std::make_shared<platform::storekit::ConfiguredStore>(options));
        };
    }
}

}  // namespace tonaric
