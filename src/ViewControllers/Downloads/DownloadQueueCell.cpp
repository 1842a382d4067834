/*
 * Draws one queue row: cover, title with artist and album, status text and progress bar.
 * Configuring the cell resolves the entity, hands it to the base class, starts the cover load and
 * ends in updateCellText, which also refreshes the download state. A periodic caller can use
 * updateDownloadStatus alone, which leaves title and cover untouched. Both ways end in show, where
 * plain progress facts become the text and the bar. The lookup must be set before configuring, or
 * the first refresh finds no download.
 */
#include "ViewControllers/Downloads/DownloadQueueCell.h"

#include "Application/CoverArt/CoverArtLoading.h"
#include "Downloading/Download.h"
#include "Themes/ThemedLabel.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {

namespace ui = platform::ui;

DownloadQueueCell::DownloadQueueCell(std::string reuseIdentifier)
    : BrowseListBaseTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      descriptionLabel_(std::make_shared<ui::Label>()),
      statusLabel_(std::make_shared<ui::Label>()),
      coverImageView_(std::make_shared<ui::ImageView>()),
      progressView_(std::make_shared<ui::ProgressView>()) {
    descriptionLabel_->setAccessibilityIdentifier("descriptionLabel");
    descriptionLabel_->setNumberOfLines(2);
    statusLabel_->setAccessibilityIdentifier("downloadStatusLabel");
    statusLabel_->setNumberOfLines(1);
    coverImageView_->setAccessibilityIdentifier("coverImageView");
    coverImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    coverImageView_->setClipsToBounds(true);
    coverImageView_->layer().cornerRadius = 4;
    progressView_->setAccessibilityIdentifier("progressView");
    progressView_->setAccessibilityLabel("Background Download");
}

void DownloadQueueCell::installSubviews() {
    contentView()->addSubview(coverImageView_);
    contentView()->addSubview(descriptionLabel_);
    contentView()->addSubview(statusLabel_);
    contentView()->addSubview(progressView_);
}

void DownloadQueueCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                                    ImagePtr placeholder) {
    auto item = entity;
    // A link in the queue stands for the track it points at.
    if (item && item->type() == AudioEntityTypeSymlink) {
        auto children = item->children();
        // A link without children stays as it is, so the row then shows the link's own name.
        if (!children.empty()) item = children.front();
    }
    // The base gets the resolved track, not the link, because the text and the download lookup
    // below work from audioEntity().
    BrowseListBaseTableViewCell::configureCellForAudioEntity(item, parent, placeholder);
    if (item) tonaric_loadCoverArtForAudioEntity(*coverImageView_, *item, placeholder);
    updateCellText();
}

void DownloadQueueCell::prepareForReuse() {
    BrowseListBaseTableViewCell::prepareForReuse();
    tonaric_cancelCoverArtLoading(*coverImageView_);
    coverImageView_->setImage(nullptr);
    // The weak pointer and the flag go together. Were hadDownload_ left true, a next track without
    // a download would return early from updateDownloadStatus and keep the previous track's status
    // on screen.
    download_.reset();
    hadDownload_ = false;
    statusText_.reset();
}

// This list marks neither cached nor playing rows by colour.
void DownloadQueueCell::updateCellBackgroundColor() { ThemeAwareCell::updateCellBackgroundColor(); }

void DownloadQueueCell::updateCellText() {
    // Runs before the check for an item, so the status is refreshed even when there is no title to
    // write.
    updateDownloadStatus();
    auto item = audioEntity();
    if (!item) return;
    auto artist = item->artistName(), album = item->albumName();
    // Empty names count as missing, so the separator never stands beside nothing: "A" and "B" give
    // "A - B", an empty artist with "B" gives "B", and two empty names give no detail.
    if (artist && artist->empty()) artist.reset();
    if (album && album->empty()) album.reset();
    std::optional<std::string> detail;
    if (artist && album)
        detail = *artist + " - " + *album;
    else
        detail = artist ? artist : album;
    themed::setTitleDetailString(*descriptionLabel_, item->name(), detail, item->isPlayingValue());
}

void DownloadQueueCell::updateDownloadStatus() {
    auto download = download_.lock();
    // The lookup runs only when the held download has expired, so a live one costs no search at
    // each refresh.
    if (!download && lookup_ && audioEntity()) {
        download = lookup_(audioEntity());
        download_ = download;
    }
    if (!download && hadDownload_) return;  // gone: the last state stays
    // A row that never had a download gets past the return above and shows the default facts.
    hadDownload_ = hadDownload_ || download;
    DownloadProgressFacts facts;
    if (download) {
        facts.status = static_cast<std::int32_t>(download->status());
        facts.completion = download->completionPercentage();
        facts.received = download->progressContentLength();
        facts.expected = download->expectedContentLength();
        facts.rate = download->incomingSecondsPerSecondAvg();
    }
    show(facts);
}

void DownloadQueueCell::show(const DownloadProgressFacts& facts) {
    progressView_->setHidden(downloadProgressHidden(facts));
    progressView_->setProgress(facts.completion);
    statusText_ = downloadStatusText(facts);
    themed::setDetailString(*statusLabel_, statusText_);
}

void DownloadQueueCell::layoutSubviews() {
    BrowseListBaseTableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // For a content view 88 high and 320 wide, side is 72, left is 96 and width is 212. The title
    // then ends at 54.4, the status at 74.4, and the bar spans 78 to 81. The lower bounds of zero
    // keep a tiny row from getting negative sizes.
    const double side = std::max(0.0, b.size.height - 16);
    coverImageView_->setFrame({12, 8, side, side});
    const double left = 12 + side + 12;
    const double width = std::max(0.0, b.size.width - left - 12);
    descriptionLabel_->setFrame({left, 6, width, b.size.height * 0.55});
    statusLabel_->setFrame({left, 6 + b.size.height * 0.55, width, 20});
    progressView_->setFrame({left, b.size.height - 10, width, 3});
}

}  // namespace tonaric
