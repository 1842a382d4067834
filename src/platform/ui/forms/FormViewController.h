#pragma once
// A screen that shows one form in a grouped table. Screens with code of their own subclass
// it; sub-form and option-list screens are made by `makeSubFormViewController`, so a
// subclass decides the class of every screen pushed from it.
//
// When the screen appears again with a row selected (the user came back from a screen that
// row pushed), the table reloads, so every summary shows what changed there, and the row is
// deselected with animation.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/forms/FormActionResponder.h"
#include "platform/ui/forms/FormController.h"

namespace platform::ui::forms {

class FormViewController : public ViewController, public FormActionResponder {
public:
    TONARIC_UI_CLASS("FormViewController", ViewController)
    FormViewController() = default;

    std::shared_ptr<FormViewController> sharedFormController() {
        return std::static_pointer_cast<FormViewController>(shared_from_this());
    }

    // Made on first use and kept for the screen's life.
    std::shared_ptr<FormController> formController();
    std::shared_ptr<TableView> tableView();
    void setForm(std::shared_ptr<Form> form) { formController()->setForm(std::move(form)); }

    // The row this screen was pushed for, if any.
    const std::optional<FormField>& field() const { return field_; }
    void setField(FormField field) { field_ = std::move(field); }
    // The form screen that pushed this one.
    std::shared_ptr<FormViewController> parentFormViewController() const { return parentScreen_.lock(); }
    void setParentFormViewController(std::weak_ptr<FormViewController> parent) { parentScreen_ = std::move(parent); }

    // Named actions this screen answers.
    void registerFormAction(std::string name, FormActionFunction action) { actions_.add(std::move(name), std::move(action)); }
    FormActionFunction formAction(std::string_view name) override { return actions_.find(name); }
    void* adoptedInterface(std::string_view name) override;

    // A new screen for a sub-form or an option list pushed from this one.
    virtual std::shared_ptr<FormViewController> makeSubFormViewController();

    // The look of the screen's rows, for screens that dress them (a theme, a text size): a
    // cell is styled each time a row is handed to it, before the row's own cell settings
    // ("textLabel.font", ...), which win; a section header or footer when it comes on screen.
    virtual void styleCell(FormBaseCell& cell) {}
    virtual void styleHeaderFooterView(View& view) {}
    // A section footer's look (explanations under the rows); the header's unless a screen
    // says otherwise.
    virtual void styleFooterView(View& view) { styleHeaderFooterView(view); }
    // The least height of a row whose cell class has no height of its own (0: none).
    virtual double minimumRowHeight() const { return 0; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<FormController> formController_;
    std::optional<FormField> field_;
    std::weak_ptr<FormViewController> parentScreen_;
    FormActionTable actions_;
};

}  // namespace platform::ui::forms
