#pragma once
// Names of cached files. A file name read from the index or made from a key is only ever used
// as one component inside the cache folder, never as a path of its own; these checks keep a
// damaged or hostile index (or key) from reaching outside the folder or onto its own files.

#include <string>
#include <string_view>

namespace tonaric {

// One plain component: not empty, at most 255 bytes, no "/" or NUL, not starting with "."
// (which also rules out "." and "..", the index's temporary files and hidden files).
bool isSafeCacheFileName(std::string_view name);

// The extension a cached file may carry: the given one in lower case when it is 1 to 8 of
// [a-z0-9], else empty (no extension).
std::string sanitizedCacheFileExtension(std::string_view extension);

// The extension of the last component of `path` (after its last "."), or empty.
std::string_view pathExtension(std::string_view path);
// The last component of `path`.
std::string_view lastPathComponent(std::string_view path);

// key + "." + extension, or the key alone when the extension is empty.
std::string cacheFileName(std::string_view key, std::string_view sanitizedExtension);

}  // namespace tonaric
