// The server's internet radio stations: the list, which goes to the browse consumer, and the
// writes of one station, which report only to their caller. A server without stations
// answers the writes with error 3328 before they return.
//
// Threads: main thread (the request callbacks run there).

#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"

namespace tonaric {

using platform::Value;

void MediaHarvesterSubsonic::impl_browseRadioStations(const EntityPtr& container) {
    auto weak = weakSelf();
    // The catalogue hands this view to the harvest graph; a browse queues it itself.
    enqueue(makeCatalogueOperation(
        SubsonicView::getInternetRadioStations, activeServerAddress(), Value(),
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterFoundRadioStations(
                    *self, arrayFromKeyPath("subsonic-response.internetRadioStations.internetRadioStation", reply));
        },
        [weak, container](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, container, e);
        },
        platform::QualityOfService::UserInitiated));
}

// The completion gets the fields sent: {"streamUrl", "name", "homepageUrl"}, each when the
// station has it.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_createServerRadioStation(const EntityPtr& station,
                                                                                       ResultCompletion completion) {
    SubsonicViewParams params;
    if (station) {
        params.optionalText("streamUrl", station->streamUrl());
        params.optionalText("name", station->name());
        params.optionalText("homepageUrl", station->homePageUrl());
    }
    Value sent = params.value();
    return makeCatalogueOperation(
        SubsonicView::createInternetRadioStation, activeServerAddress(), sent,
        [sent, completion](const Value&) {
            if (completion) completion(sent, std::nullopt);
        },
        [sent, completion](const platform::Error& e) {
            if (completion) completion(sent, e);
        });
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_deleteRadioStationWithId(const std::string& id,
                                                                                       ResultCompletion completion) {
    return makeCatalogueOperation(
        SubsonicView::deleteInternetRadioStation, activeServerAddress(), SubsonicViewParams().text("id", id).value(),
        [id, completion](const Value&) {
            if (completion) completion(Value(id), std::nullopt);
        },
        [id, completion](const platform::Error& e) {
            if (completion) completion(Value(id), e);
        });
}

}  // namespace tonaric
