/*
 * Builds the factory functions that the information page calls to make its segment lists. A call
 * to current() starts from the defaults of registered() and lays the filled override slots over
 * them. The overrides and the separate capability message maker live in function-local statics, so
 * they are constructed on first use, whichever file sets them first.
 */
#include "ViewControllers/DataSources/InformationSegmentSlots.h"

#include "Application/NetworkControllerServices.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/InformationSegmentLists.h"
#include "ViewControllers/DataSources/MessageDataSource.h"

namespace tonaric {

namespace {
using Ptr = InformationSegmentLists::Ptr;

decltype(InformationSegmentLists::capabilityMissing)& capabilityMessageMaker() {
    static decltype(InformationSegmentLists::capabilityMissing) maker;
    return maker;
}

InformationSegmentLists& overrides() {
    static InformationSegmentLists lists;
    return lists;
}
}  // namespace

InformationSegmentLists InformationSegmentLists::registered() {
    InformationSegmentLists lists;
    lists.lyrics = [](const AudioEntity::Ptr& entity, TableViewRef table, DelegateRef delegate) -> Ptr {
        return LyricsDataSource::dataSourceForAudioEntity(entity, std::move(table), std::move(delegate));
    };
    lists.albumInfo = [](const AudioEntity::Ptr& entity, const Controller& controller, TableViewRef table,
                         DelegateRef delegate, const MediaFilterState& filter) -> Ptr {
        // The cast gives null both for a null controller and for a service of another type; the
        // album list is then made without a controller.
        auto service = std::dynamic_pointer_cast<AlbumInfoService>(controller);
        return AlbumInfoDataSource::dataSourceForAudioEntity(entity, service ? service->controller : nullptr,
                                                             std::move(table), std::move(delegate), filter);
    };
    lists.artistInfo = [](const AudioEntity::Ptr& entity, const Controller& controller, TableViewRef table,
                          DelegateRef delegate) -> Ptr {
        auto service = std::dynamic_pointer_cast<ArtistInfoService>(controller);
        // Unlike the album slot, a failed cast falls back to the controller of
        // DataSourceEnvironment.
        auto artistInfo = service ? service->controller : DataSourceEnvironment::artistInfo();
        return ArtistInfoDataSource::dataSourceForAudioEntity(entity, artistInfo, std::move(table), std::move(delegate));
    };
    lists.mediaInfo = [](const AudioEntity::Ptr& entity, TableViewRef table, DelegateRef delegate,
                         const MediaFilterState& filter) -> Ptr {
        return MediaInfoDataSource::dataSourceForAudioEntity(entity, std::move(table), std::move(delegate), filter);
    };
    lists.description = [](const AudioEntity::Ptr& entity, TableViewRef table, DelegateRef delegate) -> Ptr {
        return InfoDataSource::dataSourceForAudioEntity(entity, std::move(table), std::move(delegate));
    };
    lists.capabilityMissing = [](const std::string& requirement, const std::string& serverId, TableViewRef table,
                                 DelegateRef delegate) -> Ptr {
        // The maker is looked up when the slot runs, so one set later also reaches copies of the
        // slots taken earlier.
        if (const auto& maker = capabilityMessageMaker())
            return maker(requirement, serverId, std::move(table), std::move(delegate));
        return ServerCapabilityMissingDataSource::serverCapabilityMissingDataSource(requirement, serverId, std::move(table),
                                                                                  std::move(delegate));
    };
    return lists;
}

const InformationSegmentLists& InformationSegmentLists::current() {
    static InformationSegmentLists lists;
    // Rebuilding on each call lets a cleared override return to its default; a reference handed
    // out earlier shows the new content too.
    lists = registered();
    const auto& o = overrides();
    // An empty std::function tests false: a set with just lyrics filled changes lyrics and leaves
    // the other five slots at their defaults.
    if (o.lyrics) lists.lyrics = o.lyrics;
    if (o.albumInfo) lists.albumInfo = o.albumInfo;
    if (o.artistInfo) lists.artistInfo = o.artistInfo;
    if (o.mediaInfo) lists.mediaInfo = o.mediaInfo;
    if (o.description) lists.description = o.description;
    if (o.capabilityMissing) lists.capabilityMissing = o.capabilityMissing;
    return lists;
}

// Swaps the whole set without merging, so slots filled by an earlier call are dropped and an empty
// set restores the defaults.
void InformationSegmentLists::set(InformationSegmentLists lists) { overrides() = std::move(lists); }

// An override of capabilityMissing given to set() wins over this maker; an empty maker brings back
// the built-in message.
void InformationSegmentLists::setCapabilityMessageMaker(decltype(capabilityMissing) maker) {
    capabilityMessageMaker() = std::move(maker);
}

}  // namespace tonaric
