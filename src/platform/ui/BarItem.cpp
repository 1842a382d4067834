/*
 * Makes bar button items, runs their actions, and updates navigation items so that the bar showing
 * them hears of it. The navigation setters here store the new value and then call the change
 * handler, and the single-item setters go through the list setters to get the same notice. Tab-bar
 * items only resolve their title attributes here, falling back to the shared appearance.
 */
#include "platform/ui/BarItem.h"

namespace platform::ui {

const char* systemBarItemName(SystemBarItem item) {
    switch (item) {
        case SystemBarItem::Done: return "done";
        case SystemBarItem::Cancel: return "cancel";
        case SystemBarItem::Edit: return "edit";
        case SystemBarItem::Save: return "save";
        case SystemBarItem::Add: return "add";
        case SystemBarItem::FlexibleSpace: return "flexibleSpace";
        case SystemBarItem::FixedSpace: return "fixedSpace";
        case SystemBarItem::Compose: return "compose";
        case SystemBarItem::Reply: return "reply";
        case SystemBarItem::Action: return "action";
        case SystemBarItem::Organize: return "organize";
        case SystemBarItem::Bookmarks: return "bookmarks";
        case SystemBarItem::Search: return "search";
        case SystemBarItem::Refresh: return "refresh";
        case SystemBarItem::Stop: return "stop";
        case SystemBarItem::Camera: return "camera";
        case SystemBarItem::Trash: return "trash";
        case SystemBarItem::Play: return "play";
        case SystemBarItem::Pause: return "pause";
        case SystemBarItem::Rewind: return "rewind";
        case SystemBarItem::FastForward: return "fastForward";
        case SystemBarItem::Undo: return "undo";
        case SystemBarItem::Redo: return "redo";
        case SystemBarItem::Close: return "close";
        case SystemBarItem::None: break;
    }
    // None, and a number outside the enumeration, give an empty string rather than null.
    return "";
}

// The item's title and image stay unset; systemItem_ alone says what it stands for.
std::shared_ptr<BarButtonItem> BarButtonItem::system(SystemBarItem item, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->systemItem_ = item;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->title_ = std::move(title);
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImagePtr image, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->image_ = std::move(image);
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto b = std::make_shared<BarButtonItem>();
    b->customView_ = std::move(view);
    return b;
}

void BarButtonItem::performAction() {
    // A disabled item ignores the call, as does one without an action, such as an item just made
    // by withCustomView.
    if (!enabled_ || !action_) return;
    // The action may drop the last outside reference to this item, for instance by replacing a
    // bar's items, so this one keeps it alive until the call returns. The item must be owned by a
    // shared_ptr for shared_from_this to work.
    auto keep = std::static_pointer_cast<BarButtonItem>(shared_from_this());
    action_(*this);
}

void NavigationItem::setTitle(std::string t) {
    // The value is stored before the notice because the handler may read it back at once.
    title_ = std::move(t);
    notifyChanged();
}
void NavigationItem::setTitleView(std::shared_ptr<View> v) {
    titleView_ = std::move(v);
    notifyChanged();
}
// The animated flag is accepted but has no effect here; the same holds for the right items and the
// back button.
void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool) {
    left_ = std::move(items);
    notifyChanged();
}
void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool) {
    right_ = std::move(items);
    notifyChanged();
}
void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item, bool animated) {
    // Null becomes an empty list, not a list holding a null, so code that walks the items meets no
    // null from here.
    setLeftBarButtonItems(item ? std::vector<BarButtonItemPtr>{item} : std::vector<BarButtonItemPtr>{}, animated);
}
void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item, bool animated) {
    setRightBarButtonItems(item ? std::vector<BarButtonItemPtr>{item} : std::vector<BarButtonItemPtr>{}, animated);
}
void NavigationItem::setHidesBackButton(bool v, bool) {
    hidesBackButton_ = v;
    notifyChanged();
}

// Looks for the exact state only, with no fallback to the item's own normal attributes. An item
// with attributes just for normal gets the appearance's selected title when selected, and a
// combined state such as selected with highlighted gets the appearance's normal one.
std::optional<TextAttributes> TabBarItem::titleTextAttributes(ControlState state) const {
    if (auto it = titleAttributes_.find(state); it != titleAttributes_.end()) return it->second;
    const auto& a = Appearance::shared();
    return state == kControlStateSelected ? a.tabBarItemSelectedTitle : a.tabBarItemNormalTitle;
}

}  // namespace platform::ui
