#pragma once
// The property registry of form objects: each form class lists the properties that hold its
// rows' values (name, type, getter, optional setter, and for a sub-form a factory), in
// declaration order, and names its superclass's list. The framework reads and writes a form
// through it by key, and infers rows and their types from it.
//
//   const FormClass& MyForm::formClass() const {
//       static const FormClass cls = FormClass("MyForm", &BaseForm::describedClass())
//           .property("crossfadeEnabled", &MyForm::crossfadeEnabled)
//           .property("audio", &MyForm::audio)          // std::shared_ptr<AudioForm>
//           .readOnly("version", &MyForm::version)
//           .url("homePage", &MyForm::homePage)
//           .rowOverride("crossfadeEnabled", [](Form& f) { return Field().footer("..."); });
//       return cls;
//   }
//
// Threads: main thread only.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/forms/FieldDescription.h"

namespace platform::ui::forms {

class Form;

enum class FormPropertyType { Boolean, Integer, Unsigned, Float, String, Url, SubForm };

struct FormProperty {
    std::string name;
    FormPropertyType type = FormPropertyType::String;
    std::function<Value(const Form&)> get;
    std::function<void(Form&, const Value&)> set;  // empty: read-only
    // A number that may hold nothing (a std::optional member): it reads as no value while
    // empty, and writing no value (or the null value) empties it.
    bool nullable = false;
    // Sub-form properties only. `makeFormFor`, when set, makes the sub-form from the parent
    // form (which hands it what it needs); else `makeForm` makes it with its plain constructor.
    std::function<std::shared_ptr<Form>(const Form&)> getForm;
    std::function<void(Form&, std::shared_ptr<Form>)> setForm;
    std::function<std::shared_ptr<Form>()> makeForm;
    std::function<std::shared_ptr<Form>(const Form& parent)> makeFormFor;

    bool isSubForm() const { return type == FormPropertyType::SubForm; }
    bool isWritable() const { return isSubForm() ? static_cast<bool>(setForm) : static_cast<bool>(set); }
};

// A value read from a form or a control, written into a property of the given type: numbers
// are converted between kinds, a string stays a string. Nothing when it does not fit.
std::optional<Value> coerceFormValue(const Value& value, FormPropertyType type);

class FormClass {
public:
    using RowOverride = std::function<FieldDescription(Form&)>;

    explicit FormClass(std::string name, const FormClass* superclass = nullptr)
        : name_(std::move(name)), superclass_(superclass) {}

    const std::string& name() const { return name_; }
    const FormClass* superclass() const { return superclass_; }

    // A stored member; its type decides the row type (bool, integers, floating point, an
    // optional integer or floating point, std::string, std::shared_ptr of a form class).
    template <class F, class T>
    FormClass& property(std::string name, T F::*member) {
        return add(makeMemberProperty(std::move(name), member, true));
    }
    // The same, but not editable: never a row of its own, never written by the framework.
    template <class F, class T>
    FormClass& readOnly(std::string name, T F::*member) {
        return add(makeMemberProperty(std::move(name), member, false));
    }
    // A sub-form member whose form the parent makes when the row is first opened:
    // `make(parent)` returns the new sub-form.
    template <class F, class Sub, class Make>
    FormClass& subForm(std::string name, std::shared_ptr<Sub> F::*member, Make make) {
        auto p = makeMemberProperty(std::move(name), member, true);
        p.makeFormFor = [make = std::move(make)](const Form& parent) -> std::shared_ptr<Form> {
            return make(static_cast<const F&>(parent));
        };
        return add(std::move(p));
    }
    // A string member that holds an address.
    template <class F>
    FormClass& url(std::string name, std::string F::*member) {
        auto p = makeMemberProperty(std::move(name), member, true);
        p.type = FormPropertyType::Url;
        return add(std::move(p));
    }
    // A property computed by functions (a null setter makes it read-only).
    FormClass& computed(std::string name, FormPropertyType type, std::function<Value(const Form&)> get,
                        std::function<void(Form&, const Value&)> set);
    // The entries merged into the description of the row with that key (they win).
    FormClass& rowOverride(std::string key, RowOverride override);

    // This class's properties, then each superclass's, in declaration order.
    std::vector<const FormProperty*> allProperties() const;
    // The property of that name here or in a superclass, or null.
    const FormProperty* find(std::string_view name) const;
    const RowOverride* findRowOverride(std::string_view key) const;

private:
    FormClass& add(FormProperty property);

    template <class F, class T>
    static FormProperty makeMemberProperty(std::string name, T F::*member, bool writable);

    std::string name_;
    const FormClass* superclass_;
    std::vector<FormProperty> properties_;
    std::vector<std::pair<std::string, RowOverride>> overrides_;
};

namespace detail {
template <class T>
struct FormPointee {};
template <class T>
struct FormPointee<std::shared_ptr<T>> {
    using type = T;
};
template <class T>
struct FormOptional {
    using type = T;
    static constexpr bool value = false;
};
template <class T>
struct FormOptional<std::optional<T>> {
    using type = T;
    static constexpr bool value = true;
};
}  // namespace detail

template <class F, class T>
FormProperty FormClass::makeMemberProperty(std::string name, T F::*member, bool writable) {
    static_assert(std::is_base_of_v<Form, F>, "form properties belong to form classes");
    FormProperty p;
    p.name = std::move(name);
    if constexpr (requires { typename detail::FormPointee<T>::type; }) {
        using Sub = typename detail::FormPointee<T>::type;
        static_assert(std::is_base_of_v<Form, Sub>, "a shared_ptr property must point to a form class");
        p.type = FormPropertyType::SubForm;
        p.getForm = [member](const Form& f) -> std::shared_ptr<Form> { return static_cast<const F&>(f).*member; };
        if (writable)
            p.setForm = [member](Form& f, std::shared_ptr<Form> sub) {
                static_cast<F&>(f).*member = std::dynamic_pointer_cast<Sub>(std::move(sub));
            };
        if constexpr (std::is_default_constructible_v<Sub>)
            p.makeForm = [] { return std::static_pointer_cast<Form>(std::make_shared<Sub>()); };
        return p;
    } else if constexpr (detail::FormOptional<T>::value) {
        using N = typename detail::FormOptional<T>::type;
        static_assert(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>, "an optional form property holds a number");
        p.type = std::is_floating_point_v<N> ? FormPropertyType::Float
                 : std::is_signed_v<N>       ? FormPropertyType::Integer
                                             : FormPropertyType::Unsigned;
        p.nullable = true;
        p.get = [member](const Form& f) -> Value {
            const T& v = static_cast<const F&>(f).*member;
            return v ? Value(*v) : Value();
        };
        if (writable) {
            auto type = p.type;
            p.set = [member, type](Form& f, const Value& value) {
                T& out = static_cast<F&>(f).*member;
                if (value.isNone() || value.isNull()) {
                    out.reset();
                    return;
                }
                auto coerced = coerceFormValue(value, type);
                if (!coerced) return;
                if constexpr (std::is_floating_point_v<N>)
                    out = static_cast<N>(coerced->getDouble().value_or(0));
                else
                    out = static_cast<N>(coerced->getInteger().value_or(0));
            };
        }
        return p;
    } else {
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, char>) {
            p.type = FormPropertyType::Boolean;
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            p.type = FormPropertyType::Integer;
        } else if constexpr (std::is_integral_v<T>) {
            p.type = FormPropertyType::Unsigned;
        } else if constexpr (std::is_floating_point_v<T>) {
            p.type = FormPropertyType::Float;
        } else {
            static_assert(std::is_same_v<T, std::string>, "unsupported form property type");
            p.type = FormPropertyType::String;
        }
        p.get = [member](const Form& f) -> Value {
            const T& v = static_cast<const F&>(f).*member;
            if constexpr (std::is_same_v<T, char>)
                return Value(v != 0);
            else
                return Value(v);
        };
        if (writable) {
            auto type = p.type;
            p.set = [member, type](Form& f, const Value& value) {
                auto coerced = coerceFormValue(value, type);
                if (!coerced) return;
                T& out = static_cast<F&>(f).*member;
                if constexpr (std::is_same_v<T, bool>) {
                    out = coerced->getBool().value_or(false);
                } else if constexpr (std::is_same_v<T, char>) {
                    out = coerced->getBool().value_or(false) ? 1 : 0;
                } else if constexpr (std::is_integral_v<T>) {
                    out = static_cast<T>(coerced->getInteger().value_or(0));
                } else if constexpr (std::is_floating_point_v<T>) {
                    out = static_cast<T>(coerced->getDouble().value_or(0));
                } else {
                    out = coerced->string();
                }
            };
        }
        return p;
    }
}

}  // namespace platform::ui::forms
