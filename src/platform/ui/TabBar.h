#pragma once
// The bar of a tab bar controller: one button per tab-bar item, the selected one drawn in
// the tint colour, the others in the unselected tint. Bar style, translucency, tint and
// background come from the appearance defaults unless set on the bar itself.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Appearance.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class Label;
class ImageView;

// One tab of the bar: the item's image over its title.
class TabBarButton : public Control {
public:
    TONARIC_UI_CLASS("TabBarButton", Control)
    explicit TabBarButton(std::shared_ptr<TabBarItem> item);

    const std::shared_ptr<TabBarItem>& item() const { return item_; }
    // Takes the item's current title, image, badge and the colours for the selection.
    void refresh(const Color& selectedTint, const std::optional<Color>& unselectedTint);
    void layoutSubviews() override;
    std::string accessibilityLabel() const override;
    std::string accessibilityValue() const override;
    std::uint64_t accessibilityTraits() const override;
    void describe(Dictionary& out) const override;

private:
    std::shared_ptr<TabBarItem> item_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> titleLabel_;
};

class TabBar : public View {
public:
    TONARIC_UI_CLASS("TabBar", View)

    // The height of the bar's buttons; the bar grows by the screen's bottom safe area.
    static constexpr double kHeight = 49;

    TabBar();

    BarStyle barStyle() const { return look_.style; }
    void setBarStyle(BarStyle style) { look_.setStyle(style); setNeedsDisplay(); }
    bool isTranslucent() const { return look_.translucent; }
    void setTranslucent(bool translucent) { look_.setTranslucent(translucent); setNeedsDisplay(); }
    const std::optional<Color>& barTintColor() const { return look_.barTint; }
    void setBarTintColor(std::optional<Color> color) { look_.setBarTint(std::move(color)); setNeedsDisplay(); }
    const std::optional<Color>& unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(std::optional<Color> color);

    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
    std::shared_ptr<TabBarItem> selectedItem() const { return selected_; }
    void setSelectedItem(std::shared_ptr<TabBarItem> item);
    // The buttons, in item order.
    const std::vector<std::shared_ptr<TabBarButton>>& buttons() const { return buttons_; }
    // Redraws the buttons from their items (titles, images and badges may have changed).
    void refreshItems();

    // What a tap on a tab does (the tab bar controller asks its delegate and selects).
    void setSelectAction(std::function<void(std::size_t index)> action) { selectAction_ = std::move(action); }

    void applyAppearance(const Appearance& appearance) override;
    void tintColorDidChange() override { refreshItems(); }
    void layoutSubviews() override;
    void describe(Dictionary& out) const override;

private:
    BarLook look_;
    std::optional<Color> unselectedTint_;
    std::vector<std::shared_ptr<TabBarItem>> items_;
    std::shared_ptr<TabBarItem> selected_;
    std::vector<std::shared_ptr<TabBarButton>> buttons_;
    std::function<void(std::size_t)> selectAction_;
};

}  // namespace platform::ui
