#include "ViewControllers/Main/FeedbackMail.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "Application/AppInformation.h"
#include "Application/AppUseTracker.h"
#include "Application/ApplicationServices.h"
#include "Application/ApplicationState.h"
#include "Application/SystemInformation.h"
#include "Cache/FileCache.h"
#include "Logging/Log.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/Main/VLTabBarController.h"
#include "ViewControllers/Settings/GeneralSettingsTexts.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Application.h"

namespace tonaric {

namespace {

constexpr std::uint64_t kMailLogsMaxTotal = 2 * 1024 * 1024;
constexpr double kMailLogsMaxAge = 86400;

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

std::string bytes(std::uint64_t n) { return byteCountText(static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX))); }

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string feedbackMailBody(const FeedbackFacts& f) {
    std::string out;
    out += "Please describe your question, feedback or issue you are experiencing.\n\n\n";
    out += "--- Please do not delete ---\n";
    out += "App version: " + f.appVersion + "\n";
    out += "OS version: " + f.systemVersion + "\n";
    out += "Device: " + f.deviceName + " (" + f.deviceIdentifier + ")\n";
    out += "Lang: " + f.language + "\n";
    out += "Disc size: " + bytes(f.discSize) + "\n";
    out += "Disc free: " + bytes(f.discFree) + "\n";
    out += "Mem free: " + bytes(f.memoryFree) + "\n";
    out += "Mem used: " + bytes(f.memoryUsed) + "\n";
    out += "Cache limit: " + bytes(f.cacheLimit) + "\n";
    out += "Cache used: " + bytes(f.cacheUsed) + "\n";
    out += "App icon: " + f.appIcon + "\n";
    out += "TabBar: [" + joined(f.tabs) + "]\n";
    out += "CarPlay: [" + joined(f.carPlayTabs) + "]\n";
    out += std::string("CarPlay connected: ") + (f.carPlayConnected ? "YES" : "NO") + "\n";
    out += "Widgets: [" + joined(f.widgets) + "]\n";
    out += "\nServer URL: " + mailableServerAddress(f.serverUrl) + "\n";
    out += "\n" + f.serverCapabilities + "\n";
    out += "\n--- Metrics for current version:\n" + AppUseTracker::describeMetrics(f.currentVersionMetrics);
    out += "\n--- Metrics for app lifetime:\n" + AppUseTracker::describeMetrics(f.lifetimeMetrics);
    return out;
}

std::string mailableServerAddress(const std::string& url) {
    std::string out = url;
    // The user-info part of "scheme://user:password@host".
    if (const auto scheme = out.find("://"); scheme != std::string::npos) {
        const auto hostStart = scheme + 3;
        const auto hostEnd = out.find_first_of("/?#", hostStart);
        const auto at = out.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
        if (at != std::string::npos && at >= hostStart && (hostEnd == std::string::npos || at < hostEnd)) out.erase(hostStart, at + 1 - hostStart);
    }
    const auto query = out.find('?');
    if (query == std::string::npos) return out;
    const auto fragment = out.find('#', query);
    const std::string tail = fragment == std::string::npos ? "" : out.substr(fragment);
    const std::string items = out.substr(query + 1, (fragment == std::string::npos ? out.size() : fragment) - query - 1);
    std::string kept;
    std::size_t start = 0;
    while (start <= items.size()) {
        auto end = items.find('&', start);
        if (end == std::string::npos) end = items.size();
        const std::string item = items.substr(start, end - start);
        const std::string name = lower(item.substr(0, item.find('=')));
        if (!item.empty() && name != "u" && name != "p" && name != "t" && name != "s") kept += (kept.empty() ? "" : "&") + item;
        start = end + 1;
    }
    return out.substr(0, query) + (kept.empty() ? "" : "?" + kept) + tail;
}

std::string mimeTypeForFileAtPath(const std::filesystem::path& path) {
    static const std::map<std::string, std::string> kTypes = {
        {".txt", "text/plain"},   {".log", "text/plain"},       {".json", "application/json"}, {".xml", "application/xml"},
        {".zip", "application/zip"}, {".gz", "application/gzip"}, {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},  {".pdf", "application/pdf"},  {".html", "text/html"},        {".csv", "text/csv"},
        {".sqlite", "application/vnd.sqlite3"},
    };
    const auto it = kTypes.find(lower(path.extension().string()));
    return it == kTypes.end() ? "text/plain" : it->second;
}

std::vector<platform::ui::MailAttachment> feedbackAttachments(const std::vector<std::string>& paths) {
    std::vector<platform::ui::MailAttachment> out;
    for (const auto& p : paths) {
        platform::Error error;
        auto data = platform::files::readFile(p, &error);
        if (!data) {
            TN_LOG("dbg", kLogError, "[E] the log file %s could not be attached: %s", p.c_str(), error.description().c_str());
            continue;
        }
        out.push_back({std::move(*data), mimeTypeForFileAtPath(p), std::filesystem::path(p).filename().string()});
    }
    return out;
}

std::optional<std::uint64_t> diskCapacity(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        TN_LOG("dbg", kLogError, "[E] getDiskCapacity: error = %s", std::strerror(errno));
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
}

FeedbackFacts gatherFeedbackFacts(ApplicationState& state, platform::ui::ViewController& screen, std::vector<std::string> widgets) {
    FeedbackFacts f;
    f.appVersion = AppShortVersionString().value_or("") + " (" + AppBuildVersion().value_or("") + ")";
    struct utsname names {};
    if (::uname(&names) == 0) f.systemVersion = std::string(names.sysname) + " " + names.release;
    f.deviceName = SystemInformation::hardwareDisplayNameFull();
    f.deviceIdentifier = SystemInformation::hardwareIdentifier();
    const auto& languages = state.environment().preferredLanguages;
    f.language = languages.empty() ? "" : languages.front();
    f.discSize = diskCapacity(state.environment().dataFolder.empty() ? platform::files::dataFolder() : state.environment().dataFolder).value_or(0);
    f.discFree = getFreeDiskspace().value_or(0);
    f.memoryFree = SystemInformation::getSystemMemoryFree();
    f.memoryUsed = SystemInformation::getSystemMemoryUsed();
    f.cacheLimit = state.fileCacheMaxSize();
    f.cacheUsed = state.fileCacheUsedSpace();
    f.appIcon = platform::ui::Application::shared().alternateIconName().value_or("");
    if (auto* tabs = dynamic_cast<VLTabBarController*>(screen.tabBarController())) f.tabs = tabs->titlesForConfiguredTabs();
    if (auto car = state.carPlayController()) {
        f.carPlayTabs = car->titlesForConfiguredTabs();
        f.carPlayConnected = car->carPlayConnected();
    }
    f.widgets = std::move(widgets);
    if (state.hasMediaHarvester()) {
        auto harvester = state.mediaHarvester();
        if (const auto& address = harvester->activeAddress()) f.serverUrl = address->address();
        if (auto capabilities = std::dynamic_pointer_cast<SubsonicServerCapabilities>(harvester->serverCapabilities()))
            f.serverCapabilities = capabilities->describedInWords();
    }
    f.currentVersionMetrics = AppUseTracker::defaultTracker().metricsForCurrentVersion();
    f.lifetimeMetrics = AppUseTracker::defaultTracker().metricsForAppLifetime();
    return f;
}

std::shared_ptr<platform::ui::MailComposeViewController> makeFeedbackMailComposer(const FeedbackFacts& facts) {
    auto composer = std::make_shared<platform::ui::MailComposeViewController>();
    composer->setSubject(AppDisplayName().value_or("Tonaric") + " support");
    composer->setToRecipients({AppSupportEmailAddress()});
    composer->setMessageBody(feedbackMailBody(facts), false);
    for (auto& a : feedbackAttachments(zzLogFilesForFeedback(kMailLogsMaxTotal, kMailLogsMaxAge).value_or(std::vector<std::string>{})))
        composer->addAttachmentData(std::move(a.data), std::move(a.mimeType), std::move(a.fileName));
    return composer;
}

}  // namespace tonaric
