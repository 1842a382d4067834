// Fuzz target over what the program reads back from its own files, which anything with access
// to the user's folders can change: property lists (the cache index, the saved play queue and
// the user defaults are read through one parser) and the cached file's address attribute.
//
// The first byte picks the reader:
//   even: the rest as a property list (XML or binary), written back in both forms and read
//         again; as a cache index, it is decoded, written as the cache writes it and decoded
//         again, which must give the same entries in the same order;
//   odd:  the rest as the address attribute of a cached file (the bit rate it asked for, the
//         form it is stored in).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Cache/CacheIndex.h"
#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Cache/StoredUrl.h"
#include "platform/foundation/PropertyList.h"

namespace {

volatile size_t g_plistSink;

[[noreturn]] void plistFuzzFault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The index as the cache writes it: the direct XML text, or the general encoder when a text
// cannot be stored that way.
platform::Value cacheIndexWrittenAndRead(const tonaric::CacheIndexCopy& copy) {
    if (auto xml = tonaric::CacheIndex::encodeXml(copy)) return platform::parsePropertyList(*xml);
    auto text = platform::serializePropertyList(tonaric::CacheIndex::encode(copy), platform::PropertyListFormat::Xml);
    return text ? platform::parsePropertyList(*text) : platform::Value();
}

size_t readCacheIndex(const platform::Value& plist) {
    const tonaric::CacheIndex index = tonaric::CacheIndex::decode(plist);
    const tonaric::CacheIndex again = tonaric::CacheIndex::decode(cacheIndexWrittenAndRead(index.copy()));
    if (again.keys() != index.keys()) plistFuzzFault("the cache index reads back with other keys or another order");
    if (again.size() != index.size()) plistFuzzFault("the cache index reads back with another size");
    size_t n = 0;
    for (const auto& key : index.keys()) {
        const tonaric::CacheEntryInfo* a = index.find(key);
        const tonaric::CacheEntryInfo* b = again.find(key);
        if (!a || !b) plistFuzzFault("a listed cache key has no entry");
        if (a->filename != b->filename || a->filesize != b->filesize)
            plistFuzzFault("a cache entry reads back with another file");
        n += a->filename.size();
    }
    return n;
}

size_t readPlist(std::string_view bytes) {
    const platform::Value plist = platform::parsePropertyList(bytes);
    size_t n = 0;
    for (auto format : {platform::PropertyListFormat::Xml, platform::PropertyListFormat::Binary})
        if (auto text = platform::serializePropertyList(plist, format))
            n += text->size() + platform::parsePropertyList(*text).isDictionary();
    if (plist.isDictionary()) n += readCacheIndex(plist);
    return n;
}

size_t readAddressAttribute(std::string_view text) {
    size_t n = tonaric::CachedAudioExtendedFileAttributes::maxBitRateInUrl(text);
    if (auto stored = tonaric::storableUrlString(text))
        n += stored->size() + tonaric::CachedAudioExtendedFileAttributes::maxBitRateInUrl(*stored);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    g_plistSink = g_plistSink + (data[0] % 2 == 0 ? readPlist(rest) : readAddressAttribute(rest));
    return 0;
}
