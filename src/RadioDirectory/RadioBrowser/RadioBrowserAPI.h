#pragma once
// RadioBrowserAPI: the client of the public radio-station directory. It asks one of the
// directory's mirror hosts, picked at random for every request, for the full station list
// ("https://HOST/json/stations?order=name").
//
// The mirror hosts are a setting: a list of host names (with an optional ":port"), always
// spoken to over https with the certificate chain and the host name checked. Entries that
// are not plain host names are left out (and logged), so a setting cannot point the request
// at another path or scheme.
//
// Threads: any. The operations' completions run on the web session's queue.

#include "RadioDirectory/MOK2JSONGetOperation.h"
#include "platform/foundation/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

class RadioBrowserAPI {
public:
    // The user-default key of the mirror hosts, and the built-in list it is registered with.
    static constexpr const char* kMirrorHostsKey = "kRadioBrowserMirrorHosts";
    static std::vector<std::string> builtInMirrorHosts();
    // The hosts the setting names (the built-in list while none is stored).
    static std::vector<std::string> mirrorHostsFromDefaults(const platform::UserDefaults& defaults);
    // A usable host name: letters, digits, "-", "." and an optional ":port" (or an IPv6
    // literal in brackets).
    static bool isUsableHost(const std::string& host);

    // `trust` replaces the system's roots (tests); `session` the shared web session.
    explicit RadioBrowserAPI(std::vector<std::string> mirrorHosts, platform::net::TlsTrust trust = {},
                             std::shared_ptr<platform::net::HttpClient> session = nullptr);

    const std::vector<std::string>& mirrorHosts() const { return hosts_; }
    // The station-list address on a random usable host; "" when the setting names none.
    std::string apiURL() const;

    // The station-list request, not started (endpoint id "stations").
    std::shared_ptr<MOK2JSONGetOperation> fetchAllRadioStations() const;
    // What a fetch brought: the parsed list (None when the body was not a JSON list), the
    // raw body (nothing without one), the HTTP status (0 without an answer) and the error.
    struct FetchResult {
        platform::Value stations;
        MOK2HTTPOperation::Body body;
        int status = 0;
        std::optional<platform::Error> error;
    };
    // Started; the completion (when given) is chained onto the operation.
    std::shared_ptr<MOK2JSONGetOperation> fetchAllRadioStationsWithCompletion(
        std::function<void(const FetchResult&)> completion) const;

private:
    std::vector<std::string> hosts_;
    platform::net::TlsTrust trust_;
    std::shared_ptr<platform::net::HttpClient> session_;
};

}  // namespace tonaric
