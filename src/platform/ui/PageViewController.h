#pragma once
// Pages side by side: one page controller shows at a time inside a horizontal scroll view;
// a swipe asks the data source for the page before or after and moves there, then tells the
// delegate it finished (also when the swipe fell short: completed is then false). Pages set
// in code move without asking or telling anyone.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class PageViewController;

enum class PageNavigationDirection { Forward = 0, Reverse = 1 };

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> viewControllerBefore(PageViewController& pages, ViewController& page) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfter(PageViewController& pages, ViewController& page) = 0;
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void willTransitionTo(PageViewController& pages, const std::vector<std::shared_ptr<ViewController>>& pending) {}
    virtual void didFinishAnimating(PageViewController& pages, bool finished,
                                    const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) {}
};

class PageViewController : public ViewController {
public:
    TONARIC_UI_CLASS("PageViewController", ViewController)

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return pages_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageNavigationDirection direction,
                            bool animated, std::function<void(bool)> completion = {});

    std::shared_ptr<PageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<PageViewControllerDataSource> d) { dataSource_ = std::move(d); }
    std::shared_ptr<PageViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PageViewControllerDelegate> d) { delegate_ = std::move(d); }
    // The scroll view the pages move in.
    std::shared_ptr<ScrollView> scrollView();

    void loadView() override;

private:
    void showPage(const std::shared_ptr<ViewController>& page, PageNavigationDirection direction, bool animated);
    void layoutPages();
    void panEnded(double translationX);

    std::vector<std::shared_ptr<ViewController>> pages_;
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::weak_ptr<PageViewControllerDelegate> delegate_;
    std::shared_ptr<ScrollView> scroll_;
};

}  // namespace platform::ui
