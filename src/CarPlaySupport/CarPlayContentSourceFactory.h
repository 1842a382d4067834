#pragma once
// Makes the content source a row leads to, and the sources of the tabs. Every source it
// makes holds the CarPlay controller.
// The library lists are the browse screens' lists wrapped for the car; a maker declines
// (returns nothing) when there is no server to list, and "Frequent" on a server without
// album play counts.
//
// Threads: main thread only.

#include <memory>

#include "CarPlaySupport/CarPlayContentSource.h"
#include "CarPlaySupport/TNContentItem.h"

namespace tonaric {

class CarPlayContentSourceFactory {
public:
    // The controller the sources hold; the application's CarPlay controller when none was set.
    static std::shared_ptr<CarPlayController> carPlayController();
    static void setCarPlayController(const std::shared_ptr<CarPlayController>& controller);

    // The source a row leads to, or nothing.
    static CarPlayContentSource::Ptr contentSourceForItem(const TNContentItem::Ptr& item);

    // tabs and lists
    static CarPlayContentSource::Ptr homeContentSource();
    static CarPlayContentSource::Ptr tonaricControlsContentSource();
    static CarPlayContentSource::Ptr albumListsContentSource();
    static CarPlayContentSource::Ptr selectServerContentSource();
    static CarPlayContentSource::Ptr selectMediaFolderContentSource();
    static CarPlayContentSource::Ptr selectEqualizerContentSource();
    static CarPlayContentSource::Ptr recentlyPlayedAlbumsContentSource();
    static CarPlayContentSource::Ptr playSomethingContentSource();
    static CarPlayContentSource::Ptr moreLikeThisContentSource();
    static CarPlayContentSource::Ptr artistsContentSource();
    static CarPlayContentSource::Ptr albumsContentSource();
    static CarPlayContentSource::Ptr randomAlbumsContentSource();
    static CarPlayContentSource::Ptr favouriteAlbumsContentSource();
    static CarPlayContentSource::Ptr frequentlyPlayedAlbumsContentSource();
    static CarPlayContentSource::Ptr audiobooksContentSource();
    static CarPlayContentSource::Ptr foldersContentSource();
    static CarPlayContentSource::Ptr radioStationsContentSource();
    static CarPlayContentSource::Ptr playlistsContentSource();
    static CarPlayContentSource::Ptr podcastsContentSource();
    static CarPlayContentSource::Ptr recentlyAddedContentSource();
    static CarPlayContentSource::Ptr bookmarksContentSource();
    static CarPlayContentSource::Ptr genresRadioContentSource();
    static CarPlayContentSource::Ptr decadesRadioContentSource();

    // selections and switches (CarPlaySwitchSources.cpp); nothing for a range entry beyond
    // its list
    static CarPlayContentSource::Ptr selectServerContentSourceForItem(const TNContentItem::Ptr& item);
    static CarPlayContentSource::Ptr deselectMediaFolderContentSource();
    static CarPlayContentSource::Ptr activateMediaFolderContentSourceForItem(const TNContentItem::Ptr& item);
    static CarPlayContentSource::Ptr deactivateEqualizerContentSource(const TNContentItem::Ptr& item);
    static CarPlayContentSource::Ptr activateEqualizerContentSourceForItem(const TNContentItem::Ptr& item);
    static CarPlayContentSource::Ptr toggleOfflineModeContentSourceForItem(const TNContentItem::Ptr& item);
    static CarPlayContentSource::Ptr toggleCrossfadeContentSourceForItem(const TNContentItem::Ptr& item);
    static CarPlayContentSource::Ptr toggleReplayGainContentSourceForItem(const TNContentItem::Ptr& item);
};

}  // namespace tonaric
