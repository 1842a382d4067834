// The header picture of the list data sources: a random item of the list (optionally
// renewed by a timer), or a collage of up to ten random covers that is made again on every
// sub-type change.
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

#include <algorithm>

#include "Categories/RandomSequence.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

std::vector<AudioEntity::Ptr> BrowseViewControllerDataSource::entityItems() const {
    std::vector<AudioEntity::Ptr> out;
    // Rows that hold something other than an audio entity are left out, so the result can be
    // shorter than the list.
    for (const auto& object : allItems())
        if (auto entity = entityOf(object)) out.push_back(std::move(entity));
    return out;
}

void BrowseViewControllerDataSource::setRandomHeaderImageUpdateInterval(double seconds) {
    if (seconds != randomHeaderImageUpdateInterval_) randomHeaderImageUpdateInterval_ = seconds;
    startHeaderImageTimer();
}

void BrowseViewControllerDataSource::startHeaderImageTimer() {
    // An interval of zero or less stops the timer and forgets it.
    if (randomHeaderImageUpdateInterval_ <= 0) {
        if (headerImageUpdateTimer_) headerImageUpdateTimer_->invalidate();
        headerImageUpdateTimer_.reset();
        return;
    }
    if (hasHeaderImageUpdateTimer()) return;
    // The timer repeats, so it holds the data source weakly; a strong reference would keep the
    // list alive for as long as the timer runs.
    auto weak = weakDataSource();
    headerImageUpdateTimer_ = platform::Timer::scheduled(platform::seconds(randomHeaderImageUpdateInterval_), true,
                                                         [weak](platform::Timer&) {
                                                             if (auto self = weak.lock()) self->updateRandomHeaderImage();
                                                         });
}

void BrowseViewControllerDataSource::setUseRandomCollageHeaderImage(bool on) {
    // Only the change from off to on starts a collage; setting it on again does not restart one in
    // progress.
    const bool started = on && !useRandomCollageHeaderImage_;
    useRandomCollageHeaderImage_ = on;
    if (started) kickstartRandomHeaderImageGeneration();
}

std::shared_ptr<KWXImageCollageBuilder> BrowseViewControllerDataSource::imageCollageBuilder() {
    if (!imageCollageBuilder_) imageCollageBuilder_ = KWXImageCollageBuilder::create();
    return imageCollageBuilder_;
}

void BrowseViewControllerDataSource::updateRandomHeaderImage() {
    auto d = delegate();
    // No item is picked unless a delegate wants the picture.
    if (!d || !d->implementsRequestsHeaderImageShowing()) return;
    auto picked = randomObject(entityItems());
    // An empty list clears the previous pick. The entity is held weakly, so
    // objectForRandomHeaderImage yields null once nobody else keeps it.
    randomHeaderAudioEntity_ = picked ? *picked : nullptr;
    d->dataSourceRequestsHeaderImageShowing(*this, objectForRandomHeaderImage());
}

HeaderImageObject BrowseViewControllerDataSource::objectForRandomHeaderImage() const {
    if (useRandomCollageHeaderImage_) return imageCollageBuilder_ ? imageCollageBuilder_->collageImage() : nullptr;
    return randomHeaderAudioEntity_.lock();
}

void BrowseViewControllerDataSource::kickstartRandomHeaderImageGeneration() {
    // The old members must go first: a set that is still full would make updateCollageHeaderImage
    // swap one picture instead of choosing a whole new collage.
    headerImageEntities_.clear();
    imageCollageBuilder()->reset();
    tryGenerateHeaderImage(kCollageAttempts);
}

void BrowseViewControllerDataSource::tryGenerateHeaderImage(int attemptsLeft) {
    if (attemptsLeft <= 0) return;
    auto weak = weakDataSource();
    // Waits before each check, the first included. Starting with 2 attempts, it looks after one
    // delay and again after two, then gives up quietly.
    platform::DispatchQueue::main().after(platform::seconds(kCollageRetryDelay), [weak, attemptsLeft] {
        auto self = weak.lock();
        if (!self) return;
        // A finished fetch is enough even when it found nothing; otherwise one item is.
        if (self->didPerformFetch() || self->numberOfItems() >= 1) {
            self->imageCollageBuilder()->setImageCount(self->collageImageCount());
            self->updateCollageHeaderImage();
        } else {
            self->tryGenerateHeaderImage(attemptsLeft - 1);
        }
    });
}

// A short list gets a smaller collage: 4 items ask for 4 pictures.
std::size_t BrowseViewControllerDataSource::collageImageCount() const { return std::min(numberOfItems(), kCollageMaxImages); }

void BrowseViewControllerDataSource::updateCollageHeaderImage() {
    auto builder = imageCollageBuilder();
    const auto items = collageCandidates();
    // A full collage changes by one picture per call, any other state asks for the full number.
    // With 10 of 10 members, one new pick replaces one random old member and the set stays at 10.
    const std::size_t wanted = headerImageEntities_.size() == builder->imageCount() ? 1 : builder->imageCount();
    const auto picks = randomItems(items, static_cast<std::uint32_t>(wanted));

    if (!headerImageEntities_.empty()) {
        std::vector<AudioEntity::Ptr> others;
        // Members that were picked again are kept out of the draw, so a picture about to be loaded
        // is not dropped from the set.
        for (const auto& member : headerImageEntities_)
            if (std::find(picks.begin(), picks.end(), member) == picks.end()) others.push_back(member);
        for (const auto& dropped : randomItems(others, static_cast<std::uint32_t>(picks.size())))
            headerImageEntities_.erase(dropped);
    }
    headerImageEntities_.insert(picks.begin(), picks.end());

    const auto target = builder->targetImageSize();
    const auto& environment = DataSourceEnvironment::current();
    auto weak = weakDataSource();
    for (const auto& pick : picks) {
        auto view = std::make_shared<platform::ui::ImageView>();
        view->setFrame({0, 0, target.width / 2, target.height / 2});
        // This list owns the view while its cover loads. The callback has only a weak reference,
        // so the view does not end up owning itself through its own callback.
        activeImageLoadOps_.push_back(view);
        std::weak_ptr<platform::ui::ImageView> weakView = view;
        auto done = [weak, weakView](platform::ui::ImageView&, ImagePtr image, bool) {
            auto self = weak.lock();
            if (!self) return true;
            auto builder = self->imageCollageBuilder();
            // A failed load puts in the placeholder, so it still fills a place in the collage.
            builder->replaceImageAtRandomIndexWithImage(image ? image : DataSourceEnvironment::placeholder());
            auto& ops = self->activeImageLoadOps_;
            ops.erase(std::remove(ops.begin(), ops.end(), weakView.lock()), ops.end());
            // Built once nothing is pending, so the covers may arrive in any order. The header is
            // refreshed only when a collage was really made.
            if (builder->pendingImageCount() == 0) {
                builder->buildCollageImageWithCompletion([weak](ImagePtr collage) {
                    auto self = weak.lock();
                    if (self && collage) self->updateRandomHeaderImage();
                });
            }
            return true;
        };
        if (environment.loadCoverArt)
            environment.loadCoverArt(*view, *pick, done);
        else
            tonaric_loadCoverArtForAudioEntity(*view, *pick, nullptr, done);
    }
    // Asks for the header at once, without waiting for the covers; the finished collage follows
    // through the completion above.
    updateRandomHeaderImage();
}

}  // namespace tonaric
