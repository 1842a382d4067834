#pragma once
// The rows of playable items: BrowseListTrackCell shows the track number ("-" without one;
// a radio station's row has no number column, its name starts there), the title over an artist and album line (in an album of one artist the artist is left out;
// a radio station says "From server" unless it was added on the device), and the duration,
// which the playing indicator takes the place of. BrowseListTrackWithCoverCell adds the cover.
// With a section index shown the duration stands 8 points further from the right edge.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Cells/BrowseListBaseTableViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

class BrowseListTrackCell : public BrowseListBaseTableViewCell {
public:
    TONARIC_UI_CLASS("BrowseListTrackCell", BrowseListBaseTableViewCell)
    explicit BrowseListTrackCell(std::string reuseIdentifier = "");

    std::shared_ptr<platform::ui::Label> trackNameLabel() const { return trackNameLabel_; }
    std::shared_ptr<platform::ui::Label> trackNumberLabel() const { return trackNumberLabel_; }
    std::shared_ptr<platform::ui::Label> trackDurationLabel() const { return trackDurationLabel_; }
    // The duration's distance from the right edge: 0, or -8 beside a section index.
    double durationRightPaddingConstant() const { return durationRightPadding_; }
    // The artist and album line of the row.
    std::optional<std::string> detailLine() const;

    void configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                     ImagePtr coverArtPlaceholderImage) override;
    void accountForSectionIndex(bool shown) override;
    void updateCellText() override;
    void layoutSubviews() override;

protected:
    platform::graphics::Point centerPointForPlayingIndicatorView() override;
    void showPlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) override;
    void hidePlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) override;
    std::vector<std::shared_ptr<platform::ui::View>> viewsAffectedByPlaybackIndicator() override;
    void installSubviews() override;
    // Where the labels start (after the cover in the cover row).
    virtual double leadingInset() const { return 0; }

private:
    std::shared_ptr<platform::ui::Label> trackNameLabel_, trackNumberLabel_, trackDurationLabel_;
    double durationRightPadding_ = 0;
    bool numberShown_ = true;
};

class BrowseListTrackWithCoverCell : public BrowseListTrackCell {
public:
    TONARIC_UI_CLASS("BrowseListTrackWithCoverCell", BrowseListTrackCell)
    explicit BrowseListTrackWithCoverCell(std::string reuseIdentifier = "");
    std::shared_ptr<platform::ui::ImageView> coverImageView() const { return coverImageView_; }

    void configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                     ImagePtr coverArtPlaceholderImage) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

protected:
    void installSubviews() override;
    double leadingInset() const override;

private:
    std::shared_ptr<platform::ui::ImageView> coverImageView_;
};

}  // namespace tonaric
