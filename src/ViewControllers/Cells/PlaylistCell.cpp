#include "ViewControllers/Cells/PlaylistCell.h"

#include "Application/CoverArt/CoverArtLoading.h"
#include "Themes/ThemedLabel.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "platform/ui/Animation.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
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

void PlaylistCell::refresh(const AudioEntity::Ptr& track) {
    if (!track) return;
    const bool playing = track->isPlayingValue();
    themed::setDuration(*durationLabel_, static_cast<std::uint64_t>(std::max(0, track->durationValue())), playing);
    updateCellText();
    setShowPlayingState(playing);
    updatePlayingIndicatorView();
}

void PlaylistCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                               ImagePtr placeholder) {
    auto track = resolvedEntry(entity);
    if (track != track_) {
        entryTokens_.clear();  // both observations of the old entry end
        BrowseListBaseTableViewCell::configureCellForAudioEntity(entity, parent, placeholder);
        track_ = track;
        if (track) {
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
    if (track) tonaric_loadCoverArtForAudioEntity(*coverImageView_, *track, placeholder);
    refresh(track);
}

void PlaylistCell::updateCellText() {
    auto item = audioEntity();
    if (item && item->type() == AudioEntityTypeSymlink) {
        auto children = item->children();
        if (!children.empty()) item = children.front();
    }
    if (!item) return;
    const auto artist = item->artistName(), album = item->albumName();
    std::optional<std::string> detail = artist && album ? std::optional<std::string>(*artist + " - " + *album)
                                                        : (artist ? artist : album);
    themed::setTitleDetailString(*descriptionLabel_, item->name(), detail, item->isPlayingValue());
}

void PlaylistCell::prepareForReuse() {
    BrowseListBaseTableViewCell::prepareForReuse();
    entryTokens_.clear();
    track_.reset();
    tonaric_cancelCoverArtLoading(*coverImageView_);
    coverImageView_->setImage(nullptr);
}

void PlaylistCell::layoutSubviews() {
    BrowseListBaseTableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double side = std::max(0.0, b.size.height - 8);
    coverImageView_->setFrame({8, 4, side, side});
    durationLabel_->setFrame({b.size.width - 72, 0, 64, b.size.height});
    const double left = 8 + side + 12;
    descriptionLabel_->setFrame({left, 0, std::max(0.0, b.size.width - 72 - left - 4), b.size.height});
}

platform::graphics::Point PlaylistCell::centerPointForPlayingIndicatorView() {
    const auto b = bounds();
    return {b.size.width - 20, b.size.height / 2};
}

void PlaylistCell::showPlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    indicator->setAlpha(0);
    contentView()->addSubview(indicator);
    auto duration = durationLabel_;
    ui::Animation::animate(0.3, [indicator, duration] {
        indicator->setAlpha(1);
        duration->setAlpha(0);
    });
}

void PlaylistCell::hidePlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    auto duration = durationLabel_;
    ui::Animation::animate(
        0.3,
        [indicator, duration] {
            indicator->setAlpha(0);
            duration->setAlpha(1);
        },
        [indicator](bool) { indicator->removeFromSuperview(); });
}

}  // namespace tonaric
