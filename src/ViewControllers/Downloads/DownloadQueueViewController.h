#pragma once
// DownloadQueueViewController: the tracks waiting in the selected server's download queue
// (the children of its download-queue container, in the order the cache-request manager
// fetches them), each with its download's live state. Progress is polled, not observed: once
// a second, only while the screen shows, only for the visible rows. A swipe removes one
// track (not one being fetched for playback); the clear button empties the queue after a
// confirmation (tracks fetched for playback stay). A switch to another server shows that
// server's queue. An empty queue says so under the list.
//
// Threads: main thread only (its timer, the database's change reports and the table).

#include <memory>

#include "Model/objects/AudioEntity.h"
#include "Themes/TNTheme.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Timer.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;
class TNThemeManager;

class DownloadQueueViewController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public platform::FetchedResultsController::Delegate {
public:
    TONARIC_UI_CLASS("DownloadQueueViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "DownloadQueueViewController";
    static constexpr double kRowHeight = 88;
    static constexpr double kRefreshInterval = 1.0;

    explicit DownloadQueueViewController(std::weak_ptr<ApplicationState> state,
                                         std::shared_ptr<TNThemeManager> themeManager = nullptr);
    ~DownloadQueueViewController() override;

    AudioEntity::Ptr presentedEntity() const { return presentedEntity_; }
    void setPresentedEntity(AudioEntity::Ptr entity) { presentedEntity_ = std::move(entity); }
    std::shared_ptr<platform::ui::BarButtonItem> clearQueueButton() const { return clearQueueButton_; }
    std::shared_ptr<platform::FetchedResultsController> fetchedResultsController();
    std::shared_ptr<platform::Timer> refreshTimer() const { return refreshTimer_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return table_.lock(); }

    void timerUpdate();
    void clearDownloadQueue();
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    platform::graphics::ImagePtr coverArtPlaceholderImage() const;
    void configureCell(platform::ui::TableViewCell& cell, const platform::ui::IndexPath& indexPath);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    int numberOfSections(platform::ui::TableView& table) override;
    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool canEditRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    void commitEditing(platform::ui::TableView& table, platform::ui::TableCellEditingStyle style,
                       const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    // The swipe's one button removes the track, as the delete control does.
    std::vector<platform::ui::TableRowAction> editActionsForRow(platform::ui::TableView& table,
                                                               const platform::ui::IndexPath& indexPath) override;

    void controllerWillChangeContent(platform::FetchedResultsController&) override;
    void didChangeObject(platform::FetchedResultsController&, const std::shared_ptr<platform::ManagedObject>&,
                         std::optional<platform::IndexPath> indexPath, platform::FetchedResultsController::ChangeType type,
                         std::optional<platform::IndexPath> newIndexPath) override;
    void didChangeSection(platform::FetchedResultsController&, const platform::FetchedResultsController::SectionInfo&,
                          std::size_t index, platform::FetchedResultsController::ChangeType type) override;
    void controllerDidChangeContent(platform::FetchedResultsController&) override;

private:
    std::shared_ptr<DownloadQueueViewController> sharedQueue() {
        return std::static_pointer_cast<DownloadQueueViewController>(sharedController());
    }
    AudioEntity::Ptr itemAt(const platform::ui::IndexPath& indexPath);
    // The clear button and the empty queue's message follow what the queue holds.
    void updateClearButton();
    // After a switch to another server: that server's queue, in place of the one shown.
    void showSelectedServersQueue();
    void fetchQueue();

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TNThemeManager> themeManager_;
    AudioEntity::Ptr presentedEntity_;
    std::shared_ptr<platform::ui::BarButtonItem> clearQueueButton_;
    std::shared_ptr<platform::FetchedResultsController> frc_;
    std::shared_ptr<platform::Timer> refreshTimer_;
    std::weak_ptr<platform::ui::TableView> table_;
    platform::ObserverTokenBag observations_;
};

// The screen and Home's "segueToDownloadQueue2" to it, with its row prototype.
void registerDownloadQueueScenes(platform::ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state,
                                 const std::string& homeScene, std::shared_ptr<TNThemeManager> themeManager = nullptr);

}  // namespace tonaric
