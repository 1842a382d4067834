#pragma once
// User defaults: the app's small settings store.
//
// Reading a key gives the stored value, else the registered default, else nothing. Typed
// getters read an absent or unsuitable value as 0 / false / empty. Values must be storable
// in a property list (no nulls). A persistent instance keeps everything in one property-list
// file and rewrites it atomically on every change, so a crash never loses or half-writes a
// setting; an unreadable file is set aside as "<file>.unreadable" and the instance starts
// empty.
//
// Observation: observe(key, callback) calls back after every set or removal of that key,
// with the key's new effective value, on the thread that made the change and after the
// instance's lock is released (callbacks may read and write defaults). Dropping the token
// ends the observation; no call starts after the token is gone.
//
// Threads: every method may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

class UserDefaults {
public:
    // Ends an observation when destroyed or reset.
    class ObservationToken {
    public:
        ObservationToken() = default;
        ObservationToken(ObservationToken&&) noexcept = default;
        ObservationToken& operator=(ObservationToken&&) noexcept;
        ~ObservationToken();
        void reset();
        explicit operator bool() const { return static_cast<bool>(entry_); }

    private:
        friend class UserDefaults;
        struct Entry;
        std::shared_ptr<Entry> entry_;
    };
    using Callback = std::function<void(std::string_view key, const Value& newValue)>;

    // The app's defaults: "<config folder>/tonaric.plist", created on first use.
    static std::shared_ptr<UserDefaults> standard();
    // Test-only: forgets the app's defaults, so that the next standard() reads the file of the
    // config folder the environment names then. Holders of the old instance keep it.
    static void resetStandardForTesting();
    // Defaults shared under a name (e.g. with the widgets): "<config folder>/<name>.plist".
    static std::shared_ptr<UserDefaults> suite(std::string_view name);
    // Defaults kept only in memory, for tests.
    static std::shared_ptr<UserDefaults> inMemory();
    // Defaults stored in the given property-list file.
    static std::shared_ptr<UserDefaults> atPath(std::filesystem::path file);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Merges values into the registered domain; they are never written to storage.
    void registerDefaults(const Dictionary& defaults);

    Value object(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    Array arrayForKey(std::string_view key) const;
    Dictionary dictionaryForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    // Only the stored value, ignoring registered defaults.
    Value storedObject(std::string_view key) const;
    // Stored values over registered ones.
    Dictionary dictionaryRepresentation() const;

    // False (nothing changed) when the value cannot be stored in a property list.
    // Setting None removes the key.
    bool set(std::string_view key, Value value);
    void remove(std::string_view key);
    // Writes the file now when a previous write failed. True when storage is up to date.
    bool synchronize(Error* error = nullptr);

    [[nodiscard]] ObservationToken observe(std::string key, Callback callback);

private:
    struct Impl;
    explicit UserDefaults(std::optional<std::filesystem::path> file);
    void notify(std::string_view key, const Value& value);
    std::unique_ptr<Impl> impl_;
};

// True when the value (and everything inside it) can be written to a property list.
bool isPropertyListValue(const Value& value);

}  // namespace platform
