/*
 * Holds an editable line of text and shows it through a child label, with the caret drawn by the
 * field itself. The setters store a value and pass through refreshLabel, which picks the text,
 * placeholder or bullets to show. Typed input goes through replace, where the delegate can refuse
 * it before the text changes and an event is sent. Gaining and losing focus raise and lower the
 * on-screen keyboard and tell the delegate, then the control's targets.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/DrawList.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
constexpr const char* kSecureBullet = "\u2022";

// Ranges count UTF-16 units, not bytes, so an emoji outside the basic plane has length 2.
std::size_t utf16Length(const std::string& s) { return AttributedString(s).length(); }
}  // namespace

void TextField::setText(std::string text) {
    setNeedsDisplay();
    text_ = std::move(text);
    refreshLabel();
}

void TextField::setPlaceholder(std::string p) {
    setNeedsDisplay();
    placeholder_ = std::move(p);
    refreshLabel();
}

void TextField::setFont(Font f) {
    setNeedsDisplay();
    font_ = f;
    refreshLabel();
}

void TextField::setTextColor(Color c) {
    setNeedsDisplay();
    textColor_ = c;
    refreshLabel();
}

void TextField::setSecureTextEntry(bool s) {
    setNeedsDisplay();
    secure_ = s;
    refreshLabel();
}

std::string TextField::displayedText() const {
    if (text_.empty()) return placeholder_;
    if (!secure_) return text_;
    std::string bullets;
    for (std::size_t i = 0; i < utf16Length(text_); ++i) bullets += kSecureBullet;
    return bullets;
}

void TextField::refreshLabel() {
    if (!label_) {
        // A field not yet owned by a shared pointer, as during construction, cannot take a
        // subview. The setters then only store their values, and layoutSubviews makes the label
        // later.
        if (weak_from_this().expired()) return;
        label_ = std::make_shared<Label>();
        addSubview(label_);
    }
    label_->setText(displayedText());
    label_->setFont(font_);
    label_->setTextColor(text_.empty() ? Color::white(0.7) : textColor_);
    setNeedsLayout();
    // The caret is the field's own drawing and moves with the text.
    setNeedsDisplay();
}

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    if (!label_) refreshLabel();
    if (label_) label_->setFrame(bounds().inset(textInsets_));
}

bool TextField::becomeFirstResponder() {
    // A second call while editing succeeds without telling the delegate or the targets again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // The delegate may refuse before any state has changed.
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActions(kControlEventEditingDidBegin);
    setNeedsDisplay();
    Screen::main().setKeyboardFrame(Screen::main().onScreenKeyboardFrame());
    return true;
}

bool TextField::resignFirstResponder() {
    // This is read before the base class gives up the focus, so that the end of editing is
    // reported only by a field that was being edited.
    bool was = isFirstResponder();
    Control::resignFirstResponder();
    if (was) {
        setNeedsDisplay();
        Screen::main().setKeyboardFrame({});
        if (auto d = delegate()) d->textFieldDidEndEditing(*this);
        sendActions(kControlEventEditingDidEnd);
    }
    return true;
}

void TextField::replace(TextRange range, const std::string& replacement) {
    if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) return;
    AttributedString s(text_);
    s.replaceCharacters(range, AttributedString(replacement));
    // The text is written directly, and the change event is sent from here; setText sends none.
    text_ = s.string();
    refreshLabel();
    sendActions(kControlEventEditingChanged);
}

void TextField::insertText(const std::string& text) {
    if (text == "\n") {
        pressReturn();
        return;
    }
    // Text is added at the end, where the caret is drawn. Only a lone newline counts as the return
    // key; one inside longer text is inserted.
    replace({utf16Length(text_), 0}, text);
}

void TextField::deleteBackward() {
    if (text_.empty()) return;
    std::size_t length = utf16Length(text_);
    // A surrogate pair goes as one character.
    std::u16string units = AttributedString(text_).utf16();
    // For "a" and an emoji the length is 3 and the last unit is a low surrogate, so the range is
    // {1, 2} and the emoji goes whole.
    std::size_t count = length >= 2 && units[length - 1] >= 0xDC00 && units[length - 1] <= 0xDFFF ? 2 : 1;
    replace({length - count, count}, "");
}

void TextField::pressReturn() {
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
    sendActions(kControlEventEditingDidEndOnExit);
}

void TextField::endTracking(const Touch* touch) {
    // The touch has to lift inside the field; sliding off it does not start editing.
    if (touch && bounds().contains(touch->locationIn(this))) becomeFirstResponder();
}

std::string TextField::accessibilityValue() const {
    auto own = View::accessibilityValue();
    // A value set explicitly wins. Otherwise a secure field gives its bullets, not its text.
    if (!own.empty()) return own;
    return text_.empty() ? placeholder_ : displayedText();
}

void TextField::describe(Dictionary& out) const {
    Control::describe(out);
    Dictionary f;
    f.set("text", Value(text_.empty() ? std::string() : displayedText()));
    f.set("placeholder", Value(placeholder_));
    if (secure_) f.set("secure", Value(true));
    f.set("editing", Value(isFirstResponder()));
    f.set("keyboardType", Value(static_cast<int>(keyboardType_)));
    f.set("returnKey", Value(static_cast<int>(returnKey_)));
    if (keyboardAppearance_ != KeyboardAppearance::Default)
        f.set("keyboardAppearance", Value(keyboardAppearance_ == KeyboardAppearance::Dark ? "dark" : "light"));
    out.set("textField", Value(std::move(f)));
    if (!isFirstResponder()) return;
    // The caret after the text, a line's height, in the tint.
    const Rect b = bounds().inset(textInsets_);
    double x = b.x();
    if (!text_.empty() && label_) {
        const auto layout = label_->textLayout();
        // The caret is 2 wide and stays inside the field: in 200, a line of 230 puts it at 198.
        if (!layout.lines.empty()) x += std::min(layout.lines.back().width, b.width() - 2);
    }
    const double h = std::min(b.height(), font_.lineHeight() + 2);
    DrawList d;
    d.rect({x, b.midY() - h / 2, 2, h}, tintColor(), 1);
    d.addTo(out);
}

}  // namespace platform::ui
