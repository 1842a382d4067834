#pragma once
// MediaFilter: the media-folder focus of one server's library, owned by the application
// state (one per selected server). It holds the focused folder ("focusMediaFolder", nothing for
// all media) and publishes the filter value the lists apply ("mediaFilterState"), replaced as a
// whole when it changes. The focus is remembered in the library database as the Selected flag
// of the folder's record, so it survives restarts and each server keeps its own.
//
// Focusing needs a choice: on a server with fewer than two media folders a focus is ignored,
// and a focus left from a time with more folders is cleared. Observers of "focusMediaFolder"
// hear every call of setFocusMediaFolder (the repository is told again each time); observers of
// "mediaFilterState" only a new value.
//
// Threads: main thread only, like the main database context that holds the folders.

#include <memory>
#include <string>
#include <vector>

#include "Application/ControllerServices.h"
#include "Application/MediaFilterState.h"
#include "Model/objects/AudioEntity.h"

namespace tonaric {

class MediaFilter final : public MediaFilterService {
public:
    static constexpr const char* kFocusMediaFolderKey = "focusMediaFolder";
    static constexpr const char* kMediaFilterStateKey = "mediaFilterState";

    // Keeps the media-folders container and restores the stored focus. The container is held
    // strongly: the store keeps no object alive by itself, so a weak reference would lose it.
    static std::shared_ptr<MediaFilter> initWithMediaFolders(const AudioEntity::Ptr& mediaFoldersContainer);

    const char* className() const override { return "MediaFilter"; }

    // Walks the container's children and focuses the first selected one; nothing when none is.
    void loadFocusedMediaFolder();
    // The container's children, in no defined order.
    AudioEntity::List mediaFolders() const;
    AudioEntity::Ptr mediaFoldersContainer() const { return container_; }
    void setMediaFoldersContainer(const AudioEntity::Ptr& container) { container_ = container; }

    AudioEntity::Ptr focusMediaFolder() const override { return focus_; }
    void setFocusMediaFolder(const AudioEntity::Ptr& folder) override;
    MediaFilterStatePtr mediaFilterState() const override { return state_; }
    // Publishes a new value (the caller hands over a state it no longer edits).
    void setMediaFilterState(MediaFilterStatePtr state);

    std::any valueForKey(std::string_view key) const override;
    std::string debugDescription() const;

private:
    MediaFilter() = default;

    AudioEntity::Ptr container_;
    AudioEntity::Ptr focus_;
    MediaFilterStatePtr state_ = std::make_shared<const MediaFilterState>();
};

}  // namespace tonaric
