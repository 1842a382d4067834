#include "ViewControllers/Player/PlayQueueNavigationController.h"

#include "Application/ApplicationState.h"
#include "ViewControllers/BrowseViewController.h"

namespace tonaric {

PlayQueueNavigationController::PlayQueueNavigationController(std::shared_ptr<platform::ui::ViewController> root,
                                                             std::weak_ptr<ApplicationState> state)
    : NavBarLessNavigationControllerViewController(root), state_(std::move(state)) {
    // The list picks its data source when its view loads, which may come before this stack
    // first appears: it is pointed at the queue from the start.
    auto* list = dynamic_cast<BrowseViewController*>(root.get());
    if (auto s = state_.lock(); list && s) list->setPresentedEntity(s->mediaPlayQueue());
}

void PlayQueueNavigationController::viewWillAppear(bool animated) {
    NavBarLessNavigationControllerViewController::viewWillAppear(animated);
    if (viewControllers().empty()) return;
    auto* list = dynamic_cast<BrowseViewController*>(viewControllers().front().get());
    auto state = state_.lock();
    if (list && state) list->setPresentedEntity(state->mediaPlayQueue());
}

}  // namespace tonaric
