// Fuzz target over the reading of M3U and PLS playlists that a network address answers with
// instead of audio: any text as the first bytes of such an answer. Every address taken from it
// must be one whole line item of the form scheme://...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AudioLibrary/core/NetFile.h"

namespace {
volatile size_t g_playlistSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto items = tonal::playlistAddresses(text);
    if (!items) return 0;
    size_t n = 0;
    for (const std::string& item : *items) {
        if (item.find("://") == std::string::npos || item.find_first_of("\r\n") != std::string::npos ||
            text.find(item) == std::string_view::npos) {
            std::fprintf(stderr, "a playlist item is not one line item of the text: \"%s\"\n", item.c_str());
            std::abort();
        }
        n += item.size();
    }
    g_playlistSink = g_playlistSink + n;
    return 0;
}
