#pragma once
// The description of one row of a form: which property it shows, how, and what it does.
// Every member is optional; a description merged over another replaces only what it sets
// (see `mergeFrom`). Anything a row sets on its cell by key path ("textLabel.font",
// "accessoryType", "stepper.maximumValue", ...) goes in `cellSettings`.
//
// `Field` builds one in a line: Field("maxCacheSize").title("Cache size").footer("...").
//
// Threads: main thread only.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui::forms {

class FormBaseCell;
struct FormField;

// Row types as forms name them.
namespace FieldType {
inline constexpr const char* kBoolean = "boolean";
inline constexpr const char* kOption = "option";
inline constexpr const char* kLabel = "label";
inline constexpr const char* kText = "text";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kEmail = "email";
inline constexpr const char* kPhone = "phone";
inline constexpr const char* kUrl = "url";
inline constexpr const char* kInteger = "integer";
inline constexpr const char* kUnsigned = "unsigned";
inline constexpr const char* kFloat = "float";
inline constexpr const char* kDefault = "default";
}  // namespace FieldType

// A row's action: a function of the sending cell, or the name of an action that a responder
// registered (found up the responder chain, then on the parent form screens).
struct FieldAction {
    std::function<void(FormBaseCell& sender)> function;
    std::string name;
    bool empty() const { return !function && name.empty(); }
};

// A cell class usable for rows: its name (also the reuse identifier), how to make one, and
// its own row height when the class has one.
struct FormCellClass {
    std::string name;
    std::function<std::shared_ptr<FormBaseCell>(TableViewCellStyle style, const std::string& reuseIdentifier)> make;
    std::function<double(const FormField& field, double width)> heightForField;
    bool empty() const { return !make; }
};

struct FieldDescription {
    std::string key;
    std::optional<std::string> title;
    std::optional<std::string> type;
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::optional<std::vector<Value>> options;
    std::optional<Value> defaultValue;
    // Turns a value into the text shown for it; a result that is no string or number shows
    // as empty text.
    std::function<Value(const Value&)> valueTransformer;
    FieldAction action;
    std::optional<std::string> segue;
    FormCellClass cell;
    std::optional<std::string> placeholder;
    std::optional<TableViewCellStyle> style;
    std::optional<double> overrideHeight;
    std::vector<std::pair<std::string, std::any>> cellSettings;

    // Takes every entry the other description sets; a cell setting replaces the one with the
    // same key path.
    void mergeFrom(const FieldDescription& other);
    void setCellSetting(const std::string& keyPath, std::any value);
};

// A fluent maker of descriptions; a bare key converts to a description of that key alone.
class Field {
public:
    Field() = default;
    Field(std::string key) { d_.key = std::move(key); }  // NOLINT: a bare key is a row
    Field(const char* key) { d_.key = key; }              // NOLINT
    Field& title(std::string v) { d_.title = std::move(v); return *this; }
    Field& type(std::string v) { d_.type = std::move(v); return *this; }
    Field& header(std::string v) { d_.header = std::move(v); return *this; }
    Field& footer(std::string v) { d_.footer = std::move(v); return *this; }
    Field& options(std::vector<Value> v) { d_.options = std::move(v); return *this; }
    Field& defaultValue(Value v) { d_.defaultValue = std::move(v); return *this; }
    Field& valueTransformer(std::function<Value(const Value&)> t) { d_.valueTransformer = std::move(t); return *this; }
    Field& action(std::function<void(FormBaseCell&)> f) { d_.action.function = std::move(f); return *this; }
    Field& action(std::string name) { d_.action.name = std::move(name); return *this; }
    Field& segue(std::string v) { d_.segue = std::move(v); return *this; }
    Field& cell(FormCellClass c) { d_.cell = std::move(c); return *this; }
    Field& placeholder(std::string v) { d_.placeholder = std::move(v); return *this; }
    Field& style(TableViewCellStyle s) { d_.style = s; return *this; }
    Field& overrideHeight(double h) { d_.overrideHeight = h; return *this; }
    Field& set(const std::string& keyPath, std::any value) { d_.setCellSetting(keyPath, std::move(value)); return *this; }

    operator FieldDescription() const& { return d_; }  // NOLINT
    operator FieldDescription() && { return std::move(d_); }  // NOLINT
    const FieldDescription& description() const { return d_; }

private:
    FieldDescription d_;
};

}  // namespace platform::ui::forms
