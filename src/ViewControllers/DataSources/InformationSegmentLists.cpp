#include "ViewControllers/DataSources/InformationSegmentLists.h"

#include "ViewControllers/DataSources/DataSourceClass.h"

namespace tonaric {

namespace {
using Ptr = InformationSegmentLists::Ptr;

Ptr makeRegistered(const char* className, DataSourceForm form, DataSourceArguments arguments) {
    auto cls = DataSourceClass::named(className);
    return cls && cls->offers(form) ? cls->make(form, arguments) : nullptr;
}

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
    lists.lyrics = [](const AudioEntity::Ptr& entity, TableViewRef table, DelegateRef delegate) {
        return makeRegistered("LyricsDataSource", DataSourceForm::ForAudioEntity,
                              {table, delegate, MediaFilterState(), entity, {}, nullptr, nullptr, nullptr});
    };
    lists.albumInfo = [](const AudioEntity::Ptr& entity, const Controller& controller, TableViewRef table,
                         DelegateRef delegate, const MediaFilterState& filter) {
        return makeRegistered("AlbumInfoDataSource", DataSourceForm::ForAudioEntityWithInfo,
                              {table, delegate, filter, entity, {}, nullptr, nullptr, controller});
    };
    lists.artistInfo = [](const AudioEntity::Ptr& entity, const Controller& controller, TableViewRef table,
                          DelegateRef delegate) {
        return makeRegistered("ArtistInfoDataSource", DataSourceForm::ForAudioEntityWithInfo,
                              {table, delegate, MediaFilterState(), entity, {}, nullptr, controller, nullptr});
    };
    lists.mediaInfo = [](const AudioEntity::Ptr& entity, TableViewRef table, DelegateRef delegate,
                         const MediaFilterState& filter) {
        return makeRegistered("MediaInfoDataSource", DataSourceForm::ForAudioEntity,
                              {table, delegate, filter, entity, {}, nullptr, nullptr, nullptr});
    };
    lists.description = [](const AudioEntity::Ptr& entity, TableViewRef table, DelegateRef delegate) {
        return makeRegistered("InfoDataSource", DataSourceForm::ForAudioEntity,
                              {table, delegate, MediaFilterState(), entity, {}, nullptr, nullptr, nullptr});
    };
    lists.capabilityMissing = [](const std::string& requirement, const std::string& serverId, TableViewRef table,
                                 DelegateRef delegate) -> Ptr {
        const auto& maker = capabilityMessageMaker();
        return maker ? maker(requirement, serverId, std::move(table), std::move(delegate)) : nullptr;
    };
    return lists;
}

const InformationSegmentLists& InformationSegmentLists::current() {
    static InformationSegmentLists lists;
    lists = registered();
    const auto& o = overrides();
    if (o.lyrics) lists.lyrics = o.lyrics;
    if (o.albumInfo) lists.albumInfo = o.albumInfo;
    if (o.artistInfo) lists.artistInfo = o.artistInfo;
    if (o.mediaInfo) lists.mediaInfo = o.mediaInfo;
    if (o.description) lists.description = o.description;
    if (o.capabilityMissing) lists.capabilityMissing = o.capabilityMissing;
    return lists;
}

void InformationSegmentLists::set(InformationSegmentLists lists) { overrides() = std::move(lists); }

void InformationSegmentLists::setCapabilityMessageMaker(decltype(capabilityMissing) maker) {
    capabilityMessageMaker() = std::move(maker);
}

}  // namespace tonaric
