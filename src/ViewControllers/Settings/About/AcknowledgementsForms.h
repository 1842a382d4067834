#pragma once
// The acknowledgements: one row per open-source library of the build, each leading to its
// licence text as the Debian package ships it.
//
// Threads: main thread only.

#include <cstddef>

#include "ViewControllers/Settings/About/OpenSourceLicences.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class AcknowledgementsForm : public platform::ui::forms::Form {
public:
    static constexpr const char* kShowLicenceAction = "showLicence";
    static constexpr const char* kRowKeyPrefix = "licence.";
    // The library a row of this form stands for (null for any other key).
    static const OpenSourceLicence* licenceForKey(const std::string& key);

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Acknowledgements"; }
};

// One library's licence: its package under the library's name, the text below.
class LicenceTextForm : public platform::ui::forms::Form {
public:
    explicit LicenceTextForm(const OpenSourceLicence& licence) : licence_(licence) {}
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return std::string(licence_.name); }

private:
    OpenSourceLicence licence_;
};

}  // namespace tonaric
