#pragma once
// How a Subsonic view becomes an HTTP request, and how the GET addresses for cover art and
// streams are built. Pure functions of their inputs: safe on any thread.

#include "Model/server/SubsonicAuth.h"
#include "Model/server/SubsonicServerSettings.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace tonaric {

inline constexpr double kSubsonicRequestTimeoutSeconds = 180;
// The largest view reply kept in memory; larger ones fail (audio and covers go to files).
inline constexpr int64_t kSubsonicMaxReplyBytes = 64LL * 1024 * 1024;

// Percent-encoding of a form value: ASCII letters, digits and - . _ ~ ! ' ( ) * stay, every
// other byte becomes %XX (upper-case hex).
std::string urlEncodeQueryValue(std::string_view text);
// Percent-encoding of a GET query key or value: also keeps $ + , ; : @ /.
std::string urlEncodeGetQueryComponent(std::string_view text);

// The form body of a view: "key=value" items joined by "&"; a list value gives one item per
// string or number element, in order; other values are dropped.
std::string encodeSubsonicFormBody(const platform::Value& params);
// The body of "scrobble": the other parameters as above, then one "id=..&time=.." pair per id
// (each id percent-encoded like every other value), the time stamp of the same position or
// `now`, in milliseconds since 1970.
std::string encodeScrobbleFormBody(const platform::Value& params, platform::Date now);

// Every view answers JSON except the two read as XML.
bool subsonicViewRepliesInJson(std::string_view view);

// The parameters a view sends: its own, with the base set merged over them ("v", "c", "f",
// credentials win); only its own without a base set; no "f" for XML views.
platform::Value subsonicRequestParams(std::string_view view, const platform::Value& viewParams,
                                      const std::optional<SubsonicParams>& baseParams);

// "view(k=v, k=v)" of the view's own parameters, without line breaks: names operations in logs.
std::string subsonicOperationName(std::string_view view, const platform::Value& viewParams);

// The POST request of a view: "<address>rest/<view>.view", the form body, the time-out, the
// proxy's basic authentication, the server's trust settings, and the acceptance rules of
// the reply (JSON content types for JSON views, any type for XML views).
platform::net::HttpRequest makeSubsonicViewRequest(const std::string& address, std::string_view view,
                                                   const platform::Value& requestParams,
                                                   const SubsonicServerSettings& settings,
                                                   platform::Date now = platform::Date::now());

// What replaces a redirect of a view request: the request first sent (method, headers, body)
// at the target without its query.
platform::net::HttpRequest subsonicRedirectedRequest(const platform::net::RedirectInfo& info);

// The query of a GET address: the base set with the extra parameters merged over it, keys
// and values percent-encoded; "" when there is no base set.
std::string buildSubsonicQueryString(const std::optional<SubsonicParams>& base, const SubsonicParams& extra);

// "<address>rest/<view>.view?<query>", with the proxy's basic-auth credentials as the user
// and password of the address when they are switched on.
std::string makeSubsonicGetUrl(const std::string& address, std::string_view view, const std::string& query,
                               const SubsonicServerSettings& settings);

// The value of the first "id" query item of the address in the text; nothing when the text
// is no URL or has no such item.
std::optional<std::string> subsonicTrackId(std::string_view urlText);

// The address with user info and the credential items (u, p, t, s) removed: what may be
// logged or stored.
std::string subsonicUrlWithoutCredentials(const std::string& url);

}  // namespace tonaric
