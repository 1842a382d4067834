#pragma once
// The controller behind a form's table: its data source and delegate. Setting the form
// rebuilds the sections and rows; cells get their rows and settings; taps, value changes and
// actions go through here.
//
// Threads: main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/TableView.h"
#include "platform/ui/forms/Form.h"
#include "platform/ui/forms/FormBaseCell.h"
#include "platform/ui/forms/FormRows.h"

namespace platform::ui::forms {

class FormViewController;

class FormController : public TableViewDataSource,
                       public TableViewDelegate,
                       public std::enable_shared_from_this<FormController> {
public:
    FormController() = default;

    std::shared_ptr<Form> form() const { return form_; }
    // Rebuilds the sections and rows from the form and reloads the table.
    void setForm(std::shared_ptr<Form> form);
    // Rebuilds from the same form (its `fields` may depend on the settings).
    void rebuild();

    std::shared_ptr<TableView> tableView() const { return table_.lock(); }
    void setTableView(const std::shared_ptr<TableView>& table);
    // The screen that shows this form (set by the screen).
    FormViewController* viewController() const;
    void setViewController(std::weak_ptr<FormViewController> controller) { screen_ = std::move(controller); }

    const std::vector<FormSection>& sections() const { return sections_; }
    const FormField* fieldAt(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForKey(const std::string& key) const;

    // --- values -----------------------------------------------------------------------------
    Value valueForField(const FormField& field) const;
    // Writes the value; an error (also logged) when the form cannot store it.
    std::optional<Error> setValueForField(const FormField& field, const Value& value);
    // Writes a value that a cell's control produced, then runs the row's action.
    void valueChanged(const FormField& field, const Value& value, FormBaseCell& sender);

    // --- choosers ---------------------------------------------------------------------------
    // The index of the option the value stands for (the default, written into the form, when
    // it stands for none and the row has one); nothing when no option is chosen.
    std::optional<std::size_t> chosenOption(const FormField& field);
    // The value an option gives the property: its index when the property holds numbers and
    // the options are not numbers, else the option itself.
    Value valueForOption(const FormField& field, std::size_t index) const;
    std::string textForOption(const FormField& field, std::size_t index) const;
    // Writes the option and runs the chooser row's action with the chooser's cell.
    void chooseOption(const FormField& field, std::size_t index, FormBaseCell* chooserCell);

    // --- actions and navigation -------------------------------------------------------------
    // Runs the row's action with the cell as sender; an error (also logged) for a named action
    // that no responder answers.
    std::optional<Error> runAction(const FormField& field, FormBaseCell& sender);
    // A tap on a checkmark row.
    void toggleOption(const FormField& field, FormBaseCell& cell);
    // Pushes the screen of the sub-form held in the row's property (made on first opening).
    std::optional<Error> openSubForm(const FormField& field, FormBaseCell& cell);
    // Pushes the list of a chooser's options.
    std::optional<Error> openOptionList(const FormField& field, FormBaseCell& cell);
    // Performs the row's segue on the screen.
    std::optional<Error> performSegue(const FormField& field, FormBaseCell& cell);

    // The cell class a row uses: its "cell", else the default for its kind.
    static FormCellClass cellClassFor(const FormField& field);

    // --- table data source and delegate -----------------------------------------------------
    int numberOfSections(TableView& table) override { return static_cast<int>(sections_.size()); }
    int numberOfRows(TableView& table, int section) override;
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(TableView& table, int section) override;
    std::optional<std::string> titleForFooter(TableView& table, int section) override;
    // A section with a title gets room for it above its rows; one without keeps the table's gap.
    bool implementsHeightForHeader() const override { return true; }
    bool implementsHeightForFooter() const override { return true; }
    double heightForFooter(TableView& table, int section) override;
    double heightForHeader(TableView& table, int section) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(TableView& table, const IndexPath& indexPath) override;
    void willDisplayHeaderView(TableView& table, View& view, int section) override;
    void willDisplayFooterView(TableView& table, View& view, int section) override;
    std::optional<IndexPath> willSelectRow(TableView& table, const IndexPath& indexPath) override;
    void didSelectRow(TableView& table, const IndexPath& indexPath) override;

private:
    void configureCell(FormBaseCell& cell, const FormField& field);
    void applyCellSettings(FormBaseCell& cell, const FormField& field);
    double measuredHeight(const FormCellClass& cls, const FormField& field);
    // How much the row grows for its title and value to wrap at the table's width.
    double wrappedTextExtraHeight(const FormCellClass& cls, const FormField& field, double width);

    std::shared_ptr<Form> form_;
    std::vector<FormSection> sections_;
    std::weak_ptr<TableView> table_;
    std::weak_ptr<FormViewController> screen_;
    std::map<std::string, bool> registeredCells_;
    std::map<std::string, double> measuredHeights_;
    std::map<std::string, std::shared_ptr<FormBaseCell>> probes_;  // per cell class and style
};

}  // namespace platform::ui::forms
