#pragma once
// A search bar: a text field with a placeholder, an optional cancel button, and a delegate
// that hears each keystroke's resulting text, the search and the cancel buttons, and the
// editing begin and end. The keyboard appearance of its field comes from the appearance
// defaults unless set on the bar.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Appearance.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;
class SearchBar;
class TextField;

enum class SearchBarStyle { Default = 0, Prominent = 1, Minimal = 2 };

class SearchBarDelegate {
public:
    static constexpr const char* kInterfaceName = "SearchBarDelegate";
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar& bar) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar& bar) {}
    virtual void searchBarTextDidEndEditing(SearchBar& bar) {}
    virtual void textDidChange(SearchBar& bar, const std::string& text) {}
    virtual void searchButtonClicked(SearchBar& bar) {}
    virtual void cancelButtonClicked(SearchBar& bar) {}
};

class SearchBar : public View {
public:
    TONARIC_UI_CLASS("SearchBar", View)
    SearchBar() { setFrame({0, 0, 375, 56}); }

    std::string text() const;
    void setText(const std::string& text);
    std::string placeholder() const;
    void setPlaceholder(const std::string& placeholder);
    SearchBarStyle searchBarStyle() const { return style_; }
    void setSearchBarStyle(SearchBarStyle s) { style_ = s; setNeedsDisplay(); }
    BarStyle barStyle() const { return look_.style; }
    void setBarStyle(BarStyle s) { look_.setStyle(s); setNeedsDisplay(); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    KeyboardAppearance keyboardAppearance() const;
    void setKeyboardAppearance(KeyboardAppearance a);

    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }

    // The field typed into (made on first use) and the cancel button while shown.
    std::shared_ptr<TextField> searchTextField();
    std::shared_ptr<Button> cancelButton() const { return cancel_; }

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    void applyAppearance(const Appearance& appearance) override;
    void layoutSubviews() override;
    void describe(Dictionary& out) const override;

private:
    std::shared_ptr<Button> clear_;
    SearchBarStyle style_ = SearchBarStyle::Default;
    BarLook look_;
    bool showsCancel_ = false;
    bool keyboardSet_ = false;
    std::weak_ptr<SearchBarDelegate> delegate_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<class SearchFieldRelay> relay_;
};

}  // namespace platform::ui
