#pragma once
// What every object of the UI kit has: an explicit class name (for dumps, class-name tests
// and "is a kind of"), interfaces adopted by explicit query (never through RTTI), and values
// attached by other code that are released with the object.
//
// A class declares itself with TONARIC_UI_CLASS(Name, Base) inside its body:
//
//   class Label : public View {
//   public:
//       TONARIC_UI_CLASS("Label", View)
//   };
//
// An interface (an abstract class of callbacks) is adopted by overriding `adoptedInterface`:
//
//   void* adoptedInterface(std::string_view name) override {
//       if (name == TableDataSource::kInterfaceName) return static_cast<TableDataSource*>(this);
//       return View::adoptedInterface(name);
//   }
//
// and found with `adopts<TableDataSource>(object)`.
//
// Threads: main thread only, like everything in the kit.

#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Observable.h"

namespace platform::ui {

#define TONARIC_UI_CLASS(NAME, BASE)                                                          \
    static constexpr const char* kClassName = NAME;                                          \
    const char* className() const override { return kClassName; }                            \
    bool isKindOfClass(std::string_view name) const override {                               \
        return name == kClassName || BASE::isKindOfClass(name);                              \
    }

class KitObject : public platform::Observable {
public:
    static constexpr const char* kClassName = "Object";
    virtual const char* className() const { return kClassName; }
    // True for the object's own class name and every base class's.
    virtual bool isKindOfClass(std::string_view name) const { return name == kClassName; }

    // The interface of that name when the object adopts it, else null.
    virtual void* adoptedInterface(std::string_view interfaceName) { return nullptr; }

    // Values other code attaches under a key; released with the object (or when replaced).
    void setAttachedValue(const std::string& key, std::any value);
    const std::any* attachedValue(const std::string& key) const;
    template <class T>
    T* attached(const std::string& key) {
        auto it = attached_.find(key);
        return it == attached_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    void removeAttachedValue(const std::string& key) { attached_.erase(key); }

private:
    std::map<std::string, std::any, std::less<>> attached_;
};

template <class Interface>
Interface* adopts(KitObject* object) {
    return object ? static_cast<Interface*>(object->adoptedInterface(Interface::kInterfaceName)) : nullptr;
}
template <class Interface, class T>
Interface* adopts(const std::shared_ptr<T>& object) {
    return adopts<Interface>(static_cast<KitObject*>(object.get()));
}

}  // namespace platform::ui
