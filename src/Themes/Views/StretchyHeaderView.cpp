/*
 * Keeps a picture container inside a table header and resizes it with the table's scroll offset.
 * setupStretchyHeaderView() reuses the table's header or makes, configures and installs a new one.
 * From one offset, adaptToScrollViewOffset() derives the container size, the fade of the
 * navigation bar and visibleFraction_. configureForSize() has to come first, as it stores the
 * inset, the bar threshold and the bottom distance used there.
 */
#include "Themes/Views/StretchyHeaderView.h"
#include "Themes/AppArtwork.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace tonaric {

using platform::ui::NavigationBar;
using platform::ui::NavigationController;

namespace {
std::shared_ptr<NavigationBar> stretchyHeaderBar(const std::shared_ptr<platform::ui::ViewController>& controller) {
    auto* nav = controller ? controller->navigationController() : nullptr;
    return nav ? nav->navigationBar() : nullptr;
}
}  // namespace

// Only the size is used here; the other arguments take effect when they are passed to
// configureForSize() after construction.
StretchyHeaderView::StretchyHeaderView(Size size, double, const std::shared_ptr<platform::ui::ViewController>&, unsigned) {
    setFrame({0, 0, size.width, size.height});
    container_ = std::make_shared<platform::ui::View>();
    container_->setClipsToBounds(true);
    containerWidth_ = size.width;
    containerHeight_ = size.height;
}

// The container joins the header once the header is owned (a view adds subviews through its
// shared owner), which every way of making one ensures before configuring it.
void StretchyHeaderView::installContainer() {
    // Configuration runs again on each size change, so the container is added only when it is not
    // yet in this header.
    if (container_->superview().get() != this) addSubview(container_);
}

std::shared_ptr<platform::ui::ImageView> StretchyHeaderView::headerImageView() {
    if (!imageView_) {
        auto view = std::make_shared<platform::ui::ImageView>();
        view->setContentMode(platform::ui::ContentMode::ScaleAspectFit);
        setHeaderImageView(view);
    }
    return imageView_;
}

void StretchyHeaderView::setHeaderImageView(std::shared_ptr<platform::ui::ImageView> view) {
    // The old image view leaves the container first, so two pictures never overlap. Passing null
    // just removes the picture.
    if (imageView_) imageView_->removeFromSuperview();
    imageView_ = std::move(view);
    if (imageView_) {
        container_->addSubview(imageView_);
        imageView_->setFrame(container_->bounds());
    }
}

void StretchyHeaderView::configureForSize(Size size, double bottomDistance,
                                          const std::shared_ptr<platform::ui::ViewController>& viewController,
                                          unsigned headerPosition) {
    double barHeight = platform::ui::Screen::main().statusBarFrame().height();
    auto bar = stretchyHeaderBar(viewController);
    const double navHeight = bar ? bar->frame().height() : 0;
    // A missing bar, or one without height, counts as 44 points, so with a 20 point status bar the
    // total is 64.
    barHeight += navHeight > 0 ? navHeight : 44;
    installContainer();
    headerPosition_ = headerPosition;
    viewController_ = viewController;
    if (headerPosition == kHeaderPositionBelowBar) {
        if (bar && bar->isTranslucent()) topInset_ = barHeight;
        // A negative threshold switches off the bar fading in adaptToScrollViewOffset(), which
        // needs a value above 0.
        offsetForShowingBar_ = -1;
    } else if (headerPosition == kHeaderPositionUnderBar) {
        // A 300 point header with a bar height of 64 gives 300 - 128 = 172. A header no taller
        // than two bar heights gives 0, which leaves the bar unfaded as well.
        offsetForShowingBar_ = std::max(size.height - 2 * barHeight, 0.0);
    }
    bottomDistance_ = bottomDistance;
    setFrame({0, 0, size.width, size.height});
    setContainerSize(size.width, size.height - bottomDistance);
}

void StretchyHeaderView::transitionToSize(Size size) {
    // The view controller is held weakly; if it is gone, null is passed and the 44 point bar
    // height applies.
    configureForSize(size, bottomDistance_, viewController_.lock(), headerPosition_);
}

bool StretchyHeaderView::shouldHideNavBarForScrollView(const platform::ui::ScrollView& scrollView) const {
    return headerPosition_ == kHeaderPositionUnderBar && scrollView.contentOffset().y <= offsetForShowingBar_;
}

void StretchyHeaderView::adaptToScrollViewOffset(const platform::ui::ScrollView& scrollView) {
    const double y = scrollView.contentOffset().y;
    // Zero unless the table is pulled down past its resting offset, which is -topInset_. With an
    // inset of 64 and an offset of -94 this is -30.
    const double overscroll = std::min(y + topInset_, 0.0);
    const auto b = bounds();
    // Subtracting the negative overscroll enlarges the container: -30 adds 60 to the width, 30 on
    // each side once centred, and 30 to the height.
    const double width = b.width() - 2 * overscroll, height = b.height() - bottomDistance_ - overscroll;
    if (width != containerWidth_ || height != containerHeight_) setContainerSize(width, height);

    const bool hide = shouldHideNavBarForScrollView(scrollView);
    auto controller = viewController_.lock();
    auto* nav = controller ? controller->navigationController() : nullptr;
    auto bar = nav ? nav->navigationBar() : nullptr;
    // The navigation bar is shared with the other screens of the stack, so it is faded only while
    // this header's controller is on top.
    if (offsetForShowingBar_ > 0 && bar && nav->topViewController() == controller) {
        const double target = hide ? 0 : 1;
        // A hidden bar would not show its fade, so it is first made transparent and then unhidden.
        if (bar->isHidden() && target == 1) {
            bar->setAlpha(0);
            bar->setHidden(false);
        }
        // Scroll changes come in quick succession; comparing first avoids starting an animation
        // when the bar already has its target alpha.
        if (bar->alpha() != target) platform::ui::Animation::animate(0.3, [bar, target] { bar->setAlpha(target); });
    }

    double visible = b.height();
    // A shown bar covers the top of the header, so only the part below it counts. A 300 point
    // header under a bar ending at 64 has 236 visible points, and an offset of 59 gives (236 - 59)
    // / 236 = 0.75.
    if (!hide) visible -= bar ? bar->frame().y() + bar->frame().height() : 0;
    double fraction = y >= visible ? 0 : (visible > 0 ? (visible - y) / visible : 0);
    // Pulling down makes the offset negative and the fraction larger than 1, so it is limited to
    // 1.
    visibleFraction_ = std::clamp(fraction, 0.0, 1.0);
}

void StretchyHeaderView::setContainerSize(double width, double height) {
    containerWidth_ = width;
    containerHeight_ = height;
    placeContainer();
}

// Centred, the bottom tied to the header's bottom (plus the bottom distance).
void StretchyHeaderView::placeContainer() {
    const auto b = bounds();
    container_->setFrame({(b.width() - containerWidth_) / 2, b.height() + bottomDistance_ - containerHeight_,
                          containerWidth_, containerHeight_});
    if (imageView_) imageView_->setFrame(container_->bounds());
}

void StretchyHeaderView::layoutSubviews() {
    View::layoutSubviews();
    // Uses the stored container size, so a layout pass during a pull keeps the stretch.
    placeContainer();
}

// ---- the table's side

std::shared_ptr<StretchyHeaderView> stretchyHeaderView(const platform::ui::TableView& table) {
    // The class check has to precede the static cast, since a table may carry another kind of
    // header; that case gives null, as does no header.
    auto header = table.tableHeaderView();
    return header && header->isKindOfClass(StretchyHeaderView::kClassName)
               ? std::static_pointer_cast<StretchyHeaderView>(header)
               : nullptr;
}

void setStretchyHeaderView(platform::ui::TableView& table, const std::shared_ptr<StretchyHeaderView>& header) {
    table.setTableHeaderView(header);
    // The new header is matched to the current offset at once, without waiting for the next
    // scroll.
    if (header) header->adaptToScrollViewOffset(table);
}

void setupStretchyHeaderView(platform::ui::TableView& table, StretchyHeaderFactory factory, StretchyHeaderView::Size size,
                             double bottomDistance, const std::shared_ptr<platform::ui::ViewController>& viewController,
                             unsigned headerPosition, const StretchyHeaderImageObject& headerImageObject) {
    // A table that already has such a header keeps it: the size, picture and position passed in
    // are ignored, and only the stretch is brought up to date.
    if (auto existing = stretchyHeaderView(table)) {
        existing->adaptToScrollViewOffset(table);
        return;
    }
    // A zero size stands for a square as wide as the table, so a 320 point wide table gets a 320 x
    // 320 header.
    if (size.width == 0 && size.height == 0) size = {table.bounds().width(), table.bounds().width()};
    auto header = factory ? factory(size, bottomDistance, viewController, headerPosition)
                          : std::make_shared<StretchyHeaderView>(size, bottomDistance, viewController, headerPosition);
    if (const auto* name = std::get_if<std::string>(&headerImageObject))
        header->headerImageView()->setImage(appImageNamed(*name));
    else if (const auto* image = std::get_if<platform::graphics::ImagePtr>(&headerImageObject))
        header->headerImageView()->setImage(*image);
    // This must precede the installation, which already computes the stretch from the values
    // stored here.
    header->configureForSize(size, bottomDistance, viewController, headerPosition);
    setStretchyHeaderView(table, header);
}

void transitionStretchyHeaderViewToSize(platform::ui::TableView& table, StretchyHeaderView::Size size) {
    auto header = stretchyHeaderView(table);
    if (!header) return;
    header->transitionToSize(size);
    // Sets the resized header on the table again and recomputes its stretch and bar state for the
    // current offset.
    setStretchyHeaderView(table, header);
}

}  // namespace tonaric
