/*
 * Offers each tab slot as a row whose key, "tab" and a number, is no declared property, so reads
 * and writes arrive through the undefined-key methods. These pass straight to the slots
 * controller, and no choice is kept here. Rows deal in titles while the controller deals in kinds,
 * so a kind becomes its title on reading and the title is looked up again on writing.
 */
#include "ViewControllers/Settings/TabConfigForms.h"

#include <charconv>

namespace tonaric {

namespace forms = platform::ui::forms;

namespace {
// Held weakly: registering does not keep the controller alive, and appTabBarSlots gives null once
// its owners are gone.
std::weak_ptr<TabSlotsController>& appSlots() {
    static std::weak_ptr<TabSlotsController> slots;
    return slots;
}
}  // namespace

std::shared_ptr<TabSlotsController> TabSlotsController::appTabBarSlots() { return appSlots().lock(); }
void TabSlotsController::setAppTabBarSlots(std::weak_ptr<TabSlotsController> slots) { appSlots() = std::move(slots); }

// "tab3" gives 3, while "tab", "tab3x" and "tab-1" give nothing: the whole rest of the key must be
// an unsigned number. The slot range is not checked here, so callers compare with kSlotCount.
std::optional<std::uint64_t> TabSlotsConfigForm::indexFromKey(const std::string& key) {
    if (key.size() < 4 || key.compare(0, 3, "tab") != 0) return std::nullopt;
    std::uint64_t slot = 0;
    auto [end, ec] = std::from_chars(key.data() + 3, key.data() + key.size(), slot);
    if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return slot;
}

// Untitled kinds are dropped, so a position in the result need not match the position in `kinds`.
std::vector<std::string> TabSlotsConfigForm::choiceNames(const std::vector<std::uint64_t>& kinds) const {
    std::vector<std::string> names;
    auto c = controller();
    if (!c) return names;
    for (auto kind : kinds)
        if (auto title = c->titleForTabBarItem(kind); !title.empty()) names.push_back(title);
    return names;
}

forms::FieldDescription TabSlotsConfigForm::fieldDefForTab(std::uint64_t slot) const {
    auto c = controller();
    const auto names = choiceNames(c ? c->optionsForTabIndex(slot) : std::vector<std::uint64_t>{});
    forms::Field field(keyForTab(slot));
    field.title(nameForTab(slot));
    // With fewer than two titles there is nothing to choose, so the row becomes a plain label.
    if (names.size() < 2) {
        field.type(forms::FieldType::kLabel);
    } else {
        field.options(std::vector<platform::Value>(names.begin(), names.end()));
    }
    return field;
}

std::optional<std::vector<forms::FieldDescription>> TabSlotsConfigForm::fields() {
    std::vector<forms::FieldDescription> rows;
    for (std::uint64_t slot = 0; slot < kSlotCount; ++slot) rows.push_back(fieldDefForTab(slot));
    return rows;
}

// An unknown key, a slot out of range, a missing controller or a held kind that is not among the
// slot's options all read as an empty string.
platform::Value TabSlotsConfigForm::valueForUndefinedKey(const std::string& key) const {
    auto slot = indexFromKey(key);
    auto c = controller();
    if (!slot || !c || *slot >= kSlotCount) return platform::Value("");
    const auto kinds = c->optionsForTabIndex(*slot);
    const auto held = c->tabBarItemForTabIndex(*slot);
    // A read-only slot names the kind it holds.
    if (kinds.size() < 2) return platform::Value(c->titleForTabBarItem(held));
    // Kinds without a title are no choice, so names and kinds are matched by title.
    for (auto kind : kinds)
        if (kind == held) return platform::Value(c->titleForTabBarItem(kind));
    return platform::Value("");
}

// A value that is not a string, or a title no option carries, leaves the slot unchanged. If two
// options share a title, the first one is set.
void TabSlotsConfigForm::setValueForUndefinedKey(const std::string& key, const platform::Value& value) {
    auto slot = indexFromKey(key);
    auto c = controller();
    const auto* name = value.getString();
    if (!slot || !c || !name || *slot >= kSlotCount) return;
    for (auto kind : c->optionsForTabIndex(*slot)) {
        const auto title = c->titleForTabBarItem(kind);
        if (!title.empty() && title == *name) {
            c->setTabBarItem(kind, *slot);
            return;
        }
    }
}

// Declares no properties, which leaves the slot keys to the undefined-key methods.
const forms::FormClass& TabBarConfigForm::describedClass() {
    static const forms::FormClass cls("TabBarConfigForm");
    return cls;
}

const forms::FormClass& CarPlayTabConfigForm::describedClass() {
    static const forms::FormClass cls("CarPlayTabConfigForm");
    return cls;
}

}  // namespace tonaric
