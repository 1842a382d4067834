#pragma once
// The tab settings: one row per slot 0 to 4 ("Tab 0" ... "Tab 4"). A slot that offers fewer
// than two kinds is a read-only row; the others choose among the titles of their kinds. The
// forms keep no copy: each read asks the controller and each choice goes to it at once.
// `TabBarConfigForm` serves the app's tab bar, `CarPlayTabConfigForm` the car's tabs.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "ViewControllers/Settings/TabSlotsController.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class TabSlotsConfigForm : public platform::ui::forms::Form {
public:
    static constexpr std::uint64_t kSlotCount = 5;

    explicit TabSlotsConfigForm(std::weak_ptr<TabSlotsController> controller) : controller_(std::move(controller)) {}
    // Over slots that only this form uses (an adapter that itself refers weakly to its controller).
    explicit TabSlotsConfigForm(std::shared_ptr<TabSlotsController> adapter) : controller_(adapter), adapter_(std::move(adapter)) {}

    std::shared_ptr<TabSlotsController> controller() const { return controller_.lock(); }

    static std::string keyForTab(std::uint64_t slot) { return "tab" + std::to_string(slot); }
    // The slot of a key "tabN" (its number from the fourth character on), nothing for others.
    static std::optional<std::uint64_t> indexFromKey(const std::string& key);
    static std::string nameForTab(std::uint64_t slot) { return "Tab " + std::to_string(slot); }
    std::vector<std::string> choiceNames(const std::vector<std::uint64_t>& kinds) const;
    platform::ui::forms::FieldDescription fieldDefForTab(std::uint64_t slot) const;

    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    platform::Value valueForUndefinedKey(const std::string& key) const override;
    bool storesUndefinedKeys() const override { return true; }
    void setValueForUndefinedKey(const std::string& key, const platform::Value& value) override;

private:
    std::weak_ptr<TabSlotsController> controller_;
    std::shared_ptr<TabSlotsController> adapter_;
};

class TabBarConfigForm : public TabSlotsConfigForm {
public:
    // Over the app's tab bar, or another controller (tests).
    explicit TabBarConfigForm(std::weak_ptr<TabSlotsController> tabBar = TabSlotsController::appTabBarSlots())
        : TabSlotsConfigForm(std::move(tabBar)) {}
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::string> kwx_formTitle() const override { return "Tab Bar"; }
};

class CarPlayTabConfigForm : public TabSlotsConfigForm {
public:
    using TabSlotsConfigForm::TabSlotsConfigForm;
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::string> kwx_formTitle() const override { return "CarPlay Tabs"; }
};

}  // namespace tonaric
