/*
 * Describes the rows of a settings form and connects them to the services in its environment. The
 * text size switch is a real property, read from the dynamic type manager at construction and
 * written back by its row's action. The four thumbnail rows have no property: their keys go
 * through valueForUndefinedKey and setValueForUndefinedKey, which read and write one mode in the
 * tweaks. Larger groups of settings live in sub-forms made by the factories in describedClass.
 */
#include "ViewControllers/Settings/UIConfigForm.h"

#include "Application/UITweaks.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Settings/AppTextSizeTableViewCell.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

UIConfigForm::UIConfigForm(AppearanceSettingsEnvironment environment, std::shared_ptr<TabSlotsController> carPlayTabs)
    : env_(std::move(environment)), carPlayTabs_(std::move(carPlayTabs)) {
    // The thumbnail methods use the tweaks without a null test, so the shared ones stand in when
    // none are given.
    if (!env_.tweaks) env_.tweaks = UITweaks::sharedTweaks();
    // Without a dynamic type manager the switch stays at its default, on.
    if (auto types = env_.themeManager ? env_.themeManager->dynamicTypeManager() : nullptr)
        useSystemTextSize = types->useSystemFontSize();
}

const forms::FormClass& UIConfigForm::describedClass() {
    using F = UIConfigForm;
    // Built once for the class, so the factories capture nothing and take what they need from the
    // form passed in.
    static const forms::FormClass cls =
        forms::FormClass("UIConfigForm")
            .property("useSystemTextSize", &F::useSystemTextSize)
            .subForm("tabBarConfigForm", &F::tabBarConfigForm, [](const F&) { return std::make_shared<TabBarConfigForm>(); })
            .subForm("musicLibraryItemVisibilityForm", &F::musicLibraryItemVisibilityForm,
                     [](const F& f) { return std::make_shared<MusicLibraryItemVisibilityForm>(f.env_.tweaks); })
            .subForm("browseDataSourceConfigForm", &F::browseDataSourceConfigForm,
                     [](const F&) { return std::make_shared<BrowseDataSourceConfigForm>(); })
            .subForm("carPlayTabConfigForm", &F::carPlayTabConfigForm,
                     [](const F& f) { return std::make_shared<CarPlayTabConfigForm>(f.carPlayTabs_); })
            .subForm("userInterfaceTweaks", &F::userInterfaceTweaks,
                     [](const F& f) { return std::make_shared<UITweaksForm>(f.env_.state, f.env_.tweaks); });
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> UIConfigForm::fields() {
    // The form must already be owned by a shared_ptr here. The row's action gets a weak pointer so
    // that it does not keep the form alive.
    std::weak_ptr<UIConfigForm> weak = std::static_pointer_cast<UIConfigForm>(shared_from_this());
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("useSystemTextSize").header("Text size").title("Use System Text Size").type(forms::FieldType::kBoolean)
                       .action([weak](forms::FormBaseCell&) {
                           if (auto self = weak.lock()) self->saveUseSystemTextSize();
                       }));
    rows.push_back(Field("appTextSize").title("").cell(forms::formCellClass<AppTextSizeTableViewCell>()));
    // This key and the next three must match those in thumbnailModeForKey; a key missing there
    // reads as off and ignores writes.
    rows.push_back(Field("extraLargeThumbnails").header("List Item Size").title("Extra Large").type(forms::FieldType::kOption));
    rows.push_back(Field("largeThumbnails").title("Large").type(forms::FieldType::kOption));
    rows.push_back(Field("mediumThumbnails").title("Medium").type(forms::FieldType::kOption));
    rows.push_back(Field("smallThumbnails").title("Small").type(forms::FieldType::kOption));
    rows.push_back(Field("tabBarConfigForm").header("Content").title("Tab Bar"));
    rows.push_back(Field("musicLibraryItemVisibilityForm").title("Music Library Tab"));
    rows.push_back(Field("browseDataSourceConfigForm").title("Default browse lists"));
    rows.push_back(Field("carPlayTabConfigForm").title("CarPlay Tabs"));
    rows.push_back(Field("userInterfaceTweaks").header("Misc").title("Nitpicky Details"));
    return rows;
}

void UIConfigForm::saveUseSystemTextSize() {
    // The switch's new value must be in useSystemTextSize before this runs; without a manager
    // nothing is saved.
    if (auto types = env_.themeManager ? env_.themeManager->dynamicTypeManager() : nullptr)
        types->setUseSystemFontSize(useSystemTextSize);
}

std::optional<std::uint64_t> UIConfigForm::thumbnailModeForKey(const std::string& key) {
    if (key == "extraLargeThumbnails") return 3;
    if (key == "largeThumbnails") return 2;
    if (key == "mediumThumbnails") return 1;
    if (key == "smallThumbnails") return 0;
    return std::nullopt;
}

platform::Value UIConfigForm::valueForUndefinedKey(const std::string& key) const {
    auto mode = thumbnailModeForKey(key);
    // Testing the optional first keeps mode 0 apart from an unknown key. With mode 2 stored,
    // "largeThumbnails" reads true and the other three read false.
    return platform::Value(mode && env_.tweaks->listThumbnailMode() == *mode);
}

void UIConfigForm::setValueForUndefinedKey(const std::string& key, const platform::Value& value) {
    auto mode = thumbnailModeForKey(key);
    // Only a row turned on writes: the rows are one radio group, and a tap on the checked row
    // keeps it checked.
    if (mode && value.getBool().value_or(false)) env_.tweaks->setListThumbnailMode(*mode);
}

}  // namespace tonaric
