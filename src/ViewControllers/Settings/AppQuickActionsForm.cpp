/*
 * Lets the user pick an action for the four quick-action slots and stores a choice as soon as it
 * is made. The constructor copies the stored slots into public members, which the form reads and
 * writes as properties under the names of the field keys. A row's action then calls the matching
 * save method, which passes the member on to the tweaks. The members are a snapshot: a slot
 * changed elsewhere while the form exists does not show up in them.
 */
#include "ViewControllers/Settings/AppQuickActionsForm.h"

#include "Application/UITweaks.h"
#include "DeepLinks/QuickActionsManager.h"

namespace tonaric {

namespace forms = platform::ui::forms;

// A null tweaks argument falls back to the shared tweaks. The body reads tweaks_ and not the
// parameter, which has been moved from by then.
AppQuickActionsForm::AppQuickActionsForm(std::shared_ptr<UITweaks> tweaks, std::weak_ptr<QuickActionsManager> manager)
    : tweaks_(tweaks ? std::move(tweaks) : UITweaks::sharedTweaks()), quickActionsManager_(std::move(manager)) {
    quickAction1 = tweaks_->quickAction1();
    quickAction2 = tweaks_->quickAction2();
    quickAction3 = tweaks_->quickAction3();
    quickAction4 = tweaks_->quickAction4();
}

const forms::FormClass& AppQuickActionsForm::describedClass() {
    using F = AppQuickActionsForm;
    // These names must equal the keys passed in fields(), since the key is what ties a row to its
    // member.
    static const forms::FormClass cls = forms::FormClass("AppQuickActionsForm")
                                            .property("quickAction1", &F::quickAction1)
                                            .property("quickAction2", &F::quickAction2)
                                            .property("quickAction3", &F::quickAction3)
                                            .property("quickAction4", &F::quickAction4);
    return cls;
}

namespace {
// The titles of the slot keys.
const char* slotTitle(const std::string& key) {
    if (key == "quickAction1") return "First Quick Action";
    if (key == "quickAction2") return "Second Quick Action";
    if (key == "quickAction3") return "Third Quick Action";
    // Any key other than the first three gets this title, so a fifth slot would need its own case
    // above.
    return "Fourth Quick Action";
}
}  // namespace

// The save method reads the member and not the cell, so the choice must already be in the member
// when the action runs. The form is captured weakly, and a late action on a released form does
// nothing.
forms::FieldDescription AppQuickActionsForm::fieldForQuickAction(const std::string& key, void (AppQuickActionsForm::*save)()) {
    std::weak_ptr<AppQuickActionsForm> weak = std::static_pointer_cast<AppQuickActionsForm>(shared_from_this());
    std::vector<platform::Value> kinds;
    for (auto kind : QuickActionsManager::presentationOrderForSettings()) kinds.push_back(platform::Value::fromUnsigned(kind));
    return forms::Field(key)
        .title(slotTitle(key))
        .options(std::move(kinds))
        .valueTransformer([](const platform::Value& v) -> platform::Value {
            // The options are numeric kinds, turned into names only for display; a value that
            // holds no integer shows as an empty value.
            const auto kind = v.getInteger();
            return kind ? platform::Value(QuickActionsManager::nameForQuickAction(static_cast<std::uint64_t>(*kind))) : platform::Value();
        })
        .action([weak, save](forms::FormBaseCell&) {
            if (auto self = weak.lock()) ((*self).*save)();
        });
}

// Key and save method must name the same slot; a mixed pair would store another slot's member and
// lose the choice just made.
std::optional<std::vector<forms::FieldDescription>> AppQuickActionsForm::fields() {
    return std::vector<forms::FieldDescription>{
        fieldForQuickAction("quickAction1", &AppQuickActionsForm::saveQuickAction1),
        fieldForQuickAction("quickAction2", &AppQuickActionsForm::saveQuickAction2),
        fieldForQuickAction("quickAction3", &AppQuickActionsForm::saveQuickAction3),
        fieldForQuickAction("quickAction4", &AppQuickActionsForm::saveQuickAction4),
    };
}

// The tweak's setter stores the slot and raises the quick-actions manager's change count.
void AppQuickActionsForm::saveQuickAction1() { tweaks_->setQuickAction1(quickAction1); }
void AppQuickActionsForm::saveQuickAction2() { tweaks_->setQuickAction2(quickAction2); }
void AppQuickActionsForm::saveQuickAction3() { tweaks_->setQuickAction3(quickAction3); }
void AppQuickActionsForm::saveQuickAction4() { tweaks_->setQuickAction4(quickAction4); }

}  // namespace tonaric
