/*
 * Gives access to a form's properties by key, looking each key up in the form's FormClass and
 * going through the FormProperty found there. Plain values and sub-forms take separate paths, and
 * each path turns away the other's properties. A refused write returns an error before any setter
 * has run.
 */
#include "platform/ui/forms/Form.h"

namespace platform::ui::forms {

Error formError(long long code, const std::string& message) {
    return Error(kFormErrorDomain, code,
                 std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(message)}})));
}

std::string formErrorMessage(const Error& error) {
    if (error.userInfo)
        if (const auto* text = (*error.userInfo)["NSLocalizedDescription"].getString()) return *text;
    return error.description();
}

Value Form::valueForKey(const std::string& key) const {
    const FormProperty* p = formClass().find(key);
    if (!p) return valueForUndefinedKey(key);
    // A sub-form reads as an empty value here; subFormForKey is the way to the object itself.
    if (p->isSubForm()) return {};
    return p->get(*this);
}

// Looks at the key alone, so setValueForKey can still fail with code 3 when the value does not
// fit.
bool Form::canStoreKey(const std::string& key) const {
    const FormProperty* p = formClass().find(key);
    if (p) return p->isWritable() && !p->isSubForm();
    return storesUndefinedKeys();
}

std::optional<Error> Form::setValueForKey(const std::string& key, const Value& value) {
    const FormProperty* p = formClass().find(key);
    if (!p) {
        if (storesUndefinedKeys()) {
            setValueForUndefinedKey(key, value);
            return std::nullopt;
        }
        return formError(1, formClass().name() + " has no property \"" + key + "\" to store a value in");
    }
    if (!p->isWritable() || p->isSubForm())
        return formError(2, "the property \"" + key + "\" of " + formClass().name() + " cannot be written");
    // Tested ahead of the type check, so that a nullable property can be cleared whatever its
    // type.
    if (p->nullable && (value.isNone() || value.isNull())) {
        p->set(*this, value);
        return std::nullopt;
    }
    // The coercion only decides whether the value fits; the property's setter gets the value as it
    // was passed in.
    if (!coerceFormValue(value, p->type))
        return formError(3, "the value " + value.description() + " does not fit the property \"" + key + "\" of " +
                         formClass().name());
    p->set(*this, value);
    return std::nullopt;
}

std::shared_ptr<Form> Form::subFormForKey(const std::string& key) const {
    const FormProperty* p = formClass().find(key);
    if (!p || !p->isSubForm()) return nullptr;
    return p->getForm(*this);
}

std::optional<Error> Form::setSubFormForKey(const std::string& key, std::shared_ptr<Form> subForm) {
    const FormProperty* p = formClass().find(key);
    // setForm may be empty, and calling an empty std::function would throw.
    if (!p || !p->isSubForm() || !p->setForm)
        return formError(4, formClass().name() + " has no writable sub-form property \"" + key + "\"");
    p->setForm(*this, std::move(subForm));
    return std::nullopt;
}

}  // namespace platform::ui::forms
