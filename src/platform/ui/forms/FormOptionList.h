#pragma once
// The form of the list a chooser row pushes: one checkmark row per option, titled by the
// chooser's transformer, checked for the option the chooser's value stands for. Picking one
// writes it through the chooser's form controller, which runs the chooser row's action.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/forms/Form.h"
#include "platform/ui/forms/FormRows.h"

namespace platform::ui::forms {

class FormBaseCell;
class FormController;

class FormOptionList : public Form {
public:
    FormOptionList(std::weak_ptr<FormController> chooserController, FormField chooser,
                   std::weak_ptr<FormBaseCell> chooserCell);

    const FormClass& formClass() const override;
    std::optional<std::vector<FieldDescription>> fields() override;
    Value valueForUndefinedKey(const std::string& key) const override;

    // The key of an option's row.
    static std::string keyForOption(std::size_t index) { return "option" + std::to_string(index); }

private:
    std::weak_ptr<FormController> controller_;
    FormField chooser_;
    std::weak_ptr<FormBaseCell> chooserCell_;
};

}  // namespace platform::ui::forms
