/*
 * Keeps settings in two dictionaries, stored values and registered defaults, and looks a key up in
 * the first before the second. The typed getters fetch a copy through object() and convert it
 * outside the lock. A change updates the stored dictionary and tries to save it under `mutex`,
 * works out the key's new effective value, releases the lock and only then calls the observers. A
 * save that fails leaves `dirty` set for synchronize to try again. Observers live in a registry
 * with a lock of its own, which holds weak references to entries that the tokens own.
 */
#include "platform/foundation/UserDefaults.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"

namespace platform {

// The state shared by a token and the notify calls that reach it. The token owns it and the
// registry has just a weak reference, so it dies with the token unless a notify in progress still
// holds it. It has no link to the UserDefaults, so a token may outlive that object.
struct UserDefaults::ObservationToken::Entry {
    std::string key;
    Callback callback;
    std::atomic<bool> alive{true};
    // Held while a callback runs, so reset() can wait for a call in progress on another
    // thread; a callback that drops its own token is let through (same thread).
    std::recursive_mutex running;
};

UserDefaults::ObservationToken& UserDefaults::ObservationToken::operator=(ObservationToken&& other) noexcept {
    if (this != &other) {
        // Ends the observation this token held before, waiting for its running callback, before it
        // takes over the other one.
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

UserDefaults::ObservationToken::~ObservationToken() { reset(); }

void UserDefaults::ObservationToken::reset() {
    if (!entry_) return;
    // Cleared before the wait: a notify that has already collected this entry but not yet locked
    // `running` will then find it dead and skip the callback. Taking the lock afterwards waits out
    // a call that got in earlier. The caller must therefore hold no lock that the callback needs.
    entry_->alive = false;
    { std::lock_guard<std::recursive_mutex> wait(entry_->running); }
    entry_.reset();
}

// `mutex` guards the two dictionaries and `dirty`, `observersMutex` the registry. No method here
// holds both at once. `file` is set by the constructor and not changed after it.
struct UserDefaults::Impl {
    std::optional<std::filesystem::path> file;
    mutable std::mutex mutex;
    Dictionary stored;
    Dictionary registered;
    bool dirty = false;
    std::mutex observersMutex;
    // The transparent std::less<> lets notify look up a string_view without building a string.
    std::multimap<std::string, std::weak_ptr<ObservationToken::Entry>, std::less<>> observers;

    Value effective(std::string_view key) const {
        if (const Value* v = stored.find(key)) return *v;
        if (const Value* v = registered.find(key)) return *v;
        return Value();
    }

    // Called with `mutex` held.
    bool persist(Error* error) {
        // Without a file there is nothing to fall behind, so an in-memory instance counts as
        // saved.
        if (!file) {
            dirty = false;
            return true;
        }
        Error e;
        if (!writePropertyListFile(*file, Value(stored), PropertyListFormat::Xml, &e)) {
            // The change stays in memory; the flag makes synchronize write the whole dictionary
            // again, as does the next change that is saved.
            dirty = true;
            if (error) *error = e;
            return false;
        }
        dirty = false;
        return true;
    }
};

// Checks nested values as well: one null or one text with a NUL deep inside an array makes the
// whole value unfit. Dictionary keys are held to the same NUL rule.
bool isPropertyListValue(const Value& v) {
    switch (v.type()) {
    case Value::Type::None:
    case Value::Type::Null: return false;
    case Value::Type::Array:
        for (const Value& e : v.arrayItems())
            if (!isPropertyListValue(e)) return false;
        return true;
    case Value::Type::Dictionary:
        for (const auto& [k, e] : v.dictionaryItems())
            if (k.find('\0') != std::string::npos || !isPropertyListValue(e)) return false;
        return true;
    case Value::Type::String: return v.string().find('\0') == std::string::npos;  // a list's texts end at a NUL
    default: return true;
    }
}

UserDefaults::UserDefaults(std::optional<std::filesystem::path> file) : impl_(std::make_unique<Impl>()) {
    impl_->file = std::move(file);
    if (!impl_->file || !std::filesystem::exists(*impl_->file)) return;
    Error err;
    Value loaded = readPropertyListFile(*impl_->file, &err);
    // A file whose top level is something other than a dictionary is treated like one that cannot
    // be read.
    if (const Dictionary* d = loaded.getDictionary()) {
        impl_->stored = *d;
    } else {
        // Keep the unreadable file for inspection rather than overwrite it with nothing.
        std::error_code ec;
        // The error_code overload is used so that a failed rename does not throw out of the
        // constructor.
        std::filesystem::rename(*impl_->file, impl_->file->string() + ".unreadable", ec);
    }
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
UserDefaults::~UserDefaults() = default;

namespace {
std::mutex standardMutex;
std::shared_ptr<UserDefaults>& standardSlot() {
    static std::shared_ptr<UserDefaults> slot;
    return slot;
}
}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    auto& slot = standardSlot();
    // Created while the lock is held, so threads that ask at the same time get the same instance.
    if (!slot) slot = suite("tonaric");
    return slot;
}

void UserDefaults::resetStandardForTesting() {
    std::shared_ptr<UserDefaults> old;
    {
        std::lock_guard lock(standardMutex);
        old.swap(standardSlot());
    }
    // `old` goes here, outside the lock.
}

// Each call makes a separate instance that reads the file for itself; just standard() hands out a
// shared one.
std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
    return atPath(files::configFolder() / (std::string(name) + ".plist"));
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    // The constructor is private, which std::make_shared could not call, hence the plain new.
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::nullopt));
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(std::filesystem::path file) {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::move(file)));
}

// Unfit values are skipped without a word, the rest are merged, and observers are not told.
void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [k, v] : defaults)
        if (isPropertyListValue(v)) impl_->registered.set(k, v);
}

Value UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->effective(key);
}

Value UserDefaults::storedObject(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stored[key];
}

namespace {

// The phone's reading of a text as a boolean: after white space and an optional sign and
// zeros, "Y", "y", "T", "t" or a digit 1-9.
bool textAsBool(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

bool UserDefaults::boolForKey(std::string_view key) const {
    Value v = object(key);
    if (auto b = v.getBool()) return *b;
    if (auto i = v.getInteger()) return *i != 0;
    if (auto d = v.getDouble()) return *d != 0;
    if (const std::string* s = v.getString()) return textAsBool(*s);
    return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    Value v = object(key);
    if (auto b = v.getBool()) return *b ? 1 : 0;
    // Asked before getDouble, which also answers for integers: going through a double would round
    // integers beyond 2^53.
    if (auto i = v.getInteger()) return *i;
    // Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2.
    if (auto d = v.getDouble()) return static_cast<std::int64_t>(*d);
    if (const std::string* s = v.getString()) {
        try {
            // Reads a leading number and ignores what follows, so "42px" gives 42. A text with no
            // number, or one out of range, throws and gives 0.
            return std::stoll(*s);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value v = object(key);
    if (auto b = v.getBool()) return *b ? 1 : 0;
    // Covers stored integers too, as getDouble converts them.
    if (auto d = v.getDouble()) return *d;
    if (const std::string* s = v.getString()) {
        try {
            return std::stod(*s);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = object(key);
    if (const std::string* s = v.getString()) return *s;
    if (v.isNumber()) return v.description();
    return std::nullopt;
}

// The items belong to the temporary that object() returns, so they are copied into the result
// before it goes.
Array UserDefaults::arrayForKey(std::string_view key) const { return object(key).arrayItems(); }

Dictionary UserDefaults::dictionaryForKey(std::string_view key) const {
    return object(key).dictionaryItems();
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    Value v = object(key);
    if (const Data* d = v.getData()) return *d;
    return std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const { return object(key).getDate(); }

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(impl_->mutex);
    Dictionary out = impl_->registered;
    for (const auto& [k, v] : impl_->stored) out.set(k, v);
    return out;
}

bool UserDefaults::set(std::string_view key, Value value) {
    if (value.isNone()) {
        remove(key);
        return true;
    }
    // A key with a NUL character could never be written: it would stop every later save.
    if (key.find('\0') != std::string_view::npos || !isPropertyListValue(value)) return false;
    // Taken under the lock but delivered after it, because `mutex` is not recursive and a callback
    // that read or wrote defaults would otherwise block itself.
    Value now;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stored.set(std::string(key), value);
        impl_->persist(nullptr);
        now = impl_->effective(key);
    }
    notify(key, now);
    return true;
}

void UserDefaults::remove(std::string_view key) {
    Value now;
    {
        std::lock_guard lock(impl_->mutex);
        // Saves only if something was stored. Observers are called in either case, and may receive
        // the registered default that now shows through.
        if (impl_->stored.remove(key)) impl_->persist(nullptr);
        now = impl_->effective(key);
    }
    notify(key, now);
}

bool UserDefaults::synchronize(Error* error) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->dirty) return true;
    return impl_->persist(error);
}

// The token must be kept: if the result is thrown away, the observation ends at once.
UserDefaults::ObservationToken UserDefaults::observe(std::string key, Callback callback) {
    ObservationToken token;
    token.entry_ = std::make_shared<ObservationToken::Entry>();
    token.entry_->key = key;
    token.entry_->callback = std::move(callback);
    std::lock_guard lock(impl_->observersMutex);
    // Drop registrations whose tokens are gone, so the registry does not grow without end.
    for (auto it = impl_->observers.begin(); it != impl_->observers.end();)
        it = it->second.expired() ? impl_->observers.erase(it) : std::next(it);
    impl_->observers.emplace(std::move(key), token.entry_);
    return token;
}

void UserDefaults::notify(std::string_view key, const Value& value) {
    // Strong references collected under the registry lock, so that callbacks run without it and
    // may call observe themselves. They also keep a callback alive when it drops its own token in
    // the middle of a call.
    std::vector<std::shared_ptr<ObservationToken::Entry>> targets;
    {
        std::lock_guard lock(impl_->observersMutex);
        auto [b, e] = impl_->observers.equal_range(key);
        for (auto it = b; it != e; ++it)
            if (auto entry = it->second.lock()) targets.push_back(std::move(entry));
    }
    for (auto& entry : targets) {
        std::lock_guard<std::recursive_mutex> running(entry->running);
        // Tested with `running` held, which pairs with the wait in reset(). A callback that sets
        // its own key is called again, nested, so it must stop at some point.
        if (entry->alive) entry->callback(key, value);
    }
}

}  // namespace platform
