#pragma once
// CurrentTrackInfoDataSource: the player's information page. It is the item information page
// kept on the track that plays: on every change of the player's current item it re-targets
// itself at the new item without choosing a new kind of segment (the one the user picked
// stays), rebuilds that segment's list and reloads.
//
// Threads: main thread only (the player's current item is observed there).

#include "ViewControllers/DataSources/AudioEntityInformationDataSource.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class ApplicationState;

class CurrentTrackInfoDataSource : public AudioEntityInformationDataSource {
public:
    static constexpr const char* kClassName = "CurrentTrackInfoDataSource";
    const char* className() const override { return kClassName; }

    static std::shared_ptr<CurrentTrackInfoDataSource> dataSourceForAudioEntity(
        const AudioEntity::Ptr& entity, const Controller& artistInfoController, const Controller& albumInfoController,
        TableViewRef tableView, DelegateRef delegate);
    using AudioEntityInformationDataSource::AudioEntityInformationDataSource;

    void reconfigureForNewTrack();

protected:
    void didConstruct() override;

private:
    std::weak_ptr<ApplicationState> state_;
    platform::ObserverToken currentObservation_;
};

}  // namespace tonaric
