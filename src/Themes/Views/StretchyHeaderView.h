#pragma once
// The large picture at the top of a list: pulled down past the list's top, the picture
// grows (anchored at the bottom, widening both ways, so it zooms rather than slides);
// scrolled up, it scrolls away and the screen's navigation bar fades in once the header is
// mostly gone. It reports how much of it is still visible.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class StretchyHeaderView : public platform::ui::View {
public:
    TONARIC_UI_CLASS("StretchyHeaderView", View)
    using Size = platform::graphics::Size;

    // 0: the header starts at the top of the screen under the navigation bar, which fades in
    // when the header scrolls away; 1: below a translucent bar, which is left alone.
    static constexpr unsigned kHeaderPositionUnderBar = 0;
    static constexpr unsigned kHeaderPositionBelowBar = 1;

    StretchyHeaderView(Size size, double stretchViewBottomDistance,
                       const std::shared_ptr<platform::ui::ViewController>& viewController, unsigned headerPosition);

    // Made and configured with the same arguments.
    template <class Header = StretchyHeaderView>
    static std::shared_ptr<Header> newWithSize(Size size, double bottomDistance,
                                               const std::shared_ptr<platform::ui::ViewController>& viewController,
                                               unsigned headerPosition) {
        auto header = std::make_shared<Header>(size, bottomDistance, viewController, headerPosition);
        header->configureForSize(size, bottomDistance, viewController, headerPosition);
        return header;
    }

    void configureForSize(Size size, double stretchViewBottomDistance,
                          const std::shared_ptr<platform::ui::ViewController>& viewController, unsigned headerPosition);
    void transitionToSize(Size size);
    void adaptToScrollViewOffset(const platform::ui::ScrollView& scrollView);
    bool shouldHideNavBarForScrollView(const platform::ui::ScrollView& scrollView) const;

    std::shared_ptr<platform::ui::View> stretchContainerView() const { return container_; }
    // Made on first read, filling the container, aspect-fit.
    std::shared_ptr<platform::ui::ImageView> headerImageView();
    void setHeaderImageView(std::shared_ptr<platform::ui::ImageView> view);

    // The container's size and the distance of its bottom below the header's bottom.
    double stretchContainerViewWidth() const { return containerWidth_; }
    double stretchContainerViewHeight() const { return containerHeight_; }
    double stretchViewBottomDistance() const { return bottomDistance_; }

    double topInset() const { return topInset_; }
    void setTopInset(double inset) { topInset_ = inset; }
    std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_.lock(); }
    unsigned headerPosition() const { return headerPosition_; }
    double contentOffsetForShowingNavigationBar() const { return offsetForShowingBar_; }
    double visibleFraction() const { return visibleFraction_; }

    void layoutSubviews() override;

private:
    void installContainer();
    void setContainerSize(double width, double height);
    void placeContainer();

    std::shared_ptr<platform::ui::View> container_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    double containerWidth_ = 0, containerHeight_ = 0, bottomDistance_ = 0;
    double topInset_ = 0;
    std::weak_ptr<platform::ui::ViewController> viewController_;
    unsigned headerPosition_ = 0;
    double offsetForShowingBar_ = -1;
    double visibleFraction_ = 1;
};

// The picture of a new header: an asset name, an image, or none.
using StretchyHeaderImageObject = std::variant<std::monostate, std::string, platform::graphics::ImagePtr>;
using StretchyHeaderFactory = std::function<std::shared_ptr<StretchyHeaderView>(
    StretchyHeaderView::Size, double, const std::shared_ptr<platform::ui::ViewController>&, unsigned)>;

// The table's header view when it is a stretchy header, else none.
std::shared_ptr<StretchyHeaderView> stretchyHeaderView(const platform::ui::TableView& table);
// Makes the header the table's header view, then adapts it to the table's offset.
void setStretchyHeaderView(platform::ui::TableView& table, const std::shared_ptr<StretchyHeaderView>& header);
// Installs a header made by the factory (a plain one when empty); a zero size is the table's
// width squared. A table that has one already only adapts it to its offset.
void setupStretchyHeaderView(platform::ui::TableView& table, StretchyHeaderFactory factory, StretchyHeaderView::Size size,
                             double stretchViewBottomDistance,
                             const std::shared_ptr<platform::ui::ViewController>& viewController,
                             unsigned headerPosition, const StretchyHeaderImageObject& headerImageObject);
// For a rotation: the header reconfigured for the size and installed anew.
void transitionStretchyHeaderViewToSize(platform::ui::TableView& table, StretchyHeaderView::Size size);

}  // namespace tonaric
