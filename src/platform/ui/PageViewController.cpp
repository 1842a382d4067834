/*
 * Shows one page at a time in the middle of a scroll view three pages wide. When a drag ends,
 * panEnded() asks the data source for a neighbour if it went far enough, showPage() swaps the
 * child controllers, and the offset returns to the middle. pages_ holds the current page, and
 * before the view is loaded it just remembers what to show.
 */
#include "platform/ui/PageViewController.h"

#include "platform/ui/Animation.h"
#include "platform/ui/ContainerView.h"

namespace platform::ui {

std::shared_ptr<ScrollView> PageViewController::scrollView() {
    view();
    return scroll_;
}

void PageViewController::loadView() {
    auto root = ContainerView::forController(*this, &PageViewController::layoutPages);
    std::weak_ptr<ViewController> weak = sharedController();
    scroll_ = std::make_shared<ScrollView>(root->bounds());
    scroll_->setShowsHorizontalScrollIndicator(false);
    scroll_->setShowsVerticalScrollIndicator(false);
    root->addSubview(scroll_);
    // The closure lives in a recognizer of a view this controller owns, so it holds the controller
    // weakly to avoid a cycle.
    scroll_->panGestureRecognizer()->addTarget([weak](GestureRecognizer& g) {
        auto self = weak.lock();
        if (!self || g.state() != GestureState::Ended) return;
        static_cast<PageViewController&>(*self).panEnded(static_cast<PanGestureRecognizer&>(g).translationInView(nullptr).x);
    });
    setView(root);
    // showPage() ignores a page that is already current and does no view work before setView().
    // The remembered page is therefore taken out of pages_ first and shown only now.
    if (!pages_.empty()) {
        auto page = pages_.front();
        pages_.clear();
        showPage(page, PageNavigationDirection::Forward, false);
    }
}

// At a width of 390 the content is 1170 wide and the page sits at x 390, which is also the resting
// offset. During a drag the offset is left alone, so a layout pass does not pull the page from
// under the finger.
void PageViewController::layoutPages() {
    if (!scroll_) return;
    Rect b = view()->bounds();
    scroll_->setFrame(b);
    // Room for a page on either side, the current one in the middle.
    scroll_->setContentSize({b.width() * 3, b.height()});
    if (!scroll_->isDragging()) scroll_->setContentOffset({b.width(), 0});
    if (!pages_.empty() && pages_.front()->isViewLoaded()) pages_.front()->view()->setFrame({b.width(), 0, b.width(), b.height()});
}

// Both appearance transitions begin before the views are swapped and end after it, the old page's
// first. Parent links settle last, so both controllers are still children during those callbacks.
// A null page just removes the old one.
void PageViewController::showPage(const std::shared_ptr<ViewController>& page, PageNavigationDirection direction,
                                  bool animated) {
    auto old = pages_.empty() ? nullptr : pages_.front();
    if (old == page) return;
    pages_ = {page};
    if (!isViewLoaded()) return;
    bool onScreen = isAppearedOrAppearing();
    if (page) {
        addChild(page);
        page->view()->setFrame({scroll_->bounds().width(), 0, scroll_->bounds().width(), scroll_->bounds().height()});
        if (onScreen) page->beginAppearanceTransition(true, animated);
        scroll_->addSubview(page->view());
    }
    if (old) {
        old->willMoveToParent(nullptr);
        if (onScreen) old->beginAppearanceTransition(false, animated);
        old->view()->removeFromSuperview();
    }
    if (animated)
        Animation::record({AnimationKind::Transition, 0.3, 0,
                           direction == PageNavigationDirection::Forward ? "page forward" : "page reverse", view()->dumpId()});
    if (onScreen) {
        if (old) old->endAppearanceTransition();
        if (page) page->endAppearanceTransition();
    }
    if (old) old->removeFromParent();
    if (page) page->didMoveToParent(this);
    view()->setNeedsLayout();
}

// Only the first page is used. The completion is handed on even if that page was already showing.
void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> pages,
                                            PageNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion) {
    showPage(pages.empty() ? nullptr : pages.front(), direction, animated);
    if (completion) Animation::finishCompletion([completion](bool finished) { completion(finished); });
}

// A page turns when the drag passes a quarter of the width: at 390, a dx of -120 asks for the page
// after and 120 for the one before, while 97.5 exactly turns nothing.
void PageViewController::panEnded(double dx) {
    auto current = pages_.empty() ? nullptr : pages_.front();
    auto ds = dataSource();
    double width = view()->bounds().width();
    std::shared_ptr<ViewController> next;
    PageNavigationDirection direction = PageNavigationDirection::Forward;
    if (current && ds && dx < -width / 4) next = ds->viewControllerAfter(*this, *current);
    if (current && ds && dx > width / 4) {
        next = ds->viewControllerBefore(*this, *current);
        direction = PageNavigationDirection::Reverse;
    }
    // Copied before showPage() replaces pages_, because the delegate is told which pages were
    // showing before.
    std::vector<std::shared_ptr<ViewController>> previous = pages_;
    auto d = delegate();
    if (next && d) d->willTransitionTo(*this, {next});
    if (next) showPage(next, direction, true);
    // Runs whether or not a page turned, since the current page is always laid out in the middle.
    // The delegate then hears of the end in both cases, and the last argument says whether there
    // was a new page.
    scroll_->setContentOffset({width, 0});
    if (d) d->didFinishAnimating(*this, true, previous, next != nullptr);
}

}  // namespace platform::ui
