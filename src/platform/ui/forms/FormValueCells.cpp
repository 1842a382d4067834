/*
 * Implements the cells that let a value be edited inside its row. Data runs in a loop: update()
 * reads the form's value into the control, and the control's event sends the new value to the form
 * controller, which writes it and runs the row's action. Text is held back until editing ends and
 * is parsed first for number rows, while the switch, stepper and segments report each change at
 * once. The controller can be gone when an event arrives, so the handlers check for it before use.
 */
#include "platform/ui/forms/FormValueCells.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/ui/TableView.h"
#include "platform/ui/forms/FormController.h"

namespace platform::ui::forms {

namespace {

// What a finished edit of a number row gives, or nothing for text that is no number.
std::optional<Value> formNumberFromText(const std::string& type, const std::string& text) {
    // The whole text has to be one number: "12a" stops the parser before the end and is refused,
    // as is an integer too large for 64 bits. "007" gives 7, and "-3" is refused for an unsigned
    // row.
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (type == FieldType::kFloat) {
        double d = 0;
        auto [p, ec] = std::from_chars(begin, end, d);
        if (ec != std::errc() || p != end) return std::nullopt;
        return Value(d);
    }
    std::int64_t i = 0;
    auto [p, ec] = std::from_chars(begin, end, i);
    if (ec != std::errc() || p != end) return std::nullopt;
    if (type == FieldType::kUnsigned && i < 0) return std::nullopt;
    return Value(i);
}

bool isFormNumberType(const std::string& type) {
    return type == FieldType::kInteger || type == FieldType::kUnsigned || type == FieldType::kFloat;
}

}  // namespace

// --- text -------------------------------------------------------------------------------------

void FormTextFieldCell::setUp() {
    textField_ = std::make_shared<TextField>();
    // The text field asks this cell about typed characters and the return key, so the cell is
    // passed as its own concrete type, which carries the delegate interface.
    textField_->setDelegate(std::static_pointer_cast<FormTextFieldCell>(sharedView()));
    textField_->addAction(kControlEventEditingDidEnd, [this](Control&, unsigned) { commitText(); });
    contentView()->addSubview(textField_);
}

void* FormTextFieldCell::adoptedInterface(std::string_view name) {
    // The cast comes before the conversion to void*: the delegate is a second base class at its
    // own address inside the cell, and the caller can only turn the pointer back into that exact
    // type.
    if (name == TextFieldDelegate::kInterfaceName) return static_cast<TextFieldDelegate*>(this);
    return FormBaseCell::adoptedInterface(name);
}

void FormTextFieldCell::update() {
    FormBaseCell::update();
    if (!textField_) return;
    const std::string& type = field().type;
    textField_->setText(textForValue(value()));
    textField_->setPlaceholder(field().description.placeholder.value_or(""));
    textField_->setSecureTextEntry(type == FieldType::kPassword);
    KeyboardType keyboard = KeyboardType::Default;
    if (type == FieldType::kEmail) keyboard = KeyboardType::EmailAddress;
    if (type == FieldType::kUrl) keyboard = KeyboardType::URL;
    if (type == FieldType::kPhone || type == FieldType::kInteger || type == FieldType::kUnsigned)
        keyboard = KeyboardType::NumberPad;
    if (type == FieldType::kFloat) keyboard = KeyboardType::NumbersAndPunctuation;
    textField_->setKeyboardType(keyboard);
    // Usernames in addresses, passwords and the like must reach the form as typed, without
    // capitals or corrections put in.
    if (type != FieldType::kText) {
        textField_->setAutocapitalizationType(TextAutocapitalization::None);
        textField_->setAutocorrectionType(TextAutocorrection::No);
    }
    // The title may have changed with the row, and layoutSubviews places the field by the title's
    // width.
    setNeedsLayout();
}

// A tap anywhere on the row starts editing; the row is then deselected, so no highlight stays
// behind the field.
void FormTextFieldCell::didSelect(TableView& table, FormController& controller) {
    if (textField_) textField_->becomeFirstResponder();
    if (auto ip = table.indexPathForCell(*this)) table.deselectRow(*ip, true);
}

bool FormTextFieldCell::setValueForKeyPath(const std::string& keyPath, const std::any& value) {
    if (textField_ && keyPath == "textField.autocapitalizationType") {
        // The pointer form of any_cast gives null for another type instead of throwing, so a plain
        // int is refused with false.
        if (const auto* t = std::any_cast<TextAutocapitalization>(&value)) {
            textField_->setAutocapitalizationType(*t);
            return true;
        }
        return false;
    }
    if (textField_ && keyPath == "textField.autocorrectionType") {
        if (const auto* t = std::any_cast<TextAutocorrection>(&value)) {
            textField_->setAutocorrectionType(*t);
            return true;
        }
        return false;
    }
    return FormBaseCell::setValueForKeyPath(keyPath, value);
}

void FormTextFieldCell::layoutSubviews() {
    FormBaseCell::layoutSubviews();
    if (!textField_) return;
    Rect content = contentView()->bounds();
    // The field starts at 40% of the row, or after a longer title (keeping 40% for itself);
    // a title longer still is cut short rather than drawn under the field.
    double left = content.size.width * 0.4;
    auto title = textLabel();
    if (title && !title->text().empty()) {
        Rect titleFrame = title->frame();
        const double titleRight = titleFrame.origin.x + title->sizeThatFits({0, 0}).width + 8;
        // In a row 300 wide the field starts at 120 by default. A title at 15 that needs 150
        // pushes it to 173; one that needs 200 would ask for 223 but is held at 180, and the title
        // is then cut to at most 157.
        left = std::min(std::max(left, titleRight), content.size.width * 0.6);
        titleFrame.size.width = std::max(0.0, std::min(titleFrame.size.width, left - 8 - titleFrame.origin.x));
        title->setFrame(titleFrame);
    }
    textField_->setFrame({left, 5, content.size.width - left - 15, content.size.height - 10});
}

// Checks the inserted characters alone, not the text they lead to, so "1-2" can be typed into an
// integer row and is turned down later by commitText. A deletion has an empty replacement and
// passes. The plus sign is let in for exponents such as "1e+5".
bool FormTextFieldCell::shouldChangeCharacters(TextField&, TextRange, const std::string& replacement) {
    const std::string& type = field().type;
    if (!isFormNumberType(type)) return true;
    for (char c : replacement) {
        bool digit = c >= '0' && c <= '9';
        bool sign = c == '-' && type != FieldType::kUnsigned;
        bool point = (c == '.' || c == 'e' || c == 'E' || c == '+') && type == FieldType::kFloat;
        if (!digit && !sign && !point) return false;
    }
    return true;
}

bool FormTextFieldCell::textFieldShouldReturn(TextField& field) {
    // Giving up the focus ends the edit, and that event is what leads to commitText.
    field.resignFirstResponder();
    return true;
}

void FormTextFieldCell::commitText() {
    auto c = controller();
    if (!c || !textField_) return;
    const std::string& type = field().type;
    Value typed(textField_->text());
    if (isFormNumberType(type)) {
        auto number = formNumberFromText(type, textField_->text());
        // The optional and the Value in it mean different things: nullopt is refused text, while
        // an engaged but empty Value is written to the form. An emptied row whose property is not
        // nullable stays nullopt and gets its old value back.
        if (!number && textField_->text().empty() && field().property && field().property->nullable) {
            // An emptied row of a number that may hold nothing: it holds nothing now.
            number = Value();
        }
        if (!number) {
            // Not a number: the row shows the stored value again, nothing is written.
            textField_->setText(textForValue(value()));
            return;
        }
        typed = *number;
    }
    // Holds the cell for the whole call, since the row's action runs inside it and may rebuild the
    // table.
    auto self = std::static_pointer_cast<FormBaseCell>(sharedView());
    c->valueChanged(field(), typed, *self);
}

// --- switch -----------------------------------------------------------------------------------

void FormSwitchCell::setUp() {
    switch_ = std::make_shared<Switch>();
    switch_->addAction(kControlEventValueChanged, [this](Control&, unsigned) {
        // Keeps the cell alive while the action runs, as in commitText.
        auto self = std::static_pointer_cast<FormBaseCell>(sharedView());
        if (auto c = controller()) c->valueChanged(field(), Value(switch_->isOn()), *self);
    });
    setAccessoryView(switch_);
}

void FormSwitchCell::update() {
    FormBaseCell::update();
    if (switch_) switch_->setOn(formValueIsTrue(value()));
}

// --- stepper ----------------------------------------------------------------------------------

void FormStepperCell::setUp() {
    stepper_ = std::make_shared<Stepper>();
    stepper_->addAction(kControlEventValueChanged, [this](Control&, unsigned) {
        auto self = std::static_pointer_cast<FormBaseCell>(sharedView());
        if (auto c = controller()) c->valueChanged(field(), Value(stepper_->value()), *self);
        // Reads the value back after the write, so the text follows the stepper; if the form could
        // not store the number, both return to what it holds.
        update();
    });
    setAccessoryView(stepper_);
}

void FormStepperCell::update() {
    FormBaseCell::update();
    Value v = value();
    if (auto detail = detailTextLabel()) detail->setText(textForValue(v));
    // A value that does not read as a number puts the stepper at 0, while the text still shows the
    // value itself.
    if (stepper_) stepper_->setValue(v.getDouble().value_or(0));
}

bool FormStepperCell::setValueForKeyPath(const std::string& keyPath, const std::any& value) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Paths under "stepper." are settled here and not passed on: an unknown name, or a value that
    // is neither double nor int, gives false.
    if (stepper_ && keyPath.rfind("stepper.", 0) == 0) {
        std::optional<double> number;
        if (const auto* d = std::any_cast<double>(&value)) number = *d;
        if (const auto* i = std::any_cast<int>(&value)) number = *i;
        if (!number) return false;
        if (keyPath == "stepper.stepValue")
            stepper_->setStepValue(*number);
        else if (keyPath == "stepper.minimumValue")
            stepper_->setMinimumValue(*number);
        else if (keyPath == "stepper.maximumValue")
            stepper_->setMaximumValue(*number);
        else
            return false;
        return true;
    }
    return FormBaseCell::setValueForKeyPath(keyPath, value);
}

// --- segments ---------------------------------------------------------------------------------

void FormSegmentedCell::setUp() {
    segments_ = std::make_shared<SegmentedControl>();
    segments_->addAction(kControlEventValueChanged, [this](Control&, unsigned) {
        auto c = controller();
        int index = segments_->selectedSegmentIndex();
        // A negative index means no segment is selected, and must not be cast to an unsigned
        // option index.
        if (!c || index < 0) return;
        c->chooseOption(field(), static_cast<std::size_t>(index), this);
    });
    contentView()->addSubview(segments_);
}

void FormSegmentedCell::update() {
    FormBaseCell::update();
    // The segments show the choice themselves, so the value text and the accessory from the base
    // update are cleared.
    if (auto detail = detailTextLabel()) detail->setText("");
    setAccessoryType(TableViewCellAccessoryType::None);
    if (!segments_) return;
    // Emptied first because update() runs repeatedly on the same cell. Segments go in by option
    // order, which lets the selected segment's index serve directly as the option index in
    // chooseOption.
    segments_->removeAllSegments();
    auto c = controller();
    const auto& options = field().description.options;
    if (!c || !options) return;
    for (std::size_t i = 0; i < options->size(); ++i)
        segments_->insertSegment(c->textForOption(field(), i), static_cast<int>(i));
    // Asking can write the row's default into the form when the stored value matches no option.
    auto chosen = c->chosenOption(field());
    segments_->setSelectedSegmentIndex(chosen ? static_cast<int>(*chosen) : SegmentedControl::kNoSegment);
    setNeedsLayout();
}

void FormSegmentedCell::layoutSubviews() {
    FormBaseCell::layoutSubviews();
    if (!segments_) return;
    Rect content = contentView()->bounds();
    // Without a title the segments take the row between margins of 15: a width of 320 leaves 290.
    // With one they start at 128 and get 177.
    double left = field().title().empty() ? 15 : content.size.width * 0.4;
    segments_->setFrame({left, 7, content.size.width - left - 15, content.size.height - 14});
}

}  // namespace platform::ui::forms
