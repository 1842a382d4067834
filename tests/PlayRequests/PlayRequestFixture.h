#pragma once
// A library filled from a fake Subsonic server: the server record in a main-thread context,
// the real server client and repository, one harvest done, and a builder over the library.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Model/repository/HarvestedLibraryFixture.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "PlayRequests/PlayRequestLibrary.h"
#include "PlayRequests/PlaylistBuilder.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeSubsonicLibrary.h"

namespace tonaric::test {

class PlayRequestFixture : public HarvestedLibraryFixture {
protected:
    using Fake = testsupport::FakeSubsonicLibrary;

    PlayRequestFixture()
        : HarvestedLibraryFixture({.musicFolders = 1, .artists = 4, .albums = 12, .playlists = 0, .songsPerAlbum = 3}) {}
    explicit PlayRequestFixture(Fake::Options options) : HarvestedLibraryFixture(options) {}

    void SetUp() override {
        HarvestedLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        auto weakServer = std::weak_ptr<MediaProvider>(server);
        PlaylistFactory::setTracksRootProvider([weakServer]() -> AudioEntity::Ptr {
            auto s = weakServer.lock();
            return s ? s->tracksRoot() : nullptr;
        });
        library = std::make_shared<PlayRequestLibrary>(repo);
        builder = PlaylistBuilder::newWithRepo(library, client);
    }

    void TearDown() override {
        PlaylistFactory::setTracksRootProvider(nullptr);
        platform::RunLoop::main().runUntilIdle();
    }

    // Builds and waits for the completion; nothing when the build found nothing. What the
    // build reported as problems is in `problems`.
    BasePlaylist::Ptr build() {
        bool done = false;
        BasePlaylist::Ptr result;
        builder->buildWithCompletion([&](BasePlaylist::Ptr list, const std::vector<std::string>& reported) {
            result = std::move(list);
            problems = reported;
            done = true;
        });
        EXPECT_TRUE(pump([&] { return done; }));
        platform::RunLoop::main().runUntilIdle();
        return result;
    }

    // Server ids of the list's items in list order.
    static std::vector<std::string> ids(const BasePlaylist::Ptr& list) {
        std::vector<std::string> out;
        if (list)
            for (const auto& item : list->allItems()) out.push_back(item->providerIdValue());
        return out;
    }
    static std::vector<std::string> songsOf(std::initializer_list<int> albums) {
        std::vector<std::string> out;
        for (int a : albums)
            for (int s = 0; s < 3; ++s) out.push_back(Fake::songId(a, s));
        return out;
    }

    // Loads an album's tracks into the library.
    void loadAlbum(int i) {
        bool done = false;
        client->loadEntity(album(i), [&](const auto&) { done = true; });
        ASSERT_TRUE(pump([&] { return done && repo->batchOperationCount() == 0; }));
        platform::RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<PlayRequestLibrary> library;
    PlaylistBuilder::Ptr builder;
    std::vector<std::string> problems;
};

}  // namespace tonaric::test
