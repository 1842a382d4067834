// The sub types of the list data sources: the one in force, the per-class default and last
// used sub type in the user defaults, and the image that stands for each.
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

namespace {
// Both strings are suffixes that classSpecificUserDefaultsKey joins to the class name. They are
// part of what is stored, so changing one makes the values saved under the old key unreachable.
constexpr const char* kDefaultSubTypeKey = "defaultSubType";
constexpr const char* kLastUsedSubTypeKey = "lastUsedSubType";

// A type without a case gives nothing, and imageNameForDataSourceSubType can then end with no
// image at all.
std::optional<std::string> imageOfEntityType(std::int32_t type) {
    switch (type) {
        case AudioEntityTypeArtist: return "artist-small";
        case AudioEntityTypeAlbum: return "album-small";
        case AudioEntityTypeTrack: return "song-small";
        case AudioEntityTypeFolder: return "folder";
        case AudioEntityTypePlaylist: return "playlist-symbol";
        case AudioEntityTypeGenre: return "genre-small";
        case AudioEntityTypePodcast:
        case AudioEntityTypePodcastEpisode: return "podcast-small";
        case AudioEntityTypeBookmark: return "bookmark-small";
        case AudioEntityTypeRadioStation: return "radio-small";
        default: return std::nullopt;
    }
}

// The sub type's own image; nothing where the entity type's image stays.
std::optional<std::string> imageOfSubType(std::uint64_t subType) {
    // All (1) and AllSecondary (12) have no case, so they give nothing here and the caller falls
    // back to the entity type's image.
    switch (subType) {
        case DataSourceSubTypeRandom:
        case DataSourceSubTypeRandomSecondary:
        case DataSourceSubTypeRandomTertiary: return "shuffle";
        case DataSourceSubTypeStarred:
        case DataSourceSubTypeStarredSecondary:
        case DataSourceSubTypeStarredTertiary: return "star-small";
        case DataSourceSubTypeNewest: return "newest-small";
        case DataSourceSubTypeRecentlyPlayed: return "recent-small";
        case DataSourceSubTypeFrequentlyPlayed: return "frequent-small";
        case DataSourceSubTypeCached:
        case DataSourceSubTypeCachedSecondary: return "download-action-small";
        case DataSourceSubTypeMine: return "mine";
        case DataSourceSubTypeShared: return "shared";
        case DataSourceSubTypeBySize: return "size-segment-small";
        case DataSourceSubTypeByName: return "Az";
        case DataSourceSubTypeTopSongs: return "top-songs";
        case DataSourceSubTypeArtistRadio: return "radio";
        case DataSourceSubTypeSimilarArtists: return "similar";
        default: return std::nullopt;
    }
}
}  // namespace

std::string BrowseViewControllerDataSource::classSpecificUserDefaultsKey(const std::string& key) const {
    // className() is virtual, so a method of this base still builds the subclass's key, for
    // example "BrowsePlaylistContainerDataSource_defaultSubType".
    return std::string(className()) + "_" + key;
}

// A result of 0 (DataSourceSubTypeNone) is what initialSubType takes as "no default chosen".
std::uint64_t BrowseViewControllerDataSource::defaultSubType() const {
    return static_cast<std::uint64_t>(
        DataSourceEnvironment::userDefaults()->integerForKey(classSpecificUserDefaultsKey(kDefaultSubTypeKey)));
}

// Writes the preference alone: the active sub type stays and no hook runs. The value counts the
// next time initialSubType is asked.
void BrowseViewControllerDataSource::setDefaultSubType(std::uint64_t subType) {
    DataSourceEnvironment::userDefaults()->set(classSpecificUserDefaultsKey(kDefaultSubTypeKey),
                                               platform::Value::fromUnsigned(subType));
}

std::uint64_t BrowseViewControllerDataSource::lastUsedSubType() const {
    const auto stored = static_cast<std::uint64_t>(
        DataSourceEnvironment::userDefaults()->integerForKey(classSpecificUserDefaultsKey(kLastUsedSubTypeKey)));
    // With 0 stored, the first entry of subTypesAvailable stands in, so the order of that
    // catalogue matters: for the playlists it gives All (1). An empty catalogue gives 0.
    if (stored != 0) return stored;
    const auto available = subTypesAvailable();
    return available.empty() ? 0 : available.front();
}

void BrowseViewControllerDataSource::setLastUsedSubType(std::uint64_t subType) {
    DataSourceEnvironment::userDefaults()->set(classSpecificUserDefaultsKey(kLastUsedSubTypeKey),
                                               platform::Value::fromUnsigned(subType));
}

// A default wins over the last used sub type. With default 3 and last used 8 the result is 3; with
// default 0 it is 8.
std::uint64_t BrowseViewControllerDataSource::initialSubType() const {
    const auto d = defaultSubType();
    return d != 0 ? d : lastUsedSubType();
}

void BrowseViewControllerDataSource::setActiveSubType(std::uint64_t subType) {
    // Setting the sub type already in force ends here, with no write to the user defaults, no hook
    // and no new collage.
    if (subType == activeSubType_) return;
    const auto old = activeSubType_;
    // Stored before the hook runs, because a subclass filtering its rows in the hook reads
    // activeSubType() and must see the new value. The old one travels as the second argument.
    activeSubType_ = subType;
    setLastUsedSubType(subType);
    switchToDataSourceSubType(subType, old);
    // Comes after the hook, so that the covers are picked once the subclass has reacted to the
    // change.
    if (useRandomCollageHeaderImage_) kickstartRandomHeaderImageGeneration();
}

void BrowseViewControllerDataSource::setInitialDataSourceSubType(std::uint64_t subType) {
    if (activeSubType_ == 0) activeSubType_ = subType;
}

std::optional<std::string> BrowseViewControllerDataSource::imageNameForDataSourceSubType(std::uint64_t subType) const {
    // The subclass's override comes first and wins even when the entity type is set to determine
    // the image.
    if (auto name = overrideImageNameForDataSourceSubType(subType)) return name;
    auto entityImage = imageOfEntityType(audioEntityTypeForSubType(subType));
    // With the flag set, the entity type's image replaces the sub type's own, except for
    // frequently played. For a list of albums, Random gives "album-small" with the flag and
    // "shuffle" without it.
    if (typeDeterminesFilterImage_)
        return subType == DataSourceSubTypeFrequentlyPlayed ? std::optional<std::string>("frequent-small") : entityImage;
    if (auto own = imageOfSubType(subType)) return own;
    return entityImage;
}

}  // namespace tonaric
