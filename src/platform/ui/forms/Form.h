#pragma once
// The interface of form objects: plain objects whose properties (declared in their
// FormClass) are the rows' values. Every member has a default, so a form that lists no rows
// gets one row per writable property, in declaration order, class before superclass.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/forms/FieldDescription.h"
#include "platform/ui/forms/FormClass.h"

namespace platform::ui::forms {

class FormViewController;

inline constexpr const char* kFormErrorDomain = "FormError";

// An error of the forms framework with its message, and the message of any error.
Error formError(long long code, const std::string& message);
std::string formErrorMessage(const Error& error);

class Form : public std::enable_shared_from_this<Form> {
public:
    virtual ~Form() = default;

    virtual const FormClass& formClass() const = 0;

    // The rows in display order; nothing lets the framework make them from the properties.
    virtual std::optional<std::vector<FieldDescription>> fields() { return std::nullopt; }
    // Rows appended after the listed or inferred ones.
    virtual std::vector<FieldDescription> extraFields() { return {}; }
    // Keys whose rows are dropped.
    virtual std::vector<std::string> excludedFields() { return {}; }

    // The value of a row whose key is no property (single-choice lists answer 0 or 1 here);
    // nothing by default.
    virtual Value valueForUndefinedKey(const std::string& key) const { return {}; }
    // Forms that store keys that are no property answer true and take them here.
    virtual bool storesUndefinedKeys() const { return false; }
    virtual void setValueForUndefinedKey(const std::string& key, const Value& value) {}

    // A sub-form's title for the screen pushed for it.
    virtual std::optional<std::string> kwx_formTitle() const { return std::nullopt; }
    // Called with the sub-form's screen before it is pushed (bar buttons and the like).
    virtual void kwx_configureFormViewController(FormViewController& controller) {}

    // --- by key -----------------------------------------------------------------------------
    Value valueForKey(const std::string& key) const;
    // Whether a value can be written under the key: a writable property, or a form that
    // stores undefined keys.
    bool canStoreKey(const std::string& key) const;
    // Writes the value; an error naming the key when the form cannot store it or the value
    // does not fit the property's type.
    std::optional<Error> setValueForKey(const std::string& key, const Value& value);
    // The sub-form held under the key (null while empty or for no sub-form property).
    std::shared_ptr<Form> subFormForKey(const std::string& key) const;
    std::optional<Error> setSubFormForKey(const std::string& key, std::shared_ptr<Form> subForm);
};

using FormPtr = std::shared_ptr<Form>;

}  // namespace platform::ui::forms
