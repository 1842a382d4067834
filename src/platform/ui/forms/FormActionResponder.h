#pragma once
// Named row actions: a row whose action is a name runs the function that the first
// responder answering that name registered, searched from the form's table up the responder
// chain and then on the parent form screens.
//
// A responder adopts the interface (KitObject::adoptedInterface) and keeps a FormActionTable.
//
// Threads: main thread only.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace platform::ui::forms {

class FormBaseCell;

using FormActionFunction = std::function<void(FormBaseCell& sender)>;

class FormActionResponder {
public:
    static constexpr const char* kInterfaceName = "FormActionResponder";
    virtual ~FormActionResponder() = default;
    // The action registered under the name, or an empty function when this responder does
    // not answer it.
    virtual FormActionFunction formAction(std::string_view name) = 0;
};

class FormActionTable {
public:
    void add(std::string name, FormActionFunction action) { actions_[std::move(name)] = std::move(action); }
    void remove(std::string_view name) {
        if (auto it = actions_.find(name); it != actions_.end()) actions_.erase(it);
    }
    FormActionFunction find(std::string_view name) const {
        auto it = actions_.find(name);
        return it == actions_.end() ? FormActionFunction() : it->second;
    }

private:
    std::map<std::string, FormActionFunction, std::less<>> actions_;
};

}  // namespace platform::ui::forms
