/*
 * Describes three label rows whose values are the price strings and whose titles are copied when
 * fields() runs, so the owner fills in both before handing the form over.
 */
#include "ViewControllers/Settings/TipJar/TipJarForm.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

const forms::FormClass& TipJarForm::describedClass() {
    // These names must match the keys given to Field in fields(), which is how a row finds its
    // value.
    static const forms::FormClass cls = forms::FormClass("TipJarForm")
                                            .property("smallTip", &TipJarForm::smallTip)
                                            .property("mediumTip", &TipJarForm::mediumTip)
                                            .property("largeTip", &TipJarForm::largeTip);
    return cls;
}

// Without an update line the plea's closing breaks would leave an empty band under it.
std::string TipJarForm::pleaAlone() {
    // Both line breaks at the end of kPlea go; the blank line between its two paragraphs stays.
    std::string plea = kPlea;
    while (!plea.empty() && plea.back() == '\n') plea.pop_back();
    return plea;
}

std::optional<std::vector<forms::FieldDescription>> TipJarForm::fields() {
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("smallTip").header("Tips").type(forms::FieldType::kLabel).title(smallTipTitle).action("giveSmallTip"));
    rows.push_back(Field("mediumTip").type(forms::FieldType::kLabel).title(mediumTipTitle).action("giveMediumTip"));
    rows.push_back(Field("largeTip")
                       .type(forms::FieldType::kLabel)
                       .title(largeTipTitle)
                       .action("giveLargeTip")
                       .footer(featureInfo ? std::string(kPlea) + *featureInfo : pleaAlone()));
    return rows;
}

}  // namespace tonaric
