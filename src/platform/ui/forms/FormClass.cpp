/*
 * Converts loose values to the type a form property holds, and keeps the ordered lists of
 * properties and row overrides that describe a form class. The adding methods return the class
 * itself, so a description is built as one chain. Lookups start at this class and climb the
 * superclass links, so a subclass's entry hides an inherited one of the same name. What they
 * return points into the lists, so later additions may leave it dangling.
 */
#include "platform/ui/forms/FormClass.h"

#include <cmath>
#include <limits>

namespace platform::ui::forms {

std::optional<Value> coerceFormValue(const Value& value, FormPropertyType type) {
    switch (type) {
        case FormPropertyType::Boolean:
            if (auto b = value.getBool()) return Value(*b);
            // Any number but zero counts as true, so 0.5 gives true.
            if (auto d = value.getDouble()) return Value(*d != 0);
            return std::nullopt;
        case FormPropertyType::Integer:
        case FormPropertyType::Unsigned: {
            std::optional<double> d;
            if (auto b = value.getBool())
                d = *b ? 1 : 0;
            else
                d = value.getDouble();
            // NaN must stop here: it would pass both range checks below, and casting it to an
            // integer is undefined.
            if (!d || !std::isfinite(*d)) return std::nullopt;
            double r = std::round(*d);
            // The sign is tested after rounding: -0.4 becomes 0 and is accepted, -0.5 becomes -1
            // and is refused.
            if (type == FormPropertyType::Unsigned && r < 0) return std::nullopt;
            // The largest int64 has no exact double and turns into 2^63, one too many, hence >= at
            // the top and < at the bottom.
            if (r < static_cast<double>(std::numeric_limits<std::int64_t>::min()) ||
                r >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return Value(static_cast<std::int64_t>(r));
        }
        case FormPropertyType::Float:
            if (auto b = value.getBool()) return Value(*b ? 1.0 : 0.0);
            if (auto d = value.getDouble()) return Value(*d);
            return std::nullopt;
        case FormPropertyType::String:
        case FormPropertyType::Url:
            if (value.isString()) return value;
            return std::nullopt;
        case FormPropertyType::SubForm:
            return std::nullopt;
    }
    return std::nullopt;
}

FormClass& FormClass::computed(std::string name, FormPropertyType type, std::function<Value(const Form&)> get,
                               std::function<void(Form&, const Value&)> set) {
    FormProperty p;
    p.name = std::move(name);
    p.type = type;
    p.get = std::move(get);
    // Without a setter p.set stays empty, which is what makes the property read-only.
    if (set)
        p.set = [type, set = std::move(set)](Form& f, const Value& v) {
            if (auto coerced = coerceFormValue(v, type)) set(f, *coerced);
        };
    return add(std::move(p));
}

FormClass& FormClass::rowOverride(std::string key, RowOverride override) {
    overrides_.emplace_back(std::move(key), std::move(override));
    return *this;
}

FormClass& FormClass::add(FormProperty property) {
    properties_.push_back(std::move(property));
    return *this;
}

// A name declared both here and in a superclass comes out twice, this class's entry first.
std::vector<const FormProperty*> FormClass::allProperties() const {
    std::vector<const FormProperty*> out;
    for (const FormClass* c = this; c; c = c->superclass_)
        for (const auto& p : c->properties_) out.push_back(&p);
    return out;
}

const FormProperty* FormClass::find(std::string_view name) const {
    for (const FormClass* c = this; c; c = c->superclass_)
        for (const auto& p : c->properties_)
            if (p.name == name) return &p;
    return nullptr;
}

const FormClass::RowOverride* FormClass::findRowOverride(std::string_view key) const {
    for (const FormClass* c = this; c; c = c->superclass_)
        for (const auto& [k, o] : c->overrides_)
            if (k == key) return &o;
    return nullptr;
}

}  // namespace platform::ui::forms
