#pragma once
// The cells of form rows. A cell class for a row ("cell" of its description) derives from
// FormBaseCell or one of the value cells below and may override:
//   setUp()      once, after the cell is made;
//   update()     each time a row is handed to the cell or its value changes;
//   didSelect()  its own reaction to a tap;
//   static double heightForField(const FormField&, double width)  its own row height
//                (found by `formCellClass<C>()`).
// Cell settings of a row ("textLabel.font", "accessoryType", ...) reach the cell through
// `setValueForKeyPath`; subclasses add their own key paths.
//
// Threads: main thread only.

#include <any>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/forms/FormRows.h"

namespace platform::ui {
class TableView;
}

namespace platform::ui::forms {

class FormController;

class FormBaseCell : public TableViewCell {
public:
    TONARIC_UI_CLASS("FormBaseCell", TableViewCell)
    explicit FormBaseCell(TableViewCellStyle style = TableViewCellStyle::Value1, std::string reuseIdentifier = "")
        : TableViewCell(style, std::move(reuseIdentifier)) {}

    const FormField& field() const { return field_; }
    std::shared_ptr<FormController> controller() const { return controller_.lock(); }
    // Hands a row to the cell; calls `update`.
    void setField(const FormField& field, std::weak_ptr<FormController> controller);

    virtual void setUp() {}
    virtual void update();
    virtual void didSelect(TableView& table, FormController& controller);
    // Whether a tap on the row selects it.
    virtual bool isSelectable() const;
    // Sets a cell setting; false for a key path this cell does not know or a value of
    // another type.
    virtual bool setValueForKeyPath(const std::string& keyPath, const std::any& value);

    // The row's value in the form now.
    Value value() const;
    // The text shown for a value: the row's transformer's, else the value's own.
    std::string textForValue(const Value& value) const;

    bool isSetUpDone() const { return setUpDone_; }
    void markSetUpDone() { setUpDone_ = true; }

private:
    FormField field_;
    std::weak_ptr<FormController> controller_;
    bool setUpDone_ = false;
};

using FormBaseCellPtr = std::shared_ptr<FormBaseCell>;

// Whether a row's value reads true: a true boolean or a non-zero number.
bool formValueIsTrue(const Value& value);

// The text of a value as a row shows it: strings as they are, numbers in their shortest
// form, anything else empty.
std::string formValueText(const Value& value);

template <class C>
FormCellClass formCellClass() {
    static_assert(std::is_base_of_v<FormBaseCell, C>, "form cells derive from FormBaseCell");
    FormCellClass cls;
    cls.name = C::kClassName;
    cls.make = [](TableViewCellStyle style, const std::string& reuseIdentifier) -> std::shared_ptr<FormBaseCell> {
        return std::make_shared<C>(style, reuseIdentifier);
    };
    if constexpr (requires(const FormField& f, double w) { { C::heightForField(f, w) } -> std::convertible_to<double>; })
        cls.heightForField = [](const FormField& f, double width) { return C::heightForField(f, width); };
    return cls;
}

}  // namespace platform::ui::forms
