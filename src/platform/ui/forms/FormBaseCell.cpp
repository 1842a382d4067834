/*
 * Shows a form row in a table cell and turns a tap on it into a call on the form controller.
 * setField stores the row and a weak link to the controller, then runs update, which reads the
 * value through that link and sets texts, accessory and selection style by row kind. didSelect
 * branches on the same kinds. Settings made by key path write to the same labels and styles, so a
 * later update overwrites those it also sets, such as the accessory type.
 */
#include "platform/ui/forms/FormBaseCell.h"

#include <charconv>

#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/forms/FormController.h"

namespace platform::ui::forms {

// A boolean answers directly; otherwise 2 reads true and 0 reads false, as does a value that gives
// no number.
bool formValueIsTrue(const Value& value) {
    if (auto b = value.getBool()) return *b;
    return value.getDouble().value_or(0) != 0;
}

std::string formValueText(const Value& value) {
    if (const auto* s = value.getString()) return *s;
    if (value.isInteger()) return std::to_string(*value.getInteger());
    if (value.isDouble()) {
        char buffer[64];
        // Without a precision, to_chars writes the fewest digits that read back as the same
        // double: 0.1 gives "0.1" and 2.0 gives "2". 64 characters are ample for that.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value.getDouble());
        if (ec == std::errc()) return std::string(buffer, end);
    }
    return "";
}

// Both members must be in place before update runs, since it reads the row and asks the controller
// for the value.
void FormBaseCell::setField(const FormField& field, std::weak_ptr<FormController> controller) {
    field_ = field;
    controller_ = std::move(controller);
    update();
}

// An empty value once the controller is gone, which then shows as empty text.
Value FormBaseCell::value() const {
    auto c = controller();
    return c ? c->valueForField(field_) : Value();
}

// The transformer's result goes through formValueText too, so it may return a number as well as a
// string.
std::string FormBaseCell::textForValue(const Value& v) const {
    if (field_.description.valueTransformer) return formValueText(field_.description.valueTransformer(v));
    return formValueText(v);
}

bool FormBaseCell::isSelectable() const {
    switch (field_.kind) {
        case FormRowKind::Boolean: return false;
        case FormRowKind::Option:
        case FormRowKind::Text:
        case FormRowKind::SubForm:
        case FormRowKind::Chooser: return true;
        case FormRowKind::Label: return field_.hasAction();
        case FormRowKind::Plain: return field_.hasAction() || field_.description.segue.has_value();
    }
    return false;
}

// Sets every part it manages on each call, because a reused cell still carries the look of its
// previous row.
void FormBaseCell::update() {
    textLabel()->setText(field_.title());
    textLabel()->setTextAlignment(TextAlignment::Natural);
    // Titles and values wrap rather than being cut; the row grows to hold them
    // (FormController::heightForRow).
    textLabel()->setNumberOfLines(0);
    // Null when the cell has no detail label, hence the checks here and below.
    auto detail = detailTextLabel();
    if (detail) detail->setNumberOfLines(0);
    std::string detailText;
    auto accessory = TableViewCellAccessoryType::None;
    switch (field_.kind) {
        case FormRowKind::Option:
            accessory = formValueIsTrue(value()) ? TableViewCellAccessoryType::Checkmark
                                                              : TableViewCellAccessoryType::None;
            break;
        case FormRowKind::Label:
            detailText = textForValue(value());
            break;
        case FormRowKind::Plain:
            // A row with an action shows as a centred title alone: its value is left out, and so
            // is the disclosure indicator even if it has a segue too.
            if (field_.hasAction()) {
                textLabel()->setTextAlignment(TextAlignment::Center);
            } else {
                detailText = textForValue(value());
                if (field_.description.segue) accessory = TableViewCellAccessoryType::DisclosureIndicator;
            }
            break;
        case FormRowKind::SubForm:
            detailText = textForValue(value());
            accessory = TableViewCellAccessoryType::DisclosureIndicator;
            break;
        case FormRowKind::Chooser:
            // The detail stays empty when the controller is gone or no option is chosen.
            if (auto c = controller())
                if (auto chosen = c->chosenOption(field_)) detailText = c->textForOption(field_, *chosen);
            accessory = TableViewCellAccessoryType::DisclosureIndicator;
            break;
        case FormRowKind::Boolean:
        case FormRowKind::Text:
            break;
    }
    if (detail) detail->setText(detailText);
    setAccessoryType(accessory);
    // isSelectable is virtual, so a subclass that overrides it changes the highlight here as well.
    setSelectionStyle(isSelectable() ? TableViewCellSelectionStyle::Default : TableViewCellSelectionStyle::None);
}

void FormBaseCell::didSelect(TableView& table, FormController& controller) {
    // An action may reload the table and so put this cell back into the pool.
    auto keepAlive = std::static_pointer_cast<FormBaseCell>(sharedView());
    switch (field_.kind) {
        case FormRowKind::Option:
            controller.toggleOption(field_, *this);
            return;
        case FormRowKind::SubForm:
            (void)controller.openSubForm(field_, *this);
            return;
        case FormRowKind::Chooser:
            (void)controller.openOptionList(field_, *this);
            return;
        case FormRowKind::Label:
        case FormRowKind::Plain:
            // A row with both an action and a segue runs both, the action first.
            if (field_.hasAction()) (void)controller.runAction(field_, *this);
            if (field_.description.segue) (void)controller.performSegue(field_, *this);
            // The index path is looked up only now, as the action may have changed the table; a
            // cell no longer in it has no path and nothing is deselected.
            if (auto ip = table.indexPathForCell(*this)) table.deselectRow(*ip, true);
            return;
        case FormRowKind::Boolean:
        case FormRowKind::Text:
            if (auto ip = table.indexPathForCell(*this)) table.deselectRow(*ip, true);
            return;
    }
}

namespace {

// Sets a cell setting when its value has the type the setter takes.
template <class T, class Setter>
bool formCellSetting(const std::any& value, Setter&& setter) {
    // The pointer form of any_cast gives null on a mismatch instead of throwing. The type must
    // match exactly: a string literal stored in the std::any is a const char*, so
    // "detailTextLabel.text" refuses it and needs a std::string.
    const T* typed = std::any_cast<T>(&value);
    if (!typed) return false;
    setter(*typed);
    return true;
}

}  // namespace

bool FormBaseCell::setValueForKeyPath(const std::string& keyPath, const std::any& value) {
    if (keyPath == "textLabel.color" || keyPath == "textLabel.textColor")
        return formCellSetting<Color>(value, [&](const Color& c) { textLabel()->setTextColor(c); });
    if (keyPath == "textLabel.font")
        return formCellSetting<Font>(value, [&](const Font& f) { textLabel()->setFont(f); });
    if (keyPath == "textLabel.textAlignment")
        return formCellSetting<TextAlignment>(value, [&](TextAlignment a) { textLabel()->setTextAlignment(a); });
    if (keyPath == "imageView.image")
        return formCellSetting<ImagePtr>(value, [&](const ImagePtr& i) { imageView()->setImage(i); });
    if (keyPath == "accessoryType")
        return formCellSetting<TableViewCellAccessoryType>(value, [&](auto t) { setAccessoryType(t); });
    if (keyPath == "selectionStyle")
        return formCellSetting<TableViewCellSelectionStyle>(value, [&](auto s) { setSelectionStyle(s); });
    // Without a detail label the detail paths count as unknown and end in false.
    auto detail = detailTextLabel();
    if (detail && keyPath == "detailTextLabel.text")
        return formCellSetting<std::string>(value, [&](const std::string& t) { detail->setText(t); });
    if (detail && (keyPath == "detailTextLabel.color" || keyPath == "detailTextLabel.textColor"))
        return formCellSetting<Color>(value, [&](const Color& c) { detail->setTextColor(c); });
    return false;
}

}  // namespace platform::ui::forms
