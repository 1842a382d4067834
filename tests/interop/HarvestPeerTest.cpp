// A full harvest of supysonic's generated library into the library database: artists and
// albums with their names, song counts and years, and the folder index.
#include "PeerFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tonaric;
using platform::Value;

namespace {

class HarvestPeer : public peer_test::HarvestedPeer {};

}  // namespace

// Each stored album is looked up by name in a table of expected values, while artists and folders
// are compared as whole sets of names.
TEST_F(HarvestPeer, AFullHarvestStoresThePeersArtistsAndAlbums) {
    connectAndHarvest();
    // A fatal assertion in a called function returns only from that function, so the test has to
    // stop itself before it reads a library that was not harvested.
    if (HasFatalFailure()) return;

    // A set makes the comparison independent of the order of the children; a repeated name counts
    // once.
    std::set<std::string> artists;
    for (const auto& a : server->rootEntity()->children()) artists.insert(a->nameValue());
    EXPECT_EQ(artists, (std::set<std::string>{"Aurora Lane", "Basalt Quartet"}));

    struct Expected {
        std::string artist;
        int songs;
        int year;
    };
    const std::map<std::string, Expected> expected = {
        {"First Light", {"Aurora Lane", 3, 2021}},
        {"Second Wind", {"Aurora Lane", 2, 2022}},
        {"Granite", {"Basalt Quartet", 3, 2019}},
    };
    // The loop alone would pass on an empty library or one lacking an album; the names gathered
    // here must come to 3, one for each key of the table.
    std::set<std::string> seen;
    for (const auto& album : server->albumsRoot()->children()) {
        auto it = expected.find(album->nameValue());
        // Fatal, because the lines below dereference the iterator.
        ASSERT_NE(it, expected.end()) << album->nameValue();
        seen.insert(it->first);
        EXPECT_EQ(album->childCountValue(), it->second.songs) << it->first;
        EXPECT_EQ(album->yearValue(), it->second.year) << it->first;
        ASSERT_TRUE(album->parentArtist()) << it->first;
        EXPECT_EQ(album->parentArtist()->nameValue(), it->second.artist) << it->first;
    }
    EXPECT_EQ(seen.size(), 3u);
    std::set<std::string> folders;
    for (const auto& f : server->rootFolder()->children()) folders.insert(f->nameValue());
    EXPECT_EQ(folders, (std::set<std::string>{"Aurora Lane", "Basalt Quartet"}));
}

TEST_F(HarvestPeer, LoadingAnAlbumStoresItsTracksAndBrowsingAFolderListsItsAlbums) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    AudioEntity::Ptr granite;
    loadAlbum("Granite", granite);
    if (HasFatalFailure()) return;
    std::set<std::string> titles;
    for (const auto& track : granite->children()) {
        titles.insert(track->nameValue());
        EXPECT_EQ(track->parentAlbum(), granite);
        // A track hangs under two parents, its album and its folder, and here both are called
        // "Granite".
        auto folder = track->parentWithType(AudioEntityTypeFolder);
        ASSERT_TRUE(folder) << track->nameValue();
        EXPECT_EQ(folder->nameValue(), "Granite");
    }
    EXPECT_EQ(titles, (std::set<std::string>{"Quarry", "Strata", "Bedrock"}));
    EXPECT_TRUE(granite->fullyLoadedValue());
    EXPECT_EQ(granite->parentArtist()->nameValue(), "Basalt Quartet");

    // Browsing the artist's folder lists its two album folders.
    AudioEntity::Ptr aurora;
    // No match leaves the pointer null, and the assertion after the loop stops the test before the
    // folder is browsed.
    for (const auto& f : server->rootFolder()->children())
        if (f->nameValue() == "Aurora Lane") aurora = f;
    ASSERT_TRUE(aurora);
    client->browseFolder(aurora);
    // The main run loop has to turn for the reply to be stored, so the test waits up to 60 seconds
    // for exactly two children before it compares names.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return aurora->children().size() == 2; },
                                                   std::chrono::seconds(60)));
    std::set<std::string> albums;
    for (const auto& f : aurora->children()) albums.insert(f->nameValue());
    EXPECT_EQ(albums, (std::set<std::string>{"First Light", "Second Wind"}));
}
