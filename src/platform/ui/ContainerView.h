#pragma once
// The root view of a container controller (navigation, tab bar, page controllers): it lays
// its subviews out through a hook of the controller that made it, after the constraints.
//
// Threads: main thread only.

#include <functional>

#include "platform/ui/View.h"

namespace platform::ui {

class ContainerView : public View {
public:
    TONARIC_UI_CLASS("LayoutContainerView", View)
    using View::View;

    void setLayoutHook(std::function<void()> hook) { hook_ = std::move(hook); }
    void layoutSubviews() override {
        View::layoutSubviews();
        if (hook_) hook_();
    }

private:
    std::function<void()> hook_;
};

}  // namespace platform::ui
