/*
 * Runs the push, pop and rotation of pages in a card whose height follows the page on show. The
 * controller is its own navigation delegate and its own animator, so a push or pop comes back to
 * animateTransition. The target height is asked of the page, with the present height standing in
 * when it gives none. Resizing then splits in two: an enclosing form sheet is told the new size,
 * while without one the controller moves its own view.
 */
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"

#include "Themes/ThemeChange.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "platform/ui/Animation.h"
#include "platform/ui/FormSheetController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// 0 stands for no height, both for a page that does not adopt the interface and for one that
// reports 0; callers put the current height in its place.
double reportedHeight(ui::ViewController* page) {
    auto* height = ui::adopts<IViewControllerFullContentHeight>(page);
    return height ? height->fullContentHeight() : 0;
}

// Looks at the direct parent alone. The pointer does not own the sheet, so it is fetched anew for
// each use and not kept across an animation.
ui::FormSheetController* enclosingSheet(ui::ViewController& controller) {
    auto parent = controller.parent();
    return parent && parent->isKindOfClass(ui::FormSheetController::kClassName)
               ? static_cast<ui::FormSheetController*>(parent.get())
               : nullptr;
}
}  // namespace

void* AudioEntityOptionsMenuNavigationController::adoptedInterface(std::string_view name) {
    if (name == ui::AnimatedTransitioning::kInterfaceName) return static_cast<ui::AnimatedTransitioning*>(this);
    return NavigationController::adoptedInterface(name);
}

void AudioEntityOptionsMenuNavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    setNavigationBarHidden(true);
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuNavigationController>(sharedController());
    // Makes this controller the one asked for an animator; without it a push or pop would not
    // reach animateTransition and the card would not follow the page.
    setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(self));
    onThemeChange<AudioEntityOptionsMenuNavigationController>(
        *this, [](AudioEntityOptionsMenuNavigationController& nav, const TNThemePtr& theme, TNThemeChangeType) {
            if (theme) nav.view()->setBackgroundColor(theme->tableviewBackgroundColor());
        });
}

unsigned AudioEntityOptionsMenuNavigationController::supportedInterfaceOrientations() const {
    return ui::kOrientationAll;
}

std::shared_ptr<ui::AnimatedTransitioning> AudioEntityOptionsMenuNavigationController::animationControllerForOperation(
    ui::NavigationController&, ui::NavigationOperation operation, ui::ViewController&, ui::ViewController&) {
    if (operation != ui::NavigationOperation::Push && operation != ui::NavigationOperation::Pop) return nullptr;
    return std::static_pointer_cast<AudioEntityOptionsMenuNavigationController>(sharedController());
}

double AudioEntityOptionsMenuNavigationController::transitionDuration(ui::TransitionContext*) { return kTransitionDuration; }

double AudioEntityOptionsMenuNavigationController::currentCardHeight() {
    if (auto* sheet = enclosingSheet(*this)) return sheet->contentViewSize.height;
    return view()->frame().height();
}

double AudioEntityOptionsMenuNavigationController::topPageHeight() {
    const double height = reportedHeight(topViewController().get());
    return height > 0 ? height : currentCardHeight();
}

void AudioEntityOptionsMenuNavigationController::resizeCard(double height) {
    if (auto* sheet = enclosingSheet(*this)) {
        sheet->resizeContentView({sheet->contentViewSize.width, height});
        return;
    }
    auto own = view();
    const ui::Rect frame = own->frame();
    own->setFrame({frame.x(), frame.y(), frame.width(), height});
    if (auto super = own->superview()) {
        const ui::Rect b = super->bounds();
        // setFrame keeps the old top, so centring comes after it: in a superview 600 high a card
        // of 200 gets its centre at 300 and its top at 100.
        own->setCenter({b.x() + b.width() / 2, b.y() + b.height() / 2});
    }
}

void AudioEntityOptionsMenuNavigationController::animateTransition(ui::TransitionContext& context) {
    auto incoming = context.viewControllerForKey(ui::TransitionKey::To);
    // A page that reports no height keeps the card as it is rather than folding it away.
    const double reported = reportedHeight(incoming.get());
    // Asks the incoming page and not topPageHeight, so the result does not hang on whether the
    // stack has already changed.
    const double height = reported > 0 ? reported : currentCardHeight();
    auto incomingView = incoming->view();
    incomingView->setAlpha(0);
    context.containerView()->addSubview(incomingView);
    // Captured by both blocks so that the context lives until completeTransition has been called.
    auto keep = context.shared_from_this();
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuNavigationController>(sharedController());
    ui::Animation::animate(
        kTransitionDuration,
        [self, incomingView, height, keep] {
            incomingView->setAlpha(1);
            // The card is resized before the page's frame is set, because the container's bounds
            // are read afterwards and should reflect the new height.
            self->resizeCard(height);
            incomingView->setFrame(keep->containerView()->bounds());
        },
        [incomingView, keep](bool finished) {
            incomingView->setAlpha(1);
            keep->completeTransition(finished);
        });
}

void AudioEntityOptionsMenuNavigationController::viewWillTransitionToSize(ui::Size size,
                                                                         ui::TransitionCoordinator& coordinator) {
    NavigationController::viewWillTransitionToSize(size, coordinator);
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuNavigationController>(sharedController());
    coordinator.animateAlongside([self, size](ui::TransitionCoordinator&) {
        const double height = self->topPageHeight();
        if (auto* sheet = enclosingSheet(*self)) {
            // The sheet lays its card out in the new bounds; it only needs the height.
            sheet->resizeContentView({sheet->contentViewSize.width, height});
            return;
        }
        auto own = self->view();
        const double width = own->frame().width();
        // Works from the size to come, not from the superview's present bounds: for 568 by 320, a
        // card of 280 by 200 goes to x = 144, y = 60.
        own->setFrame({(size.width - width) / 2, (size.height - height) / 2, width, height});
    });
}

void AudioEntityOptionsMenuNavigationController::invalidateChildContentHeight() {
    // Before the view is loaded there is no card to resize, and the heights below would have to
    // ask for the view.
    if (!isViewLoaded()) return;
    const double height = topPageHeight();
    const double old = currentCardHeight();
    if (height == old) return;
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuNavigationController>(sharedController());
    ui::Animation::animate(kTransitionDuration, [self, height, old] {
        if (auto* sheet = enclosingSheet(*self)) {
            sheet->resizeContentView({sheet->contentViewSize.width, height});
            return;
        }
        auto own = self->view();
        const ui::Rect f = own->frame();
        // Moving the top by half the change keeps the card's centre where it is: going from 200
        // high at y = 100 to 300 high gives y = 50, with the centre still at 200.
        own->setFrame({f.x(), f.y() - (height - old) / 2, f.width(), height});
    });
}

}  // namespace tonaric
