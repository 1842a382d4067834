/*
 * Turns property changes into observer calls along key paths. Each object has a table of callbacks
 * by key; an observation registers one link per reachable object of its path, and a change at one
 * link rebinds the links after it before the observer is called. Keys derived from other paths get
 * nested observations that report back to the link that owns them. Tables refer to observations
 * weakly, so the token's reference is what keeps an observation alive. Observer callbacks run with
 * neither the table's nor the observation's mutex held by the delivering code.
 */
#include "platform/foundation/Observable.h"

#include "platform/foundation/Subscriber.h"

#include <unordered_map>

namespace platform {

namespace detail {

// The observers of one object, by key. Outlives the object while links refer to it.
struct ObserverTable {
    using Fn = std::function<void()>;
    std::mutex m;
    bool alive = true;
    std::uint64_t nextId = 1;
    std::unordered_map<std::string, std::vector<std::pair<std::uint64_t, std::shared_ptr<Fn>>>> byKey;

    std::uint64_t add(const std::string& key, Fn fn) {
        std::lock_guard lock(m);
        // Ids start at 1, so 0 tells the caller that nothing was registered; unregisterDropped
        // skips such links.
        if (!alive) return 0;
        std::uint64_t id = nextId++;
        byKey[key].emplace_back(id, std::make_shared<Fn>(std::move(fn)));
        return id;
    }
    void remove(const std::string& key, std::uint64_t id) {
        // Declared before the lock so that it is destroyed after the unlock: releasing a callback
        // can run destructors that come back to this table.
        std::shared_ptr<Fn> released;
        std::lock_guard lock(m);
        auto it = byKey.find(key);
        if (it == byKey.end()) return;
        auto& list = it->second;
        for (auto e = list.begin(); e != list.end(); ++e) {
            if (e->first == id) {
                released = std::move(e->second);
                list.erase(e);
                break;
            }
        }
        if (list.empty()) byKey.erase(it);
    }
    // Copies the list so that callbacks run unlocked and may add or remove entries. One removed
    // after the copy can still be called, which PathObservation::onChange has to tolerate.
    std::vector<std::shared_ptr<Fn>> snapshot(std::string_view key) {
        std::vector<std::shared_ptr<Fn>> out;
        std::lock_guard lock(m);
        auto it = byKey.find(std::string(key));
        if (it == byKey.end()) return out;
        out.reserve(it->second.size());
        for (auto& e : it->second) out.push_back(e.second);
        return out;
    }
    bool isAlive() {
        std::lock_guard lock(m);
        return alive;
    }
    void close() {
        decltype(byKey) released;
        std::lock_guard lock(m);
        alive = false;
        released.swap(byKey);
    }
};

PropertyBase::PropertyBase(Observable* owner, std::string key) : owner_(owner), key_(std::move(key)) {
    owner_->properties_.push_back(this);
}

void PropertyBase::changed() { owner_->didChangeValueForKey(key_); }

}  // namespace detail

namespace {
// Empty parts are kept: "a.b" gives "a" and "b", "a." gives "a" and "", and "" gives one empty
// key. The result is therefore never empty, and callers rely on that when they use keys.back().
std::vector<std::string> splitKeyPath(std::string_view path) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) dot = path.size();
        keys.emplace_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return keys;
}

// Dependent keys may name paths whose keys depend on others again; this bounds a cycle.
constexpr int kMaxDependencyDepth = 8;
}  // namespace

// One observer of one key path. Link i observes keys[i] on the i-th object of the path;
// when an intermediate key changes, the links after it are bound again to the new objects.
struct PathObservation : std::enable_shared_from_this<PathObservation> {
    struct Link {
        // Identifies one binding. A rebound link gets a new number, so a late call meant for the
        // old one can be told apart.
        std::uint64_t serial = 0;
        std::weak_ptr<Observable> object;  // empty for a root not owned by a shared_ptr
        Observable* raw = nullptr;         // used only then
        std::shared_ptr<detail::ObserverTable> table;
        std::uint64_t tableId = 0;
        std::vector<std::shared_ptr<PathObservation>> dependents;
    };

    std::string keyPath;
    std::vector<std::string> keys;
    ObserveOptions options = ObserveOptions::None;
    int depth = 0;
    std::shared_ptr<detail::Subscriber<const ObservedChange&>> subscriber;

    // Recursive because bindFrom calls the overridable observableForKey and keyPathsAffecting
    // while holding it; if one of them changes an observed key, onChange re-enters on the same
    // thread.
    std::recursive_mutex m;
    bool cancelled = false;
    std::vector<Link> links;
    std::uint64_t nextSerial = 1;

    static std::shared_ptr<Observable> strongObject(const Link& link, std::size_t index) {
        if (auto strong = link.object.lock()) return strong;
        if (index == 0 && link.raw && link.object.expired() && link.table->isAlive()) {
            // A root that is not shared-owned: the caller keeps it alive while observing.
            return std::shared_ptr<Observable>(std::shared_ptr<Observable>(), link.raw);
        }
        return nullptr;
    }

    // With `m` held. Binds links from `index` on, starting at `object`; the replaced links are
    // returned so that the caller can unregister them after releasing `m`.
    void bindFrom(std::size_t index, std::shared_ptr<Observable> object, std::vector<Link>* dropped,
                  bool rootShared) {
        while (links.size() > index) {
            dropped->push_back(std::move(links.back()));
            links.pop_back();
        }
        // Stops at the first missing object: for "a.b.c" with `b` null, links 0 and 1 are bound
        // and link 2 waits until `b` changes.
        for (std::size_t j = index; j < keys.size() && object; ++j) {
            Link link;
            link.serial = nextSerial++;
            if (j == 0 && !rootShared) {
                link.raw = object.get();
            } else {
                link.object = object;
            }
            link.table = object->table_;
            // A strong reference would form a cycle: observation, link, table, callback,
            // observation.
            std::weak_ptr<PathObservation> weakSelf = weak_from_this();
            const std::uint64_t serial = link.serial;
            // Registered before the child object is read at the end of the loop body. If another
            // thread replaces the child in between, its onChange waits for `m` and then rebinds.
            link.tableId = link.table->add(keys[j], [weakSelf, j, serial] {
                if (auto self = weakSelf.lock()) self->onChange(j, serial);
            });
            if (depth < kMaxDependencyDepth) {
                for (const std::string& path : object->keyPathsAffecting(keys[j])) {
                    // A change on a dependency path is forwarded as a change of keys[j] itself, so
                    // the later links are rebound and the observer is called just as for a direct
                    // change.
                    auto dep = std::make_shared<PathObservation>();
                    dep->depth = depth + 1;
                    dep->start(object, path, ObserveOptions::None, j == 0 && !rootShared,
                               [weakSelf, j, serial](const ObservedChange&) {
                                   if (auto self = weakSelf.lock()) self->onChange(j, serial);
                               });
                    link.dependents.push_back(std::move(dep));
                }
            }
            links.push_back(std::move(link));
            if (j + 1 < keys.size()) object = object->observableForKey(keys[j]);
        }
    }

    void start(const std::shared_ptr<Observable>& root, std::string_view path, ObserveOptions opts,
               bool rootNotShared, std::function<void(const ObservedChange&)> callback) {
        keyPath = std::string(path);
        keys = splitKeyPath(path);
        options = opts;
        // Set before any link is registered, since a change can arrive from then on.
        subscriber = std::make_shared<detail::Subscriber<const ObservedChange&>>(std::move(callback));
        std::vector<Link> dropped;
        std::lock_guard lock(m);
        bindFrom(0, root, &dropped, !rootNotShared);
    }

    // Walks the live objects from link `from` on, and holds `m` only to fetch the first one, so
    // getters run unlocked. For "a.b.c" and from = 1 it starts at the object holding `b`, follows
    // `b` and reads `c`.
    std::any currentValue(std::size_t from) {
        std::shared_ptr<Observable> object;
        {
            std::lock_guard lock(m);
            if (from >= links.size()) return {};
            object = strongObject(links[from], from);
        }
        for (std::size_t k = from; object && k + 1 < keys.size(); ++k) object = object->observableForKey(keys[k]);
        if (!object) return {};
        return object->valueForKey(keys.back());
    }

    void deliver(std::size_t from, bool initial) {
        ObservedChange change;
        change.keyPath = keyPath;
        change.isInitial = initial;
        if (hasOption(options, ObserveOptions::New)) change.newValue = currentValue(from);
        subscriber->invoke(change);
    }

    void onChange(std::size_t index, std::uint64_t serial) {
        std::vector<Link> dropped;
        std::size_t firstDropped = 0;
        bool pathBroken = false;
        {
            std::lock_guard lock(m);
            // Rejects calls from a table snapshot taken before the link was replaced or the
            // observation cancelled.
            if (cancelled || index >= links.size() || links[index].serial != serial) return;
            // An object up to this one died: the rest of the path can no longer be reached.
            for (std::size_t k = 0; k <= index; ++k) {
                // When a link is cut here, it and all links after it go, and the observer is not
                // called for this change.
                if (!strongObject(links[k], k)) {
                    while (links.size() > k) {
                        dropped.push_back(std::move(links.back()));
                        links.pop_back();
                    }
                    firstDropped = k;
                    pathBroken = true;
                    break;
                }
            }
            if (!pathBroken && index + 1 < keys.size()) {
                auto object = strongObject(links[index], index);
                std::shared_ptr<Observable> child = object ? object->observableForKey(keys[index]) : nullptr;
                firstDropped = index + 1;
                // The changed link stays bound and keeps its serial; only those after it are
                // replaced. A null child leaves the path ending at `index`.
                bindFrom(index + 1, std::move(child), &dropped, true);
            }
        }
        // Must follow the release of `m`: cancelling a dependent can wait for its running
        // callback, which calls onChange here and needs `m`.
        unregisterDropped(dropped, firstDropped);
        if (!pathBroken) deliver(index, false);
    }

    // `dropped` holds links popped from the back, so its first element has the highest index.
    void unregisterDropped(std::vector<Link>& dropped, std::size_t firstIndex) {
        // With firstIndex 1 and two dropped links, index starts at 3 and the loop pairs them with
        // keys[2] and then keys[1].
        std::size_t index = firstIndex + dropped.size();
        for (auto& link : dropped) {
            --index;
            if (link.table && link.tableId) link.table->remove(keys[index], link.tableId);
            for (auto& dep : link.dependents) dep->cancel();
        }
        dropped.clear();
    }

    // The flag, set under `m`, makes later onChange calls return at once; the subscriber is
    // cancelled last, outside the lock, because the observer may be running. Repeated calls do
    // nothing.
    void cancel() {
        std::vector<Link> dropped;
        {
            std::lock_guard lock(m);
            if (cancelled) return;
            cancelled = true;
            while (!links.empty()) {
                dropped.push_back(std::move(links.back()));
                links.pop_back();
            }
        }
        unregisterDropped(dropped, 0);
        if (subscriber) subscriber->cancel();
    }
};

Observable::Observable() : table_(std::make_shared<detail::ObserverTable>()) {}

// Links keep the table itself alive, so a token dropped later finds it empty instead of touching
// the dead object.
Observable::~Observable() { table_->close(); }

ObserverToken Observable::observe(std::string keyPath, ObserveOptions options, Callback callback) {
    auto observation = std::make_shared<PathObservation>();
    // Empty when no shared_ptr owns this object, which includes calls made from its constructor;
    // the root is then wrapped in a pointer without ownership.
    std::shared_ptr<Observable> root = weak_from_this().lock();
    const bool rootShared = static_cast<bool>(root);
    if (!rootShared) root = std::shared_ptr<Observable>(std::shared_ptr<Observable>(), this);
    observation->start(root, keyPath, options, !rootShared, std::move(callback));
    // Comes after binding, so a change made during the initial call is still observed.
    if (hasOption(options, ObserveOptions::Initial)) observation->deliver(0, true);
    return ObserverToken([observation] { observation->cancel(); });
}

std::any Observable::valueForKeyPath(std::string_view keyPath) const {
    auto keys = splitKeyPath(keyPath);
    const Observable* object = this;
    std::shared_ptr<Observable> hold;
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        // The next object is fetched before the assignment releases the previous one, so `object`
        // stays valid during the call.
        hold = object->observableForKey(keys[k]);
        if (!hold) return {};
        object = hold.get();
    }
    return object->valueForKey(keys.back());
}

const detail::PropertyBase* Observable::property(std::string_view key) const {
    // If two properties share a key, the one constructed first wins.
    for (const auto* p : properties_) {
        if (p->key() == key) return p;
    }
    return nullptr;
}

std::any Observable::valueForKey(std::string_view key) const {
    const auto* p = property(key);
    return p ? p->anyValue() : std::any();
}

std::shared_ptr<Observable> Observable::observableForKey(std::string_view key) const {
    const auto* p = property(key);
    return p ? p->observableValue() : nullptr;
}

void Observable::didChangeValueForKey(std::string_view key) {
    for (auto& fn : table_->snapshot(key)) (*fn)();
}

}  // namespace platform
