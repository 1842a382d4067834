#pragma once
// The widget centre: where the app asks for its home-screen widgets to be drawn again, and
// learns which of its widgets the user has placed.
//
// The app and the widget host meet in one folder:
//   reload-stamp.plist     written here: {"reloadCount": N, "requested": date}; N grows by
//                          one with every reload request, across runs; the widget program
//                          watches the file and draws its timelines again when it changes
//   placed-widgets.plist   written by the widget host: an array of {"kind": string,
//                          "family": string}, one per placed widget; no file: none placed
// Both are property lists replaced whole by a rename, so neither side reads half a file. The
// placed-widgets file comes from another program: an entry that is no dictionary or has no
// kind text is not a widget.
//
// Threads: `reloadAllTimelines` from any thread (requests are taken one at a time);
// `getCurrentConfigurations` reads on a worker thread and replies there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::widgetkit {

inline constexpr const char* kWidgetCenterErrorDomain = "WidgetCenterErrorDomain";
inline constexpr const char* kReloadStampFileName = "reload-stamp.plist";
inline constexpr const char* kPlacedWidgetsFileName = "placed-widgets.plist";
// The centre's folder in the app group's container.
inline constexpr const char* kWidgetCenterFolderName = "widgetcenter";

// One widget the user placed.
struct WidgetInfo {
    std::string kind;
    std::string family;  // as the host names it ("systemSmall", ...); empty when it did not say
};

class WidgetCenter {
public:
    // The list, or nothing with the error that kept the host's file from being read.
    using ConfigurationsReply = std::function<void(std::optional<std::vector<WidgetInfo>> widgets, const Error& error)>;

    // Meets the widget host in `folder` (made at the first reload).
    explicit WidgetCenter(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Counts the request and stamps it into the reload stamp; false (with the cause) when the
    // stamp could not be written.
    bool reloadAllTimelines(Error* error = nullptr);
    // Reload requests this centre took.
    std::uint64_t reloadRequestCount() const;
    // The count the stamp in `folder` holds (0 without a readable stamp).
    static std::uint64_t reloadStampCount(const std::filesystem::path& folder);

    // Replies once, on a worker thread: the placed widgets, an empty list when the host wrote
    // none, or the error when its file is unreadable or not a list.
    void getCurrentConfigurations(ConfigurationsReply reply) const;

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::uint64_t requests_ = 0;
    std::uint64_t stamp_ = 0;  // the count last stamped (0: not read yet)
};

}  // namespace platform::widgetkit
