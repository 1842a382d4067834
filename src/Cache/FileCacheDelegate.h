#pragma once
// How a file cache reports files entering and leaving it. Called on the thread that made the
// change (the main thread in this system), after the change is complete.

#include <any>
#include <string>

#include "platform/foundation/Url.h"

namespace tonaric {

class FileCache;

class FileCacheDelegate {
public:
    virtual ~FileCacheDelegate() = default;
    // The folder and the index were emptied.
    virtual void fileCacheDidClear(FileCache& cache) = 0;
    // A file was inserted: the path as it was handed in, its key, the URL it stands for and
    // the caller's object (for the audio cache, the track record).
    virtual void fileCache(FileCache& cache, const std::string& addedFile, const std::string& cacheId,
                           const platform::Url& url, const std::any& object) = 0;
    // An entry was evicted: the path of its file and its key.
    virtual void fileCache(FileCache& cache, const std::string& removedFile, const std::string& cacheId) = 0;
};

}  // namespace tonaric
