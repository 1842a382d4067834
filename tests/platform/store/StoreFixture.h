#pragma once
// A small model shaped like the library's: items in a many-to-many parent/child graph,
// servers with an ordered list of operations and a one-to-one root item.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"

namespace storetest {

using namespace platform;

// The item class: answers a derived key, its name's first letter, for sections.
class ItemObject : public ManagedObject {
public:
    AttributeValue keyValue(std::string_view key) const override {
        if (key == "initial") {
            std::string n = stringValue("name");
            return AttributeValue(n.empty() ? std::string("#") : n.substr(0, 1));
        }
        return ManagedObject::keyValue(key);
    }
};

inline std::shared_ptr<ManagedObjectModel> makeModel(bool withExtras = false) {
    auto m = std::make_shared<ManagedObjectModel>();
    auto& item = m->addEntity("Item");
    item.attribute("providerId", AttributeType::String).indexed();
    item.attribute("name", AttributeType::String);
    item.attribute("entityType", AttributeType::Int16);
    item.attribute("year", AttributeType::Int16);
    item.attribute("flags", AttributeType::Int32);
    item.attribute("size", AttributeType::Int64);
    item.attribute("starred", AttributeType::Bool);
    item.attribute("rating", AttributeType::Double);
    item.attribute("createdTime", AttributeType::Date);
    item.attribute("blob", AttributeType::Data);
    item.attribute("loadOperation", AttributeType::Object);
    item.toMany("children", "Item", "parents");
    item.toMany("parents", "Item", "children");
    item.toOne("rootForServer", "Server", "root");
    item.index({"entityType", "name"});
    item.setFactory([] { return std::make_shared<ItemObject>(); });
    auto& server = m->addEntity("Server");
    server.attribute("name", AttributeType::String);
    server.toMany("ops", "Op", "server").ordered().cascade();
    server.toOne("root", "Item", "rootForServer").keepsKey();
    auto& op = m->addEntity("Op");
    op.attribute("kind", AttributeType::Int32);
    op.toOne("server", "Server", "ops");
    if (withExtras) {
        item.attribute("lyrics", AttributeType::String);
        item.attribute("playCount", AttributeType::Int32);
        auto& info = m->addEntity("Info");
        info.attribute("text", AttributeType::String);
    }
    std::string err = m->finalize();
    EXPECT_EQ(err, "");
    return m;
}

inline std::string storePath(const std::string& name = "test.sqlite3") {
    const char* home = std::getenv("TONARIC_HOME");
    return (std::filesystem::path(home ? home : "/tmp") / name).string();
}

// One model per shape for the whole process, as the app has: identifiers name its entities.
inline std::shared_ptr<ManagedObjectModel> sharedModel(bool extras) {
    static auto plain = makeModel(false);
    static auto withExtras = makeModel(true);
    return extras ? withExtras : plain;
}

inline std::shared_ptr<PersistentStoreCoordinator> openStore(const std::string& path, bool extras = false) {
    Error err;
    auto s = PersistentStoreCoordinator::open(sharedModel(extras), path, &err);
    EXPECT_TRUE(s) << err.description();
    return s;
}

// Runs `f` on the context's queue and returns its result. The calling (main) thread keeps
// its run loop turning meanwhile, as the app's main thread does, so that saves climbing
// through the main context can run.
template <class F>
auto on(const std::shared_ptr<ManagedObjectContext>& c, F&& f) {
    using R = decltype(f());
    if (c->queue()->isCurrent()) return f();
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    std::atomic<bool> done{false};
    c->perform([&] {
        if constexpr (std::is_void_v<R>) {
            f();
        } else {
            result.emplace(f());
        }
        done = true;
        RunLoop::main().wake();
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
    if constexpr (!std::is_void_v<R>) return std::move(*result);
}

// root (private queue) <- main (main run loop) <- children (private queues), as the app has.
struct Stack {
    std::shared_ptr<PersistentStoreCoordinator> store;
    std::shared_ptr<ManagedObjectContext> root, main;
    explicit Stack(const std::string& path, bool extras = false) {
        store = openStore(path, extras);
        root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
        main = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::MainQueue, root);
    }
    std::shared_ptr<ManagedObjectContext> child() const {
        return ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, main);
    }
};

inline std::shared_ptr<ManagedObject> newItem(ManagedObjectContext& c, const std::string& id, const std::string& name) {
    auto o = c.insertNewObject("Item");
    o->setValue("providerId", id);
    o->setValue("name", name);
    return o;
}

inline FetchRequest items(std::optional<Predicate> p = std::nullopt) {
    FetchRequest r("Item");
    r.predicate = std::move(p);
    return r;
}

inline std::vector<std::string> providerIds(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->stringValue("providerId"));
    return out;
}

}  // namespace storetest
