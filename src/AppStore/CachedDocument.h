#pragma once
// A small remote document kept in the user defaults as a pair of keys, its fetch date and the
// document itself, written and removed together; and the JSON of an HTTP answer.
//
// Threads: the owner's (main thread).

#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpResponse.h"

namespace tonaric {

struct CachedDocument {
    const char* dateKey;
    const char* documentKey;
    std::optional<platform::Date> fetchDate;
    platform::Value document;  // a dictionary, or None

    // Adopts both keys only when the first holds a date and the second a dictionary.
    void load(const platform::UserDefaults& defaults);
    // Writes both keys when both values are there, else removes both. False when the
    // defaults refused the document: then neither key is left.
    bool save(platform::UserDefaults& defaults) const;
    // Missing, incomplete, or older than `maxAge` seconds (exactly that old is not stale).
    bool isStale(double maxAge) const;
};

// The largest answer a remote document may be; a larger one fails the request.
inline constexpr long long kRemoteDocumentMaxBytes = 1 << 20;
// JSON that is not an object, where a document must be one (the code in the caller's domain).
inline constexpr long long kRemoteDocumentNotAnObject = 3;
platform::Error remoteDocumentError(const char* errorDomain, long long code, const std::string& message);

// The parsed body of an answer; None with `error` set when the request failed (an error
// status fails it too) or the body is not JSON.
platform::Value jsonOfAnswer(const platform::net::HttpResult& result, std::optional<platform::Error>& error);

}  // namespace tonaric
