/*
 * Wraps a text field, a clear mark and an optional cancel button, and turns their events into
 * calls on the bar's delegate. Editing begin, end and return pass through a relay object, while
 * typing and the buttons use control actions. The field, clear mark and relay are built together
 * on first use by searchTextField; plain getters do not build them, setters that need the field
 * do. Layout places everything and decides whether the clear mark shows, so each change of text
 * asks for a layout.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/MarkView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

// Hands the field's editing events to the bar's delegate.
class SearchFieldRelay : public TextFieldDelegate {
public:
    explicit SearchFieldRelay(SearchBar& bar) : bar_(bar) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        // Without a delegate, editing is allowed.
        auto d = bar_.delegate();
        return !d || d->searchBarShouldBeginEditing(bar_);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (auto d = bar_.delegate()) d->searchBarTextDidBeginEditing(bar_);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (auto d = bar_.delegate()) d->searchBarTextDidEndEditing(bar_);
    }
    bool textFieldShouldReturn(TextField&) override {
        if (auto d = bar_.delegate()) d->searchButtonClicked(bar_);
        return true;
    }

private:
    // The bar owns this relay through relay_, so a strong pointer back would form a cycle.
    SearchBar& bar_;
};

std::shared_ptr<TextField> SearchBar::searchTextField() {
    if (!field_) {
        field_ = std::make_shared<TextField>();
        field_->setPlaceholder("Search");
        field_->setReturnKeyType(ReturnKeyType::Search);
        field_->setBackgroundColor(Color::white(0.56, 0.12));
        field_->layer().cornerRadius = 10;
        // The left inset of 30 starts the text past the magnifier, which ends at 9 + 15 = 24, and
        // the right inset of 28 keeps it off the clear button, 27 wide.
        field_->setTextInsets({0, 30, 0, 28});
        auto magnifier = std::make_shared<MarkView>(MarkView::Kind::Magnifier);
        magnifier->setFrame({9, (36 - 15) / 2.0, 15, 15});
        field_->addSubview(magnifier);
        // The clear mark: empties the field and tells the delegate, as a typed change would.
        clear_ = Button::make(ButtonType::Custom);
        clear_->setAccessibilityLabel("Clear text");
        clear_->setAccessibilityIdentifier("ClearText");
        auto cross = std::make_shared<MarkView>(MarkView::Kind::Clear);
        // Centred in the 27 by 36 button: 5 + 17 / 2 = 13.5 and 9.5 + 17 / 2 = 18.
        cross->setFrame({5, 9.5, 17, 17});
        clear_->addSubview(cross);
        clear_->setHidden(true);
        // Weak, because the bar owns the button and the button holds this action.
        std::weak_ptr<View> weakBar = sharedView();
        clear_->addAction(kControlEventTouchUpInside, [weakBar](Control&, unsigned) {
            auto self = weakBar.lock();
            if (!self) return;
            auto& bar = static_cast<SearchBar&>(*self);
            bar.setText("");
            if (auto d = bar.delegate()) d->textDidChange(bar, "");
        });
        field_->addSubview(clear_);
        relay_ = std::make_shared<SearchFieldRelay>(*this);
        field_->setDelegate(relay_);
        std::weak_ptr<View> weak = sharedView();
        field_->addAction(kControlEventEditingChanged, [weak](Control& c, unsigned) {
            auto self = weak.lock();
            if (!self) return;
            // Typing may fill or empty the field, and layoutSubviews is where the clear mark is
            // shown or hidden.
            self->setNeedsLayout();
            auto& bar = static_cast<SearchBar&>(*self);
            if (auto d = bar.delegate()) d->textDidChange(bar, static_cast<TextField&>(c).text());
        });
        addSubview(field_);
    }
    return field_;
}

std::string SearchBar::text() const { return field_ ? field_->text() : ""; }

void SearchBar::setText(const std::string& text) {
    searchTextField()->setText(text);
    setNeedsLayout();
}

// The fallback repeats the text searchTextField sets, so the answer is the same before and after
// the field is made.
std::string SearchBar::placeholder() const { return field_ ? field_->placeholder() : "Search"; }

void SearchBar::setPlaceholder(const std::string& placeholder) { searchTextField()->setPlaceholder(placeholder); }

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
    setNeedsDisplay();
    // Asking for the present state changes nothing, so a second show neither adds another button
    // nor records an animation.
    if (shows == showsCancel_) return;
    showsCancel_ = shows;
    if (animated) Animation::record({AnimationKind::Basic, 0.25, 0, shows ? "show cancel" : "hide cancel", dumpId()});
    if (shows) {
        // A new button is made for each showing and dropped on hiding, so cancelButton() is null
        // while hidden.
        cancel_ = Button::make(ButtonType::System);
        cancel_->setTitle("Cancel");
        std::weak_ptr<View> weak = sharedView();
        cancel_->addAction(kControlEventTouchUpInside, [weak](Control&, unsigned) {
            auto self = weak.lock();
            if (!self) return;
            auto& bar = static_cast<SearchBar&>(*self);
            if (auto d = bar.delegate()) d->cancelButtonClicked(bar);
        });
        addSubview(cancel_);
    } else if (cancel_) {
        cancel_->removeFromSuperview();
        cancel_.reset();
    }
    setNeedsLayout();
}

KeyboardAppearance SearchBar::keyboardAppearance() const {
    return field_ ? field_->keyboardAppearance() : KeyboardAppearance::Default;
}

void SearchBar::setKeyboardAppearance(KeyboardAppearance a) {
    setNeedsDisplay();
    // Marks the keyboard as chosen on this bar, after which applyAppearance no longer overrides
    // it.
    keyboardSet_ = true;
    searchTextField()->setKeyboardAppearance(a);
}

bool SearchBar::becomeFirstResponder() { return searchTextField()->becomeFirstResponder(); }
// With no field there is nothing to resign, so the call succeeds without building one.
bool SearchBar::resignFirstResponder() { return field_ ? field_->resignFirstResponder() : true; }
bool SearchBar::isFirstResponder() const { return field_ && field_->isFirstResponder(); }

void SearchBar::applyAppearance(const Appearance& a) {
    look_.adopt(a.searchBar);
    if (a.searchBar.tintColor) setTintColorFromAppearance(*a.searchBar.tintColor);
    if (a.searchBarTextFieldKeyboard && !keyboardSet_) searchTextField()->setKeyboardAppearance(*a.searchBarTextFieldKeyboard);
}

void SearchBar::layoutSubviews() {
    View::layoutSubviews();
    // Must come first: field_ and clear_ are used below without a check.
    searchTextField();
    Rect b = bounds();
    // Works inward from the right edge with margins of 8. At width 375 the edge is 367 and the
    // field is 359 wide. A cancel button 50 wide sits at 317, the edge drops to 309 and the field
    // shrinks to 301, leaving a gap of 8. The max stops a very narrow bar from giving a negative
    // width.
    double right = b.width() - 8;
    if (cancel_) {
        Size s = cancel_->intrinsicContentSize();
        cancel_->setFrame({right - s.width, (b.height() - 36) / 2, s.width, 36});
        right -= s.width + 8;
    }
    field_->setFrame({8, (b.height() - 36) / 2, std::max(0.0, right - 8), 36});
    // Depends on the field's width, so it follows the field's setFrame.
    clear_->setFrame({field_->bounds().width() - 27, 0, 27, 36});
    clear_->setHidden(field_->text().empty());
}

void SearchBar::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary s;
    s.set("style", Value(static_cast<int>(style_)));
    s.set("barStyle", Value(look_.style == BarStyle::Black ? "black" : "default"));
    s.set("showsCancel", Value(showsCancel_));
    out.set("searchBar", Value(std::move(s)));
}

}  // namespace platform::ui
