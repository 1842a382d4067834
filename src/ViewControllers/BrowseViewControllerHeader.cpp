// The list screen's header: made once on the first appearance that wants one, its text by the
// type of the list, its command buttons by the list and what each tap does.
#include <algorithm>
#include <cmath>

#include "Application/ApplicationState.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/FavouritesDataSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

// The upright inset is used alone, while the sideways one is added to the wider of the two safe
// area sides.
constexpr double kUprightInfoInset = 8, kSidewaysInfoInset = 48, kSidewaysHeaderMinimum = 96;
constexpr const char* kPlaying = "Playing";
constexpr const char* kAddedToPlayqueue = "Added to playqueue";
constexpr const char* kStartingArtistRadio = "Starting Artist Radio";
constexpr const char* kStartingTopSongs = "Starting Top Songs";
// These have to match the data source's sub type numbers, because
// updateHeaderDataSourceSelectorButton compares them with activeSubType().
constexpr std::uint64_t kSubTypeTopSongs = 15, kSubTypeArtistRadio = 16;

// Decides whether a list's header gets the context menu button. The play queue is not listed
// because setupHeaderCommandButtons gives it that button in a branch of its own.
bool hasOptionsMenu(std::int32_t type) {
    switch (type) {
        case AudioEntityTypeArtist: case AudioEntityTypeAlbum: case AudioEntityTypeTrack: case AudioEntityTypeFolder:
        case AudioEntityTypeSymlink: case AudioEntityTypePlaylist: case AudioEntityTypeGenre: case AudioEntityTypePodcast:
        case AudioEntityTypePodcastEpisode: case AudioEntityTypeBookmark: case AudioEntityTypeRadioStation:
            return true;
        default: return false;
    }
}

// The options image moves left on the large phones and the tablets, right elsewhere.
double optionsImageInset() {
    const auto& screen = ui::Screen::main();
    const auto size = screen.bounds();
    // Taking the longer side makes the result independent of rotation: 414 by 736 and 736 by 414
    // both give -2.
    const double longer = std::max(size.width(), size.height());
    return screen.idiom() == ui::UserInterfaceIdiom::Pad || longer == 736 ? -2 : 6;
}

}  // namespace

// Only a weak reference is kept here, so this gives null before the header is made and after it is
// gone; callers have to check.
std::shared_ptr<TNStretchyHeaderView> BrowseViewController::stretchyHeader() const { return stretchyHeaderView_.lock(); }

// May be called on each appearance: a list without a header gets its navigation bar back, and a
// header that already exists is not filled a second time.
void BrowseViewController::prepareHeader() {
    const auto table = tableView();
    bool wanted = showHeader_ && table;
    if (wanted && dataSource_ && dataSource_->presentedEntityType() == AudioEntityTypePlayQueue &&
        tweakValue("disableQueueHeaderImage"))
        wanted = false;
    if (!wanted) {
        auto* navigation = navigationController();
        auto bar = navigation ? navigation->navigationBar() : nullptr;
        if (bar && (bar->alpha() != 1 || bar->isHidden())) {
            // A hidden bar is made transparent before it is unhidden, so that it fades in from
            // nothing instead of showing at full strength for a moment.
            if (bar->isHidden()) {
                bar->setAlpha(0);
                bar->setHidden(false);
            }
            ui::Animation::animate(0.5, [bar] { bar->setAlpha(1); });
        }
        return;
    }
    // The factory makes a TNStretchyHeaderView, the type that the cast further down relies on. The
    // header starts with a size of zero and gets its real one from transitionToSize at the end.
    setupStretchyHeaderView(
        *table,
        [](auto size, double distance, const auto& controller, unsigned position) -> std::shared_ptr<StretchyHeaderView> {
            return StretchyHeaderView::newWithSize<TNStretchyHeaderView>(size, distance, controller, position);
        },
        {0, 0}, 0, sharedController(), StretchyHeaderView::kHeaderPositionUnderBar, std::monostate{});
    // Later appearances stop here; otherwise the buttons would be added and the picture loaded
    // once more.
    if (stretchyHeader()) return;
    auto header = std::dynamic_pointer_cast<TNStretchyHeaderView>(stretchyHeaderView(*table));
    if (!header) return;
    // Stored before anything else is set up, because setupHeaderCommandButtons and
    // headerSizeForViewSize both reach the header through stretchyHeader() and would find none.
    stretchyHeaderView_ = header;
    // Has to come before setupHeaderCommandButtons, which adds no buttons to a header that takes
    // no touches.
    header->setUserInteractionEnabled(dataSource_ && dataSource_->shouldAllowHeaderUserInteractions());
    header->setDelegate(std::static_pointer_cast<TNStretchyHeaderViewDelegate>(sharedBrowseController()));
    headerImageView_ = header->headerImageView();
    headerLabel_ = header->infoLabel();
    setupHeaderCommandButtons();
    // The first case that fits decides the picture: the playing item, then the collage, then the
    // list's own entity.
    if (headerShowsNowPlaying_) {
        updateHeaderCoverArtToPlayingItem();
    } else if (dataSource_ && dataSource_->useRandomCollageHeaderImage()) {
        // The collage fades in over the placeholder once its covers are in; a load of the
        // item's own (missing) picture could come back after it and cover it.
        header->headerImageView()->setImage(dataSource_->imageCollageBuilder()->collageImage()
                                                ? dataSource_->imageCollageBuilder()->collageImage()
                                                : fullsizeCoverArtPlaceholderImage());
    } else if (presentedEntity_) {
        tonaric_loadFullsizeCoverArtForAudioEntity(*header->headerImageView(), *presentedEntity_,
                                                   fullsizeCoverArtPlaceholderImage());
    }
    // Comes after the buttons, since sideways the height is measured from the header's content.
    // The text may still change later, and updateHeaderText then fits the height again.
    header->transitionToSize(headerSizeForViewSize(view()->bounds().size));
    setStretchyHeaderView(*table, header);
}

// Sideways the header is only as tall as its text and commands need (never taller than
// upright's rule allows), so that the list under it gets the rest of the short screen; its text
// keeps clear of the back button that floats over its top left corner.
platform::graphics::Size BrowseViewController::headerSizeForViewSize(platform::graphics::Size size) const {
    // The usual size is the upright answer and the upper limit sideways. With a usual height of
    // 250, content of 80 gives 96, content of 130.2 gives 131 and content of 300 gives 250.
    // Although const, this method also sets the header's side inset, so calling it is not a mere
    // query.
    const auto usual = tableHeaderSizeForViewControllerSize(size);
    auto header = stretchyHeader();
    if (!header) return usual;
    // A square view counts as sideways; refitHeaderSideways draws the line at the same place, and
    // the two should stay in step.
    const bool sideways = size.width >= size.height;
    const auto safe = viewIfLoaded() ? viewIfLoaded()->safeAreaInsets() : ui::EdgeInsets{};
    // Set before the height is measured below, because a larger inset leaves the text less width
    // and may make it taller. With safe area sides of 44 and 0, the sideways inset is 44 + 48 =
    // 92. The wider side is used for both, so the text stays centred.
    header->setInfoSideInset(sideways ? std::max(safe.left, safe.right) + kSidewaysInfoInset : kUprightInfoInset);
    if (!sideways) return usual;
    const double needed = std::max(kSidewaysHeaderMinimum, std::ceil(header->heightForContentAtWidth(size.width)));
    return {usual.width, std::min(usual.height, needed)};
}

// A new text may need another height sideways: the header follows on the next turn, out of
// the table's layout pass that set the text.
void BrowseViewController::refitHeaderSideways() {
    auto header = stretchyHeader();
    auto table = tableView();
    if (!header || !table || !isViewLoaded()) return;
    const auto size = view()->bounds().size;
    if (size.width < size.height) return;
    // A difference under half a unit counts as none, so a tiny deviation does not post another
    // resize.
    if (std::abs(headerSizeForViewSize(size).height - header->frame().height()) < 0.5) return;
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    platform::RunLoop::main().post([weak] {
        auto self = weak.lock();
        auto t = self ? self->tableView() : nullptr;
        // Everything is checked again because the screen or its view may have gone before this
        // turn came. The size is also worked out anew, as the view may have been rotated in
        // between.
        if (!t || !self->isViewLoaded() || !stretchyHeaderView(*t)) return;
        transitionStretchyHeaderViewToSize(*t, self->headerSizeForViewSize(self->view()->bounds().size));
    });
}

// Picks the text layout by the type of the list. A subtitle from the data source replaces the
// counts and duration for artists and albums; the default case shows it too, while the other types
// ignore it.
void BrowseViewController::updateHeaderText() {
    auto label = headerLabel_.lock();
    if (!label || !dataSource_) return;
    const auto& P = presentedEntity_;
    // The data source's title wins over the entity's name. The fallback is evaluated even when
    // there is a title, so it needs its own check for a list without an entity.
    const std::string T = dataSource_->title().value_or(P ? P->nameValue() : std::string());
    const std::uint64_t N = dataSource_->childCount(), D = dataSource_->duration();
    const auto S = dataSource_->subtitleForListHeader();
    const bool audioBook = P && P->isAudioBook();
    const auto G = P ? P->genre() : std::nullopt;
    switch (dataSource_->presentedEntityType()) {
        case AudioEntityTypeArtist:
            if (S) themed::setImageTextDescription(*label, T, S, std::nullopt);
            else if (audioBook) themed::setAudioBookArtistCoverTextDescription(*label, T, N, D);
            else themed::setArtistCoverTextDescription(*label, T, N, D, G);
            break;
        case AudioEntityTypeAlbum: {
            if (S) {
                themed::setImageTextDescription(*label, T, S, std::nullopt);
                break;
            }
            auto artist = P ? P->parentArtist() : nullptr;
            const auto artistName = artist ? artist->name() : std::nullopt;
            // The year is a signed 16-bit value. Negative ones are raised to 0 before the cast,
            // since -1 would otherwise become a huge unsigned number.
            const std::uint64_t year = P ? static_cast<std::uint64_t>(std::max<std::int16_t>(P->yearValue(), 0)) : 0;
            if (audioBook) themed::setAudioBookCoverTextDescription(*label, T, artistName, year, N, D, G);
            else themed::setAlbumCoverTextDescription(*label, T, artistName, year, N, D, G);
            break;
        }
        case AudioEntityTypeTrack: themed::setTrackCoverTextDescription(*label, T, D, G); break;
        case AudioEntityTypeFolder: themed::setFolderCoverTextDescription(*label, T, N, D); break;
        case AudioEntityTypePlaylist:
        case AudioEntityTypePlayQueue: themed::setPlaylistCoverTextDescription(*label, T, std::nullopt, N, D); break;
        case AudioEntityTypePodcast: themed::setPodcastCoverTextDescription(*label, T, N, D); break;
        default:
            // For the remaining types, a data source that wants no header leaves the label as it
            // was.
            if (dataSource_->shouldShowHeader()) themed::setImageTextDescription(*label, T, S, std::nullopt);
            break;
    }
    // Placed at once: the text changes while the table lays out its rows, and asking for
    // another layout pass from there would never let the passes end.
    if (auto header = stretchyHeader()) header->layoutStrip();
    // The new text may have changed the height needed; upright this returns without doing
    // anything.
    refitHeaderSideways();
}

// Collects the buttons for the left, centre and right by the kind of list, then places them
// together. It does not clear earlier buttons itself; removeAllHeaderButtons does that.
void BrowseViewController::setupHeaderCommandButtons() {
    auto header = stretchyHeader();
    if (!header || !header->isUserInteractionEnabled() || !dataSource_) return;
    const auto& P = presentedEntity_;
    const std::int32_t type = P ? P->type() : AudioEntityTypeNone;
    TNStretchyHeaderView::Buttons left, centre, right;
    bool placeCentre = false;
    // The queue has a fixed set of buttons and no sub type selector, so it skips the rest,
    // including the update of the selector.
    if (type == AudioEntityTypePlayQueue) {
        header->addCenterButtons({header->locatePlayingItemButton(), header->editPlayOrderButton()});
        header->addRightButtons({header->contextMenuButton()});
    } else {
        // The selector takes the info button's place when there is more than one sub type to
        // choose from. A playlist without such a choice gets nothing on the left.
        if (dataSource_->subTypesAvailable().size() > 1) left = {header->dataSourceSelectorButton()};
        else if (type != AudioEntityTypePlaylist) left = {header->infoButton()};
        if (P) {
            if (hasOptionsMenu(type)) right = {header->contextMenuButton()};
            placeCentre = true;
            if (type == AudioEntityTypeArtist) {
                centre = {header->playButton(), header->shuffleButton(), header->topTracksButton(), header->radioButton()};
                // Kept so that updateHeaderDataSourceSelectorButton can change their state later.
                // Other kinds of list do not set these two here.
                headerRadioButton_ = header->radioButton();
                headerTopTracksButton_ = header->topTracksButton();
            } else if (P->isAudioBook()) {
                // The audio book test comes before the podcast one, so an entity that is both gets
                // these two buttons. Neither kind is offered shuffle.
                centre = {header->playButton(), header->enqueueButton()};
            } else if (P->isPodcast()) {
                centre = {header->playButton(), header->enqueueButton(), header->toggleSortOrderButton()};
                header->toggleSortOrderButton()->setSelected(P->reverseChronoSorting());
            } else {
                centre = {header->playButton(), header->shuffleButton(), header->enqueueButton()};
            }
        } else {
            // Without an entity there is nothing to hand to play or enqueue. Shuffle can still
            // work because its tap asks the data source first. The lists are recognised by class
            // name as text, so renaming one of these classes means changing it here too.
            const std::string cls = dataSource_->className();
            if (cls == "FavouritesDataSource" || cls == "RecentlyAddedAlbumsDataSource") {
                centre = {header->shuffleButton()};
                placeCentre = true;
            }
            // The starred lists of the favourites also offer their order.
            if (auto favourites = std::dynamic_pointer_cast<FavouritesDataSource>(dataSource_);
                favourites && favourites->sortOrderAvailable().size() >= 2) {
                centre.push_back(header->favouriteSortOrderButton());
                // The button shows as selected for order 1, the same rule its tap handler uses.
                header->favouriteSortOrderButton()->setSelected(favourites->sortOrder() == 1);
                right = {};
            }
        }
        if (placeCentre) header->addCenterButtons(centre);
        header->addLeftButtons(left);
        header->addRightButtons(right);
        // Runs after the buttons are made, because it sets the state of the radio and top tracks
        // buttons remembered above.
        updateHeaderDataSourceSelectorButton();
    }
    // Looks up the button without relying on the branch taken above; a list without an options
    // menu has none to adjust.
    if (auto options = header->existingButton(HeaderCommand::ContextMenu))
        options->setImageEdgeInsets({0, optionsImageInset(), 0, 0});
}

void BrowseViewController::removeAllHeaderButtons() {
    if (auto header = stretchyHeader()) header->removeAllButtons();
}

void BrowseViewController::updateHeaderDataSourceSelectorButton() {
    auto header = stretchyHeader();
    if (!header || !dataSource_) return;
    const auto active = dataSource_->activeSubType();
    if (auto name = dataSource_->imageNameForDataSourceSubType(active))
        header->configureDataSourceSelectorButtonWithImageNamed(*name);
    // Each button gets false while its own sub type is the active one. With 16 active, radio gets
    // false and top tracks true; with a sub type other than 15 or 16, both get true.
    header->setStateForButton(headerRadioButton_.lock(), active != kSubTypeArtistRadio);
    header->setStateForButton(headerTopTracksButton_.lock(), active != kSubTypeTopSongs);
}

// Follows the chain from the app's state to the playing item, and any missing link ends in null.
// The picture already shown then stays.
void BrowseViewController::updateHeaderCoverArtToPlayingItem() {
    auto image = headerImageView_.lock();
    auto state = applicationState();
    auto player = state ? state->audioPlayer() : nullptr;
    auto controlled = player ? player->controlledPlayer() : nullptr;
    auto list = controlled ? controlled->playlist() : nullptr;
    auto current = list ? list->current() : nullptr;
    if (image && current) tonaric_loadFullsizeCoverArtForAudioEntity(*image, *current, fullsizeCoverArtPlaceholderImage());
}

// An entity brings new text as well as a new picture, and the text is updated even when the entity
// is null or there is no image view. A ready-made picture only fades in and leaves the text alone.
void BrowseViewController::showHeaderImage(const HeaderImageObject& object) {
    auto image = headerImageView_.lock();
    if (const auto* entity = std::get_if<AudioEntity::Ptr>(&object)) {
        updateHeaderText();
        if (image && *entity) tonaric_loadFullsizeCoverArtForAudioEntity(*image, **entity, fullsizeCoverArtPlaceholderImage());
    } else if (const auto* picture = std::get_if<platform::graphics::ImagePtr>(&object)) {
        if (image && *picture)
            ui::Animation::transition(*image, 0.3, "crossDissolve", [image, p = *picture] { image->setImage(p); });
    }
}

// ---- taps

void BrowseViewController::showHeaderToast(const std::string& text) {
    auto state = applicationState();
    // The toast service is optional; without it the action still happens, just without a message.
    if (auto toasts = state ? state->services().toasts : nullptr) toasts->showMiniMessage(text);
}

void BrowseViewController::headerDidTapPlayButton(TNStretchyHeaderView&) {
    if (!presentedEntity_) return;
    // With a resume point the user first chooses where to start. Nothing is playing yet at that
    // point, so the method returns without the toast.
    if (presentedEntity_->haveResumePoint()) {
        presentOptionsMenuForSelectingPlaybackPointFor(presentedEntity_);
        return;
    }
    playAudioEntity(presentedEntity_);
    showHeaderToast(kPlaying);
}

void BrowseViewController::headerDidTapShuffleButton(TNStretchyHeaderView&) {
    // The data source is asked first, since it may have its own way to shuffle. Only when it
    // declines, or there is none, is the entity played, with true asking for shuffle.
    if (!(dataSource_ && dataSource_->handleShufflePlaybackRequest())) playAudioEntity(presentedEntity_, true);
    showHeaderToast(kPlaying);
}

void BrowseViewController::headerDidTapEnqueueButton(TNStretchyHeaderView&) {
    queueAudioEntity(presentedEntity_);
    showHeaderToast(kAddedToPlayqueue);
}

void BrowseViewController::headerDidTapRadioButton(TNStretchyHeaderView&) {
    startArtistRadio(presentedEntity_);
    showHeaderToast(kStartingArtistRadio);
}

void BrowseViewController::headerDidTapTopTracksButton(TNStretchyHeaderView&) {
    startTopSongsForArtist(presentedEntity_);
    showHeaderToast(kStartingTopSongs);
}

void BrowseViewController::headerDidTapStarringButton(TNStretchyHeaderView&) {
    auto state = applicationState();
    // One tap both sets and removes the star, depending on the entity's current state.
    if (state && presentedEntity_) state->toggleStarringOfAudioEntity(presentedEntity_);
}

void BrowseViewController::headerDidTapContextMenuButton(TNStretchyHeaderView&) { showContextMenuForContainer(); }
void BrowseViewController::headerDidTapImage(TNStretchyHeaderView&) { showContextMenuForContainer(); }
// Opens the same menu as a plain tap, with a selection haptic first so that the user feels the
// press was taken.
void BrowseViewController::headerDidLongPressImage(TNStretchyHeaderView&) {
    ui::Haptics::play(ui::HapticKind::Selection);
    showContextMenuForContainer();
}

void BrowseViewController::headerDidTapInfoButton(TNStretchyHeaderView&) { showInfoForItem(presentedEntity_); }
void BrowseViewController::headerDidTapLocatePlayingItemButton(TNStretchyHeaderView&) { scrollToPlayingItem(); }
// A second tap ends the editing through setPlaylistEditMode alone; the write to the server in
// donePlaylistEditing is not part of this path. Of the lists set up here, only the play queue gets
// this button.
void BrowseViewController::headerDidTapEditOrderButton(TNStretchyHeaderView&) { setPlaylistEditMode(!playlistEditMode_); }
void BrowseViewController::headerDidTapDataSourceSelectorButton(TNStretchyHeaderView&) {
    showBrowseContentFilterFromNavigationBar(false);
}

void BrowseViewController::headerDidTapSortOrderButton(TNStretchyHeaderView& header) {
    if (!presentedEntity_ || !dataSource_) return;
    // The order is kept on the entity, so it is flipped before the fetch is built again. The
    // button then reads it back, which keeps the two in agreement.
    presentedEntity_->toggleReverseChronoSorting();
    header.toggleSortOrderButton()->setSelected(presentedEntity_->reverseChronoSorting());
    // The order of these calls matters: the fetch is rebuilt for the new sorting, then run, and
    // only then does the table read the rows.
    dataSource_->reinitFetch();
    dataSource_->performFetch();
    dataSource_->reloadTableViewData();
}

void BrowseViewController::headerDidTapFavouriteSortOrderButton(TNStretchyHeaderView& header) {
    auto favourites = std::dynamic_pointer_cast<FavouritesDataSource>(dataSource_);
    if (!favourites) return;
    // Switches between orders 0 and 1; a value other than 1 becomes 1. Unlike the podcast order,
    // this one is kept by the data source and not by an entity, so it also works for a list
    // without one.
    favourites->setSortOrder(favourites->sortOrder() == 1 ? 0 : 1);
    header.favouriteSortOrderButton()->setSelected(favourites->sortOrder() == 1);
    favourites->reinitFetch();
    favourites->performFetch();
    favourites->reloadTableViewData();
}

}  // namespace tonaric
