#pragma once
// The play-queue page of the player (the scene "queueVC", also the content of a Queue tab): a
// navigation stack without a bar over the list screen. Each time it comes into view it points
// its list at the selected server's play queue, so that after a change of server the page
// shows the new server's queue.
//
// Threads: main thread only.

#include <memory>

#include "Themes/Views/NavBarLessNavigationController.h"

namespace tonaric {

class ApplicationState;

class PlayQueueNavigationController : public NavBarLessNavigationControllerViewController {
public:
    TONARIC_UI_CLASS("PlayQueueNavigationController", NavBarLessNavigationControllerViewController)

    PlayQueueNavigationController(std::shared_ptr<platform::ui::ViewController> root, std::weak_ptr<ApplicationState> state);

    void viewWillAppear(bool animated) override;

private:
    std::weak_ptr<ApplicationState> state_;
};

}  // namespace tonaric
