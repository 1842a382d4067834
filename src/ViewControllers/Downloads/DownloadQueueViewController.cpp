/*
 * Shows a download queue as a table driven by a fetched-results controller.
 * fetchedResultsController builds that controller on demand from presentedEntity_, fetchQueue runs
 * it, and the table's data source methods read sections and rows from it. Edits go to the
 * cache-request manager and do not touch the table; rows change when the results controller
 * reports the store's changes between beginUpdates and endUpdates. Download progress takes a
 * separate path: a repeating timer asks the visible cells to refresh themselves. Changing
 * presentedEntity_ after the first fetch needs the old results controller dropped first, as
 * showSelectedServersQueue does.
 */
#include "ViewControllers/Downloads/DownloadQueueViewController.h"

#include "Application/ApplicationState.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Logging/Log.h"
#include "Themes/ThemeChange.h"
#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"
#include "ViewControllers/DataSources/FetchedResultsHelpers.h"
#include "ViewControllers/Downloads/DownloadQueueCell.h"
#include "ViewControllers/Main/FloatingBarInsets.h"
#include "platform/ui/AlertController.h"

namespace tonaric {

namespace ui = platform::ui;
using FRC = platform::FetchedResultsController;

namespace {
constexpr auto kRowAnimation = ui::TableRowAnimation::Fade;
constexpr std::size_t kFetchBatchSize = 20;
constexpr double kFooterMaxWidth = 280;
constexpr const char* kEmptyQueueMessage = "Nothing is waiting to download.\nWhat you download for offline use\nwaits here until it is fetched...";
ui::IndexPath tablePath(const platform::IndexPath& p) { return {static_cast<int>(p.section), static_cast<int>(p.row)}; }
// Negative table indexes become 0, since a cast of -1 to an unsigned type would give a huge index.
platform::IndexPath storePath(const ui::IndexPath& p) {
    return {static_cast<std::size_t>(std::max(0, p.section)), static_cast<std::size_t>(std::max(0, p.row))};
}
}  // namespace

DownloadQueueViewController::DownloadQueueViewController(std::weak_ptr<ApplicationState> state,
                                                         std::shared_ptr<TNThemeManager> themeManager)
    : state_(std::move(state)), themeManager_(std::move(themeManager)) {}

// The timer repeats, so it is stopped here in case the controller goes away without a
// viewDidDisappear.
DownloadQueueViewController::~DownloadQueueViewController() {
    if (refreshTimer_) refreshTimer_->invalidate();
}

void DownloadQueueViewController::loadView() {
    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    table->setAccessibilityIdentifier("downloadQueueTable");
    table->registerCell(DownloadQueueCell::kReuseIdentifier, [](const std::string& id) -> ui::TableViewCellPtr {
        auto cell = std::make_shared<DownloadQueueCell>(id);
        // Called on the finished object, where virtual calls reach the cell's own overrides; from
        // a base constructor they would not.
        cell->commonInit();
        return cell;
    });
    // table_ is weak: the local pointer keeps the table alive until setView takes it as the
    // controller's view.
    table_ = table;
    setView(table);
}

void DownloadQueueViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto state = state_.lock();
    // An entity set before the view loads wins and gives the title; otherwise the state's current
    // queue is used. With no state left the entity stays null and the table is simply empty.
    if (!presentedEntity_) {
        presentedEntity_ = state ? state->mediaDownloadQueue() : nullptr;
        navigationItem()->setTitle("Download Queue");
    } else {
        navigationItem()->setTitle(presentedEntity_->nameValue());
    }
    // The button and the observer are held by this controller, so their closures take it weakly; a
    // strong capture would make a cycle and the destructor would never run.
    std::weak_ptr<DownloadQueueViewController> weak = sharedQueue();
    clearQueueButton_ = ui::BarButtonItem::withTitle("Clear", [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->clearDownloadQueue();
    });
    clearQueueButton_->setAccessibilityLabel("Clear");
    navigationItem()->setRightBarButtonItem(clearQueueButton_);
    auto table = tableView();
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(sharedQueue()));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(sharedQueue()));
    // Fetched before the button is updated, because the button's state is read from the fetched
    // objects.
    fetchQueue();
    updateClearButton();
    if (state)
        observations_ += state->observe("selectedMediaProvider", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->showSelectedServersQueue();
        });
    onThemeChange<DownloadQueueViewController>(
        *this, [](DownloadQueueViewController& c, const TNThemePtr& theme, TNThemeChangeType type) { c.applyTheme(theme, type); },
        themeManager_);
}

// Without a queue there is nothing to fetch. A failed fetch is only logged, and the results
// controller stays in place.
void DownloadQueueViewController::fetchQueue() {
    auto frc = fetchedResultsController();
    if (!frc) return;
    platform::Error error;
    if (!frc->performFetch(&error))
        TN_LOG("downloadQueueUI", kLogError, "[E] Error fetching browse items%s, %s", error.description().c_str(),
               error.domain.c_str());
}

void DownloadQueueViewController::showSelectedServersQueue() {
    auto state = state_.lock();
    auto queue = state ? state->mediaDownloadQueue() : nullptr;
    // A report that leaves the same queue selected, or still none, keeps the table's rows and any
    // editing as they are.
    if (queue == presentedEntity_) return;
    // The old results controller is silenced before it is released: if something else still held
    // it, its later reports would be applied to the new queue's rows.
    if (frc_) frc_->setDelegate({});
    // Must be cleared before the fetch below, since fetchedResultsController returns an existing
    // frc_ without looking at presentedEntity_.
    frc_.reset();
    presentedEntity_ = queue;
    fetchQueue();
    if (auto table = tableView()) {
        // Ends an open swipe or edit, which belongs to a row of the old queue, before the new rows
        // are loaded.
        table->setEditing(false);
        table->reloadData();
    }
    updateClearButton();
}

// Builds the results controller once and returns the same one afterwards. Without an entity or its
// context the result is null, which callers treat as an empty queue, and a later call tries again.
// It does not fetch; fetchQueue does that.
std::shared_ptr<FRC> DownloadQueueViewController::fetchedResultsController() {
    if (frc_ || !presentedEntity_ || !presentedEntity_->context()) return frc_;
    auto request = presentedEntity_->fetchRequestForChildrenDefaultSorting();
    request.fetchBatchSize = kFetchBatchSize;
    frc_ = std::make_shared<FRC>(std::move(request), presentedEntity_->context(), std::string());
    frc_->setDelegate(std::static_pointer_cast<FRC::Delegate>(sharedQueue()));
    return frc_;
}

void DownloadQueueViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    updateClearButton();
    // A second appearance without a disappearance between them would otherwise leave two timers
    // running.
    if (refreshTimer_) refreshTimer_->invalidate();
    std::weak_ptr<DownloadQueueViewController> weak = sharedQueue();
    refreshTimer_ = platform::Timer::scheduled(platform::seconds(kRefreshInterval), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->timerUpdate();
    });
}

void DownloadQueueViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Leaves no row open in its editing state for when the screen comes back.
    if (auto table = tableView()) table->setEditing(false);
    if (refreshTimer_) refreshTimer_->invalidate();
    refreshTimer_.reset();
}

void DownloadQueueViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (auto table = tableView()) insetForFloatingBars(*table);
}

void DownloadQueueViewController::timerUpdate() {
    auto table = tableView();
    if (!table) return;
    const auto cells = table->visibleCells();  // a copy: a refresh may change the table
    for (const auto& cell : cells)
        if (auto row = std::dynamic_pointer_cast<DownloadQueueCell>(cell)) row->updateDownloadStatus();
}

// Called after loading, on appearing, after a server switch and for each changed object, so it
// must be cheap to repeat: the footer is touched only when the queue turns empty or stops being
// empty.
void DownloadQueueViewController::updateClearButton() {
    auto frc = fetchedResultsController();
    const bool empty = !frc || frc->fetchedObjects().empty();
    if (clearQueueButton_) clearQueueButton_->setEnabled(!empty);
    // An empty queue says what would wait here, as the lists say what they would hold.
    auto table = tableView();
    if (!table) return;
    const bool showing = table->tableFooterView() != nullptr;
    // The message is at most 280 wide. A table not yet laid out has width 0 and also gets 280, one
    // 375 wide gets 280, and one 240 wide gets 240.
    if (empty && !showing)
        table->setTableFooterView(TNTableViewInfoHeaderFooterView::initWithText(
            kEmptyQueueMessage, std::min(table->bounds().width() > 0 ? table->bounds().width() : kFooterMaxWidth, kFooterMaxWidth)));
    else if (!empty && showing)
        table->setTableFooterView(nullptr);
}

// ---- the table

int DownloadQueueViewController::numberOfSections(ui::TableView&) {
    auto frc = fetchedResultsController();
    return frc ? static_cast<int>(frc->sections().size()) : 0;
}

int DownloadQueueViewController::numberOfRows(ui::TableView&, int section) {
    auto frc = fetchedResultsController();
    // The sign is checked before the cast; a section outside the fetched ones has no rows.
    if (!frc || section < 0 || static_cast<std::size_t>(section) >= frc->sections().size()) return 0;
    return static_cast<int>(frc->sections()[static_cast<std::size_t>(section)].numberOfObjects());
}

// Gives null when there is no results controller or the object found is not an AudioEntity;
// callers check for that.
AudioEntity::Ptr DownloadQueueViewController::itemAt(const ui::IndexPath& indexPath) {
    auto frc = fetchedResultsController();
    return frc ? std::dynamic_pointer_cast<AudioEntity>(kwx_objectAtIndexPath(*frc, storePath(indexPath))) : nullptr;
}

ui::TableViewCellPtr DownloadQueueViewController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell(DownloadQueueCell::kReuseIdentifier);
    if (cell) configureCell(*cell, indexPath);
    return cell;
}

// Serves both freshly dequeued cells and visible ones whose object changed. With no item or
// another cell class it leaves the cell alone.
void DownloadQueueViewController::configureCell(ui::TableViewCell& cell, const ui::IndexPath& indexPath) {
    auto item = itemAt(indexPath);
    auto* row = dynamic_cast<DownloadQueueCell*>(&cell);
    if (!item || !row) return;
    std::weak_ptr<ApplicationState> weakState = state_;
    // Set before the row is configured, because configuring already asks for the download. The
    // closure locks the state at each call, so it does not keep the state alive and finds no
    // download once it is gone.
    row->setDownloadLookup([weakState](const AudioEntity::Ptr& track) -> std::shared_ptr<Download> {
        auto state = weakState.lock();
        auto queue = state ? state->cacheRequestManager() : nullptr;
        return queue ? queue->downloadTaskForCachingAudioEntity(track) : nullptr;
    });
    row->configureCellForAudioEntity(item, presentedEntity_, coverArtPlaceholderImage());
}

void DownloadQueueViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    // A tap opens nothing; the highlight is just taken away again.
    table.deselectRow(indexPath, true);
}

bool DownloadQueueViewController::canEditRow(ui::TableView&, const ui::IndexPath& indexPath) {
    auto item = itemAt(indexPath);
    // A track fetched because it plays must stay in the queue.
    return item && !item->hasPlaybackCacheRequestPriority();
}

void DownloadQueueViewController::commitEditing(ui::TableView&, ui::TableCellEditingStyle style, const ui::IndexPath& indexPath) {
    if (style != ui::TableCellEditingStyle::Delete) return;
    auto item = itemAt(indexPath);
    auto state = state_.lock();
    auto queue = state ? state->cacheRequestManager() : nullptr;
    // The row is not deleted here. It goes when the results controller reports the removal to
    // didChangeObject; deleting it here as well would make the table's row count disagree with the
    // fetched one.
    if (item && queue) queue->removeItems({item});
}

std::vector<ui::TableRowAction> DownloadQueueViewController::editActionsForRow(ui::TableView& table, const ui::IndexPath&) {
    std::weak_ptr<DownloadQueueViewController> weak = sharedQueue();
    std::weak_ptr<ui::TableView> weakTable = std::static_pointer_cast<ui::TableView>(table.sharedView());
    ui::TableRowAction remove;
    remove.title = "Delete";
    remove.backgroundColor = ui::Color::systemRed();
    // The handler uses the index path it is given when the button is pressed, and goes through
    // commitEditing so that both ways to delete share one path. Controller and table are held
    // weakly, and if either is gone the press does nothing.
    remove.handler = [weak, weakTable](const ui::TableRowAction&, const ui::IndexPath& ip) {
        auto self = weak.lock();
        auto t = weakTable.lock();
        if (self && t) self->commitEditing(*t, ui::TableCellEditingStyle::Delete, ip);
    };
    return {remove};
}

// ---- clearing

void DownloadQueueViewController::clearDownloadQueue() {
    auto sheet = ui::AlertController::make("Confirm Clear Download Queue?", std::nullopt, ui::AlertControllerStyle::ActionSheet);
    sheet->addAction({"Cancel", ui::AlertActionStyle::Cancel, nullptr});
    std::weak_ptr<ApplicationState> weakState = state_;
    // Only this choice changes the queue; the other two have no handler. It needs the state alone,
    // so it does not capture the controller.
    sheet->addAction({"Remove All Queued Downloads", ui::AlertActionStyle::Destructive, [weakState](const ui::AlertAction&) {
                          auto state = weakState.lock();
                          if (auto queue = state ? state->cacheRequestManager() : nullptr) queue->removeAllItems();
                      }});
    sheet->addAction({"Get me out of here", ui::AlertActionStyle::Default, nullptr});
    // A sheet on a wide screen is a popover: it points at the button that asked for it.
    sheet->popoverAnchor().barButtonItem = clearQueueButton_;
    present(sheet, true);
}

// ---- look

void DownloadQueueViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    // Does nothing without a theme or before the table exists.
    if (auto table = tableView(); theme && table) theme->applyThemeToTableView(*table, *this, changeType);
}

platform::graphics::ImagePtr DownloadQueueViewController::coverArtPlaceholderImage() const {
    auto theme = TNTheme::activeTheme();
    return theme ? theme->coverArtPlaceholderImage() : nullptr;
}

// ---- the database's changes

void DownloadQueueViewController::controllerWillChangeContent(FRC&) {
    // Opens the batch that controllerDidChangeContent closes. The section and row changes reported
    // between the two are applied together, so their indexes are not shifted by one another.
    if (auto table = tableView()) table->beginUpdates();
}

void DownloadQueueViewController::didChangeSection(FRC&, const FRC::SectionInfo&, std::size_t index, FRC::ChangeType type) {
    auto table = tableView();
    if (!table) return;
    // Just insertions and deletions concern sections; other change types are passed over.
    if (type == FRC::ChangeType::Insert) table->insertSections({static_cast<int>(index)}, kRowAnimation);
    if (type == FRC::ChangeType::Delete) table->deleteSections({static_cast<int>(index)}, kRowAnimation);
}

void DownloadQueueViewController::didChangeObject(FRC&, const std::shared_ptr<platform::ManagedObject>&,
                                                  std::optional<platform::IndexPath> indexPath, FRC::ChangeType type,
                                                  std::optional<platform::IndexPath> newIndexPath) {
    auto table = tableView();
    if (table) {
        switch (type) {
            case FRC::ChangeType::Insert:
                if (newIndexPath) table->insertRows({tablePath(*newIndexPath)}, kRowAnimation);
                break;
            case FRC::ChangeType::Delete:
                if (indexPath) table->deleteRows({tablePath(*indexPath)}, kRowAnimation);
                break;
            case FRC::ChangeType::Move:
                // A move is a delete at the old place and an insert at the new one. A track going
                // from row 4 to row 1 deletes row 4, counted before the batch, and inserts row 1,
                // counted after it.
                if (indexPath) table->deleteRows({tablePath(*indexPath)}, kRowAnimation);
                if (newIndexPath) table->insertRows({tablePath(*newIndexPath)}, kRowAnimation);
                break;
            case FRC::ChangeType::Update:
                // The existing cell is filled again in place, without animation. A row with no
                // cell at the moment needs nothing, as cellForRow configures it when it is next
                // shown.
                if (indexPath)
                    if (auto cell = table->cellForRow(tablePath(*indexPath))) configureCell(*cell, tablePath(*indexPath));
                break;
        }
    }
    // Outside the table check, so the clear button follows the queue even while there is no table.
    updateClearButton();
}

void DownloadQueueViewController::controllerDidChangeContent(FRC&) {
    auto table = tableView();
    if (!table) return;
    // A batch the table reports as failed is logged and not retried.
    if (auto error = table->endUpdates())
        TN_LOG("downloadQueueUI", kLogError, "[E] tableView endUpdates exception: %s", error->description().c_str());
}

void registerDownloadQueueScenes(ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state, const std::string& homeScene,
                                 std::shared_ptr<TNThemeManager> themeManager) {
    // Each time the scene is asked for, a new controller is made. The factory holds the state
    // weakly, so registering the scene does not extend its life, but it shares ownership of the
    // theme manager.
    storyboard.registerScene(DownloadQueueViewController::kSceneIdentifier, [state, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<DownloadQueueViewController>(state, themeManager));
    });
    storyboard.registerSegue(homeScene, {"segueToDownloadQueue2", ui::SegueKind::Show, DownloadQueueViewController::kSceneIdentifier});
}

}  // namespace tonaric
