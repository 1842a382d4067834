#pragma once
// DownloadQueueCell: a row of the download queue. It shows the track with its artist and
// album, its cover, and its download: the state or the bytes and the rate while it runs, with
// a progress bar. The screen refreshes the visible rows' download state once a second.
//
// The row keeps its download weakly: one the download manager dropped is looked up again at
// the next refresh. A row whose download is gone keeps the last state it showed (a finished
// download reads "Finished" until the track leaves the queue), not "Pending" again.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ViewControllers/Cells/BrowseListBaseTableViewCell.h"
#include "ViewControllers/Downloads/DownloadStatusText.h"

namespace platform::ui {
class Label;
class ImageView;
class ProgressView;
}  // namespace platform::ui

namespace tonaric {

class Download;

class DownloadQueueCell : public BrowseListBaseTableViewCell {
public:
    TONARIC_UI_CLASS("DownloadQueueCell", BrowseListBaseTableViewCell)
    static constexpr const char* kReuseIdentifier = "downloadQueueCell";
    // The running or queued download of a track, if there is one.
    using DownloadLookup = std::function<std::shared_ptr<Download>(const AudioEntity::Ptr&)>;

    explicit DownloadQueueCell(std::string reuseIdentifier);

    void setDownloadLookup(DownloadLookup lookup) { lookup_ = std::move(lookup); }
    std::shared_ptr<Download> download() const { return download_.lock(); }
    std::shared_ptr<platform::ui::Label> descriptionLabel() const { return descriptionLabel_; }
    std::shared_ptr<platform::ui::ImageView> coverImageView() const { return coverImageView_; }
    std::shared_ptr<platform::ui::ProgressView> progressView() const { return progressView_; }
    std::shared_ptr<platform::ui::Label> downloadStatusLabel() const { return statusLabel_; }
    // The state text the row shows now (none before the first refresh).
    const std::optional<std::string>& statusText() const { return statusText_; }

    void configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                     ImagePtr coverArtPlaceholderImage) override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    void updateCellBackgroundColor() override;
    void updateCellText() override;
    void updateDownloadStatus();

protected:
    void installSubviews() override;

private:
    void show(const DownloadProgressFacts& facts);

    std::shared_ptr<platform::ui::Label> descriptionLabel_, statusLabel_;
    std::shared_ptr<platform::ui::ImageView> coverImageView_;
    std::shared_ptr<platform::ui::ProgressView> progressView_;
    std::weak_ptr<Download> download_;
    bool hadDownload_ = false;
    std::optional<std::string> statusText_;
    DownloadLookup lookup_;
};

}  // namespace tonaric
