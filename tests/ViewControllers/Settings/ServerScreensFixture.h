/*
 * Backs the server screens with a real store on disk and with service callbacks that capture the
 * fixture. A screen reads the fixture's plain fields when it calls a service, so a case changes
 * what the screen sees by assigning a field. The assignment itself tells nobody: the case must
 * also call the stored observer, or change the indexing flag of a server record, for an observing
 * screen to react. addServer needs the context that SetUp makes, so it can run only after it. The
 * themed fixture builds on the same set-up and adds a shared theme manager and one selected
 * server.
 */
#pragma once
// Servers in a library database of the test's own (in a fresh folder, so no other case's
// servers are listed) with passwords in a secret store of its own, and the services the server
// screens use, answered by the test: the status, counts and scan it sets, observers it calls,
// and the verbs it records.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/forms/FormBaseCell.h"
#include "platform/ui/forms/FormViewController.h"
#include "support/lib/TestFolder.h"

namespace tonaric::test {

class ServerScreensFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared store is global to the process, so TearDown puts null back; otherwise a later
        // case would see this one's store.
        platform::SecretStore::setShared(secrets);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        // finalize returns its error as text, and the empty string means success. A failed ASSERT
        // here leaves SetUp at once, before a store is opened on a bad model.
        ASSERT_EQ(model->finalize(), "");
        platform::Error error;
        dbPath = (testsupport::freshTestFolder() / "MediaDB.sqlite3").string();
        store = platform::PersistentStoreCoordinator::open(model, dbPath, &error);
        ASSERT_TRUE(store) << error.description();
        main = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);

        auto s = std::make_shared<ServerStatusServices>();
        // The walk follows the order of addServer calls. addServer does not clear the flag on
        // earlier servers, so if a case adds two selected ones the first added wins. A server
        // flagged as deleted is passed over even when it is still selected.
        s->selectedServer = [this]() -> MediaProvider::Ptr {
            for (const auto& p : servers)
                if (p->selectedValue() && !p->deletedByUserValue()) return p;
            return nullptr;
        };
        s->serverStatus = [this] { return status; };
        s->artistCount = [this] { return artists; };
        s->albumCount = [this] { return albums; };
        s->scanCapable = [this] { return scanCapable; };
        s->scanStatus = [this] { return scanStatus; };
        s->scanCount = [this] { return scanCount; };
        s->updateScanStatus = [this] { calls.push_back("updateScanStatus"); };
        s->startServerScan = [this] { calls.push_back("startServerScan"); };
        s->reloadMedia = [this] { calls.push_back("reloadMedia"); };
        // There is one slot for the callback, so only one screen can be observed at a time. The
        // token's closure empties the slot, which lets a case test statusObserver for null to
        // learn that the screen has stopped listening.
        s->observeServerStatus = [this](std::function<void(std::uint64_t)> cb) {
            statusObserver = std::move(cb);
            return platform::ObserverToken([this] { statusObserver = nullptr; });
        };
        // The observation is tied to the record that is selected at the time of the call and does
        // not move when another server is activated later. With no selected server the token is
        // empty and the callback is never called.
        s->observeIndexing = [this](std::function<void()> cb) {
            auto server = services->selectedServer();
            return server ? server->observe("indexing", [cb](const platform::ObservedChange&) { cb(); })
                          : platform::ObserverToken();
        };
        s->observeScan = [this](std::function<void()> cb) {
            scanObserver = std::move(cb);
            return platform::ObserverToken([this] { scanObserver = nullptr; });
        };
        s->mainContext = [this] { return main; };
        // The call is recorded before the check, so a refused activation still shows up in calls.
        // Null means that the server was already selected. Otherwise the flag is cleared on all
        // servers, p included, and set on p last; swapping those two steps would leave none
        // selected.
        s->activateServer = [this](const MediaProvider::Ptr& p) -> std::shared_ptr<platform::Operation> {
            calls.push_back("activate " + p->name());
            if (p->selectedValue()) return nullptr;
            for (const auto& other : servers) other->setSelectedValue(false);
            p->setSelectedValue(true);
            auto op = platform::BlockOperation::create();
            op->start();
            return op;
        };
        // The selected server is refused with null. Any other is only flagged and saved: its
        // record stays in the context and in servers, and selectedServer skips it because of the
        // flag.
        s->deleteServer = [this](const MediaProvider::Ptr& p) -> std::shared_ptr<platform::Operation> {
            calls.push_back("delete " + p->name());
            if (p->selectedValue()) return nullptr;
            p->setDeletedByUserValue(true);
            platform::Error error;
            EXPECT_TRUE(main->save(&error)) << error.description();
            auto op = platform::BlockOperation::create();
            op->start();
            return op;
        };
        s->dismissPresented = [this](bool) { calls.push_back("dismissPresented"); };
        // Published as a pointer to const, so cases steer the answers through the fixture's fields
        // and not by swapping callbacks.
        services = s;
    }
    void TearDown() override { platform::SecretStore::setShared(nullptr); }

    // A saved server record; `daysAgo` < 0 leaves it without a last activation date.
    MediaProvider::Ptr addServer(const std::string& name, const std::string& address, const std::string& user,
                                 bool selected = false, double daysAgo = -1, const std::string& password = "pw") {
        auto p = createMediaProviderNamed(*main, name, 1);
        // The record gets the fixture's secret store before setPassword, so that the password has
        // this store to go to.
        p->setSecretStore(secrets);
        addProviderAddress(*main, address, name, *p);
        p->setUsername(user);
        p->setPassword(password);
        p->setSelectedValue(selected);
        // Counts back in days of 86400 seconds: 2 gives a date 172800 seconds ago, and 0 gives the
        // present moment, not a missing date.
        if (daysAgo >= 0) p->setDate("lastActivationDate", platform::Date::now().addingSeconds(-daysAgo * 86400.0));
        platform::Error error;
        // Saved at once, so that a context opened afresh on the same store can read the server.
        EXPECT_TRUE(main->save(&error)) << error.description();
        servers.push_back(p);
        return p;
    }

    // The text and detail of the row with that key on a form screen; "<no row>" when absent.
    static std::pair<std::string, std::string> rowTexts(platform::ui::forms::FormViewController& screen,
                                                        const std::string& key) {
        auto ip = screen.formController()->indexPathForKey(key);
        if (!ip) return {"<no row>", "<no row>"};
        auto cell = std::dynamic_pointer_cast<platform::ui::forms::FormBaseCell>(screen.tableView()->cellForRow(*ip));
        // A different marker from the one above: here the form knows the key, but the table gave
        // no form cell for its row.
        if (!cell) return {"<no cell>", "<no cell>"};
        auto detail = cell->detailTextLabel();
        return {cell->textLabel()->text(), detail ? detail->text() : std::string()};
    }

    // The servers in the database file, as the next run reads them: "name / user / address",
    // and the API level when one is stored.
    std::vector<std::string> serversOnFile() {
        // A second root context on the same store sees what was saved, not what is still pending
        // in main.
        auto fresh = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        platform::FetchRequest request;
        request.entityName = MediaProvider::entityName();
        std::vector<std::string> out;
        for (const auto& o : fresh->fetch(request)) {
            auto p = std::static_pointer_cast<MediaProvider>(o);
            out.push_back(p->name() + " / " + p->username() + " / " + p->address() +
                          (p->serverApiLevel().empty() ? "" : " @" + p->serverApiLevel()));
        }
        // The request names no sort order, so sorting gives cases a fixed order to compare with.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string dbPath;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> main;
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
    std::vector<MediaProvider::Ptr> servers;
    std::shared_ptr<const ServerStatusServices> services;
    // Raw numbers that the callbacks hand out until a case assigns others.
    std::uint64_t status = 1, artists = 0, albums = 0, scanStatus = 2, scanCount = 0;
    bool scanCapable = false;
    std::function<void(std::uint64_t)> statusObserver;
    std::function<void()> scanObserver;
    std::vector<std::string> calls;
};

// The server screens as a user of the app meets them: a theme manager of the test's own, the
// selected server "Home" online with two artists and three albums, and the window the case
// shows its screens in.
class ThemedServerScreensFixture : public ServerScreensFixture {
protected:
    // The base set-up must come first, because addServer uses the context, the secret store and
    // the server list.
    void SetUp() override {
        ServerScreensFixture::SetUp();
        themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
        TNThemeManager::setShared(themes);
        addServer("Home", "http://music.example:4040/", "anna", true);
        artists = 2;
        albums = 3;
        status = 12;
    }
    void TearDown() override {
        // The window goes first, while the theme manager and the services that its screens were
        // built with still exist.
        kit.reset();
        TNThemeManager::setShared(nullptr);
        ServerScreensFixture::TearDown();
    }

    std::shared_ptr<TNThemeManager> themes;
    std::shared_ptr<platform::ui::NavigationController> navigation;
    std::unique_ptr<platform::ui::KitHarness> kit;
};

}  // namespace tonaric::test
