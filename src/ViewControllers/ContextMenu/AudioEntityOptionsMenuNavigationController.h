#pragma once
// The navigation controller inside a menu card. Its pages carry their own headers, so its
// bar stays hidden. A push or pop cross-fades the pages over 0.3 s while the card takes the
// incoming page's height around its centre; a rotation keeps the card centred at the top
// page's height; a page whose content height changed asks for the card to follow
// (`invalidateChildContentHeight`).
//
// When the controller is the content of a form sheet, the card it resizes is the sheet's;
// otherwise it resizes its own view inside its superview.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Transition.h"

namespace tonaric {

class AudioEntityOptionsMenuNavigationController : public platform::ui::NavigationController,
                                                   public platform::ui::NavigationControllerDelegate,
                                                   public platform::ui::AnimatedTransitioning {
public:
    TONARIC_UI_CLASS("AudioEntityOptionsMenuNavigationController", NavigationController)
    using NavigationController::NavigationController;

    static constexpr double kTransitionDuration = 0.3;

    // The height the top page reports, or the card's current height when it reports none.
    double topPageHeight();
    void invalidateChildContentHeight();

    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() const override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;

    std::shared_ptr<platform::ui::AnimatedTransitioning> animationControllerForOperation(
        platform::ui::NavigationController& navigation, platform::ui::NavigationOperation operation,
        platform::ui::ViewController& from, platform::ui::ViewController& to) override;
    double transitionDuration(platform::ui::TransitionContext* context) override;
    void animateTransition(platform::ui::TransitionContext& context) override;

    void* adoptedInterface(std::string_view name) override;

private:
    double currentCardHeight();
    // Gives the card the height, centred on its superview (a sheet places its own card).
    void resizeCard(double height);
};

}  // namespace tonaric
