// How a container list applies the database's changes to its table: one batch of fading row
// and section updates per change transaction, counted in `contentGeneration`; a batch the
// table refuses is logged and not counted.
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"

#include "Logging/Log.h"

namespace tonaric {

namespace {
// Store paths and table paths are different types, so each path used below is narrowed to int
// here.
IndexPath tableIndexPath(const platform::IndexPath& p) { return {static_cast<int>(p.section), static_cast<int>(p.row)}; }
constexpr auto kContainerRowAnimation = platform::ui::TableRowAnimation::Fade;
}  // namespace

// Opens the batch that controllerDidChangeContent closes with endUpdates. The section and row
// calls in between must fall inside that pair, and inTransaction_ stays true until the batch has
// been ended.
void BrowseAudioEntityContainerDataSource::controllerWillChangeContent(FRC&) {
    inTransaction_ = true;
    if (auto table = tableView()) table->beginUpdates();
}

void BrowseAudioEntityContainerDataSource::didChangeSection(FRC&, const FRC::SectionInfo&, std::size_t index,
                                                            FRC::ChangeType type) {
    auto table = tableView();
    if (!table) return;
    // Change types other than Insert and Delete leave the sections as they are.
    if (type == FRC::ChangeType::Insert)
        table->insertSections({static_cast<int>(index)}, kContainerRowAnimation);
    else if (type == FRC::ChangeType::Delete)
        table->deleteSections({static_cast<int>(index)}, kContainerRowAnimation);
}

void BrowseAudioEntityContainerDataSource::didChangeObject(FRC&, const std::shared_ptr<platform::ManagedObject>&,
                                                           std::optional<platform::IndexPath> indexPath,
                                                           FRC::ChangeType type,
                                                           std::optional<platform::IndexPath> newIndexPath) {
    auto table = tableView();
    if (table) {
        switch (type) {
            case FRC::ChangeType::Insert:
                if (newIndexPath) table->insertRows({tableIndexPath(*newIndexPath)}, kContainerRowAnimation);
                break;
            case FRC::ChangeType::Delete:
                if (indexPath) table->deleteRows({tableIndexPath(*indexPath)}, kContainerRowAnimation);
                break;
            // A move is recorded as two edits: the old path goes to the delete and the new one to
            // the insert. A row going from 5 to 2 in section 0 deletes {0, 5} and inserts {0, 2}.
            case FRC::ChangeType::Move:
                if (indexPath) table->deleteRows({tableIndexPath(*indexPath)}, kContainerRowAnimation);
                if (newIndexPath) table->insertRows({tableIndexPath(*newIndexPath)}, kContainerRowAnimation);
                break;
            // An update adds no row edit to the batch; the delegate refills the cell in place.
            case FRC::ChangeType::Update:
                if (indexPath) {
                    auto cell = table->cellForRow(tableIndexPath(*indexPath));
                    if (auto d = delegate()) d->configureCell(cell.get(), entityOf(objectAtIndexPath(tableIndexPath(*indexPath))));
                }
                break;
        }
    }
    // The delegate hears of the change even when there is no table; it then gets a null cell.
    auto d = delegate();
    if (!d || !d->implementsDidChangeObject()) return;
    // The new path wins when both are given, so a move is reported at its destination and a
    // deletion, having just the old path, at the place it left. The cell is looked up by the new
    // path alone, so a deletion passes null.
    const auto path = newIndexPath ? newIndexPath : indexPath;
    if (!path) return;
    auto cell = table && newIndexPath ? table->cellForRow(tableIndexPath(*newIndexPath)) : nullptr;
    d->dataSourceDidChangeObject(*this, cell.get(), tableIndexPath(*path));
}

void BrowseAudioEntityContainerDataSource::controllerDidChangeContent(FRC&) {
    bool applied = true;
    if (auto table = tableView()) {
        if (auto error = table->endUpdates()) {
            applied = false;
            TN_LOG("browse", kLogError, "[E] tableView endUpdates exception: %s", error->description().c_str());
        }
    }
    if (applied) incrementContentGeneration();
    // Cleared before the footer and refetch steps, which therefore run outside the transaction.
    inTransaction_ = false;
    // The first item of an empty list (a star from the server) ends its empty message, and
    // the last one gone brings it.
    const auto before = tableFooterMessage();
    configureFooterMessage();
    if (tableFooterMessage() != before)
        if (auto table = tableView()) table->setTableFooterView(tableFooterView());
    // A requested reinit is acted on after the batch is closed, because it replaces the fetch and
    // reloads the whole table, which must not happen between beginUpdates and endUpdates.
    if (reinitRequested_ && reallyReinitFetch()) {
        performFetch(nullptr);
        reloadTableViewData();
    }
}

}  // namespace tonaric
