#pragma once
// The base of every page of an options-menu card: the item the menu is about (as shown, as
// resolved to a bookmark's or symlink's target, and the container it was shown in), or a
// station of the radio directory; the header with the item's cover and name; the rendering
// of a row kind into a `ContextMenuCell`; the actions several pages share (play, queue,
// cache, playlist edits, bookmarks, starring, radio stations); and the acknowledgement and
// error toasts after which the card closes. The page reports the row the user picked last
// for the presenter to read when the card closes.
//
// The entities are held weakly: the presenter keeps them alive while the card shows.
//
// Threads: main thread only. The completions of server operations come back to it first.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Operation.h"
#include "Categories/RadioStationMetadata.h"
#include "Model/objects/AudioEntity.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/BrowseOptionsMenuAction.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "ViewControllers/OptionsMenu/ContextMenuCellType.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Operation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Operation;
}

namespace tonaric {

class ApplicationState;
class CacheStatus;
class ContextMenuCell;
class TNThemeManager;

class AudioEntityOptionsMenuBaseViewController : public platform::ui::ViewController,
                                                 public IViewControllerFullContentHeight,
                                                 public AudioEntityOptionsMenuPage,
                                                 public OptionsMenuSelectedAction {
public:
    TONARIC_UI_CLASS("AudioEntityOptionsMenuBaseViewController", ViewController)
    static constexpr double kHeaderHeight = 88;
    static constexpr double kRowHeight = 44;
    static constexpr double kCardWidth = 288;
    static constexpr double kCoverSize = 64;
    static constexpr double kErrorToastSeconds = 0.5;
    // The room the disclosure mark takes at a row's end, and the smallest row text.
    static constexpr double kDisclosureWidth = 30;
    static constexpr double kSmallestRowFontSize = 13;
    // A row's height at the text size in force: 44 points at the default size.
    static double rowHeight();

    AudioEntityOptionsMenuBaseViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager);

    // ---- configuration, before the view loads
    void configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity, const std::shared_ptr<AudioEntity>& container,
                                 ContextMenuType type) override;
    void configureForRadioStation(const platform::Value& station, ContextMenuType type) override;
    void configureForContextMenuType(ContextMenuType type) { contextMenuType_ = type; }

    ContextMenuType contextMenuType() const { return contextMenuType_; }
    AudioEntity::Ptr presentedEntity() const { return presentedEntity_; }
    AudioEntity::Ptr resolvedEntity() const { return resolvedEntity_; }
    AudioEntity::Ptr containerContext() const { return containerContext_; }
    const std::optional<RadioStationMetadata>& radioStation() const { return radioStation_; }

    std::optional<std::uint64_t> selectedAction() const override { return selectedAction_; }
    void setSelectedAction(std::optional<std::uint64_t> action) { selectedAction_ = action; }
    AudioEntity::Ptr menuPresentedEntity() const override { return presentedEntity(); }

    double fullContentHeight() override { return fullContentHeight_; }
    void setFullContentHeight(double height) override { fullContentHeight_ = height; }
    void* adoptedInterface(std::string_view name) override;

    // ---- rendering
    ContextMenuRowContent contentForCellType(ContextMenuCellType kind, const CacheStatus* status,
                                             const AudioEntity* playlist = nullptr) const;
    void configureCell(ContextMenuCell& cell, ContextMenuCellType kind, const CacheStatus* status,
                       const AudioEntity* playlist = nullptr) const;

    // ---- header
    // What the header shows: a page pushed from the card shows the card's cover.
    platform::graphics::ImagePtr coverImage() const;
    // A page pushed from a card shows the card's cover: the image the card showed when the
    // page was made, held for as long as the page is (the card may replace it meanwhile), and
    // each image the card shows later (a cover that loads after the page was pushed).
    void setCardCover(platform::graphics::ImagePtr image);
    void followCoverOf(const AudioEntityOptionsMenuBaseViewController& card);
    platform::graphics::ImagePtr fullsizeCoverArtPlaceholderImage() const;
    std::string headerTitle() const;
    void initTableViewHeader();
    void updateHeaderText();
    std::shared_ptr<platform::ui::View> headerView() const { return headerView_; }
    std::shared_ptr<platform::ui::ImageView> headerImageView() const { return headerImageView_; }
    std::shared_ptr<platform::ui::Label> headerLabel() const { return headerLabel_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_; }

    // ---- shared actions
    void playAudioEntity(const AudioEntity::Ptr& entity, bool shuffle, double fromPosition);
    void resumeAudioEntity(const AudioEntity::Ptr& entity, double fromPosition, const AudioEntity::Ptr& queuingContainer,
                           bool shuffle);
    void queueAudioEntity(const AudioEntity::Ptr& entity);
    void queueNextAudioEntity(const AudioEntity::Ptr& entity);
    void playPlaylist(const std::shared_ptr<class BasePlaylist>& playlist, bool shuffle);
    void playRandomSongs();
    void playRadioStation(const RadioStationMetadata& station);
    void queueRadioStation(const RadioStationMetadata& station);
    void queueNextRadioStation(const RadioStationMetadata& station);
    void downloadAudioEntity(const AudioEntity::Ptr& entity);
    void cancelDownloadAudioEntity(const AudioEntity::Ptr& entity);
    void uncacheAudioEntity(const AudioEntity::Ptr& entity);
    void handleAddToExistingPlaylist(const AudioEntity::Ptr& playlist);
    void handleUpdatePlaylist(const AudioEntity::Ptr& playlist, const std::string& name, const std::string& comment, bool shared);
    void handleDeletePlaylist(const AudioEntity::Ptr& playlist);
    void handleRemoveTrack(const AudioEntity::Ptr& track, const AudioEntity::Ptr& playlist);
    void handleClearPlayQueue();
    void handleCreateBookmark(const AudioEntity::Ptr& entity);
    void handleDeleteBookmark(const AudioEntity::Ptr& entity);
    void toggleStarring(const AudioEntity::Ptr& entity);
    void handleDeleteRadioStation(const AudioEntity::Ptr& station);
    void handleShareRadioStation(const AudioEntity::Ptr& station);
    void handleAddRadioStation(const RadioStationMetadata& station);

    // The toast, then the completion or, without one, the card closes (at once for an
    // acknowledgement, after the toast for an error).
    void showAckWithMessage(const std::string& message, std::function<void()> completion = {});
    void showErrorWithMessage(const std::string& message, std::function<void()> completion = {});

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    std::shared_ptr<ApplicationState> applicationState() const { return state_.lock(); }
    std::shared_ptr<TNThemeManager> themeManager() const { return themeManager_; }
    virtual void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    // Closes the card this page is in.
    void dismissCard();
    // The quick actions in the user's order (rows 59 to 78).
    std::vector<std::uint64_t> quickActionOrder() const;

private:
    // Ends a radio-station change: `operation` is what the state returned for it (none: nothing
    // could be asked, the error shows at once); `started` is that change made with the
    // completion that acknowledges, or shows the error toast when the server refused.
    void acknowledgeStationChange(
        const std::function<std::shared_ptr<platform::Operation>(std::function<void(const std::optional<platform::Error>&)>)>& started,
        const std::string& done, const std::string& failed);

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TNThemeManager> themeManager_;
    ContextMenuType contextMenuType_ = 0;
    // Held: the resolved item and an album's artist are often held by nothing else, and the
    // menu's pages and actions need them for as long as it shows.
    AudioEntity::Ptr presentedEntity_, resolvedEntity_, containerContext_;
    std::optional<RadioStationMetadata> radioStation_;
    double fullContentHeight_ = kHeaderHeight;
    std::optional<std::uint64_t> selectedAction_;
    std::shared_ptr<platform::ui::View> headerView_;
    std::shared_ptr<platform::ui::ImageView> headerImageView_;
    std::optional<platform::graphics::ImagePtr> cardCover_;
    platform::ObserverToken cardCoverObservation_;
    std::shared_ptr<platform::ui::Label> headerLabel_;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace tonaric
