// Fuzz target over the link grammar: any text as a link (query items, command, the server
// link's contents, what may be logged) and as the values inside one (booleans, integers,
// counted values).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DeepLinks/DeepLinkGrammar.h"

namespace {
volatile size_t g_linkSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace dl = tonaric::deeplink;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t n = dl::command(text).size() + dl::loggableLink(text).size() + dl::isAppLink(text);
    if (auto items = dl::queryItems(text)) {
        for (const auto& item : *items) {
            n += item.name.size() + item.value.size() + dl::linkBoolValue(item.value) + dl::stringBoolValue(item.value);
            const dl::CountedValue counted = dl::countedValue(item.value);
            n += counted.kind.size() + static_cast<size_t>(dl::effectiveCount(counted, 25));
            n += static_cast<size_t>(dl::integerValue(item.value));
        }
        if (auto server = dl::serverLink(*items)) n += server->url.size() + server->username.size() + server->name.size();
    }
    n += dl::lowercased(text).size();
    g_linkSink = g_linkSink + n;
    return 0;
}
