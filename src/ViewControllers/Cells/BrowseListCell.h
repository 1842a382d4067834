#pragma once
// BrowseListCell: a container row (artist, album, playlist, podcast, genre, folder ...): the
// cover, the name, an optional subtitle (an album's artist outside its artist's page) and a
// detail line of year, count, duration and genre; a spinner while the container loads from
// the server. A playlist the server gives no picture shows its first track's cover. With the small and medium list sizes the subtitle leads the detail line instead
// of taking a line of its own. The row follows the load state of the item it shows now (a new
// item moves the observation), and a finished load takes away only the spinner it put up.
//
// BrowseListTableViewCell: a container in a plain row: name, a detail line of year, counts
// and duration, the cover from the server.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "ViewControllers/Cells/BrowseListBaseTableViewCell.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

class BrowseListCell : public BrowseListBaseTableViewCell {
public:
    TONARIC_UI_CLASS("BrowseListCell", BrowseListBaseTableViewCell)
    explicit BrowseListCell(std::string reuseIdentifier = "");

    std::shared_ptr<platform::ui::Label> browseTextLabel() const { return browseTextLabel_; }
    std::shared_ptr<platform::ui::ImageView> browseImageView() const { return browseImageView_; }
    bool didObserve() const { return static_cast<bool>(loadObservation_); }
    // The subtitle line and the detail parts as the row shows them.
    std::optional<std::string> subtitle() const { return subtitle_; }
    const std::vector<std::string>& detailParts() const { return detailParts_; }

    void configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                     ImagePtr coverArtPlaceholderImage) override;
    void updateCellText() override;
    void adaptToLoadOperationState();
    void prepareForReuse() override;
    void layoutSubviews() override;
    // The item whose cover the row shows for an item.
    static AudioEntity::Ptr pictureOf(const AudioEntity::Ptr& item);

protected:
    void installSubviews() override;
    platform::graphics::Point centerPointForPlayingIndicatorView() override;

private:
    std::shared_ptr<platform::ui::Label> browseTextLabel_;
    std::shared_ptr<platform::ui::ImageView> browseImageView_;
    platform::ObserverToken loadObservation_;
    AudioEntity::Ptr observedItem_;
    std::weak_ptr<platform::ui::ActivityIndicatorView> spinner_;
    std::optional<std::string> subtitle_;
    std::vector<std::string> detailParts_;
    // The text as set, and the width its title was last fitted to.
    platform::graphics::AttributedString fullText_;
    double fittedWidth_ = -1;
    void fitText();
};

class BrowseListTableViewCell : public BrowseListBaseTableViewCell {
public:
    TONARIC_UI_CLASS("BrowseListTableViewCell", BrowseListBaseTableViewCell)
    explicit BrowseListTableViewCell(std::string reuseIdentifier = "");

    void configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                     ImagePtr coverArtPlaceholderImage) override;
    void updateCellText() override;
    std::string detailText() const;
};

// "1 track", "12 tracks"...: the singular for exactly one.
std::string countText(std::int64_t count, const char* singular, const char* plural);

}  // namespace tonaric
