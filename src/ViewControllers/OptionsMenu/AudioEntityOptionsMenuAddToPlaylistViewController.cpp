/*
 * Runs a table of three sections, Back, New Playlist and one row per editable playlist, and acts
 * on the row tapped. configureForAudioEntity fetches the playlists into playlists_; row counts,
 * cells, header titles, card height and taps then read that list without fetching again, so it has
 * to be filled before the table loads. cellTypeForSection is the single mapping from section to
 * row kind, which keeps what is drawn and what a tap does in step. New Playlist leads on by a
 * segue, and prepareForSegue hands over the item and its cover.
 */
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuAddToPlaylistViewController.h"

#include <algorithm>
#include <cmath>

#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "Themes/TNTheme.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuNewPlaylistViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

namespace ui = platform::ui;

// The height grows with the list until the screen's share is used up, after which the table
// scrolls. rowHeight must not be 0. The final term corrects the base, which counts its two rows at
// kRowHeight, for rows of another height.
double addToPlaylistHeight(std::size_t playlistCount, double screenHeight, double rowHeight) {
    using Page = AudioEntityOptionsMenuAddToPlaylistViewController;
    // Example: a screen of 844 with rows of 44 gives (675.2 - 88) / 44 = 13.3, so 13 - 3 = 10 rows
    // of room. Five playlists then take 5 rows, and twenty take 10.
    const auto room = static_cast<long long>(std::floor((screenHeight * 0.8 - 88) / rowHeight)) - 3;
    // Signed arithmetic, because a very short screen or very tall rows make room negative; the
    // outer max turns that into no rows, and the section title's height is then left out too.
    const auto rows = std::max<long long>(0, std::min<long long>(static_cast<long long>(playlistCount), room));
    // The base holds the header, the Back and New Playlist rows and the section's title.
    return static_cast<double>(rows) * rowHeight + (rows > 0 ? Page::kSectionTitleHeight : 0) + Page::kBaseHeight +
           2 * (rowHeight - Page::kRowHeight);
}

void AudioEntityOptionsMenuAddToPlaylistViewController::configureForAudioEntity(const AudioEntity::Ptr& entity,
                                                                               const AudioEntity::Ptr& container,
                                                                               ContextMenuType type,
                                                                               const platform::graphics::ImagePtr& coverImage) {
    setCardCover(coverImage);
    AudioEntityOptionsMenuBaseViewController::configureForAudioEntity(entity, container, type);
    auto state = applicationState();
    // A local, despite its trailing underscore, and not the container passed in: it is the parent
    // of the user's playlists.
    auto container_ = state ? state->mediaPlaylistContainer() : nullptr;
    // A missing state, a missing container and a failed fetch all end in an empty list, so the
    // page still offers Back and New Playlist.
    playlists_ = container_ ? container_->fetchEditablePlaylists().value_or(AudioEntity::List{}) : AudioEntity::List{};
    std::string names;
    for (const auto& p : playlists_) names += (names.empty() ? "" : ", ") + p->nameValue();
    TN_LOG("playlists", kLogDebug, "Editable Playlists (%zu): %s", playlists_.size(), names.c_str());
}

// Uses the screen's height, not the view's, as the result is itself what the card's size is based
// on. It changes with playlists_ and the row height.
double AudioEntityOptionsMenuAddToPlaylistViewController::fullContentHeight() {
    return addToPlaylistHeight(playlists_.size(), ui::Screen::main().bounds().height(), rowHeight());
}

ContextMenuCellType AudioEntityOptionsMenuAddToPlaylistViewController::cellTypeForSection(int section) {
    switch (section) {
        case 0: return ContextMenuCellBack;
        case 1: return ContextMenuCellNewPlaylist;
        case 2: return ContextMenuCellExistingPlaylist;
        default: return ContextMenuCellNone;
    }
}

void AudioEntityOptionsMenuAddToPlaylistViewController::viewDidLoad() {
    auto table = tableView();
    table->setSeparatorInset({0, 0, 0, 0});
    // Must precede the first load, since cellForRow dequeues by the reuse identifier and uses the
    // cell without a null check.
    registerContextMenuCell(*table);
    // Cast to this class first, because this is where the controller and the two table interfaces
    // join. The pointers made from it share the controller's ownership.
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuAddToPlaylistViewController>(sharedController());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    AudioEntityOptionsMenuBaseViewController::viewDidLoad();
    table->reloadData();
}

int AudioEntityOptionsMenuAddToPlaylistViewController::numberOfRows(ui::TableView&, int section) {
    if (section == 2) return static_cast<int>(playlists_.size());
    return section < 2 ? 1 : 0;
}

ui::TableViewCellPtr AudioEntityOptionsMenuAddToPlaylistViewController::cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    auto cell = std::static_pointer_cast<ContextMenuCell>(table.dequeueReusableCell(ContextMenuCell::kReuseIdentifier));
    const auto kind = cellTypeForSection(indexPath.section);
    // Stays null for Back and New Playlist, and for a row past the end of the list, so
    // configureCell has to cope without a playlist.
    const AudioEntity* playlist = nullptr;
    if (kind == ContextMenuCellExistingPlaylist && static_cast<std::size_t>(indexPath.row) < playlists_.size())
        playlist = playlists_[static_cast<std::size_t>(indexPath.row)].get();
    configureCell(*cell, kind, nullptr, playlist);
    return cell;
}

// The playlists' header goes away with an empty list, matching addToPlaylistHeight, which adds the
// title's height only when there are rows.
std::optional<std::string> AudioEntityOptionsMenuAddToPlaylistViewController::titleForHeader(ui::TableView&, int section) {
    // A blank title sets the playlists apart from the rows above them.
    if (section == 1 || (section == 2 && !playlists_.empty())) return std::string(" ");
    return std::nullopt;
}

double AudioEntityOptionsMenuAddToPlaylistViewController::heightForHeader(ui::TableView& table, int section) {
    // Derived from the title so the two cannot disagree: section 0 gets 0, section 1 gets 22, and
    // section 2 gets 22 only with playlists.
    return titleForHeader(table, section) ? kSectionTitleHeight : 0;
}

void AudioEntityOptionsMenuAddToPlaylistViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&) {
    tn_adaptToTheme(cell);
}

void AudioEntityOptionsMenuAddToPlaylistViewController::willDisplayHeaderView(ui::TableView&, ui::View& view, int) {
    // The page's own manager takes precedence over the shared theme. If it has no active theme,
    // the header is left as it is.
    auto theme = themeManager() ? themeManager()->activeTheme() : TNTheme::activeTheme();
    if (theme) theme->applyThemeToTableViewHeaderFooterView(view);
}

void AudioEntityOptionsMenuAddToPlaylistViewController::willDisplayFooterView(ui::TableView& table, ui::View& view, int section) {
    willDisplayHeaderView(table, view, section);
}

void AudioEntityOptionsMenuAddToPlaylistViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    const auto kind = cellTypeForSection(indexPath.section);
    setSelectedAction(kind);
    switch (kind) {
        case ContextMenuCellBack:
            if (auto navigation = navigationController()) navigation->popViewController(true);
            break;
        case ContextMenuCellExistingPlaylist:
            if (static_cast<std::size_t>(indexPath.row) < playlists_.size()) {
                handleAddToExistingPlaylist(playlists_[static_cast<std::size_t>(indexPath.row)]);
                showAckWithMessage("Added to playlist");
            }
            break;
        case ContextMenuCellNewPlaylist:
            // performSegue returns an error only when it fails; on success prepareForSegue has the
            // next page set up.
            if (auto error = performSegue(kNewPlaylistSegue, this)) showErrorWithMessage(error->description());
            break;
        default: break;
    }
    // Reached for every kind of row, so none stays highlighted when the user comes back to this
    // page.
    table.deselectRow(indexPath, true);
}

void AudioEntityOptionsMenuAddToPlaylistViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject*) {
    if (segue.identifier() != kNewPlaylistSegue) return;
    // The page is configured only if the destination really is the new-playlist page; any other
    // type is left alone, where a static cast would be undefined behaviour.
    if (auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuNewPlaylistViewController>(segue.destination())) {
        page->configureForAudioEntity(presentedEntity(), containerContext(), contextMenuType(), coverImage(),
                                      AudioEntityOptionsMenuNewPlaylistViewController::EditModeCreate);
        page->followCoverOf(*this);
    }
}

}  // namespace tonaric
