/*
 * Turns a chooser row's options into a form of its own, with one row per option. The rows store no
 * state: whether one is checked is worked out by asking the chooser's controller, and its action
 * hands the pick back to that same controller. Controller and chooser cell are held weakly, so the
 * list keeps neither alive.
 */
#include "platform/ui/forms/FormOptionList.h"

#include "platform/ui/forms/FormBaseCell.h"
#include "platform/ui/forms/FormController.h"

namespace platform::ui::forms {

FormOptionList::FormOptionList(std::weak_ptr<FormController> chooserController, FormField chooser,
                               std::weak_ptr<FormBaseCell> chooserCell)
    : controller_(std::move(chooserController)), chooser_(std::move(chooser)), chooserCell_(std::move(chooserCell)) {}

const FormClass& FormOptionList::formClass() const {
    static const FormClass cls("FormOptionList");
    return cls;
}

std::optional<std::vector<FieldDescription>> FormOptionList::fields() {
    std::vector<FieldDescription> rows;
    auto controller = controller_.lock();
    // An empty list rather than nullopt, which would send buildFormSections to the class's
    // properties instead.
    if (!controller || !chooser_.description.options) return rows;
    for (std::size_t i = 0; i < chooser_.description.options->size(); ++i) {
        rows.push_back(Field(keyForOption(i))
                           .type(FieldType::kOption)
                           .title(controller->textForOption(chooser_, i))
                           .action([weakController = controller_, chooser = chooser_, cell = chooserCell_, i](FormBaseCell&) {
                               // The locked cell lives until the call returns; if the cell is
                               // already gone, chooseOption gets a null pointer.
                               if (auto c = weakController.lock()) c->chooseOption(chooser, i, cell.lock().get());
                           }));
    }
    return rows;
}

// With option 2 chosen, "option2" reads true and "option0" false; with nothing chosen, all rows
// read false.
Value FormOptionList::valueForUndefinedKey(const std::string& key) const {
    auto controller = controller_.lock();
    if (!controller) return Value(false);
    auto chosen = controller->chosenOption(chooser_);
    return Value(chosen && key == keyForOption(*chosen));
}

}  // namespace platform::ui::forms
