#pragma once
// "Home Screen Quick Actions": the play action of each of the four quick-action slots. A
// choice is stored at once in its tweak, which tells the quick-actions manager (and so the
// car's list of play actions) that the slots changed.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/forms/Form.h"

namespace tonaric {

class QuickActionsManager;
class UITweaks;

class AppQuickActionsForm : public platform::ui::forms::Form {
public:
    AppQuickActionsForm(std::shared_ptr<UITweaks> tweaks, std::weak_ptr<QuickActionsManager> quickActionsManager);

    std::uint64_t quickAction1 = 0, quickAction2 = 0, quickAction3 = 0, quickAction4 = 0;

    void saveQuickAction1();
    void saveQuickAction2();
    void saveQuickAction3();
    void saveQuickAction4();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Home Screen Quick Actions"; }

private:
    platform::ui::forms::FieldDescription fieldForQuickAction(const std::string& key, void (AppQuickActionsForm::*save)());

    std::shared_ptr<UITweaks> tweaks_;
    std::weak_ptr<QuickActionsManager> quickActionsManager_;
};

}  // namespace tonaric
