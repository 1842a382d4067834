#pragma once
// The feedback mail Home prepares: the facts of the app, the device and the server in a fixed
// order, the use metrics, and the newest log files as attachments. The facts are gathered
// apart from the text, so the text can be checked on its own.
//
// Threads: main thread (the facts read the application state and the tab bar).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/MailComposeViewController.h"

namespace platform::ui {
class ViewController;
}

namespace tonaric {

class ApplicationState;

struct FeedbackFacts {
    std::string appVersion;  // "2.1 (210)"
    std::string systemVersion;
    std::string deviceName, deviceIdentifier;
    std::string language;
    std::uint64_t discSize = 0, discFree = 0;
    std::uint64_t memoryFree = 0, memoryUsed = 0;
    std::uint64_t cacheLimit = 0, cacheUsed = 0;
    std::string appIcon;  // empty for the standard icon
    std::vector<std::string> tabs, carPlayTabs;
    bool carPlayConnected = false;
    std::vector<std::string> widgets;
    std::string serverUrl;  // as the client uses it; credentials are removed when written
    std::string serverCapabilities;
    platform::Dictionary currentVersionMetrics, lifetimeMetrics;
};

// The mail's text, in its fixed order.
std::string feedbackMailBody(const FeedbackFacts& facts);
// A server address as it may leave the device: without a user name or password and without
// the u, p, t and s query parameters ("http://u:pw@host/?u=a&p=b&v=1" gives
// "http://host/?v=1").
std::string mailableServerAddress(const std::string& url);
// The MIME type of a file name's extension, "text/plain" for one the table does not know.
std::string mimeTypeForFileAtPath(const std::filesystem::path& path);
// The files' contents as attachments named after the files; a file that cannot be read is
// left out (logged).
std::vector<platform::ui::MailAttachment> feedbackAttachments(const std::vector<std::string>& paths);
// The size of the file system holding `path`; nothing (logged) when it cannot be read.
std::optional<std::uint64_t> diskCapacity(const std::filesystem::path& path);

// The facts of the running app; `screen` finds the tab bar it sits in.
FeedbackFacts gatherFeedbackFacts(ApplicationState& state, platform::ui::ViewController& screen, std::vector<std::string> widgets);

// The composer filled with the mail: subject, the support address, the text, and the newest
// log files (below 2 MiB together, less than a day old, at least the newest).
std::shared_ptr<platform::ui::MailComposeViewController> makeFeedbackMailComposer(const FeedbackFacts& facts);

}  // namespace tonaric
