#pragma once
// Tabs of controllers with a tab bar below: one controller's view shows at a time, and only
// that controller hears appearance callbacks.
//
// A tab switch from A to B calls A.viewWillDisappear, B.viewWillAppear, then (once the
// transition ends: at once, or on the next run-loop turn when the delegate's animator runs
// animated) A.viewDidDisappear, B.viewDidAppear. A tap on a tab asks the delegate's
// `shouldSelect` first and tells its `didSelect` after; a selection made in code asks
// neither. Both ask the delegate for an animator of the switch.
//
// Threads: main thread only.

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController& tabs, ViewController& controller) { return true; }
    virtual void didSelectViewController(TabBarController& tabs, ViewController& controller) {}
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForTransition(TabBarController& tabs,
                                                                                   ViewController& from,
                                                                                   ViewController& to) {
        return nullptr;
    }
    virtual std::shared_ptr<InteractiveTransitioning> interactionControllerForAnimationController(
        TabBarController& tabs, AnimatedTransitioning& animator) {
        return nullptr;
    }
};

class TabBarController : public ViewController {
public:
    TabBarController* asTabBarController() override { return this; }
    TONARIC_UI_CLASS("TabBarController", ViewController)

    static constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    // Replaces the tabs; the selected controller stays selected when it is still a tab,
    // else the tab at the same position (or the first) is selected.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);

    std::size_t selectedIndex() const { return selected_; }
    virtual void setSelectedIndex(std::size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    virtual void setSelectedViewController(const std::shared_ptr<ViewController>& controller);
    // What a tap on tab `index` does: asks the delegate, selects, tells the delegate.
    void selectTabByUser(std::size_t index);
    bool isTransitioning() const { return transitioning_; }

    std::shared_ptr<TabBar> tabBar();
    std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void loadView() override;
    EdgeInsets barInsetsInWindow() const override;

private:
    void layoutContainer();
    void refreshBarItems();
    void switchTo(std::size_t index, bool animated);

    std::vector<std::shared_ptr<ViewController>> tabs_;
    std::size_t selected_ = kNotFound;
    std::shared_ptr<TabBar> bar_;
    bool transitioning_ = false;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace platform::ui
