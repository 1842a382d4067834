/*
 * Offers ways to queue music related to the current track. items_ holds one prepared row per
 * action number, while activeItems_ holds the header and the rows that suit the track, in display
 * order. playing takes a snapshot of track, artist, album and source, used both when the rows are
 * chosen and when one is tapped. An observer set up in create rebuilds the active rows on a track
 * change and then has the controller reload.
 */
#include "CarPlaySupport/ContentSources/MoreLikeThisCarPlayContentSource.h"

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayArtwork.h"
#include "CarPlaySupport/CarPlayController.h"

namespace tonaric {

using MoreSource = MoreLikeThisCarPlayContentSource;

namespace {

// The rows by action number (the numbered rows 3 to 11).
enum MoreLikeThisAction : std::uint64_t {
    // These numbers serve as indexes into items_ and as the values playItemAtIndexPath switches
    // on. createItems loops from the first to the last, so they must stay without gaps.
    kMltArtistRadio = 3,
    kMltTopSongs = 4,
    kMltDecadeRadio = 5,
    kMltPlayAlbum = 6,
    kMltPlayArtist = 7,
    kMltRandomSongs = 8,
    kMltGenreRadio = 9,
    kMltStarredFromArtist = 10,
    kMltStarredFromAlbum = 11,
};

std::string nameOf(const AudioEntity::Ptr& record) { return record ? record->nameValue() : std::string(); }

}  // namespace

// The observer needs a weak pointer to a shared object, so it is added here and not in the
// constructor; a source built directly does not follow the track.
MoreSource::Ptr MoreSource::create() {
    auto source = std::make_shared<MoreSource>();
    std::weak_ptr<MoreSource> weak = source;
    if (auto state = carPlayApplicationState())
        source->currentToken_ = state->observe("audioPlayer.playlist.current", platform::ObserveOptions::New,
                                               [weak](const platform::ObservedChange&) {
                                                   auto self = weak.lock();
                                                   if (!self) return;
                                                   // The rows are rebuilt before the controller
                                                   // reloads, so that the reload finds the new ones.
                                                   self->setupActiveItemsForCurrentlyPlayingTrack();
                                                   if (auto controller = self->carPlayController()) controller->reloadData();
                                               });
    return source;
}

MoreSource::MoreLikeThisCarPlayContentSource() {
    root_ = carPlayRootItem(className(), "More...", "similar");
    createItems();
    setupActiveItemsForCurrentlyPlayingTrack();
}

void MoreSource::createItems() {
    // Three empty slots stand for the numbers 0 to 2, so items_[action] is the row of that action:
    // 12 slots, with 3 to 11 in use.
    items_.assign(3, nullptr);
    for (std::uint64_t action = kMltArtistRadio; action <= kMltStarredFromAlbum; ++action)
        items_.push_back(TNContentItem::createItemForAction(action));
}

// Each link from the application state to the play list may be missing, and the result is then
// empty. The source is filled in before the track is tested, so it can be set while the track is
// null.
MoreSource::Playing MoreSource::playing() {
    Playing now;
    auto state = carPlayApplicationState();
    auto target = state ? state->audioPlayer() : nullptr;
    auto player = std::dynamic_pointer_cast<AudioPlayerBase>(target ? target->controlledPlayer() : nullptr);
    auto list = player ? player->playlist() : nullptr;
    if (!list) return now;
    now.track = list->current();
    now.source = list->playlistSource();
    if (!now.track) return now;
    now.album = now.track->parentAlbum();
    now.artist = now.track->parentArtist();
    // A track without an artist of its own borrows the album's, which keeps the artist rows
    // available.
    if (!now.artist && now.album) now.artist = now.album->parentArtist();
    return now;
}

// One header object is made on first use and then updated in place for each track. The subtitle
// joins artist and album with a dash, or shows whichever of the two has a name.
TNContentItem::Ptr MoreSource::setupHeaderItemForCurrentlyPlayingTrack() {
    if (!headerItem_) {
        headerItem_ = TNContentItem::newContentItemWithTitle("", "", "mlt_hdr");
        headerItem_->setContainer(false);
    }
    const auto now = playing();
    const auto artist = now.track ? now.track->parentArtist() : nullptr;
    const auto album = now.track ? now.track->parentAlbum() : nullptr;
    const std::string a = nameOf(artist), b = nameOf(album);
    headerItem_->setTitle(nameOf(now.track));
    headerItem_->setSubtitle(!a.empty() && !b.empty() ? a + " \u2014 " + b : !a.empty() ? a : b);
    headerItem_->setAudioEntity(now.track);
    // The former track's picture is cleared before the new one is asked for, so it does not remain
    // when the new track has none.
    headerItem_->setImage(nullptr);
    headerItem_->setArtwork(nullptr);
    if (now.track) headerItem_->_loadArtworkWithSize(kCarPlayArtworkSize, nullptr);
    return headerItem_;
}

// The order of the add calls is the display order. A track with artist, album, genre and year,
// playing from a playlist, gives the header and nine rows; playing from an album it gives eight,
// as the album row is dropped.
void MoreSource::setupActiveItemsForCurrentlyPlayingTrack() {
    const auto now = playing();
    std::vector<TNContentItem::Ptr> active{setupHeaderItemForCurrentlyPlayingTrack()};
    auto add = [&](std::uint64_t action) {
        if (items_[action]) active.push_back(items_[action]);
    };
    const auto sourceType = now.source ? now.source->type() : AudioEntityType{};
    if (now.artist) {
        add(kMltTopSongs);
        add(kMltStarredFromArtist);
        if (now.album) add(kMltStarredFromAlbum);
        add(kMltRandomSongs);
        add(kMltArtistRadio);
        // Only the type of the source is compared: a list made from any artist hides this row.
        if (!now.source || sourceType != AudioEntityTypeArtist) add(kMltPlayArtist);
    }
    if (now.album && (!now.source || sourceType != AudioEntityTypeAlbum)) add(kMltPlayAlbum);
    if (now.track && !now.track->genre().value_or("").empty()) add(kMltGenreRadio);
    // A year of 0 counts as unknown, so no decade is offered.
    if (now.track && now.track->yearValue() != 0) add(kMltDecadeRadio);
    activeItems_ = std::move(active);
}

// An empty path means the root row; otherwise only the first index counts, and one out of range
// gives null.
platform::carplay::ContentItemPtr MoreSource::contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) {
    if (path.empty()) return root_;
    const std::int64_t i = path.front();
    if (i < 0 || i >= static_cast<std::int64_t>(activeItems_.size())) return nullptr;
    const auto& item = activeItems_[static_cast<std::size_t>(i)];
    item->setHierarchyDepthReached(depthReachedAt(fullPath));
    return item;
}

std::int64_t MoreSource::numberOfChildItemsAtIndexPath(const ContentIndexPath&) { return static_cast<std::int64_t>(activeItems_.size()); }

// The row is identified by its action number, because its position shifts with the rows on offer.
// The result is empty on every way out, whether or not something was queued.
std::optional<std::string> MoreSource::playItemAtIndexPath(const ContentIndexPath& path) {
    if (path.size() != 1) return std::nullopt;
    const std::int64_t i = path.front();
    if (i < 0 || i >= static_cast<std::int64_t>(activeItems_.size())) return std::nullopt;
    auto state = carPlayApplicationState();
    if (!state) return std::nullopt;
    // Read afresh at the tap, so the music follows the track playing now even if the rows were
    // built for an earlier one.
    const auto now = playing();
    switch (activeItems_[static_cast<std::size_t>(i)]->action()) {
        case kMltArtistRadio: state->playArtistRadioNext(now.artist); break;
        case kMltTopSongs: state->playTopSongsFromArtistNext(now.artist); break;
        case kMltDecadeRadio: state->playDecadeRadioNext(now.track); break;
        case kMltPlayAlbum: state->playAudioEntityNext(now.album); break;
        case kMltPlayArtist: state->playAudioEntityNext(now.artist); break;
        case kMltRandomSongs: state->playRandomSongsFromAudioEntityNext(now.artist); break;
        // The track's genre comes first, then the album's. The name must also be found under the
        // genres root; otherwise nothing is queued.
        case kMltGenreRadio: {
            auto genre = now.track ? now.track->genre().value_or("") : "";
            if (genre.empty() && now.album) genre = now.album->genre().value_or("");
            auto root = state->genresRoot();
            auto record = root && !genre.empty() ? root->fetchGenreWithId(platform::Value(genre)) : nullptr;
            if (record) state->playRandomSongsFromAudioEntityNext(record);
            break;
        }
        case kMltStarredFromArtist: state->playStarredSongsFromArtistNext(now.artist); break;
        case kMltStarredFromAlbum: state->playStarredSongsFromAlbumNext(now.album, now.track); break;
        default: break;
    }
    return std::nullopt;
}

}  // namespace tonaric
