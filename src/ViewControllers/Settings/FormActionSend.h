#pragma once
// A row action that sends a form one of its save methods while the form lives (the row's
// action holds it weakly, so a row never keeps its form alive).
//
// Threads: main thread only.

#include <functional>
#include <memory>

#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric {

template <class F>
std::function<void(platform::ui::forms::FormBaseCell&)> send(const std::shared_ptr<F>& form, void (F::*method)()) {
    std::weak_ptr<F> weak = form;
    return [weak, method](platform::ui::forms::FormBaseCell&) {
        if (auto self = weak.lock()) ((*self).*method)();
    };
}

}  // namespace tonaric
