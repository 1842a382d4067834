/*
 * Turns the constant library list into a table of rows, and one library into a page with its
 * licence text. A row carries its list position in its key, as in "licence.3", and licenceForKey
 * reads that position back to find the library. The key format written by fields() and the one
 * read there must therefore change together.
 */
#include "ViewControllers/Settings/About/AcknowledgementsForms.h"

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

// Accepts only the prefix followed by one to four digits, which keeps std::stoul from throwing on
// text or overflow. "licence.12" gives entry 12 if the list is that long; "licence.", "licence.1x"
// and "licence.12345" give null.
const OpenSourceLicence* AcknowledgementsForm::licenceForKey(const std::string& key) {
    const std::string prefix = kRowKeyPrefix;
    if (key.rfind(prefix, 0) != 0) return nullptr;
    const std::string index = key.substr(prefix.size());
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos || index.size() > 4) return nullptr;
    const auto i = static_cast<std::size_t>(std::stoul(index));
    const auto& all = openSourceLicences();
    return i < all.size() ? &all[i] : nullptr;
}

const forms::FormClass& AcknowledgementsForm::describedClass() {
    static const forms::FormClass cls("AcknowledgementsForm");
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> AcknowledgementsForm::fields() {
    std::vector<forms::FieldDescription> rows;
    const auto& all = openSourceLicences();
    for (std::size_t i = 0; i < all.size(); ++i) {
        Field row(kRowKeyPrefix + std::to_string(i));
        row.title(std::string(all[i].name))
            .action(kShowLicenceAction)
            .set("accessoryType", platform::ui::TableViewCellAccessoryType::DisclosureIndicator)
            .set("textLabel.textAlignment", platform::ui::TextAlignment::Left);
        // The header sits on the first row and the footer on the last, so a single library gets
        // both and an empty list shows neither.
        if (i == 0) row.header("Libraries and fonts of this build");
        if (i + 1 == all.size()) row.footer("The licence texts are those of the Debian packages the build was made with.");
        rows.push_back(row);
    }
    return rows;
}

const forms::FormClass& LicenceTextForm::describedClass() {
    static const forms::FormClass cls("LicenceTextForm");
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> LicenceTextForm::fields() {
    return std::vector<forms::FieldDescription>{Field("package")
                                                    .type(forms::FieldType::kLabel)
                                                    .header(std::string(licence_.name))
                                                    .title("Debian package " + std::string(licence_.package))
                                                    .footer(std::string(licence_.text))};
}

}  // namespace tonaric
