/*
 * Gives the data-source tests a common base: a delegate that writes down the callbacks it
 * receives, and a fixture that builds the surroundings a list needs. SetUp creates the harness and
 * in-memory defaults and installs a process-wide environment whose lambdas point back into the
 * fixture. A test or derived fixture then calls openLibrary before it creates entities, because
 * ctx and server are null until then. TearDown clears the environment first, so that no lambda can
 * reach a fixture that is going away.
 */
#pragma once
// What the data-source tests share: a window on the virtual clock, user defaults of the case's
// own, a delegate that records the callbacks it hears (each optional one only when the test
// says the delegate implements it), and a list of the test's own items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/TestFolder.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"

namespace tonaric::test {

// Required callbacks are recorded regardless of `optional`; the flag only changes what the
// implements... questions answer. A test that wants the optional ones has to set it before the
// list asks.
class RecordingListDelegate final : public BrowseViewControllerDataSourceProtocol {
public:
    std::vector<std::string> calls;
    bool optional = false;  // answers yes to every `implements...`
    std::vector<HeaderImageObject> headerImages;
    int configured = 0;

    // The cell is ignored, so this can be driven without one. A null entity is logged as "-"
    // instead of being dereferenced.
    void configureCell(platform::ui::TableViewCell*, const AudioEntity::Ptr& entity) override {
        ++configured;
        calls.push_back("configureCell " + (entity ? entity->nameValue() : std::string("-")));
    }
    void dataSourceWillBeginSearch(BrowseViewControllerDataSource&) override { calls.push_back("willBeginSearch"); }
    void dataSourceDidFinishSearch(BrowseViewControllerDataSource&) override { calls.push_back("didFinishSearch"); }
    bool implementsWasActivated() const override { return optional; }
    void dataSourceWasActivated(BrowseViewControllerDataSource&) override { calls.push_back("activated"); }
    bool implementsWasDeactivated() const override { return optional; }
    void dataSourceWasDeactivated(BrowseViewControllerDataSource&) override { calls.push_back("deactivated"); }
    bool implementsRefreshHint() const override { return optional; }
    void dataSourceRefreshHint(BrowseViewControllerDataSource&, std::uint64_t hint) override {
        calls.push_back("refreshHint " + std::to_string(hint));
    }
    bool implementsRequestsHeaderImageShowing() const override { return optional; }
    void dataSourceRequestsHeaderImageShowing(BrowseViewControllerDataSource&, const HeaderImageObject& o) override {
        headerImages.push_back(o);
    }
    bool implementsDidChangeObject() const override { return optional; }
    void dataSourceDidChangeObject(BrowseViewControllerDataSource&, platform::ui::TableViewCell*, const IndexPath& p) override {
        calls.push_back("didChangeObject " + p.description());
    }
    // Compares whole strings, so a call with an argument must be spelled out in full: "refreshHint
    // 3" is counted, "refreshHint" alone is not.
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

class DataSourceFixture : public ::testing::Test {
protected:
    // openLibrary is left to the caller, so a test that needs no entities pays for no database. A
    // derived SetUp runs this one first, since it uses `defaults`.
    void SetUp() override {
        kit = std::make_unique<platform::ui::KitHarness>();
        defaults = platform::UserDefaults::inMemory();
        DataSourceEnvironment environment;
        // Captures the shared pointer by value, so each call hands out the same defaults object.
        environment.defaults = [d = defaults] { return d; };
        environment.setBrowseFocus = [this](const AudioEntity::Ptr& e) { focused.push_back(e); };
        DataSourceEnvironment::set(std::move(environment));
    }
    // Releases from the top down: the entity goes before its context, the child context before its
    // root, and the harness last.
    void TearDown() override {
        DataSourceEnvironment::set({});
        server.reset();
        ctx.reset();
        root.reset();
        kit.reset();
    }
    // A library database of the case's own with one server.
    void openLibrary() {
        // The model must be described and then finalized before a coordinator opens a store with
        // it; an empty string from finalize means success.
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        ASSERT_EQ(model->finalize(), "");
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, (testsupport::freshTestFolder() / "MediaDB.sqlite3").string(), &error);
        ASSERT_TRUE(store) << error.description();
        // As the app's database stack: a private root that writes, the main context below it.
        root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
        ctx = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, root);
        server = createMediaProviderNamed(*ctx, "Home", 1);
        ASSERT_TRUE(ctx->save());
    }
    // A saved album of the albums root.
    AudioEntity::Ptr album(const std::string& id, const std::string& name, const std::string& artist = "Artist",
                           int year = 2000) {
        // No save happens in this method. Callers build what they need and then call ctx->save()
        // once.
        auto a = createAlbum(*ctx, platform::Value(id), server->albumsRoot());
        a->setNameAndSortingForms(name);
        a->setArtistName(artist);
        a->setYearValue(static_cast<std::int16_t>(year));
        return a;
    }
    // Moves the harness driver's virtual clock forward, so a test doesn't wait in real time.
    bool advance(double seconds) { return static_cast<bool>(kit->driver().advance(seconds)); }

    std::unique_ptr<platform::ui::KitHarness> kit;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> root, ctx;
    MediaProvider::Ptr server;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::vector<AudioEntity::Ptr> focused;
    std::shared_ptr<RecordingListDelegate> delegate = std::make_shared<RecordingListDelegate>();
};

}  // namespace tonaric::test
