#pragma once
// What the player screens ask of the main tab bar that may hold them: whether it has a Queue
// tab, and to switch to it. The tab bar adopts the interface (found with
// `platform::ui::adopts<PlayerTabBarHost>(tabBarController)`); a tab bar that does not adopt
// it is taken as one without a Queue tab.
//
// Threads: main thread only.

namespace tonaric {

class PlayerTabBarHost {
public:
    static constexpr const char* kInterfaceName = "PlayerTabBarHost";
    virtual ~PlayerTabBarHost() = default;
    // YES when the user configured a Queue tab.
    virtual bool isShowingQueue() const = 0;
    // Switches to the Queue tab when there is one; answers `isShowingQueue`.
    virtual bool showQueue() = 0;
};

}  // namespace tonaric
