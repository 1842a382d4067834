#pragma once
// The bar at the top of a navigation controller: it shows the top navigation item (its
// title or title view, its left and right bar button items) and, below the root, a back
// button titled after the item beneath. Bar style, translucency, tint and bar tint come from
// the appearance defaults unless set on the bar itself.
//
// The bar owns only the views it makes for the items; other code may add subviews of its
// own (a tap area under the title, say) and they stay when the items change.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Appearance.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;
class Label;

class NavigationBar : public View {
public:
    TONARIC_UI_CLASS("NavigationBar", View)

    static constexpr double kHeight = 44;

    NavigationBar();

    BarStyle barStyle() const { return look_.style; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return look_.translucent; }
    void setTranslucent(bool translucent) { look_.setTranslucent(translucent); setNeedsDisplay(); }
    const std::optional<Color>& barTintColor() const { return look_.barTint; }
    void setBarTintColor(std::optional<Color> color) { look_.setBarTint(std::move(color)); setNeedsDisplay(); }
    const std::optional<TextAttributes>& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(std::optional<TextAttributes> attributes);

    // The items, bottom first; the last is shown.
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<NavigationItem> backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);

    // What a tap on the back button does (the navigation controller pops).
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
    // Told when the bar is shown or hidden, whoever does it: a screen that shows the bar
    // itself changes what its navigation controller lays out under it.
    void setHiddenObserver(std::function<void(bool hidden)> observer) { hiddenObserver_ = std::move(observer); }
    void setHidden(bool hidden) override;

    // The views made for the top item (for tests and the driver).
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<Button> backButton() const { return backButton_; }
    const std::vector<std::shared_ptr<View>>& leftItemViews() const { return leftViews_; }
    const std::vector<std::shared_ptr<View>>& rightItemViews() const { return rightViews_; }

    void applyAppearance(const Appearance& appearance) override;
    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
    void describe(Dictionary& out) const override;

private:
    void rebuild();
    void sizeBackButton(const std::string& shown);
    void fitBackTitle(double titleWidth, double barWidth, double rightEdge);
    double backButtonWidth(const std::string& shown) const;
    void clearItemViews();
    std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);

    BarLook look_;
    std::optional<TextAttributes> titleAttributes_;

    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::function<void()> backAction_;
    std::function<void(bool)> hiddenObserver_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<Button> backButton_;
    std::string backTitle_;  // the back item's whole title; the button may show less
    std::vector<std::shared_ptr<View>> leftViews_, rightViews_;
};

// The title a system bar button item shows, or empty for the items drawn as icons.
std::string systemBarItemTitle(SystemBarItem item);
// The icon a system bar button item is drawn with (a template image the bar tints), or null
// for the items drawn as titles and those without a drawing.
ImagePtr systemBarItemImage(SystemBarItem item);
// What VoiceOver reads for a system bar button item.
std::string systemBarItemAccessibilityLabel(SystemBarItem item);

}  // namespace platform::ui
