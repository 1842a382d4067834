#pragma once
// Observation of object properties by key path.
//
// An Observable publishes properties under string keys: `Observed<T>` members register and
// notify by themselves; computed properties override `valueForKey` and call
// `didChangeValueForKey` from their setters. A property whose value is another Observable
// (`Observed<std::shared_ptr<X>>` or an `observableForKey` override) lets observers follow
// key paths through it: an observer of "audioPlayer.playlist.current" is moved to the new
// playlist when `audioPlayer` or its `playlist` is replaced. A computed key names the key
// paths it is derived from in `keyPathsAffecting` and its observers fire when any of them
// changes.
//
// Threads: properties may be set on any thread; observers are called synchronously on the
// setter's thread. Tokens may be dropped on any thread (see ObserverToken). An observer of
// an object that is not owned by a shared_ptr must drop its token before the object dies;
// objects owned by a shared_ptr are held weakly and may die first.

#include "platform/foundation/ObserverToken.h"

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

enum class ObserveOptions : unsigned {
    None = 0,
    New = 1,      // deliver the value at the key path with each change
    Initial = 2,  // call the observer once at registration, before `observe` returns
};
constexpr ObserveOptions operator|(ObserveOptions a, ObserveOptions b) {
    return static_cast<ObserveOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasOption(ObserveOptions set, ObserveOptions o) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(o)) != 0;
}

struct ObservedChange {
    std::string keyPath;
    // With ObserveOptions::New: the value at the key path, empty when an object on the path
    // is missing or the key is unknown.
    std::any newValue;
    bool isInitial = false;

    template <class T>
    const T* value() const {
        return std::any_cast<T>(&newValue);
    }
};

class Observable;

namespace detail {
struct ObserverTable;

class PropertyBase {
public:
    PropertyBase(Observable* owner, std::string key);
    PropertyBase(const PropertyBase&) = delete;
    PropertyBase& operator=(const PropertyBase&) = delete;
    virtual ~PropertyBase() = default;

    const std::string& key() const { return key_; }
    virtual std::any anyValue() const = 0;
    virtual std::shared_ptr<Observable> observableValue() const { return nullptr; }

protected:
    void changed();
    Observable* owner_;
    std::string key_;
};

template <class T>
struct IsObservablePtr : std::false_type {};
template <class X>
struct IsObservablePtr<std::shared_ptr<X>> : std::is_base_of<Observable, X> {};
}  // namespace detail

class Observable : public std::enable_shared_from_this<Observable> {
public:
    using Callback = std::function<void(const ObservedChange&)>;

    Observable();
    virtual ~Observable();
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // Observes a key path ("a", "a.b.c") starting at this object.
    ObserverToken observe(std::string keyPath, ObserveOptions options, Callback callback);
    ObserverToken observe(std::string keyPath, Callback callback) {
        return observe(std::move(keyPath), ObserveOptions::None, std::move(callback));
    }

    // The value at a key path; empty when an object on the path is missing.
    std::any valueForKeyPath(std::string_view keyPath) const;

    // The value of one key: by default the registered Observed<T> property of that name.
    virtual std::any valueForKey(std::string_view key) const;
    // The Observable a key leads to, for key paths that go through it.
    virtual std::shared_ptr<Observable> observableForKey(std::string_view key) const;
    // Key paths (from this object) whose changes also change `key`.
    virtual std::vector<std::string> keyPathsAffecting(std::string_view key) const { return {}; }

    // Tells the observers of `key` that it changed. Observed<T> calls it; setters of computed
    // properties call it after the change.
    void didChangeValueForKey(std::string_view key);

private:
    friend class detail::PropertyBase;
    friend struct PathObservation;
    const detail::PropertyBase* property(std::string_view key) const;

    std::shared_ptr<detail::ObserverTable> table_;
    std::vector<detail::PropertyBase*> properties_;  // filled during construction only
};

// A stored, observable property. Declare it as a member of an Observable and initialise it
// with the owner and the key: `Observed<int> volume_{this, "volume", 100};`
template <class T>
class Observed final : public detail::PropertyBase {
public:
    Observed(Observable* owner, std::string key, T initial = T{})
        : PropertyBase(owner, std::move(key)), value_(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(m_);
        return value_;
    }
    T operator()() const { return get(); }

    // Stores the value and notifies the observers, also when it is equal to the old one.
    void set(T value) {
        {
            std::lock_guard lock(m_);
            value_ = std::move(value);
        }
        changed();
    }
    // Stores and notifies only when the value differs; returns whether it did.
    bool setIfChanged(T value) {
        {
            std::lock_guard lock(m_);
            if (value_ == value) return false;
            value_ = std::move(value);
        }
        changed();
        return true;
    }

    std::any anyValue() const override { return std::any(get()); }
    std::shared_ptr<Observable> observableValue() const override {
        if constexpr (detail::IsObservablePtr<T>::value) {
            return get();
        } else {
            return nullptr;
        }
    }

private:
    mutable std::mutex m_;
    T value_;
};

}  // namespace platform
