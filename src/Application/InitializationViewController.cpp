/*
 * Builds the first screen and ties its views and segues to the start-up hooks. The constructor
 * wraps four of the hooks with screen work and gives the whole set to an InitializationController,
 * which calls them after viewWillAppear and viewDidAppear have been passed on to it. loadView
 * creates the logo, label and indicator but keeps weak references only, so the wrapped hooks look
 * up each view when they run and skip it when it is gone.
 */
#include "Application/InitializationViewController.h"

#include <cmath>

#include "Logging/Log.h"
#include "Themes/TNTheme.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

using namespace platform::ui;

namespace {


// The logo, drawn here: a disc in the tint colour with a light ring and a hole, on clear.
ImagePtr initializationLogo(const Color& tint) {
    constexpr int kSide = 240;  // 120 points at 2x
    platform::graphics::Bitmap bitmap(kSide, kSide);
    const double c = kSide / 2.0;
    const Color ring = Color::white(1, 0.85), groove = Color::white(0, 0.25);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Distance of the pixel's centre from the middle, as a fraction of the radius of 120
            // pixels. Pixel (180, 120) gives about 0.504 and takes the tint; (0, 0) gives about
            // 1.41 and stays clear; (120, 120) gives about 0.006 and falls in the hole.
            const double r = std::hypot(x + 0.5 - c, y + 0.5 - c) / c;
            if (r > 1 || r < 0.12) continue;
            Color colour = tint;
            // The ring lies between 36 and 43.2 pixels from the middle; each groove is 2.4 pixels
            // wide.
            if (r > 0.3 && r < 0.36) colour = ring;
            else if (r > 0.55 && r < 0.57) colour = groove;
            else if (r > 0.75 && r < 0.77) colour = groove;
            bitmap.fill(Rect(x, y, 1, 1), colour);
        }
    return platform::graphics::Image::withBitmap(std::move(bitmap), 2);
}

}  // namespace

InitializationViewController::InitializationViewController(InitializationHooks hooks) {
    // Each caller's hook is moved out before its slot is refilled, and the wrapper keeps it by
    // value; a wrapper that read the slot instead would call itself. The wrappers are set even
    // when the caller gave no hook, so the controller finds these four present.
    auto showOnboarding = std::move(hooks.showOnboarding);
    hooks.showOnboarding = [this, showOnboarding] {
        if (auto indicator = activityIndicator()) indicator->stopAnimating();
        if (showOnboarding) showOnboarding();
        performSegue(kOnboardingSegue, this);
    };
    auto showMainUI = std::move(hooks.showMainUI);
    hooks.showMainUI = [this, showMainUI] {
        if (showMainUI) showMainUI();
        performSegue(kMainSegue, this);
    };
    auto loadSelected = std::move(hooks.loadSelectedMediaProvider);
    // The indicator stops only once the caller's load has returned. It was started by showInfo if
    // the start followed an upgrade.
    hooks.loadSelectedMediaProvider = [this, loadSelected] {
        if (loadSelected) loadSelected();
        if (auto indicator = activityIndicator()) indicator->stopAnimating();
    };
    auto showInfo = std::move(hooks.showInfo);
    hooks.showInfo = [this, showInfo](const std::string& text) {
        if (auto label = infoLabel()) {
            label->setFont(Font::systemFont(kInfoFontSize));
            label->setText(text);
        }
        if (auto indicator = activityIndicator()) indicator->startAnimating();
        if (showInfo) showInfo(text);
    };
    // Comes last because the hooks are moved away. The wrappers hold a plain `this`, which fits
    // since the controller belongs to this object.
    controller_ = std::make_unique<InitializationController>(std::move(hooks));
}

InitializationViewController::~InitializationViewController() = default;

void InitializationViewController::registerScene(Storyboard& storyboard,
                                                 std::function<std::shared_ptr<InitializationViewController>()> factory) {
    storyboard.registerScene(kSceneIdentifier, [factory] { return std::static_pointer_cast<ViewController>(factory()); });
    storyboard.setInitialScene(kSceneIdentifier);
    storyboard.registerSegue(kSceneIdentifier, {kOnboardingSegue, SegueKind::PresentModally, kOnboardingScene, {}, false, {}});
    storyboard.registerSegue(kSceneIdentifier, {kMainSegue, SegueKind::PresentModally, kMainScene, {}, false, {}});
}

void InitializationViewController::loadView() {
    auto root = std::make_shared<View>();
    auto theme = TNTheme::activeTheme();
    // Without an active theme the screen falls back to an orange tint, a dark background and white
    // text.
    const Color tint = theme ? theme->tintColor() : Color::rgb255(255, 149, 0);
    root->setBackgroundColor(theme ? theme->tableviewBackgroundColor() : Color::white(0.1));

    auto logo = std::make_shared<ImageView>(initializationLogo(tint));
    logo->setContentMode(ContentMode::ScaleAspectFit);
    logo->setAccessibilityIdentifier("logoImageView");
    // Left on, the constraints made from the autoresizing mask would conflict with the ones
    // activated below; the same goes for the label and the indicator.
    logo->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(logo);

    auto label = std::make_shared<Label>();
    label->setTextAlignment(TextAlignment::Center);
    // Zero lifts the line limit, so a long text wraps between the side margins and pushes the
    // indicator down.
    label->setNumberOfLines(0);
    label->setTextColor(theme ? theme->titleColor() : Color::whiteColor());
    label->setAccessibilityIdentifier("infoLabel");
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(label);

    auto indicator = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Medium);
    indicator->setColor(theme ? theme->titleColor() : Color::whiteColor());
    indicator->setAccessibilityIdentifier("activityIndicator");
    indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(indicator);

    // All three views must already be in root, as constraints need a common ancestor. In a root
    // 600 points high the logo's centre is at 260, its bottom at 320 and the label's top at 344.
    LayoutConstraint::activate(std::vector<std::shared_ptr<LayoutConstraint>>{
        logo->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        logo->centerYAnchor().constraintEqualTo(root->centerYAnchor(), -40),
        logo->widthAnchor().constraintEqualToConstant(120),
        logo->heightAnchor().constraintEqualToConstant(120),
        label->topAnchor().constraintEqualTo(logo->bottomAnchor(), 24),
        label->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        label->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -20),
        indicator->topAnchor().constraintEqualTo(label->bottomAnchor(), 16),
        indicator->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
    });
    // root owns the views through addSubview, so these weak references last as long as it does.
    logoImageView_ = logo;
    infoLabel_ = label;
    activityIndicator_ = indicator;
    setView(root);
}

void InitializationViewController::addShineAnimationToView(View& view) {
    // The size must be final here: with a width of zero both the mask and its path would be empty.
    const Size size = view.bounds().size;
    // Three widths let the mask cover the view throughout the slide. For a view 120 wide the mask
    // is 360 wide and moves from -240 to 0, so its brightest line, at the mask's middle, travels
    // from -60 to 180 and enters and leaves outside the view.
    auto mask = std::make_shared<View>(Rect(0, 0, size.width * 3, size.height));
    LayerGradient shine;
    for (double alpha : {0.1, 0.1, 0.2, 0.25, 0.2, 0.1, 0.1}) shine.colors.push_back(Color::white(1, alpha));
    // Paired with the colours by index, so both lists must keep the same length. The bright band
    // takes 4% of the mask, 14.4 points in the example above.
    shine.locations = {0.0, 0.48, 0.49, 0.5, 0.51, 0.52, 1.0};
    shine.startPoint = {0, 0};
    shine.endPoint = {1, 0};
    mask->layer().gradient = shine;
    LayerAnimation slide;
    slide.keyPath = "transform.translation.x";
    slide.fromValue = std::to_string(-2 * size.width);
    slide.toValue = "0";
    slide.duration = kShineDuration;
    slide.repeatCount = 0;
    slide.autoreverses = false;
    mask->layer().addAnimation(kShineAnimationKey, slide);
    // A later call puts a new mask in place of the old one instead of stacking them.
    view.layer().maskView = mask;
}

void InitializationViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Gives the logo and label their real bounds before the shine measures them.
    view()->layoutIfNeeded();
    if (auto logo = logoImageView()) addShineAnimationToView(*logo);
    if (auto label = infoLabel()) addShineAnimationToView(*label);
    controller_->viewWillAppear();
}

void InitializationViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Passed on at every appearance. After onboarding the controller decides again: it leaves the
    // way on to the random songs, or opens onboarding once more if there is still no server.
    controller_->viewDidAppear();
}

bool InitializationViewController::canPerformUnwindAction(const std::string& action, ViewController&, platform::ui::KitObject*) {
    // Onboarding ends here; the unwind itself does nothing more.
    return action == "onboardingCompleteUnwind:";
}

}  // namespace tonaric
