#pragma once
// The root view of a container controller (navigation, tab bar, page controllers): it lays
// its subviews out through a hook of the controller that made it, after the constraints.
//
// Threads: main thread only.

#include <functional>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class ContainerView : public View {
public:
    TONARIC_UI_CLASS("LayoutContainerView", View)
    using View::View;

    void setLayoutHook(std::function<void()> hook) { hook_ = std::move(hook); }

    // A root view for `controller` that calls `layout` on it (held weakly) after each layout.
    template <class Controller>
    static std::shared_ptr<ContainerView> forController(Controller& controller, void (Controller::*layout)()) {
        auto view = std::make_shared<ContainerView>(Screen::main().bounds());
        std::weak_ptr<ViewController> weak = controller.sharedController();
        view->setLayoutHook([weak, layout] {
            if (auto self = weak.lock()) (static_cast<Controller&>(*self).*layout)();
        });
        return view;
    }
    void layoutSubviews() override {
        View::layoutSubviews();
        if (hook_) hook_();
    }

private:
    std::function<void()> hook_;
};

}  // namespace platform::ui
