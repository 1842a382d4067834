/*
 * Fills the two read-only credit lists from the constants in BuildCredits.h. The graphics form is
 * a single label, while the translations form makes one label per table entry, in table order, so
 * a new translation needs no change here.
 */
#include "ViewControllers/Settings/About/CreditForms.h"

#include "ViewControllers/Settings/About/BuildCredits.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

const forms::FormClass& AssetsCreditsForm::describedClass() {
    static const forms::FormClass cls("AssetsCreditsForm");
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> AssetsCreditsForm::fields() {
    const std::string artist = credits::kIconAndLogoArtist;
    return std::vector<forms::FieldDescription>{
        Field("iconAndLogo")
            .type(forms::FieldType::kLabel)
            .header("Version 1.7")
            .title(artist)
            .footer("Team Tonaric thanks " + artist + " for the app icon and logo of version 1.7!")};
}

const forms::FormClass& TranslationCreditsForm::describedClass() {
    static const forms::FormClass cls("TranslationCreditsForm");
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> TranslationCreditsForm::fields() {
    std::vector<forms::FieldDescription> rows;
    for (std::size_t i = 0; i < credits::kTranslations.size(); ++i) {
        const auto& entry = credits::kTranslations[i];
        Field row("translation" + std::to_string(i));
        row.type(forms::FieldType::kLabel)
            .title(std::string(entry.flag) + " " + entry.language + " " + entry.versions + ": " + entry.translators);
        // Only the last row carries the thanks: with nine entries that is the row "translation8",
        // and a longer table moves the footer along by itself.
        if (i + 1 == credits::kTranslations.size()) row.footer(kThanksFooter);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace tonaric
