#pragma once
// A small library written straight into the store, and a repository over it, for the
// repository's queries and focus operations:
//
//   artist  name            albums (year, media folder)
//   ar1     Abba            al1 First (1975, mf1, starred), al2 Second (1985, mf2)
//   ar2     ABBOTT          al3 Third (1988, mf1), al8 Twin (2001, mf2)
//   ar3     Cab Calloway    al4 Fourth (1995, mf2), al6 Twin (1999), al7 Twin (1999)
//   ar4     Åbo Ensemble    al5 No Year (no year, mf1)
//
// Every album has three tracks "<album>-0..2" with the album's year; the tracks of al1 to al4
// are cached, track al2-1 is starred. al1 is fully loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../server/ServerFixture.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::test {

class QueryLibraryFixture : public ServerFixture {
protected:
    using Items = AudioEntityRepository::Items;

    void SetUp() override {
        ServerFixture::SetUp();
        createPodcastsContainerIfMissing(*ctx, *server);
        mediaFolder("mf1");
        mediaFolder("mf2");
        artist("ar1", "Abba");
        artist("ar2", "ABBOTT");
        artist("ar3", "Cab Calloway");
        artist("ar4", "\xC3\x85" "bo Ensemble");
        struct AlbumRow {
            const char *id, *name, *artistId;
            int year;
            const char* folder;
        };
        const AlbumRow rows[] = {
            {"al1", "First", "ar1", 1975, "mf1"}, {"al2", "Second", "ar1", 1985, "mf2"},
            {"al3", "Third", "ar2", 1988, "mf1"}, {"al4", "Fourth", "ar3", 1995, "mf2"},
            {"al5", "No Year", "ar4", 0, "mf1"},  {"al6", "Twin", "ar3", 1999, ""},
            {"al7", "Twin", "ar3", 1999, ""},     {"al8", "Twin", "ar2", 2001, "mf2"},
        };
        int created = 0;
        for (const auto& r : rows) {
            auto a = item(AudioEntityTypeAlbum, r.id, server->albumsRoot());
            a->addParent(items.at(r.artistId));
            a->setNameAndSortingForms(r.name);
            a->setArtistId(std::string(r.artistId));
            a->setArtistName(items.at(r.artistId)->nameValue());
            if (r.year) a->setYearValue(static_cast<std::int16_t>(r.year));
            if (*r.folder) a->setMusicFolderId(std::string(r.folder));
            a->setCreatedTime(platform::Date(1000.0 + created++));
            items[r.id] = a;
            for (int i = 0; i < 3; ++i) {
                std::string id = std::string(r.id) + "-" + std::to_string(i);
                auto t = item(AudioEntityTypeTrack, id, server->tracksRoot());
                t->addParent(a);
                t->setNameAndSortingForms("Song " + id);
                t->setTrackNoValue(i + 1);
                if (r.year) t->setYearValue(static_cast<std::int16_t>(r.year));
                items[id] = t;
            }
        }
        for (const char* album : {"al1", "al2", "al3", "al4"})
            for (int i = 0; i < 3; ++i) items.at(std::string(album) + "-" + std::to_string(i))->setCacheId("c-" + std::string(album) + std::to_string(i));
        // An explicit "not cached" count, next to the unset ones of the other tracks.
        items.at("al5-0")->setOfflineAvailabilityCountValue(0);
        items.at("al1")->setStarredDate(platform::Date(5000));
        items.at("al2-1")->setStarredDate(platform::Date(5000));
        items.at("al1")->setFullyLoadedValue(true);
        items.at("al2")->setFullyLoadedValue(false);
        ASSERT_TRUE(ctx->save());
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        // The repository counts the albums per year once its maps are loaded.
        ASSERT_TRUE(pump([&] { return repo->albumCountsPerYear() != nullptr; }));
        platform::RunLoop::main().runUntilIdle();
    }

    AudioEntity::Ptr item(AudioEntityType type, const std::string& id, const AudioEntity::Ptr& parent) {
        return ServerFixture::item(type, id, parent);
    }
    AudioEntity::Ptr artist(const std::string& id, const std::string& name) {
        auto a = item(AudioEntityTypeArtist, id, server->rootEntity());
        a->setNameAndSortingForms(name);
        return items[id] = a;
    }
    AudioEntity::Ptr mediaFolder(const std::string& id) {
        auto f = item(AudioEntityTypeRoot, id, server->mediaFolders());
        f->setNameAndSortingForms("Folder " + id);
        return items[id] = f;
    }

    // Runs a query and waits for its answer; the answer must come once, on the main thread,
    // with items of the main context.
    Items ask(const std::function<void(AudioEntityRepository::ItemsCompletion)>& query) {
        int calls = 0;
        Items answer;
        query([&](Items found) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            ++calls;
            answer = std::move(found);
        });
        EXPECT_TRUE(pump([&] { return calls > 0; }));
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(calls, 1);
        for (const auto& i : answer) EXPECT_EQ(i->managedObjectContext(), ctx) << i->providerIdValue();
        return answer;
    }

    // Waits for a focus operation's completion.
    void await(const std::function<void(std::function<void()>)>& operation) {
        bool done = false;
        operation([&] { done = true; });
        ASSERT_TRUE(pump([&] { return done; }));
        platform::RunLoop::main().runUntilIdle();
    }

    static std::vector<std::string> idsOf(const Items& found) {
        std::vector<std::string> out;
        for (const auto& i : found) out.push_back(i->providerIdValue());
        return out;
    }
    static std::set<std::string> setOf(const Items& found) {
        auto ids = idsOf(found);
        return {ids.begin(), ids.end()};
    }
    // The three tracks of each album.
    static std::set<std::string> tracksOf(std::initializer_list<const char*> albums) {
        std::set<std::string> out;
        for (const char* a : albums)
            for (int i = 0; i < 3; ++i) out.insert(std::string(a) + "-" + std::to_string(i));
        return out;
    }

    std::map<std::string, AudioEntity::Ptr> items;
    AudioEntityRepository::Ptr repo;
};

}  // namespace tonaric::test
