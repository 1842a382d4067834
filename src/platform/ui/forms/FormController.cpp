/*
 * Shows a form as the rows of a table and carries edits back into it. The form is turned into
 * sections of fields, which the table's questions about counts, cells, titles and heights are
 * answered from. A cell receives its field and a weak reference to this controller; an edit
 * returns through it, is written to the form, and then the row's action runs. Sub-forms and option
 * lists are pushed as further form screens that know this one as their parent, so an action can be
 * looked up through the screens. The controller must be owned by a shared_ptr before a table is
 * attached.
 */
#include "platform/ui/forms/FormController.h"

#include <algorithm>

#include "platform/graphics/KitLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/forms/FormActionResponder.h"
#include "platform/ui/forms/FormOptionList.h"
#include "platform/ui/forms/FormValueCells.h"
#include "platform/ui/forms/FormViewController.h"

namespace platform::ui::forms {

namespace {

// Two numbers are compared as doubles, so an integer 1 matches 1.0; one that gives no double
// counts by its boolean, as 1 or 0. Everything else needs plain equality.
bool formValuesMatch(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        auto number = [](const Value& v) { return v.getDouble().value_or(v.getBool().value_or(false) ? 1 : 0); };
        return number(a) == number(b);
    }
    return a == b;
}

// A field without a property behind it counts as not holding a number, so its options are stored
// as they are.
bool formPropertyHoldsNumber(const FormField& field) {
    if (!field.property) return false;
    switch (field.property->type) {
        case FormPropertyType::Boolean:
        case FormPropertyType::Integer:
        case FormPropertyType::Unsigned:
        case FormPropertyType::Float: return true;
        default: return false;
    }
}

bool formOptionsAreNumbers(const std::vector<Value>& options) {
    for (const auto& o : options)
        if (!o.isNumber()) return false;
    return true;
}

// The class is checked before the static cast, since a table may hold cells that are not form
// cells. Null means no cell for that row or one of another class.
std::shared_ptr<FormBaseCell> formCellAt(TableView& table, const IndexPath& ip) {
    auto cell = table.cellForRow(ip);
    if (!cell || !cell->isKindOfClass(FormBaseCell::kClassName)) return nullptr;
    return std::static_pointer_cast<FormBaseCell>(cell);
}

Error loggedFormError(long long code, const std::string& message) {
    kitLog(KitLogLevel::Error, "Forms: " + message);
    return formError(code, message);
}

}  // namespace

void FormController::setForm(std::shared_ptr<Form> form) {
    form_ = std::move(form);
    rebuild();
}

void FormController::rebuild() {
    // Replacing the sections destroys the old fields, so a pointer from fieldAt must not be kept
    // across a rebuild. The new sections have to be in place before reloadData, because the table
    // asks for its rows from them.
    sections_ = form_ ? buildFormSections(*form_) : std::vector<FormSection>{};
    if (auto table = tableView()) table->reloadData();
}

// The reload comes last, once the table knows whom to ask. A null table is only recorded.
void FormController::setTableView(const std::shared_ptr<TableView>& table) {
    table_ = table;
    if (!table) return;
    table->setDataSource(std::static_pointer_cast<TableViewDataSource>(shared_from_this()));
    table->setDelegate(std::static_pointer_cast<TableViewDelegate>(shared_from_this()));
    table->reloadData();
}

// The pointer carries no ownership: it is null once the screen is gone, and should be used at once
// rather than stored.
FormViewController* FormController::viewController() const { return screen_.lock().get(); }

// Returns null for an index path outside the current sections, so callers can pass one that has
// gone out of date.
const FormField* FormController::fieldAt(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size())) return nullptr;
    const auto& fields = sections_[static_cast<std::size_t>(ip.section)].fields;
    if (ip.row < 0 || ip.row >= static_cast<int>(fields.size())) return nullptr;
    return &fields[static_cast<std::size_t>(ip.row)];
}

// Searches section by section, row by row; if two rows share a key, the first is found.
std::optional<IndexPath> FormController::indexPathForKey(const std::string& key) const {
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].fields.size(); ++r)
            if (sections_[s].fields[r].key() == key) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    return std::nullopt;
}

// --- values -----------------------------------------------------------------------------------

Value FormController::valueForField(const FormField& field) const {
    if (!form_ || field.key().empty()) return {};
    return form_->valueForKey(field.key());
}

// An empty result means success. Failures are logged here, which is why callers may drop the
// returned error.
std::optional<Error> FormController::setValueForField(const FormField& field, const Value& value) {
    if (!form_) return loggedFormError(5, "no form to write \"" + field.key() + "\" into");
    if (auto error = form_->setValueForKey(field.key(), value)) {
        kitLog(KitLogLevel::Error, "Forms: " + formErrorMessage(*error));
        return error;
    }
    return std::nullopt;
}

void FormController::valueChanged(const FormField& field, const Value& value, FormBaseCell& sender) {
    // A refused write ends here: the row's action runs only when the form has really taken the new
    // value.
    if (setValueForField(field, value)) {
        sender.update();  // the control shows the stored value again
        return;
    }
    (void)runAction(field, sender);
}

// --- choosers ---------------------------------------------------------------------------------

Value FormController::valueForOption(const FormField& field, std::size_t index) const {
    const auto& options = *field.description.options;
    // A numeric property cannot hold text options, so it stores the position of the choice
    // instead. With the options "Low" and "High" in an integer property, choosing "High" stores 1;
    // with the options 10 and 20, the second stores 20. The caller must make sure the field has
    // options and the index is in range.
    if (formPropertyHoldsNumber(field) && !formOptionsAreNumbers(options)) return Value(static_cast<std::int64_t>(index));
    return options[index];
}

// Looks for the option that matches the stored value and otherwise falls back on the default,
// which it also writes into the form. Asking for the choice can therefore change the form. For an
// integer property holding 5, with the options "Low" and "High" and the default "High", neither 0
// nor 1 matches 5; the default then matches index 1, and 1 is stored.
std::optional<std::size_t> FormController::chosenOption(const FormField& field) {
    const auto& options = field.description.options;
    if (!options) return std::nullopt;
    Value current = valueForField(field);
    for (std::size_t i = 0; i < options->size(); ++i)
        if (formValuesMatch(current, valueForOption(field, i))) return i;
    const auto& fallback = field.description.defaultValue;
    if (!fallback) return std::nullopt;
    for (std::size_t i = 0; i < options->size(); ++i) {
        // The default may be given either as the option itself or as the value stored for it, so
        // "High" and 1 both pick the second option above.
        if (!formValuesMatch(*fallback, (*options)[i]) && !formValuesMatch(*fallback, valueForOption(field, i)))
            continue;
        // The write makes the form agree with the choice on show. A form that cannot store the key
        // still gets the default's index back.
        if (form_ && form_->canStoreKey(field.key())) (void)setValueForField(field, valueForOption(field, i));
        return i;
    }
    return std::nullopt;
}

std::string FormController::textForOption(const FormField& field, std::size_t index) const {
    // The transformer sees the option, not the stored value, so a property that stores positions
    // still shows the option's text.
    const Value& option = (*field.description.options)[index];
    if (field.description.valueTransformer) return formValueText(field.description.valueTransformer(option));
    return formValueText(option);
}

void FormController::chooseOption(const FormField& field, std::size_t index, FormBaseCell* chooserCell) {
    if (!field.description.options || index >= field.description.options->size()) return;
    // The value is stored whether or not the chooser's cell still exists; only the action needs a
    // cell, as its sender.
    if (setValueForField(field, valueForOption(field, index))) return;
    if (chooserCell) {
        (void)runAction(field, *chooserCell);
        // The update follows the action so that the cell shows any value the action changed.
        chooserCell->update();
    } else if (field.hasAction()) {
        kitLog(KitLogLevel::Error, "Forms: the row \"" + field.key() + "\" left the screen before its action could run");
    }
}

// --- actions and navigation -------------------------------------------------------------------

std::optional<Error> FormController::runAction(const FormField& field, FormBaseCell& sender) {
    // Tries the row's own function first, then a named action along the responder chain from the
    // table upwards, then on the form screens. The first one that answers ends the search.
    const auto& action = field.description.action;
    if (action.function) {
        action.function(sender);
        return std::nullopt;
    }
    // A row with neither function nor name has nothing to run, which counts as success.
    if (action.name.empty()) return std::nullopt;

    auto table = tableView();
    for (Responder* r = table.get(); r; r = r->nextResponder()) {
        if (auto* target = adopts<FormActionResponder>(r))
            if (auto fn = target->formAction(action.name)) {
                fn(sender);
                return std::nullopt;
            }
    }
    // Starts at this controller's screen and climbs the parent links set when a sub-form or option
    // list is pushed, so a parent screen can answer for rows of its sub-forms.
    for (auto screen = screen_.lock(); screen; screen = screen->parentFormViewController()) {
        if (auto fn = screen->formAction(action.name)) {
            fn(sender);
            return std::nullopt;
        }
    }
    return loggedFormError(6, "no responder answers the action \"" + action.name + "\" of the row \"" + field.key() + "\"");
}

void FormController::toggleOption(const FormField& field, FormBaseCell& cell) {
    // A key the form cannot store leaves the value alone, but the action below still runs, so such
    // a row can serve as a plain button.
    if (form_ && form_->canStoreKey(field.key())) {
        bool on = formValueIsTrue(valueForField(field));
        (void)setValueForField(field, Value(!on));
    }
    (void)runAction(field, cell);
    cell.update();
    auto table = tableView();
    if (!table) return;
    // The position is looked up after the action, which may have moved or removed the row. The
    // whole section is reloaded, not just this row, so that its other rows show the new state as
    // well.
    if (auto ip = table->indexPathForCell(cell)) {
        table->deselectRow(*ip, true);
        table->reloadSections({ip->section}, TableRowAnimation::None);
    }
}

std::optional<Error> FormController::openSubForm(const FormField& field, FormBaseCell& cell) {
    auto screen = screen_.lock();
    if (!screen || !form_) return loggedFormError(7, "the row \"" + field.key() + "\" is on no form screen");
    // A segue takes precedence over the built-in push: it needs no navigation controller here, and
    // no sub-form is made for it.
    if (field.description.segue) return performSegue(field, cell);
    auto navigation = screen->navigationController();
    if (!navigation) return loggedFormError(8, "the form screen of \"" + field.key() + "\" is in no navigation controller");

    // A sub-form the parent already holds is reused, so what was entered there is still present on
    // the next visit.
    auto subForm = form_->subFormForKey(field.key());
    if (!subForm) {
        if (!field.property || (!field.property->makeForm && !field.property->makeFormFor))
            return loggedFormError(9, "the row \"" + field.key() + "\" holds no sub-form");
        // The factory that takes the parent form wins over the plain one when both are set.
        subForm = field.property->makeFormFor ? field.property->makeFormFor(*form_) : field.property->makeForm();
        // The new sub-form is stored in the parent before it is shown. If the parent refuses it,
        // no screen is pushed, since edits there would reach nothing the parent holds.
        if (auto error = form_->setSubFormForKey(field.key(), subForm)) {
            kitLog(KitLogLevel::Error, "Forms: " + formErrorMessage(*error));
            return error;
        }
    }
    auto pushed = screen->makeSubFormViewController();
    // Field and parent are set before the form, so they are already known while the form's rows
    // are built.
    pushed->setField(field);
    pushed->setParentFormViewController(screen);
    pushed->setForm(subForm);
    // The title is settled in three steps: the sub-form's own title, then whatever its configure
    // call sets, and the row's title only if it is still empty.
    if (auto title = subForm->kwx_formTitle()) pushed->setTitle(*title);
    subForm->kwx_configureFormViewController(*pushed);
    if (pushed->title().empty()) pushed->setTitle(field.title());
    navigation->pushViewController(pushed, true);
    return std::nullopt;
}

std::optional<Error> FormController::openOptionList(const FormField& field, FormBaseCell& cell) {
    auto screen = screen_.lock();
    if (!screen) return loggedFormError(7, "the row \"" + field.key() + "\" is on no form screen");
    if (field.description.segue) return performSegue(field, cell);
    auto navigation = screen->navigationController();
    if (!navigation) return loggedFormError(8, "the form screen of \"" + field.key() + "\" is in no navigation controller");
    // The options are shown as a form of their own, on the same kind of screen as a sub-form. It
    // gets a weak reference to this controller, so an open list does not keep the controller
    // alive.
    auto list = screen->makeSubFormViewController();
    list->setField(field);
    list->setParentFormViewController(screen);
    list->setTitle(field.title());
    list->setForm(std::make_shared<FormOptionList>(
        weak_from_this(), field, std::static_pointer_cast<FormBaseCell>(cell.sharedView())));
    navigation->pushViewController(list, true);
    return std::nullopt;
}

std::optional<Error> FormController::performSegue(const FormField& field, FormBaseCell& cell) {
    auto screen = screen_.lock();
    // Checks the segue itself as well, so that dereferencing it below is valid whoever calls.
    if (!screen || !field.description.segue)
        return loggedFormError(10, "the row \"" + field.key() + "\" has no segue to perform");
    return screen->performSegue(*field.description.segue, &cell);
}

// --- cells ------------------------------------------------------------------------------------

FormCellClass FormController::cellClassFor(const FormField& field) {
    // A cell class named in the description wins over the one the row's kind would give.
    if (!field.description.cell.empty()) return field.description.cell;
    switch (field.kind) {
        case FormRowKind::Boolean: return formCellClass<FormSwitchCell>();
        case FormRowKind::Text: return formCellClass<FormTextFieldCell>();
        default: return formCellClass<FormBaseCell>();
    }
}

int FormController::numberOfRows(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].fields.size());
}

TableViewCellPtr FormController::cellForRow(TableView& table, const IndexPath& ip) {
    const FormField* field = fieldAt(ip);
    if (!field) return nullptr;
    FormCellClass cls = cellClassFor(*field);
    auto style = field->description.style.value_or(TableViewCellStyle::Value1);
    // Style is fixed when a cell is made, so it is part of the reuse id: one class used in two
    // styles gets two ids and its cells are never mixed.
    std::string reuse = cls.name + "#" + std::to_string(static_cast<int>(style));
    if (!registeredCells_.count(reuse)) {
        table.registerCell(reuse, [make = cls.make, style](const std::string& id) -> TableViewCellPtr {
            return make(style, id);
        });
        registeredCells_[reuse] = true;
    }
    // The cast relies on the factory registered under this id, which makes form cells.
    auto cell = std::static_pointer_cast<FormBaseCell>(table.dequeueReusableCell(reuse));
    if (!cell) return nullptr;
    // A dequeued cell may have served another row before. Setting up happens once per cell, while
    // configuring below is repeated each time to bring in the new row.
    if (!cell->isSetUpDone()) {
        cell->setUp();
        cell->markSetUpDone();
    }
    configureCell(*cell, *field);
    return cell;
}

void FormController::configureCell(FormBaseCell& cell, const FormField& field) {
    // The screen's styling goes first so that the row's own settings can override it. They are
    // applied before setField, so they are in place while it runs, and again afterwards, so they
    // win over anything it sets.
    if (auto* screen = viewController()) screen->styleCell(cell);
    applyCellSettings(cell, field);
    cell.setField(field, weak_from_this());
    applyCellSettings(cell, field);
}

void FormController::applyCellSettings(FormBaseCell& cell, const FormField& field) {
    // A setting the cell cannot take is logged and skipped; the remaining ones are still applied.
    for (const auto& [path, value] : field.description.cellSettings)
        if (!cell.setValueForKeyPath(path, value))
            kitLog(KitLogLevel::Error, std::string("Forms: the cell ") + cell.className() + " of the row \"" +
                                           field.key() + "\" cannot take the setting \"" + path + "\"");
}

std::optional<std::string> FormController::titleForHeader(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
    return sections_[static_cast<std::size_t>(section)].header;
}

std::optional<std::string> FormController::titleForFooter(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
    return sections_[static_cast<std::size_t>(section)].footer;
}

namespace {
// The height of a section title wrapped to the table's width, as the header and footer views
// draw it.
// Measured in the look the screen gives its section titles (a theme's larger text size).
double formSectionTitleHeight(const std::string& text, double tableWidth, FormViewController* screen, bool footer) {
    auto probe = std::make_shared<TableViewHeaderFooterView>();
    auto label = probe->textLabel();
    label->setText(text);
    // Headers and footers are styled by the same screen calls that the willDisplay methods use.
    // Measuring with another style would give a height that does not fit the title drawn.
    if (screen && footer) screen->styleFooterView(*probe);
    else if (screen) screen->styleHeaderFooterView(*probe);
    // The title gets 30 points less than the table: 290 for a table 320 wide. The clamp keeps a
    // table narrower than 30 from yielding a negative width.
    return label->sizeThatFits({std::max(0.0, tableWidth - 30), 0}).height;
}
}  // namespace

double FormController::heightForHeader(TableView& table, int section) {
    constexpr double kTitleMargins = 22;  // above and below the title's lines
    const std::optional<std::string> title =
        section >= 0 && section < static_cast<int>(sections_.size()) ? sections_[static_cast<std::size_t>(section)].header
                                                                     : std::nullopt;
    const double gap = table.sectionHeaderHeight() + table.sectionHeaderTopPadding();
    if (!title || title->empty()) return gap;
    const double lines = formSectionTitleHeight(*title, table.bounds().width(), viewController(), false);
    return std::max(gap, lines + kTitleMargins + table.sectionHeaderTopPadding());
}

double FormController::heightForFooter(TableView& table, int section) {
    constexpr double kFooterMargins = 12;  // above and below the footer's lines
    const std::optional<std::string> title =
        section >= 0 && section < static_cast<int>(sections_.size()) ? sections_[static_cast<std::size_t>(section)].footer
                                                                     : std::nullopt;
    // An empty footer keeps its standard height only in a grouped table; in other styles it takes
    // no room.
    if (!title || title->empty()) return table.style() == TableViewStyle::Grouped ? table.sectionFooterHeight() : 0;
    return std::max(table.sectionFooterHeight(), formSectionTitleHeight(*title, table.bounds().width(), viewController(), true) + kFooterMargins);
}

double FormController::measuredHeight(const FormCellClass& cls, const FormField& field) {
    // A cell's height may follow its style, so the probe is kept per class and style, as the
    // reusable cells are.
    const auto style = field.description.style.value_or(TableViewCellStyle::Value1);
    const std::string key = cls.name + "#" + std::to_string(static_cast<int>(style));
    auto it = measuredHeights_.find(key);
    if (it != measuredHeights_.end()) return it->second;
    auto probe = cls.make(style, "");
    probe->setUp();
    // Read straight after setUp, before any field is set, so the cached height holds for every row
    // of this class and style. Height that depends on a row's texts belongs in
    // wrappedTextExtraHeight.
    double height = probe->frame().size.height;
    measuredHeights_[key] = height;
    return height;
}

double FormController::heightForRow(TableView& table, const IndexPath& ip) {
    const FormField* field = fieldAt(ip);
    if (!field) return table.rowHeight();
    FormCellClass cls = cellClassFor(*field);
    // A class that computes its own height has the last word: neither the screen's minimum nor an
    // override applies.
    if (cls.heightForField) return cls.heightForField(*field, table.bounds().size.width);
    const double least = viewController() ? viewController()->minimumRowHeight() : 0;
    // An override replaces the measured height and the wrapping extra but not the minimum: with a
    // minimum of 44, an override of 30 gives 44.
    if (field->description.overrideHeight) return std::max(least, *field->description.overrideHeight);
    // The extra is added after the minimum is applied: a minimum of 44, a measured 40 and an extra
    // of 20 give 64.
    return std::max(least, measuredHeight(cls, *field)) + wrappedTextExtraHeight(cls, *field, table.bounds().width());
}

double FormController::wrappedTextExtraHeight(const FormCellClass& cls, const FormField& field, double width) {
    // Written as a negation so that NaN is turned away along with zero and negative widths.
    if (!(width > 0)) return 0;
    const auto style = field.description.style.value_or(TableViewCellStyle::Value1);
    // The reference is to the stored slot, so a probe made here is kept and reconfigured for later
    // rows of the same class and style. A failed make leaves the slot empty and is tried again
    // next time.
    auto& probe = probes_[cls.name + "#" + std::to_string(static_cast<int>(style))];
    if (!probe) {
        probe = cls.make(style, "");
        if (!probe) return 0;
        probe->setUp();
        probe->markSetUpDone();
    }
    // The probe shows the row as its cell will: the screen's fonts, the row's texts and its
    // accessory.
    configureCell(*probe, field);
    return probe->wrappedTextExtraHeight(width);
}

void FormController::willDisplayHeaderView(TableView&, View& view, int) {
    if (auto* screen = viewController()) screen->styleHeaderFooterView(view);
}

void FormController::willDisplayFooterView(TableView&, View& view, int) {
    if (auto* screen = viewController()) screen->styleFooterView(view);
}

std::optional<IndexPath> FormController::willSelectRow(TableView& table, const IndexPath& ip) {
    const FormField* field = fieldAt(ip);
    if (!field) return std::nullopt;
    auto cell = formCellAt(table, ip);
    // Returning nothing refuses the selection, so a row whose cell is missing or not selectable
    // never gets to didSelectRow by a tap.
    if (!cell || !cell->isSelectable()) return std::nullopt;
    return ip;
}

void FormController::didSelectRow(TableView& table, const IndexPath& ip) {
    // What the tapped row does may drop the last outside reference to this controller, for
    // instance by replacing the screen; this one holds it until the method returns.
    auto keepAlive = shared_from_this();
    // The row that has the keyboard ends its editing first, so that what was typed there
    // counts for what the tapped row does (a Save reads the whole form). Its text goes into
    // the form, which may lay the rows out anew: the tapped row's cell is looked up after.
    if (auto tapped = table.cellForRow(ip); tapped && table.window())
        if (auto editing = table.window()->firstResponder(); editing && editing->isKindOfClass(View::kClassName) &&
                                                             !static_cast<View&>(*editing).isDescendantOf(tapped.get()))
            editing->resignFirstResponder();
    auto cell = formCellAt(table, ip);
    // Ending the edit may have left no form cell at this index path, in which case the tap does
    // nothing.
    if (!cell) return;
    cell->didSelect(table, *this);
}

}  // namespace platform::ui::forms
