#pragma once
// The options page of one library item or one station of the radio directory: the rows that
// fit the item and the menu type (OptionsMenuRows.h), the cache row following the item's
// cache status while the card shows, and a height of as many rows as fit 80 % of the screen
// under the header. It is also the confirmation and choice page that its rows push.
//
// Threads: main thread only. The cache status reports on the main thread; the item's load
// completes elsewhere and comes back to the main queue before the status is counted.

#include <memory>
#include <optional>
#include <vector>

#include "Cache/status/CacheStatus.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuBaseViewController.h"
#include "ViewControllers/OptionsMenu/OptionsMenuRows.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class AudioEntityOptionsMenuViewController : public AudioEntityOptionsMenuBaseViewController,
                                             public platform::ui::TableViewDataSource,
                                             public platform::ui::TableViewDelegate {
public:
    TONARIC_UI_CLASS("AudioEntityOptionsMenuViewController", AudioEntityOptionsMenuBaseViewController)
    static constexpr const char* kSceneIdentifier = "aeOptionsVC";
    static constexpr double kCacheRowAnimationSeconds = 0.2;

    using AudioEntityOptionsMenuBaseViewController::AudioEntityOptionsMenuBaseViewController;

    void configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity, const std::shared_ptr<AudioEntity>& container,
                                 ContextMenuType type) override;
    void configureForRadioStation(const platform::Value& station, ContextMenuType type) override;

    const std::vector<ContextMenuCellType>& itemTypeDefs() const { return itemTypeDefs_; }
    std::shared_ptr<CacheStatus> cacheStatus() const { return cacheStatus_; }
    // A confirmation page gets the counts of the page that pushed it.
    void setCacheStatus(std::shared_ptr<CacheStatus> status) { cacheStatus_ = std::move(status); }
    const OptionsMenuParents& parents() const { return parents_; }
    // The application as the row rules read it.
    OptionsMenuFacts currentFacts() const;

    double fullContentHeight() override;

    void updateCachingItem();
    void refreshCacheStatus() {
        if (cacheStatus_) cacheStatus_->invalidate();
    }
    // How often the cache row was drawn again for a new status (tests, diagnostics).
    int cacheRowRedraws() const { return cacheRowRedraws_; }

    void viewDidLoad() override;

    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return rowHeight(); }
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableViewCell& cell,
                         const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

    // ---- what the rows do (OptionsMenuActions.cpp, OptionsMenuPaths.cpp)
    // Runs the row's work; true asks the dispatcher to close the page (43: pop it, any other
    // kind: close the card) on the next turn of the main queue. False: the handler pushed a
    // page, started a segue or shows a toast that closes the card itself.
    bool handleAction(ContextMenuCellType kind);
    // A new "aeOptionsVC" page of that type pushed onto this card (with this page's counts
    // when `handOverCacheStatus`).
    std::shared_ptr<AudioEntityOptionsMenuViewController> pushPage(ContextMenuType type, const AudioEntity::Ptr& entity,
                                                                  const AudioEntity::Ptr& container,
                                                                  bool handOverCacheStatus = false);
    // Containers from a root of the selected server down to the item; empty: nowhere to go.
    std::vector<AudioEntity::Ptr> browsePathForPresentedEntity();
    std::vector<AudioEntity::Ptr> browsePathForFolder(const AudioEntity::Ptr& folder);
    // Hands the path to the main tab bar (which the key window's root controller presents).
    void openBrowsePath(const std::vector<AudioEntity::Ptr>& path, bool showInfo);
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    static constexpr const char* kCachingSegue = "segueToCachingFormsheet";
    static constexpr const char* kAddToPlaylistSegue = "addToPlaylistSegue";
    static constexpr const char* kEditPlaylistSegue = "editPlaylistSegue";

private:
    bool handlePlayConfirmation();
    bool handlePlayFromResumePoint();
    bool handlePlayContainerResumingEntity();
    bool handleEnqueueAction(bool next);
    bool handleRelatedMusicNext(ContextMenuCellType kind);
    bool handleCacheAction();
    bool handleShowArtistByName();
    bool handlePlayWithShuffle(bool shuffle);
    bool handleStarUnstar();
    bool handleQuickActionItem(ContextMenuCellType kind);
    // The artist of the related-music rows: the item's artist, its album's, else the item.
    AudioEntity::Ptr relatedArtist() const;
    bool performPageSegue(const char* identifier);

    void configureCell(ContextMenuCell& cell, const platform::ui::IndexPath& indexPath);
    void observeCacheStatus();

    std::vector<ContextMenuCellType> itemTypeDefs_;
    OptionsMenuParents parents_;
    std::shared_ptr<CacheStatus> cacheStatus_;
    platform::ObserverToken cacheObservation_;
    int cacheRowRedraws_ = 0;
    // What the cache row shows: a recount that changes nothing on it is not drawn again.
    std::optional<ContextMenuRowContent> drawnCacheRow_;
};

// "aeOptionsVC", the page; and the card's navigation controller over a new page, which the
// options segues of the list screen and the now-playing screen lead to.
void registerOptionsMenuScenes(platform::ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state,
                               std::shared_ptr<TNThemeManager> themeManager = nullptr);
inline constexpr const char* kOptionsMenuNavigationScene = "aeOptionsNavVC";

}  // namespace tonaric
