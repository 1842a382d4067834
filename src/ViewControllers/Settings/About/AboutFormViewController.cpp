/*
 * Runs the credits screen: it shows an AboutForm and answers its two actions, one with a web page
 * and one with the list of acknowledgements. From that list a second action opens a single
 * licence, so the path is credits, acknowledgements, licence text. Both steps go through pushForm,
 * which gives each form a screen of its own on the current navigation stack.
 */
#include "ViewControllers/Settings/About/AboutFormViewController.h"

#include "Logging/Log.h"
#include "RadioDirectory/RadioBrowser/RadioBrowserHomePage.h"
#include "ViewControllers/Settings/About/AcknowledgementsForms.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/WebPageController.h"
#include "platform/ui/forms/FormBaseCell.h"
#include "platform/ui/forms/FormRows.h"

namespace tonaric {

namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {
// A themed form screen of `form`, pushed on the navigation stack `from` is on.
std::shared_ptr<SettingsFormViewController> pushForm(SettingsFormViewController& from, std::shared_ptr<forms::Form> form) {
    // `form` must not be null, as its class name and title are read here. A null result means
    // nothing was pushed, either for want of a navigation stack or because the new screen is of
    // another type.
    auto* navigation = from.navigationController();
    if (!navigation) {
        TN_LOG("ui", kLogError, "[E] credits: no navigation stack to push \"%s\" on", form->formClass().name().c_str());
        return nullptr;
    }
    auto screen = std::dynamic_pointer_cast<SettingsFormViewController>(from.makeSubFormViewController());
    if (!screen) return nullptr;
    // The title is read before the form is moved into the screen; after the move `form` is empty.
    if (auto title = form->kwx_formTitle()) screen->setTitle(*title);
    screen->setForm(std::move(form));
    navigation->pushViewController(screen, true);
    return screen;
}
}  // namespace

void AboutFormViewController::viewDidLoad() {
    SettingsFormViewController::viewDidLoad();
    setTitle("Credits");
    form_ = std::make_shared<AboutForm>();
    setForm(form_);
    // Registered under the same constants that AboutForm::fields() puts in its rows, so a renamed
    // action stays in step on both sides.
    registerFormAction(AboutForm::kVisitAction, [this](forms::FormBaseCell&) { visitRadioBrowserWebPage(); });
    registerFormAction(AboutForm::kShowCreditsAction, [this](forms::FormBaseCell&) { showCredits(); });
}

void AboutFormViewController::visitRadioBrowserWebPage() {
    auto sheet = ui::WebPageController::make(kRadioBrowserHomePage);
    if (!sheet) return;
    // Themed before it is presented, so it doesn't first appear in the default look; without an
    // active theme it keeps that look.
    if (auto theme = activeTheme()) theme->applyThemeToWebPageController(*sheet);
    if (auto error = present(sheet, true)) TN_LOG("ui", kLogError, "[E] radio directory page: %s", error->description().c_str());
}

void AboutFormViewController::showCredits() {
    auto screen = pushForm(*this, std::make_shared<AcknowledgementsForm>());
    if (!screen) return;
    // "Acknowledgements" as the licence screens' back title would run into their titles.
    screen->navigationItem()->setBackBarButtonItem(ui::BarButtonItem::withTitle("Back"));
    // The handler is registered on the very screen it needs, so a strong pointer here would make
    // the screen own itself and never be freed.
    std::weak_ptr<SettingsFormViewController> weak = screen;
    screen->registerFormAction(AcknowledgementsForm::kShowLicenceAction, [weak](forms::FormBaseCell& sender) {
        auto list = weak.lock();
        // The row's key picks the licence, so the keys of AcknowledgementsForm's rows must be ones
        // licenceForKey knows; for an unknown key the tap is logged and nothing opens.
        const auto* licence = AcknowledgementsForm::licenceForKey(sender.field().key());
        if (!list || !licence) {
            TN_LOG("ui", kLogError, "[E] acknowledgements: no licence for row \"%s\"", sender.field().key().c_str());
            return;
        }
        pushForm(*list, std::make_shared<LicenceTextForm>(*licence));
    });
}

// Makes the credits screen reachable from `homeScene` by a segue. The scene's factory keeps its
// own reference to the theme manager and builds a new controller on each call.
void registerAboutScenes(ui::Storyboard& storyboard, const std::string& homeScene, std::shared_ptr<TNThemeManager> themeManager) {
    storyboard.registerScene(AboutFormViewController::kSceneIdentifier, [themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<AboutFormViewController>(themeManager));
    });
    storyboard.registerSegue(homeScene, {AboutFormViewController::kSegue, ui::SegueKind::Show, AboutFormViewController::kSceneIdentifier});
}

}  // namespace tonaric
