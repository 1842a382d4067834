/*
 * Builds a bar from the top navigation item and lays it out: title in the middle, left items or a
 * back button on one side, right items on the other. A change of items, style or title attributes,
 * or a change in the top item, leads to rebuild, which throws the old views away and makes new
 * ones with sizes but no final positions. layoutSubviews then places them, first shortening the
 * back title if the screen's title needs the room. Frame widths carry the sizes from one step to
 * the other, so they must be set before layout.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarBackdrop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MarkView.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {
// Used both at the bar's ends and between neighbouring items; fitBackTitle has to count it the
// same way as layoutSubviews for its answer to hold.
constexpr double kNavigationBarItemSpacing = 8;
}  // namespace

// An empty result is a signal to viewForItem, which then looks for a drawn icon and, failing that,
// for the spoken name.
std::string systemBarItemTitle(SystemBarItem item) {
    switch (item) {
        case SystemBarItem::Done: return "Done";
        case SystemBarItem::Cancel: return "Cancel";
        case SystemBarItem::Edit: return "Edit";
        case SystemBarItem::Save: return "Save";
        case SystemBarItem::Undo: return "Undo";
        case SystemBarItem::Redo: return "Redo";
        case SystemBarItem::Close: return "Close";
        default: return "";
    }
}

// Names the items shown as icons, and leaves the rest to their visible title. viewForItem also
// shows this text when an item has neither title nor image.
std::string systemBarItemAccessibilityLabel(SystemBarItem item) {
    switch (item) {
        case SystemBarItem::Add: return "Add";
        case SystemBarItem::Search: return "Search";
        case SystemBarItem::Action: return "Share";
        case SystemBarItem::Compose: return "Compose";
        case SystemBarItem::Reply: return "Reply";
        case SystemBarItem::Organize: return "Organize";
        case SystemBarItem::Bookmarks: return "Bookmarks";
        case SystemBarItem::Refresh: return "Refresh";
        case SystemBarItem::Stop: return "Stop";
        case SystemBarItem::Camera: return "Camera";
        case SystemBarItem::Trash: return "Delete";
        case SystemBarItem::Play: return "Play";
        case SystemBarItem::Pause: return "Pause";
        case SystemBarItem::Rewind: return "Rewind";
        case SystemBarItem::FastForward: return "Fast Forward";
        default: return systemBarItemTitle(item);
    }
}

namespace {
// The drawn icons, 22 points square at 2 pixels a point, as template shapes the bar tints.
constexpr int kIconPixels = 44;
constexpr double kIconScale = 2;

// Both bars are 4 pixels thick and leave 4 pixels free at each end (4 + 36 + 4 = 44), so they
// cross in the exact middle.
graphics::Bitmap drawAddIcon() {
    graphics::Bitmap b(kIconPixels, kIconPixels);
    const Color ink = Color::blackColor();
    b.fill(Rect(4, 20, 36, 4), ink);  // across
    b.fill(Rect(20, 4, 4, 36), ink);  // down
    return b;
}

graphics::Bitmap drawShareIcon() {
    graphics::Bitmap b(kIconPixels, kIconPixels);
    const Color ink = Color::blackColor();
    // A tray open at the top...
    b.fill(Rect(8, 16, 3, 26), ink);
    b.fill(Rect(33, 16, 3, 26), ink);
    b.fill(Rect(8, 39, 28, 3), ink);
    // The two lips cover 8 to 16 and 28 to 36, leaving a gap of 12 pixels through which the shaft,
    // at 20 to 24, passes.
    b.fill(Rect(8, 16, 8, 3), ink);
    b.fill(Rect(28, 16, 8, 3), ink);
    // ...and an arrow leaving it upwards.
    b.fill(Rect(20, 4, 4, 26), ink);
    // Each step moves a 3-pixel square down and outwards by one pixel, so the squares overlap into
    // solid diagonals. The left one ends at 12 to 15 and the right one at 29 to 32, mirrored about
    // the shaft's centre at 22.
    for (int step = 0; step <= 8; ++step) {
        b.fill(Rect(20 - step, 4 + step, 3, 3), ink);
        b.fill(Rect(21 + step, 4 + step, 3, 3), ink);
    }
    return b;
}
}  // namespace

// The icons are drawn on the first call and shared by all later ones. Items without a drawing give
// null, which the caller has to handle.
ImagePtr systemBarItemImage(SystemBarItem item) {
    static const ImagePtr add =
        graphics::Image::withBitmap(drawAddIcon(), kIconScale)->withRenderingMode(graphics::ImageRenderingMode::AlwaysTemplate);
    static const ImagePtr share =
        graphics::Image::withBitmap(drawShareIcon(), kIconScale)->withRenderingMode(graphics::ImageRenderingMode::AlwaysTemplate);
    switch (item) {
        case SystemBarItem::Add: return add;
        case SystemBarItem::Action: return share;
        default: return nullptr;
    }
}

NavigationBar::NavigationBar() {
    setFrame({0, 0, 375, kHeight});
    setAutoresizingMask(kFlexibleWidth);
}

void NavigationBar::setBarStyle(BarStyle style) {
    setNeedsDisplay();
    // Compared before the style is stored. A new style calls for a rebuild because, without title
    // attributes, the title's colour is picked from it there.
    bool changed = look_.style != style;
    look_.setStyle(style);
    if (changed) rebuild();
}

// Passing no attributes brings back the standard bold font and the black or white that goes with
// the bar style.
void NavigationBar::setTitleTextAttributes(std::optional<TextAttributes> attributes) {
    setNeedsDisplay();
    titleAttributes_ = std::move(attributes);
    rebuild();
}

void NavigationBar::applyAppearance(const Appearance& appearance) {
    // Rebuilds only when the look reports that it took something over; the tint is passed on
    // separately, and only if the appearance has one.
    if (look_.adopt(appearance.navigationBar)) rebuild();
    if (appearance.navigationBar.tintColor) setTintColorFromAppearance(*appearance.navigationBar.tintColor);
}

void NavigationBar::setHidden(bool hidden) {
    // Read before the base class changes it. The observer runs afterwards, so it sees the new
    // state, and setting the same value again does not call it.
    const bool changed = hidden != isHidden();
    View::setHidden(hidden);
    if (changed && hiddenObserver_) hiddenObserver_(hidden);
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    setNeedsDisplay();
    // Must come before the items are replaced: the old top item would otherwise keep its handler
    // and go on rebuilding a bar it has left. Only the top item gets a handler, so a new title on
    // the item below shows at the next rebuild.
    if (auto top = topItem()) top->setChangeHandler({});
    items_ = std::move(items);
    if (auto top = topItem()) {
        // The handler is stored in the item, which may outlive the bar; with a weak reference it
        // then simply does nothing.
        std::weak_ptr<View> weak = sharedView();
        top->setChangeHandler([weak] {
            if (auto bar = weak.lock()) static_cast<NavigationBar&>(*bar).rebuild();
        });
    }
    rebuild();
}

void NavigationBar::clearItemViews() {
    auto drop = [](std::shared_ptr<View>& v) {
        if (v) v->removeFromSuperview();
        v.reset();
    };
    // The helper takes a reference to a pointer to View, which the label and button pointers
    // cannot bind to. Copies go through it instead, and the two members are reset by hand below.
    std::shared_ptr<View> title = titleLabel_, back = backButton_;
    drop(title);
    drop(back);
    titleLabel_.reset();
    backButton_.reset();
    drop(titleView_);
    for (auto& v : leftViews_) v->removeFromSuperview();
    for (auto& v : rightViews_) v->removeFromSuperview();
    leftViews_.clear();
    rightViews_.clear();
}

// A custom view is used as it is, with the size it already has. Otherwise the item's own title and
// image come first, then the system title, then the drawn icon, then the spoken name. So Done
// shows "Done", Add shows the plus, and Trash, with no title and no drawing, shows "Delete".
std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    if (auto custom = item->customView()) return custom;
    auto button = Button::make(ButtonType::System);
    std::string title = item->title();
    if (title.empty()) title = systemBarItemTitle(item->systemItem());
    ImagePtr image = item->image();
    if (!image && title.empty()) image = systemBarItemImage(item->systemItem());
    std::string label = item->accessibilityLabel();
    if (label.empty()) label = systemBarItemAccessibilityLabel(item->systemItem());
    // A system item drawn as an icon that has no drawing here shows its name, so no item
    // is ever an empty, invisible button.
    if (!image && title.empty()) title = label;
    if (!title.empty()) button->setTitle(title);
    if (image) button->setImage(image);
    if (!label.empty()) button->setAccessibilityLabel(label);
    if (item->tintColor()) button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    button->setTag(item->tag());
    // Weak, so that the button does not keep the item alive; a tap after the item is gone does
    // nothing.
    std::weak_ptr<BarButtonItem> weakItem = item;
    button->addAction(kControlEventTouchUpInside, [weakItem](Control&, unsigned) {
        if (auto i = weakItem.lock()) i->performAction();
    });
    Size s = button->intrinsicContentSize();
    // At least 30 points wide, so that a narrow icon or a short title can still be hit. The origin
    // is set later by layoutSubviews.
    button->setFrame({0, 0, std::max(s.width, 30.0), kHeight});
    return button;
}

void NavigationBar::rebuild() {
    clearItemViews();
    auto top = topItem();
    if (!top) return;
    // The item's own title view wins over its title text; its frame size is later taken as its
    // natural size.
    if (auto tv = top->titleView()) {
        titleView_ = tv;
        addSubview(tv);
    } else {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::boldSystemFont(17));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        // Attributes that leave out the colour keep the label's own, whatever the bar style; the
        // style's colour is used only without attributes.
        if (titleAttributes_) {
            if (titleAttributes_->font) titleLabel_->setFont(*titleAttributes_->font);
            if (titleAttributes_->foregroundColor) titleLabel_->setTextColor(*titleAttributes_->foregroundColor);
        } else {
            titleLabel_->setTextColor(look_.style == BarStyle::Black ? Color::whiteColor() : Color::blackColor());
        }
        titleLabel_->setText(top->title());
        titleLabel_->setAccessibilityTraits(kTraitHeader | kTraitStaticText);
        addSubview(titleLabel_);
    }
    // Any left item takes the place of the back button.
    if (!top->leftBarButtonItems().empty()) {
        for (auto& item : top->leftBarButtonItems()) {
            auto v = viewForItem(item);
            leftViews_.push_back(v);
            addSubview(v);
        }
    } else if (auto back = backItem(); back && !top->hidesBackButton()) {
        // A back item set on the previous screen decides the text even if its title is empty, in
        // which case "Back" is shown, not that screen's title.
        std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (title.empty()) title = "Back";
        backButton_ = Button::make(ButtonType::System);
        backButton_->setTitle(title);
        backButton_->setAccessibilityLabel(title);
        backButton_->setAccessibilityIdentifier("BackButton");
        // The chevron before the title, inside the button so that it takes the taps too.
        backButton_->setContentEdgeInsets({0, 26, 0, 0});
        auto chevron = std::make_shared<MarkView>(MarkView::Kind::BackChevron);
        // The chevron covers 8 to 21 and the title starts after the inset of 26, which leaves 5
        // points between them.
        chevron->setFrame({8, (kHeight - 21) / 2, 13, 21});
        backButton_->addSubview(chevron);
        std::weak_ptr<View> weak = sharedView();
        backButton_->addAction(kControlEventTouchUpInside, [weak](Control&, unsigned) {
            auto bar = weak.lock();
            if (!bar) return;
            auto& self = static_cast<NavigationBar&>(*bar);
            // Looked up at the time of the tap, so an action set or replaced after the rebuild is
            // the one that runs.
            if (self.backAction_) self.backAction_();
        });
        // The full title is kept apart from the button's, as layout may shorten the latter and has
        // to start from the full one again when the bar gets wider.
        backTitle_ = title;
        sizeBackButton(title);
        addSubview(backButton_);
    }
    for (auto& item : top->rightBarButtonItems()) {
        auto v = viewForItem(item);
        rightViews_.push_back(v);
        addSubview(v);
    }
    setNeedsLayout();
}

// Changes text and width together, so that the frame matches the shown title. It resets the
// origin, so layoutSubviews must place the button afterwards.
void NavigationBar::sizeBackButton(const std::string& shown) {
    if (backButton_->currentTitle() != shown) backButton_->setTitle(shown);
    backButton_->setFrame({0, 0, backButtonWidth(shown), kHeight});
}

// Measured on a button of the same make, so that trying a title changes nothing on the bar.
double NavigationBar::backButtonWidth(const std::string& shown) const {
    auto probe = Button::make(ButtonType::System);
    probe->setTitle(shown);
    // The insets are part of the width: without them the 26 points for the chevron would be
    // missing. Even the chevron alone gets 44 points to tap.
    probe->setContentEdgeInsets(backButton_->contentEdgeInsets());
    return std::max(probe->intrinsicContentSize().width, 44.0);
}

// A back title that would push the screen's title off the middle of the bar reads "Back", and
// where even that would, the chevron stands alone: the screen's own title, in the middle, matters
// more than where the back button leads. Where the title cannot stand in the middle whatever the
// back button says (the items on the other side leave it no room there), the longest back title
// that leaves it room beside the middle stays.
void NavigationBar::fitBackTitle(double titleWidth, double barWidth, double rightEdge) {
    double others = 0;
    for (auto& v : leftViews_) others += v->frame().width() + kNavigationBarItemSpacing;
    const std::string candidates[] = {backTitle_, "Back", ""};
    // The full title may always be tried, and is recognised by its address, so candidates must be
    // passed by reference. The others count only if they have fewer bytes: for "Home", "Back" is
    // no shorter and the next try is the chevron alone.
    auto usable = [&](const std::string& shown) { return &shown == &candidates[0] || shown.size() < backTitle_.size(); };
    auto leftOf = [&](const std::string& shown) {
        return kNavigationBarItemSpacing + backButtonWidth(shown) + kNavigationBarItemSpacing + others;
    };
    // In a bar 375 wide a title of 100 stands at 137.5 to 237.5. A back button 150 wide would
    // reach 8 + 150 + 8 = 166 and is refused; a "Back" 62 wide reaches 78 and is taken.
    const double middleLeft = (barWidth - titleWidth) / 2, middleRight = middleLeft + titleWidth;
    std::optional<std::string> chosen;
    if (middleRight <= rightEdge)
        for (const auto& shown : candidates)
            if (usable(shown) && leftOf(shown) <= middleLeft) {
                chosen = shown;
                break;
            }
    // Reached when the middle is blocked on the right, or when even the chevron would touch a
    // centred title. A title of 260 in a bar of 375 starts at 57.5, less than the chevron's 60;
    // with the right edge at 367 there are 107 points for the left side, so a back button up to 91
    // wide can stay.
    if (!chosen)
        for (const auto& shown : candidates)
            if (usable(shown) && rightEdge - leftOf(shown) >= titleWidth) {
                chosen = shown;
                break;
            }
    // If nothing fits, the chevron stands alone. The comparison avoids setting the same title and
    // frame again on each layout pass.
    if (backButton_->currentTitle() != chosen.value_or("")) sizeBackButton(chosen.value_or(""));
}

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    if (backButton_) {
        double titleWidth = titleLabel_ ? titleLabel_->sizeThatFits({0, 0}).width : titleView_ ? titleView_->frame().width() : 0;
        double rightEdge = b.width() - kNavigationBarItemSpacing;
        // Works out in advance where the right items will end, before they are placed: with one
        // item 30 wide in a bar of 375 it is 367 - 38 = 329, the same value the placing loop below
        // arrives at.
        for (auto& v : rightViews_) rightEdge -= v->frame().width() + kNavigationBarItemSpacing;
        fitBackTitle(titleWidth, b.width(), rightEdge);
    }
    double left = kNavigationBarItemSpacing;
    auto placeLeft = [&](const std::shared_ptr<View>& v) {
        Size s = v->frame().size;
        v->setFrame({left, (b.height() - s.height) / 2, s.width, s.height});
        left += s.width + kNavigationBarItemSpacing;
    };
    // Comes after fitBackTitle, because the button's width may have just changed and all that
    // follows starts from it.
    if (backButton_) placeLeft(backButton_);
    for (auto& v : leftViews_) placeLeft(v);
    double right = b.width() - kNavigationBarItemSpacing;
    // Right items are listed from the outer edge inwards.
    for (auto& v : rightViews_) {
        Size s = v->frame().size;
        right -= s.width;
        v->setFrame({right, (b.height() - s.height) / 2, s.width, s.height});
        right -= kNavigationBarItemSpacing;
    }
    // The title is centred on the bar when it fits there; a longer one moves off the centre,
    // toward the side with more room, rather than being cut, and only what fits nowhere
    // between the items on either side is cut.
    const double room = std::max(0.0, right - left);
    auto place = [&](View& title, Size s) {
        const double w = std::min(s.width, room);
        // With the left side ending at 120 and the right one at 329, a title of 200 would be
        // centred at 87.5 but is moved to 120. The inner max keeps the upper limit from falling
        // below the lower one when the items overlap, which std::clamp requires.
        const double x = std::clamp((b.width() - w) / 2, left, std::max(left, right - w));
        title.setFrame({x, (b.height() - s.height) / 2, w, s.height});
    };
    if (titleLabel_) {
        place(*titleLabel_, titleLabel_->sizeThatFits({0, 0}));
    } else if (titleView_) {
        place(*titleView_, titleView_->frame().size);
    }
}

void NavigationBar::describe(Dictionary& out) const {
    View::describe(out);
    out.set("bar", TreeDump::barLook(look_, tintColor()));
    // A bar at the top of its window reaches up under the status bar.
    const double top = frameInWindow().y();
    DrawList draw;
    // Only a bar that starts more than 0 and at most 60 points down its window is extended, by
    // just that distance: at 44 the backdrop reaches up 44, at 0 or 300 not at all.
    describeBarBackdrop(*this, look_, BarEdge::Bottom, top > 0 && top <= 60 ? top : 0, draw, out);
    draw.addTo(out);
}

}  // namespace platform::ui
