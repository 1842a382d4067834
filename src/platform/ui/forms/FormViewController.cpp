/*
 * Ties a screen to the controller that fills its table. Loading the view creates a grouped table
 * and connects it to the form controller, layout keeps the rows clear of the bars, and each
 * appearance refreshes a row left selected. The screen owns the form controller, which refers back
 * weakly, so the two do not keep each other alive.
 */
#include "platform/ui/forms/FormViewController.h"

namespace platform::ui::forms {

std::shared_ptr<FormController> FormViewController::formController() {
    // Made on first use, so a form can be set before the view is loaded.
    if (!formController_) {
        formController_ = std::make_shared<FormController>();
        formController_->setViewController(sharedFormController());
    }
    return formController_;
}

std::shared_ptr<TableView> FormViewController::tableView() {
    auto v = view();
    // Gives null when the screen's view is some other kind of view, so callers check the result.
    if (v->isKindOfClass(TableView::kClassName)) return std::static_pointer_cast<TableView>(v);
    return nullptr;
}

void* FormViewController::adoptedInterface(std::string_view name) {
    if (name == FormActionResponder::kInterfaceName) return static_cast<FormActionResponder*>(this);
    return ViewController::adoptedInterface(name);
}

std::shared_ptr<FormViewController> FormViewController::makeSubFormViewController() {
    return std::make_shared<FormViewController>();
}

void FormViewController::loadView() {
    auto table = std::make_shared<TableView>(TableViewStyle::Grouped);
    setView(table);
    formController()->setTableView(table);
}

void FormViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // The rows start below the bars that float over the table, as the first row must be
    // reachable; a table scrolled to its top stays at its top.
    auto table = tableView();
    if (!table) return;
    EdgeInsets safe = table->safeAreaInsets();
    EdgeInsets inset = table->contentInset();
    if (inset.top == safe.top && inset.bottom == safe.bottom) return;
    // Has to be read before the inset changes. If the top safe area grows from 0 to 64, a table
    // resting at 0 moves to -64, while a scrolled one keeps its offset.
    bool atTop = table->contentOffset().y <= table->minimumContentOffset().y;
    inset.top = safe.top;
    inset.bottom = safe.bottom;
    table->setContentInset(inset);
    if (atTop) table->setContentOffset({table->contentOffset().x, -safe.top});
}

void FormViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    if (auto selected = table->indexPathForSelectedRow()) {
        table->reloadData();
        // Selected again after the reload so that the deselection below has a highlight to fade
        // out.
        table->selectRow(*selected, false, TableScrollPosition::None);
        table->deselectRow(*selected, true);
    }
}

}  // namespace platform::ui::forms
