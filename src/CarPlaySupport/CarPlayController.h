#pragma once
// The one object that answers the car: the playable-content manager's data source and
// delegate. The top of the tree is a row of up to five tabs, each a content source the user
// picked for a tab slot; every request is routed by its first index to the tab's source. The
// controller keeps the tree fresh when the media filter, the offline mode or the server
// changes, and tells the sources the car's depth limit.
//
// Threads: the car may call the data source on any thread; a call that is not on the main
// thread is handed synchronously to the main run loop and waits there, so every content
// source is only ever touched on the main thread (the main thread never waits for the car).
// Everything else runs on the main thread. Playback requests are queued on the main loop and
// complete, without error, 2.0 s later.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Application/ControllerServices.h"
#include "CarPlaySupport/CarPlayContentSource.h"
#include "platform/carplay/PlayableContentManager.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

// The vocabulary of the tab slots.
enum CarPlayTabItem : std::uint64_t {
    CarPlayTabItemNone = 0,
    CarPlayTabItemPlaySomething = 1,
    CarPlayTabItemPlaylists = 2,
    CarPlayTabItemAlbums = 3,
    CarPlayTabItemAlbumLists = 4,
    CarPlayTabItemArtists = 5,
    CarPlayTabItemFolders = 6,
    CarPlayTabItemNewest = 7,
    CarPlayTabItemFrequent = 8,
    CarPlayTabItemRecent = 9,
    CarPlayTabItemRadio = 10,
    CarPlayTabItemBookmarks = 11,
    CarPlayTabItemPodcasts = 12,
    CarPlayTabItemAudiobooks = 13,
    CarPlayTabItemMore = 14,
    CarPlayTabItemHome = 15,
    CarPlayTabItemControls = 16,
};

class CarPlayController final : public platform::carplay::PlayableContentDataSource,
                                public platform::carplay::PlayableContentDelegate,
                                public CarPlayModeTarget,
                                public std::enable_shared_from_this<CarPlayController> {
public:
    static constexpr const char* kClassName = "CarPlayController";
    static constexpr std::int64_t kDefaultContentTreeDepth = 5;
    static constexpr std::uint64_t kTabSlotCount = 5;

    // Registers the tab defaults, becomes the manager's data source and delegate, asks the
    // car to reload and follows the media filter, the selected server and onboarding.
    static std::shared_ptr<CarPlayController> create(
        platform::carplay::PlayableContentManager& manager = platform::carplay::PlayableContentManager::sharedContentManager());
    ~CarPlayController() override;

    // ---- the car's data source (any thread)
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) override;
    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path) override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;

    // ---- the car's delegate (main thread)
    void initiatePlaybackOfContentItemAtIndexPath(platform::carplay::PlayableContentManager& manager, const ContentIndexPath& path,
                                                  PlaybackCompletion completion) override;
    void didUpdateContext(platform::carplay::PlayableContentManager& manager,
                          const platform::carplay::PlayableContentManagerContext& context) override;

    // ---- reloads (main thread)
    // Takes the media filter and the offline mode, refreshes every tab the car has read and
    // asks the car to read the tree again. Sources call it when their lists changed.
    void reloadData();
    // Resets every tab; the tab list is built anew at the car's next read.
    void reloadEverything();
    // Reloads when the value differs from the one held.
    void setOfflineMode(bool offline) override;
    bool offlineMode() const { return offlineMode_; }

    // ---- tabs
    static std::string titleForTabBarItem(std::uint64_t item);
    static std::vector<std::uint64_t> optionsForTabIndex(std::uint64_t slot);
    static std::string keyForTabIndex(std::uint64_t slot);
    std::uint64_t tabBarItemForTabIndex(std::uint64_t slot) const;
    // Stores the choice; the tab list is built anew at the car's next read.
    void setTabBarItem(std::uint64_t item, std::uint64_t slot);
    std::vector<std::string> titlesForConfiguredTabs() const override;
    void loadTabDefaults();
    // A new source for a tab item, or nothing.
    CarPlayContentSource::Ptr contentSourceForItem(std::uint64_t item);
    // One source per shown tab, built on first read (a car's). While no car is connected none
    // is kept: a car that goes lets them go, and nothing else builds them.
    const std::vector<CarPlayContentSource::Ptr>& contentSources();
    // The tabs' sources if they are built; nothing builds them.
    const std::vector<CarPlayContentSource::Ptr>* builtContentSources() const {
        return contentSources_ ? &*contentSources_ : nullptr;
    }

    std::int64_t maxContentTreeDepth() const { return maxContentTreeDepth_; }
    std::int64_t maxContentItemsCount() const { return maxContentItemsCount_; }
    const std::shared_ptr<MediaFilterService>& mediaFilter() const { return mediaFilter_; }
    bool carPlayConnected() const override;
    platform::carplay::PlayableContentManager& playableContentManager() const { return manager_; }

    explicit CarPlayController(platform::carplay::PlayableContentManager& manager);

private:
    void observeApplicationState();
    // Resets the tabs' sources and forgets them.
    void dropContentSources();
    CarPlayContentSource::Ptr tabSource(std::int64_t index);

    platform::carplay::PlayableContentManager& manager_;
    std::optional<std::vector<CarPlayContentSource::Ptr>> contentSources_;
    std::int64_t maxContentTreeDepth_ = kDefaultContentTreeDepth;
    std::int64_t maxContentItemsCount_ = std::numeric_limits<std::int64_t>::max();
    std::shared_ptr<MediaFilterService> mediaFilter_;
    bool offlineMode_ = false;
    platform::ObserverToken filterToken_, serverToken_, onboardingToken_;
};

}  // namespace tonaric
