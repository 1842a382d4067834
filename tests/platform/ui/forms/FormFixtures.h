/*
 * Puts a form on screen inside a navigation controller and a harness window, and lets tests reach
 * its rows by key. The helpers look up the top screen at each call, so after tapping a sub-form's
 * row the same calls address the child's rows, and after back() the parent's again. Both tap and
 * back settle the driver, so a push or pop is done before the next step.
 */
#pragma once
// Small forms and helpers shared by the forms framework tests.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/forms/Form.h"
#include "platform/ui/forms/FormBaseCell.h"
#include "platform/ui/forms/FormViewController.h"

namespace formtest {

using namespace platform;
using namespace platform::ui;
using namespace platform::ui::forms;

// A form screen inside a navigation controller inside a test window.
struct FormScreenFixture {
    std::shared_ptr<FormViewController> screen = std::make_shared<FormViewController>();
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<KitHarness> kit;

    explicit FormScreenFixture(std::shared_ptr<Form> form,
                               std::shared_ptr<FormViewController> root = nullptr) {
        if (root) screen = std::move(root);
        screen->setTitle("Settings");
        // The form is set before the window is made, so the screen already has its rows when it
        // first appears.
        screen->setForm(std::move(form));
        navigation = std::make_shared<NavigationController>(screen);
        kit = std::make_unique<KitHarness>(navigation);
    }

    std::shared_ptr<FormViewController> top() const {
        // The cast is unchecked: it is valid only while the top controller is a
        // FormViewController.
        return std::static_pointer_cast<FormViewController>(navigation->topViewController());
    }
    TableView& table() const { return *top()->tableView(); }
    std::shared_ptr<FormBaseCell> cell(const std::string& key) const {
        auto ip = top()->formController()->indexPathForKey(key);
        if (!ip) return nullptr;
        // A table may hold no cell for a row that is off screen, so the row is scrolled in and
        // laid out first. Reading a cell can therefore move the table.
        table().scrollToRow(*ip, TableScrollPosition::None, false);
        table().layoutIfNeeded();
        return std::static_pointer_cast<FormBaseCell>(table().cellForRow(*ip));
    }
    // Taps the row of the key on the top screen; a failure names the row.
    ::testing::AssertionResult tap(const std::string& key) {
        auto ip = top()->formController()->indexPathForKey(key);
        if (!ip) return ::testing::AssertionFailure() << "no row \"" << key << "\" on " << top()->title();
        auto status = kit->driver().tapRow(table(), *ip);
        if (!status) return ::testing::AssertionFailure() << status.error;
        kit->driver().settle();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult back() {
        if (!navigation->popViewController(true)) return ::testing::AssertionFailure() << "nothing to pop";
        kit->driver().settle();
        return ::testing::AssertionSuccess();
    }
    std::string detail(const std::string& key) const {
        auto c = cell(key);
        // A missing row and a cell without a detail label give the same text, so a comparison
        // fails readably instead of following a null pointer.
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "<no detail>";
    }
};

}  // namespace formtest
