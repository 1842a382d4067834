/*
 * Holds the state that bars read to show their items; the items draw nothing themselves. A
 * NavigationItem owns lists of shared BarButtonItems and reports its changes through one handler,
 * whereas bar button and tab-bar items are plain storage whose setters tell nobody. A tap reaches
 * the owner's code through BarButtonItem::performAction, which checks the enabled flag first.
 */
#pragma once
// The items bars show: bar button items (system items, titles, images or custom views with
// an action), navigation items (title, title view, bar button items, back button) and
// tab-bar items (title, images, badge, title attributes per state).
//
// Threads: main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Appearance.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/KitObject.h"

namespace platform::ui {

// A forward declaration is enough, since views are held here only through shared_ptr.
class View;

// Numbered as the platform numbers them.
enum class SystemBarItem {
    // None is -1 because 0 already means Done; an item not made from a system item must not read
    // as one.
    None = -1, Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, FlexibleSpace = 5, FixedSpace = 6, Compose = 7,
    Reply = 8, Action = 9, Organize = 10, Bookmarks = 11, Search = 12, Refresh = 13, Stop = 14, Camera = 15,
    // 23 is left out, so the values have a gap and must not be used as positions in a packed
    // table.
    Trash = 16, Play = 17, Pause = 18, Rewind = 19, FastForward = 20, Undo = 21, Redo = 22, Close = 24,
};
// Returns a string literal, so the pointer stays valid for the whole run.
const char* systemBarItemName(SystemBarItem item);

// An item is normally made by one of the factories, each of which fills in one kind of content.
// Nothing stops a later setter from adding another kind, and the class sets no order of preference
// between them.
class BarButtonItem : public KitObject {
public:
    TONARIC_UI_CLASS("BarButtonItem", KitObject)
    using Action = std::function<void(BarButtonItem&)>;

    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> system(SystemBarItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(ImagePtr image, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    SystemBarItem systemItem() const { return systemItem_; }
    const std::string& title() const { return title_; }
    // Changes this item only: a NavigationItem that lists it is not told, so its change handler
    // does not run.
    void setTitle(std::string t) { title_ = std::move(t); }
    ImagePtr image() const { return image_; }
    void setImage(ImagePtr i) { image_ = std::move(i); }
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v) { customView_ = std::move(v); }
    bool isEnabled() const { return enabled_; }
    // Also gates performAction, so a disabled item does nothing even when the call comes from code
    // rather than from a tap.
    void setEnabled(bool e) { enabled_ = e; }
    std::optional<Color> tintColor() const { return tint_; }
    // An empty optional means the item has no tint of its own, which differs from a clear colour.
    void setTintColor(std::optional<Color> c) { tint_ = std::move(c); }
    std::string accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // Replaces the earlier action; an empty function leaves the item with nothing to perform.
    void setAction(Action action) { action_ = std::move(action); }
    // What a tap on the item's button does.
    void performAction();

private:
    SystemBarItem systemItem_ = SystemBarItem::None;
    std::string title_;
    ImagePtr image_;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    std::optional<Color> tint_;
    std::string accessibilityLabel_;
    int tag_ = 0;
    Action action_;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

// Describes what a navigation bar shows for one screen. The lists share their items with the
// caller, so an item changed elsewhere is changed here too.
class NavigationItem : public KitObject {
public:
    TONARIC_UI_CLASS("NavigationItem", KitObject)

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    std::shared_ptr<View> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v);
    // Returns the stored list itself, so a reference kept across a call to the setter shows the
    // new items; copy it to keep the old ones.
    const std::vector<BarButtonItemPtr>& leftBarButtonItems() const { return left_; }
    const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return right_; }
    // The single-item getter gives the first of the list, or null when the list is empty. Its
    // setter replaces the whole list, not just the first item.
    BarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    BarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false);
    void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool v, bool animated = false);
    BarButtonItemPtr backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(BarButtonItemPtr item) { back_ = std::move(item); }

    // Called whenever the item changes, so the bar showing it updates.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    // Does nothing until a handler is set, so an item can be filled in before a bar takes it up.
    void notifyChanged() {
        if (changed_) changed_();
    }
    std::string title_;
    std::shared_ptr<View> titleView_;
    // Neither list is checked for nulls or duplicates when set; they are kept in the caller's
    // order.
    std::vector<BarButtonItemPtr> left_, right_;
    BarButtonItemPtr back_;
    bool hidesBackButton_ = false;
    // There is one slot: a new handler replaces the last, and an empty function ends the notices.
    std::function<void()> changed_;
};

// One tab's title, images and badge. It has no change handler, so whoever changes an item already
// on show must see to the update.
class TabBarItem : public KitObject {
public:
    TONARIC_UI_CLASS("TabBarItem", KitObject)

    TabBarItem() = default;
    TabBarItem(std::string title, ImagePtr image, int tag) : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    ImagePtr image() const { return image_; }
    void setImage(ImagePtr i) { image_ = std::move(i); }
    // Null until set; the ordinary image is not put in its place here, so the caller must choose.
    ImagePtr selectedImage() const { return selectedImage_; }
    void setSelectedImage(ImagePtr i) { selectedImage_ = std::move(i); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // No value and an empty string are different: the first is no badge, the second a badge
    // without text.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> b) { badge_ = std::move(b); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    std::string accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }

    // Title attributes for a control state: the item's own, else the appearance default.
    std::optional<TextAttributes> titleTextAttributes(ControlState state) const;
    // Replaces the whole set for that state; attributes from an earlier call are not merged in.
    void setTitleTextAttributes(TextAttributes attributes, ControlState state) { titleAttributes_[state] = std::move(attributes); }

private:
    std::string title_;
    ImagePtr image_, selectedImage_;
    int tag_ = 0;
    std::optional<std::string> badge_;
    bool enabled_ = true;
    std::string accessibilityIdentifier_;
    // Keyed by the full state bits, so a combined state has an entry of its own.
    std::map<unsigned, TextAttributes> titleAttributes_;
};

}  // namespace platform::ui
