#pragma once
// From a form to its sections and rows: the descriptions (listed or inferred from the
// properties), merged with what the property implies and the form's per-row overrides, their
// types inferred, titles made from keys, and sections cut at headers and footers.
//
// Threads: main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/forms/FieldDescription.h"
#include "platform/ui/forms/FormClass.h"

namespace platform::ui::forms {

class Form;

// What a row is, which decides its cell and what a tap does.
enum class FormRowKind {
    Boolean,  // a switch bound to the value
    Option,   // a checkmark when the value reads true
    Label,    // read-only value text
    Text,     // editable text or number (text, password, email, phone, url, integer, unsigned, float)
    Plain,    // title and value text; a button with an action
    SubForm,  // pushes the form held in the property
    Chooser,  // one of the "options", in a pushed list or a segmented control
};

// One row, ready to show.
struct FormField {
    FieldDescription description;
    std::string type;  // the row type ("boolean", "text", ...); empty for sub-forms and choosers
    FormRowKind kind = FormRowKind::Plain;
    const FormProperty* property = nullptr;  // null when the key is no property

    const std::string& key() const { return description.key; }
    std::string title() const { return description.title.value_or(""); }
    bool hasAction() const { return !description.action.empty(); }
};

struct FormSection {
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::vector<FormField> fields;
};

// "httpBasicAuthUsername" gives "Http Basic Auth Username": the first letter upper-cased, a
// space before every upper-case letter that does not follow one, colons dropped.
std::string formTitleFromKey(std::string_view key);

// The row type a property implies ("boolean", "integer", "password", ...); empty for a
// sub-form. A string's type comes from the end of its key.
std::string inferredFieldType(const FormProperty& property);

// The sections and rows of the form, as they are now (the form's `fields` run again).
std::vector<FormSection> buildFormSections(Form& form);

}  // namespace platform::ui::forms
