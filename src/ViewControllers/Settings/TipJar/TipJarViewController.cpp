/*
 * Fills a form with the store's titles and prices, and takes a purchase from the tapped row to its
 * outcome. A row's action name leads to one of the give methods and on to buyTipProduct, which
 * performs the progress segue. prepareForSegue notes the card that segue creates, and the store's
 * answer dismisses it before the thanks or the error appears. The screen holds the app state and
 * the card weakly, so both are locked before use and may turn out to be gone.
 */
#include "ViewControllers/Settings/TipJar/TipJarViewController.h"

#include "AppStore/TipJarController.h"
#include "Application/AppInformation.h"
#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/StoreControllers.h"
#include "Logging/Log.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "platform/storekit/PriceFormat.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric {

namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {
struct TipProduct {
    const char* productId;
    std::uint64_t amount;
};
// The amount goes to analytics as the size of the tip; the price shown comes from the store's
// product.
constexpr TipProduct kSmall{"TONARIC_TIP_TRACK", 1}, kMedium{"TONARIC_TIP_EP", 2}, kLarge{"TONARIC_TIP_ALBUM", 4};

// The separator is added once something is in the result, so "A" and "B" with ", " give "A, B",
// and an empty list gives an empty string.
std::string joinedTipFeatures(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}
}  // namespace

std::optional<std::string> tipJarFeatureInfo(const std::optional<std::string>& originalAppVersion) {
    if (TonaricVersionHistory::appIsLatestVersion() || !originalAppVersion || originalAppVersion->empty()) return std::nullopt;
    // An original version "2.1" is looked up as "2.1.0", and the same string serves for both the
    // count and the features.
    const std::string version = *originalAppVersion + ".0";
    const auto versions = TonaricVersionHistory::versionsSince(version, false);
    if (versions.empty()) return std::nullopt;
    return "Tonaric has received " + std::to_string(versions.size()) +
           " updates since bought: " + joinedTipFeatures(TonaricVersionHistory::featuresSinceVersion(version), ", ");
}

void TipJarViewController::viewDidLoad() {
    SettingsFormViewController::viewDidLoad();
    setTitle("Tip Jar");
    auto state = state_.lock();
    auto tipJar = state ? state->tipJarController() : nullptr;
    form_ = std::make_shared<TipJarForm>();
    struct Row {
        const char* productId;
        std::string* price;
        std::string* title;
    } rows[] = {{kSmall.productId, &form_->smallTip, &form_->smallTipTitle},
                {kMedium.productId, &form_->mediumTip, &form_->mediumTipTitle},
                {kLarge.productId, &form_->largeTip, &form_->largeTipTitle}};
    // The pointers in rows write straight into the form. A product the store does not have leaves
    // its row's title and price empty; a price that cannot be formatted leaves just the price
    // empty.
    for (const auto& row : rows) {
        const auto* product = tipJar ? tipJar->productWithId(row.productId) : nullptr;
        if (!product) continue;
        *row.title = product->localizedTitle;
        if (auto price = platform::storekit::localizedPrice(*product)) *row.price = *price;
        else TN_LOG("ui", kLogError, "[E] tip jar: the price \"%s\" of %s cannot be shown in \"%s\"", product->price.c_str(),
                    row.productId, product->priceLocale.c_str());
    }
    form_->featureInfo = tipJarFeatureInfo(tipJar ? tipJar->originalAppVersion() : std::nullopt);
    // Handed over after the strings are filled in, since fields() copies the titles into the rows.
    setForm(form_);
    // A strong pointer in handlers that this controller holds would keep it alive for good.
    std::weak_ptr<TipJarViewController> weak = std::static_pointer_cast<TipJarViewController>(sharedController());
    auto action = [weak](void (TipJarViewController::*give)()) {
        return [weak, give](forms::FormBaseCell&) {
            if (auto self = weak.lock()) ((*self).*give)();
        };
    };
    registerFormAction("giveSmallTip", action(&TipJarViewController::giveSmallTip));
    registerFormAction("giveMediumTip", action(&TipJarViewController::giveMediumTip));
    registerFormAction("giveLargeTip", action(&TipJarViewController::giveLargeTip));
}

void TipJarViewController::viewDidAppear(bool animated) {
    SettingsFormViewController::viewDidAppear(animated);
    AppAnalytics::didViewTipJar();
}

void TipJarViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject* sender) {
    SettingsFormViewController::prepareForSegue(segue, sender);
    auto progress = std::dynamic_pointer_cast<TipInProgressViewController>(segue.destination());
    if (!progress) return;
    // The store's answer uses this to find the card it has to dismiss.
    progressViewController_ = progress;
    if (auto error = configureTipInProgressHudSegue(*this, segue))
        TN_LOG("ui", kLogError, "[E] tip jar: the progress card: %s", error->description().c_str());
}

void TipJarViewController::giveSmallTip() { buyTipProduct(kSmall.productId, kSmall.amount); }
void TipJarViewController::giveMediumTip() { buyTipProduct(kMedium.productId, kMedium.amount); }
void TipJarViewController::giveLargeTip() { buyTipProduct(kLarge.productId, kLarge.amount); }

void TipJarViewController::buyTipProduct(const std::string& productId, std::uint64_t tipAmount) {
    auto state = state_.lock();
    auto tipJar = state ? state->tipJarController() : nullptr;
    // Checked before the card is shown, since without a purchase no answer would come to take it
    // down.
    if (!tipJar) {
        TN_LOG("ui", kLogError, "[E] tip jar: no store to buy %s from", productId.c_str());
        return;
    }
    // A card that fails to appear does not stop the purchase; the answer then finds nothing to
    // dismiss and finishes at once.
    if (auto error = performSegue(kProgressSegue, this))
        TN_LOG("ui", kLogError, "[E] tip jar: %s", error->description().c_str());
    std::weak_ptr<TipJarViewController> weak = std::static_pointer_cast<TipJarViewController>(sharedController());
    tipJar->buyProductWithId(productId, [weak, tipAmount](const platform::storekit::PaymentTransaction&,
                                                          const std::optional<platform::Error>& error) {
        // The answer can come after the screen has gone, in which case it ends here with no alert,
        // toast or analytics.
        auto self = weak.lock();
        if (!self) return;
        // Runs at once or after the dismissal, so it keeps its own copy of the error, which was
        // passed by reference, and locks the screen again.
        auto finish = [weak, tipAmount, error] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                auto state = self->state_.lock();
                if (auto toasts = state ? state->services().toasts : nullptr)
                    toasts->showErrorToast("Failed to buy", platform::storekit::errorText(*error), kErrorToastSeconds);
                return;
            }
            // A failed purchase has returned above, so it is not counted as a tip.
            AppAnalytics::didTip(tipAmount);
            self->sayThanksForSupportingTonaric();
        };
        // The alert goes up once the card has gone, so the two do not fight over the screen.
        if (auto progress = self->progressViewController_.lock(); progress && (progress->presentingViewController() || progress->parent()))
            progress->dismiss(true, finish);
        else
            finish();
    });
}

void TipJarViewController::sayThanksForSupportingTonaric() {
    auto alert = ui::AlertController::make(
        std::string("Thanks for the tip!"),
        std::string("\nThanks for supporting ongoing development of Tonaric.\nThis helps keeping all new features free for everybody."),
        ui::AlertControllerStyle::Alert);
    alert->addAction({"OK", ui::AlertActionStyle::Default, nullptr});
    if (auto error = present(alert, true)) TN_LOG("ui", kLogError, "[E] tip jar: the thanks: %s", error->description().c_str());
}

void registerTipJarScenes(ui::Storyboard& storyboard, const std::string& homeScene, std::weak_ptr<ApplicationState> state,
                          std::shared_ptr<TNThemeManager> themeManager) {
    // The factories build a new controller per call. They hold the app state weakly, so the
    // storyboard does not keep it alive, but they share ownership of the theme manager.
    storyboard.registerScene(TipJarViewController::kSceneIdentifier, [state, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<TipJarViewController>(state, themeManager));
    });
    storyboard.registerScene(TipInProgressViewController::kSceneIdentifier, [themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<TipInProgressViewController>(themeManager));
    });
    storyboard.registerSegue(homeScene, {TipJarViewController::kSegue, ui::SegueKind::Show, TipJarViewController::kSceneIdentifier});
    // buyTipProduct performs this segue by name, so it has to start from the tip jar's own scene.
    storyboard.registerSegue(TipJarViewController::kSceneIdentifier,
                             {TipJarViewController::kProgressSegue, ui::SegueKind::FormSheet, TipInProgressViewController::kSceneIdentifier});
}

}  // namespace tonaric
