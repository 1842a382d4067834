#pragma once
// The shared application state of the case's own folder, the app's artwork as named images,
// a virtual clock, and helpers to add servers, media folders and records to the library.

#include <gtest/gtest.h>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "CarPlaySupport/CarPlayController.h"
#include "CarPlaySupport/TNContentItem.h"
#include "Database/MediaDB.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Themes/AppArtwork.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::test {

class CarPlayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(libraryModelRegistered());
        installAppArtwork();
        state = ApplicationState::sharedInstance();
        main = MediaDB::sharedDB().mainThreadContext();
    }
    void TearDown() override {
        if (controller) controller->reloadEverything();
        controller.reset();
        state.reset();
        platform::RunLoop::main().runUntilIdle(std::chrono::seconds(5));
    }

    MediaProvider::Ptr addServer(const std::string& name) {
        auto p = createMediaProviderNamed(*main, name, 1);
        p->setUsername("me");
        createMediafoldersRootIfMissing(*main, *p);
        save();
        return p;
    }
    AudioEntity::Ptr addMediaFolder(const MediaProvider::Ptr& server, const std::string& id, const std::string& name) {
        auto folder = createMediaFolder(*main, platform::Value(id), server->mediaFolders());
        folder->setName(name);
        // The server's count of its folders, as a library load records it.
        server->mediaFolders()->setChildCountValue(server->mediaFolders()->childCountValue() + 1);
        save();
        return folder;
    }
    void save() {
        platform::Error error;
        ASSERT_TRUE(main->save(&error)) << error.description();
    }
    // Advances the clock and lets the main loop run what became due.
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
        platform::RunLoop::main().runUntilIdle(std::chrono::seconds(5));
    }
    void settle() { platform::RunLoop::main().runUntilIdle(std::chrono::seconds(5)); }

    platform::ScopedVirtualClock clock;
    std::shared_ptr<ApplicationState> state;
    std::shared_ptr<platform::ManagedObjectContext> main;
    std::shared_ptr<CarPlayController> controller;
};

}  // namespace tonaric::test
