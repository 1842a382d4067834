/*
 * Lists the selectable icons and switches the application's icon when a row is chosen. A fixed
 * table gives the rows their order, and a row's index is both its field key and the argument its
 * action passes to onAppIconSelected. That method asks the application for the change and, once
 * the answer arrives, sets the form again on its controller so that the checkmark is worked out
 * afresh from the icon in use.
 */
#include "ViewControllers/Settings/AppIconSelectorForm.h"

#include "Logging/Log.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/forms/FormViewController.h"

namespace tonaric {

namespace forms = platform::ui::forms;

namespace {
// The default icon has an empty name but still needs an image folder, so "" maps to
// "appicons/default/Icon-Small-40" and "teal" to "appicons/teal/Icon-Small-40". The folder is
// copied out before the name is moved away.
AppIcon icon(std::string display, std::string name, std::string header = "") {
    const std::string folder = name.empty() ? "default" : name;
    return {std::move(display), std::move(name), "appicons/" + folder + "/Icon-Small-40", std::move(header)};
}
}  // namespace

const std::array<AppIcon, AppIconSelectorForm::kIconCount>& AppIconSelectorForm::appIcons() {
    // Built once, on first use. The entries must add up to kIconCount: 3 named rows, 14 colours
    // and 14 numbered ones make 31. One more without raising the constant would write past the
    // array, and one fewer would leave a blank row at the end.
    static const std::array<AppIcon, kIconCount> icons = [] {
        std::array<AppIcon, kIconCount> all;
        std::size_t i = 0;
        all[i++] = icon("Default", "", "Default icon");
        all[i++] = icon("Slava Ukraini", "slavaukraini", "Slava Ukraini");
        all[i++] = icon("blue", "blue", "Alternative icons");
        for (const char* colour : {"brown", "cyan", "green", "grey", "indigo", "light-blue", "light-green", "lime", "orange",
                                   "pink", "purple", "red", "teal", "yellow"})
            all[i++] = icon(colour, colour);
        for (int n = 1; n <= 14; ++n)
            all[i++] = icon("pride " + std::to_string(n), "pride" + std::to_string(n), n == 1 ? "Pride" : "");
        return all;
    }();
    return icons;
}

const forms::FormClass& AppIconSelectorForm::describedClass() {
    static const forms::FormClass cls("AppIconSelectorForm");
    return cls;
}

// The index must be below kIconCount, as the table is read without a check. The form must already
// be owned by a shared_ptr, because shared_from_this is used to give the action a weak reference
// that does not keep the form alive.
forms::FieldDescription AppIconSelectorForm::fieldDefForAppIconAtIndex(std::size_t index) {
    const auto& entry = appIcons()[index];
    std::weak_ptr<AppIconSelectorForm> weak = std::static_pointer_cast<AppIconSelectorForm>(shared_from_this());
    forms::Field field(std::to_string(index));
    field.title(entry.displayName);
    // A row with an action centres its title by default; beside its picture it reads from the left.
    field.set("textLabel.textAlignment", platform::ui::TextAlignment::Natural);
    if (auto image = platform::graphics::Image::named(entry.imageName)) field.set("imageView.image", image);
    if (!entry.header.empty()) field.header(entry.header);
    if (index + 1 == kIconCount) field.footer("Request other app icon");
    const auto& current = platform::ui::Application::shared().alternateIconName();
    // No alternate icon reads as "", which equals the empty iconName of row 0, so the default row
    // gets the checkmark without a special case.
    const bool inUse = current.value_or("") == entry.iconName;
    field.set("accessoryType", inUse ? platform::ui::TableViewCellAccessoryType::Checkmark : platform::ui::TableViewCellAccessoryType::None);
    field.action([weak, index](forms::FormBaseCell& cell) {
        if (auto self = weak.lock()) self->onAppIconSelected(index, cell);
    });
    return field;
}

std::optional<std::vector<forms::FieldDescription>> AppIconSelectorForm::fields() {
    std::vector<forms::FieldDescription> rows;
    for (std::size_t i = 0; i < kIconCount; ++i) rows.push_back(fieldDefForAppIconAtIndex(i));
    return rows;
}

void AppIconSelectorForm::onAppIconSelected(std::size_t index, forms::FormBaseCell& cell) {
    std::optional<std::string> name;
    // Index 0, or one out of range, leaves the name unset, which requests the default icon; index
    // 5 requests "green".
    if (index > 0 && index < kIconCount) name = appIcons()[index].iconName;
    std::weak_ptr<AppIconSelectorForm> weak = std::static_pointer_cast<AppIconSelectorForm>(shared_from_this());
    // The callback holds the cell strongly because it starts its search for the screen from there,
    // while the form is held weakly and may be gone by then.
    auto keepCell = std::static_pointer_cast<forms::FormBaseCell>(cell.sharedView());
    platform::ui::Application::shared().setAlternateIconName(name, [weak, name, keepCell](std::optional<platform::Error> error) {
        const std::string shown = name.value_or("(default)");
        if (error)
            TN_LOG("dbg", kLogError, "[E] Failed changing app icon to %s (%s)", shown.c_str(), error->description().c_str());
        else
            TN_LOG("dbg", kLogInfo, "Changed app icon to %s", shown.c_str());
        auto self = weak.lock();
        // The screen is looked up when the answer arrives, not when the row is tapped. If the cell
        // is no longer under a form screen, the result is only logged.
        auto* screen = dynamic_cast<forms::FormViewController*>(findViewControllerForCell(*keepCell));
        if (!self || !screen) return;
        auto controller = screen->formController();
        controller->setForm(controller->form());
        if (auto table = screen->tableView()) table->reloadData();
    });
}

// Walks up the responder chain and returns the nearest view controller, or null when the chain
// ends without one.
platform::ui::ViewController* AppIconSelectorForm::findViewControllerForCell(forms::FormBaseCell& cell) {
    for (auto* responder = cell.nextResponder(); responder; responder = responder->nextResponder())
        if (auto* controller = dynamic_cast<platform::ui::ViewController*>(responder)) return controller;
    return nullptr;
}

}  // namespace tonaric
