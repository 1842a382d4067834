#pragma once
// What the tab settings ask of a controller with five tab slots (the app's tab bar, the car's
// tab list): the tab kinds a slot offers, a kind's title, the kind a slot holds and a change
// of it, which the controller stores and shows at once. The app's tab bar registers itself
// as `appTabBarSlots` when it is made.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tonaric {

class TabSlotsController {
public:
    virtual ~TabSlotsController() = default;
    virtual std::vector<std::uint64_t> optionsForTabIndex(std::uint64_t slot) const = 0;
    virtual std::string titleForTabBarItem(std::uint64_t kind) const = 0;
    virtual std::uint64_t tabBarItemForTabIndex(std::uint64_t slot) const = 0;
    virtual void setTabBarItem(std::uint64_t kind, std::uint64_t slot) = 0;

    // The app's main tab bar, while one is registered.
    static std::shared_ptr<TabSlotsController> appTabBarSlots();
    static void setAppTabBarSlots(std::weak_ptr<TabSlotsController> slots);
};

}  // namespace tonaric
