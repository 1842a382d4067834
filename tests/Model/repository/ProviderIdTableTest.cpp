// The compact server-id table the repository keeps for every item of the library: it must
// answer as a hash map would through any mix of additions, reassignments and erasures (growth
// and the dropping of erased texts included), and stay a fraction of a map's size.

#include "Model/repository/ProviderIdMap.h"
#include "platform/store/Model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace tonaric {
namespace {

struct Expected {
    const platform::EntityDescription* entity;
    std::int64_t key;
};

void expectSame(const ProviderIdTable& table, const std::unordered_map<std::string, Expected>& map,
                const std::vector<std::string>& probes, const std::string& when) {
    ASSERT_EQ(table.size(), map.size()) << when;
    for (const auto& id : probes) {
        auto found = table.find(id);
        auto it = map.find(id);
        ASSERT_EQ(found.has_value(), it != map.end()) << when << ": " << id;
        if (!found) continue;
        EXPECT_EQ(found->entity(), it->second.entity) << when << ": " << id;
        EXPECT_EQ(found->key(), it->second.key) << when << ": " << id;
        EXPECT_FALSE(found->isTemporaryID()) << when << ": " << id;
    }
    std::size_t visited = 0;
    table.forEach([&](std::string_view id, const platform::ObjectID& oid) {
        ++visited;
        auto it = map.find(std::string(id));
        ASSERT_NE(it, map.end()) << when << ": forEach gave " << id;
        EXPECT_EQ(oid.key(), it->second.key) << when << ": " << id;
    });
    EXPECT_EQ(visited, map.size()) << when;
}

TEST(ProviderIdTable, AnswersAsAHashMapThroughAdditionsReassignmentsAndErasures) {
    platform::EntityDescription track("Track"), folder("Folder");
    std::mt19937 random(7);
    // Ids of every length a server may use, the empty one included, and ids that share a prefix.
    std::vector<std::string> ids;
    for (int i = 0; i < 3000; ++i) {
        std::string id = "s" + std::to_string(i);
        if (i % 7 == 0) id += std::string(static_cast<std::size_t>(i % 90), 'x');
        ids.push_back(id);
    }
    ids.push_back("");
    ids.push_back(std::string(5000, 'z'));
    ProviderIdTable table;
    std::unordered_map<std::string, Expected> map;
    std::int64_t nextKey = 1;
    for (int round = 0; round < 6; ++round) {
        // Additions and reassignments, then erasures of about half, then some back again: the
        // erased slots and texts build up and must be cleared without losing an entry.
        for (int n = 0; n < 4000; ++n) {
            const auto& id = ids[random() % ids.size()];
            const auto* entity = random() % 3 == 0 ? &folder : &track;
            const std::int64_t key = nextKey++;
            table.insertOrAssign(id, platform::ObjectID(entity, key, false));
            map[id] = Expected{entity, key};
        }
        expectSame(table, map, ids, "after additions, round " + std::to_string(round));
        for (int n = 0; n < 2500; ++n) {
            const auto& id = ids[random() % ids.size()];
            EXPECT_EQ(table.erase(id), map.erase(id) == 1) << id;
        }
        expectSame(table, map, ids, "after erasures, round " + std::to_string(round));
    }
    // A copy is a table of its own.
    ProviderIdTable copy = table;
    copy.insertOrAssign("only in the copy", platform::ObjectID(&track, 1, false));
    EXPECT_FALSE(table.find("only in the copy"));
    expectSame(table, map, ids, "beside a copy");
}

TEST(ProviderIdTable, AFolderOfSongsTakesAFractionOfWhatAMapOfThemTook) {
    platform::EntityDescription track("Track");
    ProviderIdTable table;
    constexpr int kSongs = 300000;
    for (int i = 0; i < kSongs; ++i)
        table.insertOrAssign("big0s" + std::to_string(i), platform::ObjectID(&track, i + 1, false));
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kSongs));
    EXPECT_EQ(table.find("big0s123456")->key(), 123457);
    // A hash-map node with its string and a shared identifier took about 136 bytes a song.
    const double perSong = static_cast<double>(table.heldBytes()) / kSongs;
    EXPECT_LT(perSong, 48.0);
    // Erasing most of them and adding others keeps the texts from growing without end.
    for (int i = 0; i < kSongs; ++i) table.erase("big0s" + std::to_string(i));
    for (int i = 0; i < kSongs; ++i)
        table.insertOrAssign("big1s" + std::to_string(i), platform::ObjectID(&track, i + 1, false));
    EXPECT_EQ(table.size(), static_cast<std::size_t>(kSongs));
    EXPECT_FALSE(table.find("big0s5"));
    EXPECT_LT(static_cast<double>(table.heldBytes()) / kSongs, 48.0);
}

TEST(ProviderIdMap, ASnapshotStaysAsItWasWhileTheMapChanges) {
    platform::EntityDescription track("Track");
    ProviderIdMap map;
    map.update({}, {{"a", platform::ObjectID(&track, 1, false)}, {"b", platform::ObjectID(&track, 2, false)}});
    auto before = map.snapshot();
    map.update({"a"}, {{"c", platform::ObjectID(&track, 3, false)}});
    EXPECT_TRUE(before->find("a"));
    EXPECT_FALSE(before->find("c"));
    EXPECT_FALSE(map.find("a"));
    EXPECT_EQ(map.find("c")->key(), 3);
    EXPECT_EQ(map.size(), 2u);
}

}  // namespace
}  // namespace tonaric
