#pragma once
// A one-line text field: placeholder, font and colour, keyboard settings, secure entry, and a
// delegate that may refuse edits and hears the editing begin, change and end. A tap makes it
// the first responder; typing goes through the first responder.
//
// A secure field's text never leaves the process: what it shows, what it reads out and what
// the tree dump says is a bullet per character.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Appearance.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class Label;
class TextField;

enum class KeyboardType { Default = 0, AsciiCapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4, EmailAddress = 7 };
enum class TextAutocapitalization { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };
enum class TextAutocorrection { Default = 0, No = 1, Yes = 2 };
enum class ReturnKeyType { Default = 0, Go = 1, Next = 4, Search = 6, Done = 9 };

class TextFieldDelegate {
public:
    static constexpr const char* kInterfaceName = "TextFieldDelegate";
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
    virtual void textFieldDidBeginEditing(TextField& field) {}
    virtual void textFieldDidEndEditing(TextField& field) {}
    // `range` is in UTF-16 units of the current text, as the platform counts.
    virtual bool shouldChangeCharacters(TextField& field, TextRange range, const std::string& replacement) { return true; }
    virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

class TextField : public Control {
public:
    TONARIC_UI_CLASS("TextField", Control)
    TextField() { setFrame({0, 0, 200, 34}); }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    Font font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType t) { keyboardType_ = t; setNeedsDisplay(); }
    TextAutocapitalization autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(TextAutocapitalization t) { autocapitalization_ = t; setNeedsDisplay(); }
    TextAutocorrection autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(TextAutocorrection t) { autocorrection_ = t; setNeedsDisplay(); }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType t) { returnKey_ = t; setNeedsDisplay(); }
    KeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
    void setKeyboardAppearance(KeyboardAppearance a) { keyboardAppearance_ = a; setNeedsDisplay(); }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    bool isEditing() const { return isFirstResponder(); }

    // What the return key does: asks the delegate, sends editing-did-end-on-exit.
    void pressReturn();
    // What the field shows: the text, bullets for a secure field, else the placeholder.
    std::string displayedText() const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool hasText() const override { return !text_.empty(); }
    void endTracking(const Touch* touch) override;
    void layoutSubviews() override;
    std::string accessibilityValue() const override;
    void describe(Dictionary& out) const override;

    // Room kept clear of the text at each edge (a search field's magnifier and clear mark).
    EdgeInsets textInsets() const { return textInsets_; }
    void setTextInsets(EdgeInsets insets) {
        textInsets_ = insets;
        setNeedsLayout();
        setNeedsDisplay();
    }

private:
    EdgeInsets textInsets_{0, 6, 0, 6};
    void refreshLabel();
    void replace(TextRange range, const std::string& replacement);

    std::string text_, placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    TextAutocapitalization autocapitalization_ = TextAutocapitalization::Sentences;
    TextAutocorrection autocorrection_ = TextAutocorrection::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::Default;
    std::weak_ptr<TextFieldDelegate> delegate_;
    std::shared_ptr<Label> label_;
};

}  // namespace platform::ui
