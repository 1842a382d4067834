#pragma once
// A library database in the test's own folder: the app's model, a root context writing the
// file and a private child context where the tests work, as imports do.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryModel.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric::test {

inline std::shared_ptr<const platform::ManagedObjectModel> libraryModel() {
    static std::shared_ptr<const platform::ManagedObjectModel> model = [] {
        auto m = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*m);
        std::string problem = m->finalize();
        EXPECT_EQ(problem, "");
        return m;
    }();
    return model;
}

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open() {
        const char* home = std::getenv("TONARIC_HOME");
        path_ = (std::filesystem::path(home ? home : "/tmp") / "MediaDB.sqlite3").string();
        platform::Error error;
        store_ = platform::PersistentStoreCoordinator::open(libraryModel(), path_, &error);
        ASSERT_TRUE(store_) << error.description();
        root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                        store_);
        ctx = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                        root);
    }

    // Drops every context and opens the file again, as a restart does.
    void reopen() {
        ctx.reset();
        root.reset();
        store_.reset();
        open();
    }

    // Runs `f` on the working context's queue.
    template <class F>
    void on(F&& f) {
        ctx->performAndWait(std::forward<F>(f));
    }

    AudioEntity::Ptr insert(AudioEntityType type, const std::string& providerId = "", const std::string& name = "") {
        auto e = std::static_pointer_cast<AudioEntity>(ctx->insertNewObject(AudioEntity::entityName()));
        e->setEntityTypeValue(static_cast<std::int16_t>(type));
        e->setCreatedTime(platform::Date::distantFuture());
        if (!providerId.empty()) e->setProviderId(providerId);
        if (!name.empty()) e->setNameAndSortingForms(name);
        return e;
    }

    std::shared_ptr<platform::ManagedObjectContext> root, ctx;

private:
    std::string path_;
    std::shared_ptr<platform::PersistentStoreCoordinator> store_;
};

}  // namespace tonaric::test
