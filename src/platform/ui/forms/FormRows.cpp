/*
 * Builds the rows and sections a form's table shows. The form's descriptions are gathered and
 * filtered, then each is layered over what its property implies and under the class's row
 * override. From the merged result come the row's type, its kind and a title, and last its place
 * in a section. Nothing is cached here, so a later call reflects the form as it is by then.
 */
#include "platform/ui/forms/FormRows.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Text.h"
#include "platform/ui/forms/Form.h"

namespace platform::ui::forms {

namespace {

bool formRowsEndsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isFormTextType(const std::string& type) {
    static const char* const kTextTypes[] = {FieldType::kText,  FieldType::kPassword, FieldType::kEmail,
                                             FieldType::kPhone, FieldType::kUrl,      FieldType::kInteger,
                                             FieldType::kUnsigned, FieldType::kFloat};
    return std::any_of(std::begin(kTextTypes), std::end(kTextTypes), [&](const char* t) { return type == t; });
}

// The order of the tests matters. Options are looked at before the remaining types, so an integer
// row with options is a chooser, while option and boolean rows keep their kind even with options.
// A sub-form property that was given a type is judged by that type.
FormRowKind formRowKind(const FormField& f) {
    if (f.property && f.property->isSubForm() && !f.description.type) return FormRowKind::SubForm;
    if (f.description.options && f.type != FieldType::kOption && f.type != FieldType::kBoolean)
        return FormRowKind::Chooser;
    if (f.type == FieldType::kBoolean) return FormRowKind::Boolean;
    if (f.type == FieldType::kOption) return FormRowKind::Option;
    if (f.type == FieldType::kLabel) return FormRowKind::Label;
    if (isFormTextType(f.type)) return FormRowKind::Text;
    return FormRowKind::Plain;
}

}  // namespace

std::string formTitleFromKey(std::string_view key) {
    std::string out;
    char previous = 0;
    for (char c : key) {
        if (c == ':') continue;
        bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        if (out.empty()) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            if (upper && !std::isupper(static_cast<unsigned char>(previous))) out += ' ';
            out += c;
        }
        // Keeps the character as it stands in the key, not the upper-cased one written out: for
        // "aB" the previous character is 'a', so the title is "A B" and not "AB". Runs of capitals
        // stay together, so "userID" gives "User ID".
        previous = c;
    }
    return out;
}

std::string inferredFieldType(const FormProperty& property) {
    switch (property.type) {
        case FormPropertyType::Boolean: return FieldType::kBoolean;
        case FormPropertyType::Integer: return FieldType::kInteger;
        case FormPropertyType::Unsigned: return FieldType::kUnsigned;
        case FormPropertyType::Float: return FieldType::kFloat;
        case FormPropertyType::Url: return FieldType::kUrl;
        case FormPropertyType::SubForm: return "";
        case FormPropertyType::String: break;
    }
    // String properties alone get this far, and the end of the name decides, whatever its case:
    // "backupEmail" is an email row, while "emailNote" stays text.
    const std::string lower = platform::text::lowercased(property.name);
    if (formRowsEndsWith(lower, "password")) return FieldType::kPassword;
    if (formRowsEndsWith(lower, "email") || formRowsEndsWith(lower, "emailaddress")) return FieldType::kEmail;
    if (formRowsEndsWith(lower, "phone") || formRowsEndsWith(lower, "phonenumber")) return FieldType::kPhone;
    if (formRowsEndsWith(lower, "url") || formRowsEndsWith(lower, "link")) return FieldType::kUrl;
    return FieldType::kText;
}

std::vector<FormSection> buildFormSections(Form& form) {
    const FormClass& cls = form.formClass();
    std::vector<FieldDescription> listed;
    // A list from the form replaces the inferred rows even when it is empty; without one, every
    // writable property gets a row. Extra fields are appended in both cases.
    if (auto own = form.fields()) {
        listed = std::move(*own);
    } else {
        for (const FormProperty* p : cls.allProperties())
            if (p->isWritable()) listed.push_back(Field(p->name));
    }
    for (auto& extra : form.extraFields()) listed.push_back(std::move(extra));
    const auto excluded = form.excludedFields();

    std::vector<FormSection> sections;
    bool open = false;
    for (const auto& listedDescription : listed) {
        const std::string& key = listedDescription.key;
        // Skipped before its header and footer are looked at, so an excluded row neither opens nor
        // closes a section.
        if (std::find(excluded.begin(), excluded.end(), key) != excluded.end()) continue;

        FormField field;
        field.property = key.empty() ? nullptr : cls.find(key);
        // What the property implies first, then the description, then the per-row override.
        if (field.property) {
            std::string implied = inferredFieldType(*field.property);
            if (!implied.empty()) field.description.type = implied;
        }
        field.description.mergeFrom(listedDescription);
        // Drops the type implied by the property: an integer property listed with options but no
        // type becomes a chooser with an empty type. The override merged next can still set one.
        if (field.property && !listedDescription.type && listedDescription.options)
            field.description.type.reset();  // options without a type make a chooser
        if (const auto* override = cls.findRowOverride(key)) field.description.mergeFrom((*override)(form));

        auto& d = field.description;
        if (!d.type && !field.property && (!d.action.empty() || d.segue) && !d.options) d.type = FieldType::kDefault;
        field.type = d.type.value_or(field.property && field.property->isSubForm() ? "" : FieldType::kDefault);
        if (!d.type && d.options) field.type.clear();
        // Has to follow the merges and the type, since formRowKind reads both the merged
        // description and field.type.
        field.kind = formRowKind(field);
        if (!d.title) d.title = formTitleFromKey(key);

        // Rows A, B with a footer, C, and D with a header give three sections: A and B, then C,
        // then D.
        if (!open || d.header) {
            sections.emplace_back();
            sections.back().header = d.header;
            open = true;
        }
        // Read before the push below, because d refers into field, which is moved from there.
        bool closes = d.footer.has_value();
        if (closes) sections.back().footer = d.footer;
        sections.back().fields.push_back(std::move(field));
        if (closes) open = false;
    }
    return sections;
}

}  // namespace platform::ui::forms
