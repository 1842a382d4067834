#pragma once
// PlaylistCell: an entry of a playlist or of the play queue (an alias entry shows its target
// track): the cover, the title over an artist and album line, the duration. It follows the
// entry's playing and cached state by itself; given another entry it ends both observations
// of the old one, and given the same entry again it keeps them and skips the base's setup.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Cells/BrowseListBaseTableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

class PlaylistCell : public BrowseListBaseTableViewCell {
public:
    TONARIC_UI_CLASS("PlaylistCell", BrowseListBaseTableViewCell)
    explicit PlaylistCell(std::string reuseIdentifier = "");

    std::shared_ptr<platform::ui::Label> descriptionLabel() const { return descriptionLabel_; }
    std::shared_ptr<platform::ui::Label> durationLabel() const { return durationLabel_; }
    std::shared_ptr<platform::ui::ImageView> coverImageView() const { return coverImageView_; }
    // How many observations of entries the cell holds (tests).
    std::size_t entryObservations() const { return entryTokens_.size(); }

    void configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                     ImagePtr coverArtPlaceholderImage) override;
    void updateCellText() override;
    void prepareForReuse() override;
    void layoutSubviews() override;

protected:
    void installSubviews() override;
    platform::graphics::Point centerPointForPlayingIndicatorView() override;
    void showPlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) override;
    void hidePlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) override;
    std::vector<std::shared_ptr<platform::ui::View>> viewsAffectedByPlaybackIndicator() override;

private:
    void refresh(const AudioEntity::Ptr& track);

    std::shared_ptr<platform::ui::Label> descriptionLabel_, durationLabel_;
    std::shared_ptr<platform::ui::ImageView> coverImageView_;
    AudioEntity::Ptr track_;
    platform::ObserverTokenBag entryTokens_;
};

}  // namespace tonaric
