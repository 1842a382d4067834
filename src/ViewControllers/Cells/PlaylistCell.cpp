/*
 * Shows one playlist or queue entry and keeps it current while it is on screen. The entry is
 * resolved to its target track, which decides whether the row has really changed; a changed track
 * gets the base setup and two new observations, whose tokens the cell holds. Both the configuring
 * call and a change of the playing state end in the same refresh, which rewrites the text and
 * duration and then brings the playing indicator up to date. Reuse drops the observations, the
 * track and the cover together.
 */
#include "ViewControllers/Cells/PlaylistCell.h"

#include "Application/CoverArt/CoverArtLoading.h"
#include "Themes/ThemedLabel.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kDurationWidth = 64;
// The star is 10 points wide, 4 from the edge; the dot 6, 6 from it; and a gap before the duration.
constexpr double kStatusMarkColumn = 18;

AudioEntity::Ptr resolvedEntry(const AudioEntity::Ptr& entry) { return entry ? entry->resolvedIfSymlink() : nullptr; }
}  // namespace

PlaylistCell::PlaylistCell(std::string reuseIdentifier)
    : BrowseListBaseTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      descriptionLabel_(std::make_shared<ui::Label>()),
      durationLabel_(std::make_shared<ui::Label>()),
      coverImageView_(std::make_shared<ui::ImageView>()) {
    descriptionLabel_->setAccessibilityIdentifier("descriptionLabel");
    descriptionLabel_->setNumberOfLines(2);
    durationLabel_->setAccessibilityIdentifier("durationLabel");
    durationLabel_->setTextAlignment(ui::TextAlignment::Right);
    coverImageView_->setAccessibilityIdentifier("coverImageView");
    coverImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    coverImageView_->setClipsToBounds(true);
}

void PlaylistCell::installSubviews() {
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{coverImageView_, descriptionLabel_, durationLabel_})
        contentView()->addSubview(v);
}

// A null track leaves the row untouched. It can come from configuring without an entry, or from
// the observer below when its weak pointer has expired.
void PlaylistCell::refresh(const AudioEntity::Ptr& track) {
    if (!track) return;
    const bool playing = track->isPlayingValue();
    themed::setDuration(*durationLabel_, static_cast<std::uint64_t>(std::max(0, track->durationValue())), playing);
    updateCellText();
    // The new state is set before the indicator is updated, so the update works from the current
    // value.
    setShowPlayingState(playing);
    updatePlayingIndicatorView();
}

void PlaylistCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                               ImagePtr placeholder) {
    auto track = resolvedEntry(entity);
    // The comparison is between resolved tracks, so an alias and its target, or two aliases of one
    // track, count as the same entry.
    if (track != track_) {
        entryTokens_.clear();  // both observations of the old entry end
        // The base gets the entry as passed, not the resolved track, which is why updateCellText
        // has to look through an alias itself.
        BrowseListBaseTableViewCell::configureCellForAudioEntity(entity, parent, placeholder);
        track_ = track;
        if (track) {
            // The cell owns the tokens of these observations, so the callbacks hold the cell and
            // the track weakly; strong pointers could keep both alive through the cell's own
            // tokens.
            std::weak_ptr<PlaylistCell> weak = std::static_pointer_cast<PlaylistCell>(sharedCell());
            std::weak_ptr<AudioEntity> weakTrack = track;
            entryTokens_ += track->observe("isPlaying", [weak, weakTrack](const platform::ObservedChange&) {
                auto cell = weak.lock();
                if (cell) cell->refresh(weakTrack.lock());
            });
            entryTokens_ += track->observe("offlineAvailabilityCount", [weak](const platform::ObservedChange&) {
                if (auto cell = weak.lock()) cell->updateCellBackgroundColor();
            });
        }
    }
    // Runs for an unchanged entry too, so configuring the same track again still renews its cover,
    // text and duration.
    if (track) tonaric_loadCoverArtForAudioEntity(*coverImageView_, *track, placeholder);
    refresh(track);
}

void PlaylistCell::updateCellText() {
    auto item = audioEntity();
    if (item && item->type() == AudioEntityTypeSymlink) {
        // An alias takes its texts from its first child; one without children falls back to its
        // own name, artist and album.
        auto children = item->children();
        if (!children.empty()) item = children.front();
    }
    if (!item) return;
    const auto artist = item->artistName(), album = item->albumName();
    // Artist "A" and album "B" give "A - B"; with one missing the other stands alone, and with
    // both missing there is no detail line.
    std::optional<std::string> detail = artist && album ? std::optional<std::string>(*artist + " - " + *album)
                                                        : (artist ? artist : album);
    themed::setTitleDetailString(*descriptionLabel_, item->name(), detail, item->isPlayingValue());
}

void PlaylistCell::prepareForReuse() {
    BrowseListBaseTableViewCell::prepareForReuse();
    entryTokens_.clear();
    // Without this reset, a reused cell given the same track again would find it unchanged and
    // skip the observations that were just cleared.
    track_.reset();
    tonaric_cancelCoverArtLoading(*coverImageView_);
    coverImageView_->setImage(nullptr);
}

void PlaylistCell::layoutSubviews() {
    BrowseListBaseTableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double side = std::max(0.0, b.size.height - 8);
    coverImageView_->setFrame({8, 4, side, side});
    // The status marks (a cached dot, a star) keep the column at the right edge to themselves.
    const double durationRight = b.size.width - kStatusMarkColumn;
    durationLabel_->setFrame({durationRight - kDurationWidth, 0, kDurationWidth, b.size.height});
    const double left = 8 + side + 12;
    // In a row of 320 by 60 the cover is 52 wide and ends at 60, so the text starts at 72. The
    // duration fills 238 to 302, which leaves 302 - 64 - 72 - 4 = 162 for the text; the clamp
    // stops at 0 in a narrow row.
    descriptionLabel_->setFrame({left, 0, std::max(0.0, durationRight - kDurationWidth - left - 4), b.size.height});
}

// Taken from the cell's own bounds, not the content view's: 20 points in from the right edge, at
// half the height.
platform::graphics::Point PlaylistCell::centerPointForPlayingIndicatorView() {
    const auto b = bounds();
    return {b.size.width - 20, b.size.height / 2};
}

// The bars take the place of the duration and of the status mark beside it: with only the
// duration faded they would run into a star or a cached dot.
void PlaylistCell::showPlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    fadeInPlayingIndicatorOverAffectedViews(indicator);
}

void PlaylistCell::hidePlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    fadeOutPlayingIndicatorOverAffectedViews(indicator);
}

// The duration joins the views the base already names.
std::vector<std::shared_ptr<ui::View>> PlaylistCell::viewsAffectedByPlaybackIndicator() {
    auto views = BrowseListBaseTableViewCell::viewsAffectedByPlaybackIndicator();
    views.push_back(durationLabel_);
    return views;
}

}  // namespace tonaric
