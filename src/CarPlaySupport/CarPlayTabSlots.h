#pragma once
// The car's five tabs as the tab settings see them: the kinds each slot offers, their titles
// and the kind a slot holds, read from and written to the CarPlay controller, which has the
// car read its tabs again at once.
//
// Threads: main thread only.

#include <memory>

#include "CarPlaySupport/CarPlayController.h"
#include "ViewControllers/Settings/TabSlotsController.h"

namespace tonaric {

class CarPlayTabSlots : public TabSlotsController {
public:
    explicit CarPlayTabSlots(std::weak_ptr<CarPlayController> controller) : controller_(std::move(controller)) {}

    std::vector<std::uint64_t> optionsForTabIndex(std::uint64_t slot) const override {
        return CarPlayController::optionsForTabIndex(slot);
    }
    std::string titleForTabBarItem(std::uint64_t kind) const override { return CarPlayController::titleForTabBarItem(kind); }
    std::uint64_t tabBarItemForTabIndex(std::uint64_t slot) const override {
        auto c = controller_.lock();
        return c ? c->tabBarItemForTabIndex(slot) : 0;
    }
    void setTabBarItem(std::uint64_t kind, std::uint64_t slot) override {
        if (auto c = controller_.lock()) c->setTabBarItem(kind, slot);
    }

private:
    std::weak_ptr<CarPlayController> controller_;
};

}  // namespace tonaric
