/*
 * Draws a directory host, builds the station-list address on it and gathers the answer into one
 * result struct. Host names pass a syntax check in the constructor, which is why the address can
 * later be put together by plain concatenation. The host is drawn anew for each address, so a
 * later request can land on another mirror. The variant with a completion builds on the plain
 * request, chains its block and then starts the operation.
 */
#include "RadioDirectory/RadioBrowser/RadioBrowserAPI.h"

#include "Categories/OperationChaining.h"
#include "Categories/RandomSequence.h"
#include "Logging/Log.h"

#include <cctype>

namespace tonaric {

std::vector<std::string> RadioBrowserAPI::builtInMirrorHosts() {
    return {"de1.api.radio-browser.info", "nl1.api.radio-browser.info", "at1.api.radio-browser.info"};
}

// A stored list that is empty or holds no strings gives no hosts at all; the built-in list stands
// in just when nothing is stored.
std::vector<std::string> RadioBrowserAPI::mirrorHostsFromDefaults(const platform::UserDefaults& defaults) {
    platform::Value stored = defaults.object(kMirrorHostsKey);
    if (stored.isNone()) return builtInMirrorHosts();
    std::vector<std::string> hosts;
    for (const auto& entry : stored.arrayItems())
        if (const std::string* host = entry.getString()) hosts.push_back(*host);
    return hosts;
}

bool RadioBrowserAPI::isUsableHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    std::size_t i = 0;
    if (host.front() == '[') {
        std::size_t close = host.find(']');
        // At least one character must stand between the brackets: "[]" has its close at 1 and is
        // refused.
        if (close == std::string::npos || close < 2) return false;
        for (std::size_t k = 1; k < close; ++k) {
            char c = host[k];
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
        }
        i = close + 1;
    } else {
        for (; i < host.size() && host[i] != ':'; ++i) {
            char c = host[i];
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
        }
        if (i == 0) return false;
    }
    if (i == host.size()) return true;
    // What is left must be a colon and one to five digits. In "[::1]:8080" the rest starts at 5
    // and is 5 characters long, within the 6 that ":65535" takes; "host:" and "[::1]x" are
    // refused.
    if (host[i] != ':' || i + 1 == host.size() || host.size() - i > 6) return false;
    for (++i; i < host.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(host[i]))) return false;
    return true;
}

RadioBrowserAPI::RadioBrowserAPI(std::vector<std::string> mirrorHosts, platform::net::TlsTrust trust,
                                 std::shared_ptr<platform::net::HttpClient> session)
    : trust_(std::move(trust)), session_(std::move(session)) {
    for (auto& host : mirrorHosts) {
        if (isUsableHost(host))
            hosts_.push_back(std::move(host));
        else
            TN_LOG("radiorepo", kLogError, "[E] RadioBrowserAPI: not a directory host name: \"%s\"", host.c_str());
    }
}

std::string RadioBrowserAPI::apiURL() const {
    auto host = randomObject(hosts_);
    if (!host) return {};
    return "https://" + *host + "/json/stations?order=name";
}

std::shared_ptr<MOK2JSONGetOperation> RadioBrowserAPI::fetchAllRadioStations() const {
    std::string url = apiURL();
    if (url.empty())
        TN_LOG("radiorepo", kLogError, "[E] RadioBrowserAPI: the setting %s names no usable directory host",
               kMirrorHostsKey);
    return MOK2JSONGetOperation::newJsonOperationForURL(url, "stations", session_, trust_);
}

std::shared_ptr<MOK2JSONGetOperation> RadioBrowserAPI::fetchAllRadioStationsWithCompletion(
    std::function<void(const FetchResult&)> completion) const {
    auto op = fetchAllRadioStations();
    if (completion) {
        // The block is kept with the operation, so a strong pointer in it would form a cycle.
        // Chaining comes before the start so that a quick finish cannot slip past the completion.
        std::weak_ptr<MOK2JSONGetOperation> weak = op;
        kwx_addCompletionBlock(op, [weak, completion = std::move(completion)] {
            auto self = weak.lock();
            if (!self) return;
            FetchResult r;
            platform::Value json = self->json();
            if (json.isArray()) r.stations = std::move(json);
            r.body = self->resultData();
            if (auto head = self->response()) r.status = head->status;
            r.error = self->error();
            completion(r);
        });
    }
    op->start();
    return op;
}

}  // namespace tonaric
