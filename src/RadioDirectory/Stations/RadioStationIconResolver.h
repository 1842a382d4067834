#pragma once
// RadioStationIconResolver: finds icons for radio stations that have none by reading their
// home pages (http or https only, at most 1 MiB, 5 s without data ends the read) and taking
// the best image the page names (see StationIconLinks.h). A station is read once at a time:
// while its page is being read it is pending, and asking again does nothing. When the last
// pending station is done, the stations' database context is saved.
//
// Threads: main thread. The page reads deliver there (through the client's main-loop
// delivery); the stations are main-context items.

#include "Model/objects/AudioEntity.h"
#include "platform/net/HttpClient.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonaric {

class RadioStationIconResolver : public std::enable_shared_from_this<RadioStationIconResolver> {
public:
    static constexpr double kHomePageTimeoutSeconds = 5.0;
    static constexpr std::size_t kHomePageMaxBytes = 1024 * 1024;

    static std::shared_ptr<RadioStationIconResolver> sharedInstance();
    // `client` must deliver on the main thread (the shared client when empty).
    explicit RadioStationIconResolver(std::shared_ptr<platform::net::HttpClient> client = nullptr);

    // Reads the home pages of the stations that have no icon and a home page.
    void resolve(const std::vector<AudioEntity::Ptr>& stations);
    static std::vector<std::string> imageUrlsFromHtml(std::string_view html, const std::string& baseUrl);
    static std::optional<std::int64_t> widthFromAppleTouchIconLink(std::string_view tag);
    // Ends the station's look-up; the last one saves the stations' context.
    void removePendingResolveForRadioStation(const AudioEntity::Ptr& station);
    bool isPending(const AudioEntity::Ptr& station) const;
    std::size_t pendingCount() const { return pendingResolves_.size(); }

private:
    void pageArrived(const AudioEntity::Ptr& station, const std::string& homePage, const platform::net::HttpResult& r);

    std::shared_ptr<platform::net::HttpClient> client_;
    std::vector<AudioEntity::Ptr> pendingResolves_;  // by identity
};

}  // namespace tonaric
