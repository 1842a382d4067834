/*
 * Keeps a row of tab buttons in step with a list of items and one selected item. setItems builds a
 * button per item, and refreshItems then pushes the selection and the tints into the buttons;
 * changes of selection, unselected tint and appearance end in that same pass. A tap goes to the
 * select action when one is set, else it selects the item directly. Layout splits the width
 * evenly, and describe writes the bar's look and backdrop to the dump.
 */
#include "platform/ui/TabBar.h"

#include <algorithm>

#include "platform/ui/BarBackdrop.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
const Color kTabBarUnselectedGray = Color::white(0.57);
}  // namespace

TabBarButton::TabBarButton(std::shared_ptr<TabBarItem> item) : item_(std::move(item)) {
    setAccessibilityIdentifier(item_->accessibilityIdentifier());
}

// The subviews are made on the first refresh and not in the constructor, so layoutSubviews has to
// cope with a button that has none yet.
void TabBarButton::refresh(const Color& selectedTint, const std::optional<Color>& unselectedTint) {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::Center);
        addSubview(imageView_);
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setTextAlignment(TextAlignment::Center);
        addSubview(titleLabel_);
    }
    bool selected = isSelected();
    auto image = selected && item_->selectedImage() ? item_->selectedImage() : item_->image();
    imageView_->setImage(image);
    Color color = selected ? selectedTint : unselectedTint.value_or(kTabBarUnselectedGray);
    imageView_->setTintColor(color);
    titleLabel_->setText(item_->title());
    // Font and text colour fall back separately: attributes that give only a font still leave the
    // title in the tint chosen above. The image takes that tint whatever the attributes say.
    auto attributes = item_->titleTextAttributes(selected ? kControlStateSelected : kControlStateNormal);
    titleLabel_->setFont(attributes && attributes->font ? *attributes->font : Font::systemFont(10));
    titleLabel_->setTextColor(attributes && attributes->foregroundColor ? *attributes->foregroundColor : color);
    setEnabled(item_->isEnabled());
    setAccessibilityIdentifier(item_->accessibilityIdentifier());
    setNeedsLayout();
}

void TabBarButton::layoutSubviews() {
    Control::layoutSubviews();
    if (!imageView_) return;
    Rect b = bounds();
    // In a button 75 wide the image starts at x = (75 - 30) / 2 = 22.5. It covers y 4 to 34 and
    // the title 35 to 47, which fits the 49 of kHeight.
    imageView_->setFrame({(b.width() - 30) / 2, 4, 30, 30});
    titleLabel_->setFrame({0, 35, b.width(), 12});
}

std::string TabBarButton::accessibilityLabel() const {
    auto own = View::accessibilityLabel();
    return own.empty() ? item_->title() : own;
}

std::string TabBarButton::accessibilityValue() const {
    return item_->badgeValue() ? *item_->badgeValue() : std::string();
}

std::uint64_t TabBarButton::accessibilityTraits() const { return Control::accessibilityTraits() | kTraitButton; }

void TabBarButton::describe(Dictionary& out) const {
    Control::describe(out);
    if (item_->badgeValue()) out.set("badge", Value(*item_->badgeValue()));
    if (item_->tag() != 0) out.set("itemTag", Value(item_->tag()));
}

TabBar::TabBar() {
    setFrame({0, 0, 375, kHeight});
    setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
}

void TabBar::setUnselectedItemTintColor(std::optional<Color> color) {
    setNeedsDisplay();
    unselectedTint_ = std::move(color);
    refreshItems();
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool) {
    setNeedsDisplay();
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    items_ = std::move(items);
    // The selection survives a new list only if the same item object is in it; an equal-looking
    // new item does not count.
    if (selected_ && std::find(items_.begin(), items_.end(), selected_) == items_.end()) selected_.reset();
    // The bar holds the buttons and they hold their actions, so a strong pointer to the bar in the
    // action would keep all of them alive in a cycle.
    std::weak_ptr<View> weak = sharedView();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto button = std::make_shared<TabBarButton>(items_[i]);
        button->addAction(kControlEventTouchUpInside, [weak, i](Control&, unsigned) {
            auto bar = weak.lock();
            if (!bar) return;
            auto& self = static_cast<TabBar&>(*bar);
            if (self.selectAction_) self.selectAction_(i);
            else self.setSelectedItem(self.items_[i]);
        });
        buttons_.push_back(button);
        addSubview(button);
    }
    refreshItems();
}

void TabBar::setSelectedItem(std::shared_ptr<TabBarItem> item) {
    setNeedsDisplay();
    selected_ = std::move(item);
    refreshItems();
}

void TabBar::refreshItems() {
    Color tint = tintColor();
    for (auto& b : buttons_) {
        // Items are compared by pointer, so with no selected item every button is drawn
        // unselected.
        b->setSelected(b->item() == selected_);
        b->refresh(tint, unselectedTint_);
    }
    setNeedsLayout();
}

void TabBar::applyAppearance(const Appearance& appearance) {
    look_.adopt(appearance.tabBar);
    if (appearance.tabBar.tintColor) setTintColorFromAppearance(*appearance.tabBar.tintColor);
    // Runs even when the appearance brings no tint, since the buttons copy their colours and do
    // not look them up when drawn.
    refreshItems();
}

void TabBar::layoutSubviews() {
    View::layoutSubviews();
    // Without buttons the division below would be by zero.
    if (buttons_.empty()) return;
    // Five tabs in a bar 375 wide get 75 each. The buttons keep the height kHeight, so in a bar
    // made taller by the bottom safe area they stay in its upper part.
    double width = bounds().width() / static_cast<double>(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame({width * static_cast<double>(i), 0, width, kHeight});
}

void TabBar::describe(Dictionary& out) const {
    View::describe(out);
    Value bar = TreeDump::barLook(look_, tintColor());
    // Written only when set, so a dump tells a chosen colour from the default gray.
    if (unselectedTint_) bar.set("unselectedTint", TreeDump::color(*unselectedTint_));
    out.set("bar", std::move(bar));
    DrawList draw;
    describeBarBackdrop(*this, look_, BarEdge::Top, 0, draw, out);
    // The bar's colour goes on down under the home indicator.
    if (Rect f = frameInWindow(); auto w = window())
        if (double below = w->bounds().height() - f.maxY(); below > 0 && !backgroundColor())
            draw.rect({0, f.height(), f.width(), below}, look_.barTint.value_or(effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark || look_.style == BarStyle::Black ? Color::rgb255(22, 22, 24, 0.94) : Color::rgb255(248, 248, 248, 0.94)));
    draw.addTo(out);
}

}  // namespace platform::ui
