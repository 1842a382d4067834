#pragma once
// The vocabulary of the list data sources: the sub types of a list (its all, random, starred,
// cached ... variants, one shared numbering), what a list asks its screen to refresh from the
// server, and the object a row shows.
//
// Threads: values; any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "Model/objects/AudioEntity.h"
#include "platform/ui/TableView.h"

namespace tonaric {

class ArtistInfo;
class DecadeModel;
class LibrarySearchResult;
class RadioStationMetadata;

using platform::ui::IndexPath;

// The variants of a list. Each data source offers a subset (`subTypesAvailable`), titles
// them itself and may give a number a meaning of its own.
enum DataSourceSubType : std::uint64_t {
    DataSourceSubTypeNone = 0,
    DataSourceSubTypeAll = 1,
    DataSourceSubTypeRandom = 2,
    DataSourceSubTypeStarred = 3,
    DataSourceSubTypeNewest = 4,
    DataSourceSubTypeRecentlyPlayed = 5,
    DataSourceSubTypeFrequentlyPlayed = 6,
    DataSourceSubTypeCached = 7,
    DataSourceSubTypeMine = 8,
    DataSourceSubTypeShared = 9,
    DataSourceSubTypeBySize = 10,
    DataSourceSubTypeByName = 11,
    DataSourceSubTypeAllSecondary = 12,
    DataSourceSubTypeRandomSecondary = 13,
    DataSourceSubTypeStarredSecondary = 14,
    DataSourceSubTypeTopSongs = 15,
    DataSourceSubTypeArtistRadio = 16,
    DataSourceSubTypeSimilarArtists = 17,
    DataSourceSubTypeByNameSecondary = 18,
    DataSourceSubTypeRandomTertiary = 19,
    DataSourceSubTypeStarredTertiary = 20,
    DataSourceSubTypeCachedSecondary = 21,
};

// What a list asks its screen to refresh from the server when it is activated.
enum DataSourceRefreshHint : std::uint64_t {
    DataSourceRefreshHintNone = 0,
    DataSourceRefreshHintStarredItems = 1,
    DataSourceRefreshHintAlbums = 2,
    DataSourceRefreshHintPodcasts = 3,
    DataSourceRefreshHintRadioStations = 4,
};

// An object of a kind the screen does not know (it asks the data source what opens it).
struct OtherBrowseObject {
    std::shared_ptr<void> object;
    friend bool operator==(const OtherBrowseObject&, const OtherBrowseObject&) = default;
};

// What one row shows: nothing, a library item, a search category, artist information, a
// decade, a formatted text, a directory radio station, or something else.
using BrowseObject = std::variant<std::monostate, AudioEntity::Ptr, std::shared_ptr<LibrarySearchResult>,
                                  std::shared_ptr<ArtistInfo>, std::shared_ptr<DecadeModel>, std::string,
                                  std::shared_ptr<RadioStationMetadata>, OtherBrowseObject>;

// The library item of a row, or nothing.
inline AudioEntity::Ptr entityOf(const BrowseObject& object) {
    const auto* entity = std::get_if<AudioEntity::Ptr>(&object);
    return entity ? *entity : nullptr;
}

}  // namespace tonaric
