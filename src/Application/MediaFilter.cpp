/*
 * Keeps the media folder in focus and the filter state that follows from it. A focus shows in
 * focus_, in the folder's selected flag and in the folder id inside state_, and
 * setFocusMediaFolder updates them together. The state object is never edited in place: a changed
 * copy replaces it, and observers are told by key.
 */
#include "Application/MediaFilter.h"

#include <cstdio>

namespace tonaric {

std::shared_ptr<MediaFilter> MediaFilter::initWithMediaFolders(const AudioEntity::Ptr& mediaFoldersContainer) {
    std::shared_ptr<MediaFilter> filter(new MediaFilter());
    filter->container_ = mediaFoldersContainer;
    filter->loadFocusedMediaFolder();
    return filter;
}

AudioEntity::List MediaFilter::mediaFolders() const {
    auto container = container_;
    return container ? container->children() : AudioEntity::List{};
}

void MediaFilter::loadFocusedMediaFolder() {
    // The first selected folder wins; with none selected the focus stays empty and nothing is
    // announced.
    for (const auto& folder : mediaFolders()) {
        if (folder->isSelected()) {
            setFocusMediaFolder(folder);
            return;
        }
    }
}

void MediaFilter::setFocusMediaFolder(const AudioEntity::Ptr& folder) {
    // Must come before the new folder is selected: when the same folder is chosen again, the later
    // setSelected(true) restores its flag.
    if (focus_) focus_->setSelected(false);
    const auto& container = container_;
    const std::int32_t folders = container ? container->childCountValue() : 0;
    MediaFilterState next = state_->copy();
    bool changed = false;
    if (folders < 2) {
        // Nothing to choose between: a focus is dropped, a new one ignored.
        if (focus_) {
            focus_ = nullptr;
            next.setMediaFolderId(std::nullopt);
            changed = true;
        }
    } else {
        focus_ = folder;
        if (folder) folder->setSelected(true);
        next.setMediaFolderId(folder ? folder->providerId() : std::nullopt);
        changed = true;
    }
    // Choosing the same folder again yields an equal state, which is not published, while the
    // focus key below is announced on every call.
    if (changed && !next.isEqual(*state_)) setMediaFilterState(std::make_shared<const MediaFilterState>(std::move(next)));
    didChangeValueForKey(kFocusMediaFolderKey);
}

void MediaFilter::setMediaFilterState(MediaFilterStatePtr state) {
    // Null stands for a default state, so state_ can be dereferenced without a check elsewhere.
    state_ = state ? std::move(state) : std::make_shared<const MediaFilterState>();
    didChangeValueForKey(kMediaFilterStateKey);
}

std::any MediaFilter::valueForKey(std::string_view key) const {
    // std::any_cast must name the member's exact pointer type, or the cast fails.
    if (key == kFocusMediaFolderKey) return std::any(focus_);
    if (key == kMediaFilterStateKey) return std::any(state_);
    return MediaFilterService::valueForKey(key);
}

std::string MediaFilter::debugDescription() const {
    char head[48];
    std::snprintf(head, sizeof head, "<MediaFilter %p:", static_cast<const void*>(this));
    std::string folders;
    for (const auto& f : mediaFolders()) folders += (folders.empty() ? "" : ", ") + f->nameValue();
    return std::string(head) + "\n  focusMediaFolder=" + (focus_ ? focus_->nameValue() : "(null)") +
           "\n  mediaFolders=[ " + folders + " ]" + "\n  mediaFilterState=" + state_->debugDescription() + "\n>";
}

}  // namespace tonaric
