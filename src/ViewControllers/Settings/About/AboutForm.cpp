/*
 * Describes the credits screen as data: fields() lists the rows in display order, and
 * describedClass() ties two of them to sub forms. The other two rows carry action names, which
 * AboutFormViewController links to its handlers.
 */
#include "ViewControllers/Settings/About/AboutForm.h"

#include "RadioDirectory/RadioBrowser/RadioBrowserHomePage.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

namespace {
// Action rows centre their titles; these two lead somewhere, so they read like navigation rows.
Field navigationRow(Field field) {
    field.set("accessoryType", platform::ui::TableViewCellAccessoryType::DisclosureIndicator)
        .set("textLabel.textAlignment", platform::ui::TextAlignment::Left);
    return field;
}
}  // namespace

const forms::FormClass& AboutForm::describedClass() {
    // Built once, on the first call, and shared by every AboutForm. Each entry joins a name, the
    // member that holds the sub form and a function that makes a new one.
    static const forms::FormClass cls =
        forms::FormClass("AboutForm")
            .subForm("assetsCreditsForm", &AboutForm::assetsCreditsForm, [](const AboutForm&) { return std::make_shared<AssetsCreditsForm>(); })
            .subForm("translationCreditsForm", &AboutForm::translationCreditsForm,
                     [](const AboutForm&) { return std::make_shared<TranslationCreditsForm>(); });
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> AboutForm::fields() {
    std::vector<forms::FieldDescription> rows;
    rows.push_back(navigationRow(Field("radioStations")
                                     .header("Radio Stations")
                                     .title(kRadioBrowserHomePage)
                                     .action(kVisitAction)
                                     .footer(std::string("The internet radio stations come from ") + kRadioBrowserWebName +
                                             ", the community's free directory of radio stations. Thank you!")));
    // The keys of this row and the next must stay equal to the names given to subForm in
    // describedClass(), which are plain strings the compiler can't check.
    rows.push_back(Field("assetsCreditsForm").header("Graphics and translations").title("Graphics"));
    rows.push_back(Field("translationCreditsForm").title("Translations").footer(kTranslationsFooter));
    rows.push_back(navigationRow(Field("openSourceSoftwareUsed")
                                     .header("Open Source Software")
                                     .title("Open Source Software Used")
                                     .action(kShowCreditsAction)
                                     .footer(kOpenSourceFooter)));
    return rows;
}

}  // namespace tonaric
