#include "AppStore/CachedDocument.h"

#include "platform/foundation/Json.h"

#include <memory>
#include <string>

namespace tonaric {

void CachedDocument::load(const platform::UserDefaults& defaults) {
    const platform::Value date = defaults.object(dateKey);
    const platform::Value stored = defaults.object(documentKey);
    // The two keys are one record: half of it is none.
    if (!date.isDate() || !stored.isDictionary()) return;
    fetchDate = date.getDate();
    document = stored;
}

bool CachedDocument::save(platform::UserDefaults& defaults) const {
    if (fetchDate && document.exists()) {
        // The document first, and the date only once it is stored: a document the defaults
        // cannot hold (a text with a NUL character) must leave no fresh date that would vouch
        // for an older document.
        if (defaults.set(documentKey, document) && defaults.set(dateKey, *fetchDate)) return true;
        defaults.remove(dateKey);
        defaults.remove(documentKey);
        return false;
    }
    defaults.remove(dateKey);
    defaults.remove(documentKey);
    return true;
}

bool CachedDocument::isStale(double maxAge) const {
    if (!fetchDate || document.isNone()) return true;
    return platform::Date::now().timeIntervalSince(*fetchDate) > maxAge;
}

platform::Error remoteDocumentError(const char* errorDomain, long long code, const std::string& message) {
    return platform::Error(errorDomain, code,
                           std::make_shared<const platform::Value>(platform::Value::dictionary(
                               {{"NSLocalizedDescription", platform::Value(message)}})));
}

platform::Value jsonOfAnswer(const platform::net::HttpResult& result, std::optional<platform::Error>& error) {
    error = result.error;
    if (error) return platform::Value();
    platform::Error parseError;
    platform::Value answer = platform::parseJson(result.response.body, &parseError);
    if (answer.isNone()) error = parseError;
    return answer;
}

}  // namespace tonaric
