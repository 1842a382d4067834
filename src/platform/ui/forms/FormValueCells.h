#pragma once
// The cells that edit a value in place: a text field, a switch, a stepper and a segmented
// control. Each writes the new value into the form and then runs the row's action.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace platform::ui::forms {

// Text, password, email, phone, address and number rows. The value is written when editing ends.
class FormTextFieldCell : public FormBaseCell, public TextFieldDelegate {
public:
    TONARIC_UI_CLASS("FormTextFieldCell", FormBaseCell)
    using FormBaseCell::FormBaseCell;

    std::shared_ptr<TextField> textField() const { return textField_; }

    void setUp() override;
    void update() override;
    void didSelect(TableView& table, FormController& controller) override;
    bool isSelectable() const override { return true; }
    bool setValueForKeyPath(const std::string& keyPath, const std::any& value) override;
    void layoutSubviews() override;
    void* adoptedInterface(std::string_view name) override;

    bool shouldChangeCharacters(TextField& field, TextRange range, const std::string& replacement) override;
    bool textFieldShouldReturn(TextField& field) override;

private:
    void commitText();
    std::shared_ptr<TextField> textField_;
};

// A switch bound to a boolean value.
class FormSwitchCell : public FormBaseCell {
public:
    TONARIC_UI_CLASS("FormSwitchCell", FormBaseCell)
    using FormBaseCell::FormBaseCell;

    std::shared_ptr<Switch> switchControl() const { return switch_; }

    void setUp() override;
    void update() override;
    bool isSelectable() const override { return false; }
    void didSelect(TableView& table, FormController& controller) override {}

private:
    std::shared_ptr<Switch> switch_;
};

// A stepper beside the value's text; "stepper.stepValue", "stepper.minimumValue" and
// "stepper.maximumValue" configure it.
class FormStepperCell : public FormBaseCell {
public:
    TONARIC_UI_CLASS("FormStepperCell", FormBaseCell)
    using FormBaseCell::FormBaseCell;

    std::shared_ptr<Stepper> stepper() const { return stepper_; }

    void setUp() override;
    void update() override;
    bool isSelectable() const override { return false; }
    void didSelect(TableView& table, FormController& controller) override {}
    bool setValueForKeyPath(const std::string& keyPath, const std::any& value) override;

private:
    std::shared_ptr<Stepper> stepper_;
};

// A chooser whose options show inline as segments, titled by the row's transformer.
class FormSegmentedCell : public FormBaseCell {
public:
    TONARIC_UI_CLASS("FormSegmentedCell", FormBaseCell)
    using FormBaseCell::FormBaseCell;

    std::shared_ptr<SegmentedControl> segmentedControl() const { return segments_; }

    void setUp() override;
    void update() override;
    bool isSelectable() const override { return false; }
    void didSelect(TableView& table, FormController& controller) override {}
    void layoutSubviews() override;

private:
    std::shared_ptr<SegmentedControl> segments_;
};

}  // namespace platform::ui::forms
