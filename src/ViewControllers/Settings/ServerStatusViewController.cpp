#include "ViewControllers/Settings/ServerStatusViewController.h"

#include "Logging/Log.h"
#include "Model/server/ServerScanController.h"
#include "ViewControllers/Settings/ServerListForm.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/ui/TableView.h"

namespace tonaric {

namespace {
constexpr const char* kServerStatusReloadSelector = "reloadMediaSection";

std::uint64_t serverStatusCount(const std::function<std::uint64_t()>& source) { return source ? source() : 0; }
}  // namespace

ServerStatusViewController::ServerStatusViewController(ServerStatusServicesPtr services,
                                                       std::shared_ptr<TNThemeManager> themeManager)
    : SettingsFormViewController(std::move(themeManager)),
      services_(services ? std::move(services) : std::make_shared<const ServerStatusServices>()) {}

ServerStatusViewController::~ServerStatusViewController() {
    platform::cancelPreviousPerformRequests(this);
    if (mediaRefreshTimer_) mediaRefreshTimer_->invalidate();
}

void ServerStatusViewController::viewDidLoad() {
    SettingsFormViewController::viewDidLoad();
    form_ = std::make_shared<ServerStatusForm>(services_);
    form_->serverList = std::make_shared<ServerListForm>(services_);
    setForm(form_);
    registerFormAction("visitServerWebPage", [this](auto&) {
        auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
        if (!server || !services_->openUrl) return;
        services_->openUrl(webPageAddress(server->address()));
    });
    registerFormAction("reloadMedia", [this](auto&) {
        if (services_->reloadMedia) services_->reloadMedia();
    });
    registerFormAction("startServerScan", [this](auto&) {
        if (services_->startServerScan) services_->startServerScan();
        manageMediaRefreshTimer(true);
    });
    if (services_->updateScanStatus) services_->updateScanStatus();
}

void ServerStatusViewController::takeLiveValues() {
    form_->connectionStatus = serverStatusCount(services_->serverStatus);
    form_->artistCount = serverStatusCount(services_->artistCount);
    form_->albumCount = serverStatusCount(services_->albumCount);
    form_->trackCount = serverStatusCount(services_->scanCount);
}

void ServerStatusViewController::viewWillAppear(bool animated) {
    SettingsFormViewController::viewWillAppear(animated);
    auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
    setTitle(server ? server->name() : std::string());
    takeLiveValues();
    // The rows follow the selected server (name, address, whether it can scan).
    formController()->rebuild();

    observations_.clear();
    if (services_->observeServerStatus)
        observations_ += services_->observeServerStatus([this](std::uint64_t status) {
            form_->connectionStatus = status;
            reloadMediaSection();
        });
    if (services_->observeIndexing)
        observations_ += services_->observeIndexing([this] {
            reloadMediaSection();
            manageMediaRefreshTimer(true);
        });
    if (services_->observeScan)
        observations_ += services_->observeScan([this] {
            form_->trackCount = serverStatusCount(services_->scanCount);
            reloadMediaSection();
            manageMediaRefreshTimer(true);
        });
    manageMediaRefreshTimer(true);
}

void ServerStatusViewController::viewWillDisappear(bool animated) {
    SettingsFormViewController::viewWillDisappear(animated);
    observations_.clear();
    manageMediaRefreshTimer(false);
}

void ServerStatusViewController::reloadMediaSection() {
    platform::cancelPreviousPerformRequests(this, kServerStatusReloadSelector);
    platform::performAfterDelay(platform::RunLoop::main(), this, kServerStatusReloadSelector,
                                platform::seconds(kReloadDelay), [this] { reloadStatusSectionNow(); });
}

void ServerStatusViewController::reloadStatusSectionNow() {
    auto table = tableView();
    auto row = formController()->indexPathForKey(ServerStatusForm::kStatusKey);
    if (!table || !row || row->section >= table->numberOfSections()) return;
    ++statusSectionReloads_;
    table->reloadSections({row->section}, platform::ui::TableRowAnimation::None);
}

void ServerStatusViewController::manageMediaRefreshTimer(bool wanted) {
    auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
    const bool harvesting = server && server->indexingValue();
    const bool scanning = services_->scanStatus && services_->scanStatus() == ScanStatusScanning;
    if (wanted && (harvesting || scanning)) {
        if (!mediaRefreshTimer_)
            mediaRefreshTimer_ = platform::Timer::scheduled(platform::RunLoop::main(), platform::seconds(kCountInterval),
                                                            true, [this](platform::Timer&) { reloadMediaCounts(); });
        return;
    }
    if (mediaRefreshTimer_) {
        mediaRefreshTimer_->invalidate();
        mediaRefreshTimer_.reset();
    }
}

void ServerStatusViewController::reloadMediaCounts() {
    const std::uint64_t artists = serverStatusCount(services_->artistCount);
    const std::uint64_t albums = serverStatusCount(services_->albumCount);
    const std::uint64_t scanned = serverStatusCount(services_->scanCount);
    if (artists != form_->artistCount) form_->artistCount = artists;
    if (albums != form_->albumCount) form_->albumCount = albums;
    if (scanned != form_->trackCount) form_->trackCount = scanned;
    reloadMediaSection();
    // The harvest or scan may have ended without a change being seen here.
    manageMediaRefreshTimer(true);
}

std::string ServerStatusViewController::webPageAddress(const std::string& serverAddress) {
    auto url = platform::Url::parse(serverAddress);
    std::string scheme = url ? std::string(url->scheme()) : std::string();
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https") return serverAddress;
    return "http://" + serverAddress;
}

}  // namespace tonaric
