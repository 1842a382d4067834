/*
 * Turns view parameters into HTTP form, either a POST request with an encoded body or a GET
 * address with a query. For a POST, subsonicRequestParams merges the view's parameters with the
 * login ones, and makeSubsonicViewRequest encodes the result and adds timeouts, trust settings and
 * headers. For a GET, buildSubsonicQueryString produces the query that makeSubsonicGetUrl appends.
 * The functions keep no state, and the current time is passed in, so equal input gives equal
 * output.
 */
#include "Model/server/SubsonicRequest.h"

#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/net/Url.h"

#include <cmath>
#include <cstdio>

namespace tonaric {

namespace {

// A string as it is, a number in decimal; nothing for other values.
std::optional<std::string> scalarText(const platform::Value& v) {
    if (const std::string* s = v.getString()) return *s;
    // Booleans go out as 1 or 0, not as words.
    if (auto b = v.getBool()) return std::string(*b ? "1" : "0");
    if (auto i = v.getInteger()) return std::to_string(*i);
    if (auto d = v.getDouble()) {
        // Whole numbers lose their fraction, so 320.0 is sent as "320". The bound keeps the cast
        // within range and also turns away infinity; NaN already fails the first comparison.
        if (std::floor(*d) == *d && std::fabs(*d) < 1e15) return std::to_string(static_cast<long long>(*d));
        char buf[64];
        // Seventeen significant digits let any finite double be read back unchanged.
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return std::string(buf);
    }
    return std::nullopt;
}

void appendItem(std::string& out, const std::string& key, const std::string& value) {
    // The separator depends on whether anything has been written, so out must hold nothing but
    // pairs.
    if (!out.empty()) out += '&';
    out += urlEncodeQueryValue(key);
    out += '=';
    out += urlEncodeQueryValue(value);
}

std::string millisecondsText(platform::Date d) {
    // Rounds down to the second before scaling: 1700000000.9 seconds gives 1700000000000.
    return std::to_string(static_cast<long long>(std::floor(d.secondsSince1970)) * 1000);
}

}  // namespace

// For POST bodies; GET queries use the other encoding below, and the two should not be swapped.
std::string urlEncodeQueryValue(std::string_view text) {
    return platform::text::percentEncoded(text, platform::text::PercentEncoding::FormValue);
}

std::string urlEncodeGetQueryComponent(std::string_view text) {
    return platform::text::percentEncoded(text, platform::text::PercentEncoding::QueryItem);
}

std::string encodeSubsonicFormBody(const platform::Value& params) {
    const platform::Dictionary* dict = params.getDictionary();
    if (dict == nullptr) return {};
    std::string out;
    for (const auto& [key, value] : *dict) {
        if (const platform::Array* list = value.getArray()) {
            // An array repeats its key for each item. Items with no scalar text, such as nested
            // arrays, are skipped, and an empty array writes nothing.
            for (const platform::Value& item : *list)
                if (auto text = scalarText(item)) appendItem(out, key, *text);
        } else if (auto text = scalarText(value)) {
            appendItem(out, key, *text);
        }
    }
    return out;
}

// Writes each id directly followed by its own time, which the general encoder cannot do because it
// finishes one key before starting the next.
std::string encodeScrobbleFormBody(const platform::Value& params, platform::Date now) {
    const platform::Dictionary* dict = params.getDictionary();
    if (dict == nullptr) return {};
    std::string out;
    for (const auto& [key, value] : *dict) {
        // Held back here and written as pairs below.
        if (key == "id" || key == "time") continue;
        if (auto text = scalarText(value)) appendItem(out, key, *text);
    }
    // The ids must be an array even for a single track; otherwise the body ends without any id.
    const platform::Array* ids = (*dict)["id"].getArray();
    const platform::Array* times = (*dict)["time"].getArray();
    if (ids == nullptr) return out;
    for (size_t i = 0; i < ids->size(); ++i) {
        auto id = scalarText((*ids)[i]);
        // Skipping an id still advances the index, so later ids keep their own times.
        if (!id) continue;
        // The fallback when the list of times is absent, shorter than the ids, or has an unusable
        // entry. With ids a and b and one date at 1000 seconds, a gets 1000000 and b gets now.
        std::string time = millisecondsText(now);
        if (times != nullptr && i < times->size()) {
            const platform::Value& t = (*times)[i];
            // Dates are converted, but numbers and text pass through as they are and so must
            // already be in milliseconds.
            if (auto date = t.getDate()) time = millisecondsText(*date);
            else if (auto text = scalarText(t)) time = *text;
        }
        appendItem(out, "id", *id);
        appendItem(out, "time", time);
    }
    return out;
}

// Controls both the removal of "f" and the accepted content types, which must agree on the reply
// format.
bool subsonicViewRepliesInJson(std::string_view view) { return view != "getPlaylist" && view != "getMusicDirectory"; }

platform::Value subsonicRequestParams(std::string_view view, const platform::Value& viewParams,
                                      const std::optional<SubsonicParams>& baseParams) {
    platform::Value merged = viewParams.isDictionary() ? viewParams : platform::Value();
    // Set after the view's own parameters, so the login and client values win when a key occurs in
    // both.
    if (baseParams)
        for (const auto& [key, value] : *baseParams) merged.set(key, value);
    // Must follow the merge, since the base parameters may bring "f" in. Without it a Subsonic
    // server answers in XML.
    if (!subsonicViewRepliesInJson(view)) merged.remove("f");
    return merged;
}

// Pass the view's own parameters, not the merged ones: values are written out in full, and the
// merged set includes the login.
std::string subsonicOperationName(std::string_view view, const platform::Value& viewParams) {
    std::string items;
    if (const platform::Dictionary* dict = viewParams.getDictionary()) {
        for (const auto& [key, value] : *dict) {
            if (!items.empty()) items += ", ";
            items += key + "=" + (value.isString() ? value.string() : value.description());
        }
    }
    std::string name = std::string(view) + "(" + items + ")";
    std::string out;
    // Line breaks inside a value, such as a playlist name, are dropped so that the name stays on
    // one log line.
    for (char c : name)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

platform::net::HttpRequest makeSubsonicViewRequest(const std::string& address, std::string_view view,
                                                   const platform::Value& requestParams,
                                                   const SubsonicServerSettings& settings, platform::Date now) {
    platform::net::HttpRequest r;
    r.method = "POST";
    // The address must end in a slash, because "rest/" is joined straight onto it.
    r.url = address + "rest/" + std::string(view) + ".view";
    r.body = view == "scrobble" ? encodeScrobbleFormBody(requestParams, now) : encodeSubsonicFormBody(requestParams);
    r.contentType = "application/x-www-form-urlencoded; charset=utf-8";
    // Zero or a negative setting selects the default; the total deadline below is passed on as it
    // is.
    r.timeoutSeconds = settings.requestTimeoutSeconds > 0 ? settings.requestTimeoutSeconds : kSubsonicRequestTimeoutSeconds;
    r.totalTimeoutSeconds = settings.requestDeadlineSeconds;
    // The user, token and salt (or password) ride in the body: they go to the server the user
    // named and nowhere else.
    r.keepsToItsOrigin = true;
    r.maxBodyBytes = kSubsonicMaxReplyBytes;
    // This HTTP login is separate from the Subsonic login in the body, and a server may need both.
    if (auto basic = subsonicBasicAuthCredentials(settings))
        r.setHeader("Authorization", platform::net::basicAuthorization(basic->first, basic->second));
    r.trust.pinnedKeySha256 = settings.pinnedCertificateKeySha256;
    r.trust.caBundlePath = settings.caBundlePath;
    if (subsonicViewRepliesInJson(view)) r.acceptableContentTypes = {"application/json", "text/json", "text/javascript"};
    return r;
}

platform::net::HttpRequest subsonicRedirectedRequest(const platform::net::RedirectInfo& info) {
    // Copying the original keeps the method, body, headers and trust settings. The target's query
    // is dropped because the parameters already travel in the body.
    platform::net::HttpRequest next = info.original;
    next.url = platform::net::urlWithoutQuery(info.target);
    return next;
}

std::string buildSubsonicQueryString(const std::optional<SubsonicParams>& base, const SubsonicParams& extra) {
    // Without base parameters there is no login, so the result is empty even when extra has
    // entries.
    if (!base) return {};
    SubsonicParams merged = *base;
    // Here the extra values win over the base, the reverse of subsonicRequestParams.
    for (const auto& [key, value] : extra) merged.set(key, value);
    std::string out;
    for (const auto& [key, value] : merged) {
        auto text = scalarText(value);
        // Arrays are left out, so a GET query cannot repeat a key.
        if (!text) continue;
        if (!out.empty()) out += '&';
        out += urlEncodeGetQueryComponent(key) + "=" + urlEncodeGetQueryComponent(*text);
    }
    return out;
}

std::string makeSubsonicGetUrl(const std::string& address, std::string_view view, const std::string& query,
                               const SubsonicServerSettings& settings) {
    std::string url = address + "rest/" + std::string(view) + ".view?" + query;
    // A bare address cannot carry a header, so the basic login goes into its user-info part.
    if (auto basic = subsonicBasicAuthCredentials(settings))
        url = platform::net::urlWithUserInfo(url, basic->first, basic->second);
    return url;
}

std::optional<std::string> subsonicTrackId(std::string_view urlText) {
    auto url = platform::Url::parse(urlText);
    // A bare id or relative path is not taken for a stream address.
    if (!url || !url->hasAuthority()) return std::nullopt;
    for (const auto& item : url->queryItems()) {
        if (item.name != "id") continue;
        // An "id" without a value gives empty text, distinct from the nothing returned when no
        // "id" exists.
        if (!item.value) return std::string();
        auto decoded = platform::percentDecode(*item.value);
        // If the escapes cannot be decoded, the raw text is returned instead.
        return decoded ? *decoded : std::string(*item.value);
    }
    return std::nullopt;
}

std::string subsonicUrlWithoutCredentials(const std::string& url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return url;
    // Removes the login from both places it can occur, the user-info part and the Subsonic query
    // items; others, such as id, remain.
    return parsed->withoutUserInfo().withoutQueryItems({"u", "p", "t", "s"}).absoluteString();
}

}  // namespace tonaric
