#pragma once
// Follows a folder another program writes into: after a file in it is written and closed,
// renamed into it, renamed away or removed, or the folder itself goes, the callback runs on
// the main run loop with the names of the files concerned. A reader learns of each change
// as it happens instead of looking again and again (inotify).
//
// Threads: make and destroy on the main thread; the callback runs there, never after the
// watch is destroyed.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/foundation/ObserverToken.h"

namespace platform {

class FolderWatch {
public:
    // The names of the files that changed; `folderGone` when the folder itself was removed or
    // moved (the watch ends then).
    using Changed = std::function<void(const std::set<std::string>& names, bool folderGone)>;

    // Nothing, with `problem` saying why, when the folder cannot be watched (it is missing).
    static std::unique_ptr<FolderWatch> start(const std::filesystem::path& folder, Changed changed, std::string* problem);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

private:
    FolderWatch() = default;
    void readEvents();

    int fd_ = -1;
    Changed changed_;
    ObserverToken watch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
