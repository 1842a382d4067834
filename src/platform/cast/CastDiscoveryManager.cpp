/*
 * Keeps one device list built from two sources: the devices given to setDevices and the records a
 * browser reports. A change in either leads to publish, which merges them, keeps the objects of
 * unchanged devices, installs the new list and then runs the callbacks. The first startDiscovery
 * turns on listener calls and starts the browser, so the browser has to be set before it. When
 * browsing fails or ends, browsingEnded takes the announced receivers out of the list again.
 */
#include "platform/cast/CastDiscoveryManager.h"

namespace platform::cast {

void CastDiscoveryManager::addListener(const std::weak_ptr<CastDiscoveryManagerListener>& listener) {
    listeners_.push_back(listener);
}

CastDiscoveryManager::~CastDiscoveryManager() {
    // The callbacks given to start capture this, so browsing has to end before the members they
    // use are destroyed.
    if (browser_) browser_->stop();
}

void CastDiscoveryManager::setServiceBrowser(std::unique_ptr<ServiceBrowser> browser) {
    if (browser_) browser_->stop();
    browser_ = std::move(browser);
    browsing_ = false;
    if (!announced_.empty()) {
        announced_.clear();
        publish();
    }
}

void CastDiscoveryManager::startDiscovery() {
    if (active_) return;
    active_ = true;
    // Devices set before discovery were published while active_ was false, so listeners have not
    // heard of them yet.
    if (!devices_.empty()) notify();
    if (!browser_) return;
    // The browser calls neither callback once stopped, and it is stopped before it goes.
    const auto whyNot = browser_->start(
        [this](std::vector<ServiceRecord> records) {
            // The records are the full set announced now, so replacing the old ones is what drops
            // receivers that have gone.
            announced_.clear();
            for (const auto& record : records)
                if (auto device = deviceFromServiceRecord(record)) announced_.push_back(device);
            publish();
        },
        [this](std::string reason) { browsingEnded(reason); });
    browsing_ = !whyNot;
    if (whyNot) browsingEnded(*whyNot);
}

void CastDiscoveryManager::browsingEnded(const std::string& reason) {
    browsing_ = false;
    if (browser_) browser_->stop();  // frees what it still holds
    if (!announced_.empty()) {
        announced_.clear();
        publish();
    }
    if (onBrowsingEnded) onBrowsingEnded(reason);
}

std::shared_ptr<CastDevice> CastDiscoveryManager::deviceAtIndex(std::size_t index) const {
    return index < devices_.size() ? devices_[index] : nullptr;
}

std::shared_ptr<CastDevice> CastDiscoveryManager::deviceWithUniqueId(const std::string& uniqueId) const {
    for (const auto& d : devices_)
        if (d->uniqueId() == uniqueId) return d;
    return nullptr;
}

void CastDiscoveryManager::setDevices(std::vector<std::shared_ptr<CastDevice>> devices) {
    own_ = std::move(devices);
    publish();
}

void CastDiscoveryManager::publish() {
    std::vector<std::shared_ptr<CastDevice>> devices = mergedDevices(own_, announced_);
    for (auto& d : devices) {
        // devices_ still holds the previous list here, so the lookup finds the object callers may
        // already hold. A device whose port changed fails the test below and gets a new object.
        auto old = deviceWithUniqueId(d->uniqueId());
        if (old && old->friendlyName() == d->friendlyName() && old->host() == d->host() && old->port() == d->port())
            d = old;
    }
    // Compared before the move empties devices. One receiver leaving as another arrives gives
    // equal sizes: onCountChanged stays quiet, but listeners are still called.
    const bool countChanged = devices.size() != devices_.size();
    devices_ = std::move(devices);
    if (countChanged && onCountChanged) onCountChanged();
    if (active_) notify();
}

void CastDiscoveryManager::notify() {
    // Iterates over a copy, because a listener may call addListener from its callback and
    // reallocate listeners_. One added that way is first called on the next change.
    auto listeners = listeners_;
    for (auto& weak : listeners)
        if (auto l = weak.lock()) l->didUpdateDeviceList();
}

std::vector<std::shared_ptr<CastDevice>> CastDiscoveryManager::devicesFromSetting(const Value& setting) {
    std::vector<std::shared_ptr<CastDevice>> out;
    for (const auto& entry : setting.arrayItems()) {
        const std::string host = entry["host"].string();
        if (host.empty()) continue;
        auto port = entry["port"].getInteger().value_or(8009);
        // Checked before the narrowing cast below, which would turn 70000 into 4464.
        if (port <= 0 || port > 65535) continue;
        std::string id = entry["id"].string();
        if (id.empty()) id = host + ":" + std::to_string(port);
        std::string name = entry["name"].string();
        if (name.empty()) name = host;
        out.push_back(std::make_shared<CastDevice>(id, name, host, static_cast<std::uint16_t>(port),
                                                   entry["model"].string()));
    }
    return out;
}

std::shared_ptr<CastDevice> CastDiscoveryManager::deviceFromServiceRecord(const ServiceRecord& record) {
    if (record.host.empty() || record.port == 0) return nullptr;
    auto txt = [&record](const char* key) {
        auto it = record.txt.find(key);
        return it == record.txt.end() ? std::string() : it->second;
    };
    std::string id = txt("id");
    if (id.empty()) id = record.host + ":" + std::to_string(record.port);
    std::string name = txt("fn");
    if (name.empty()) name = record.serviceName;
    if (name.empty()) name = record.host;
    auto device = std::make_shared<CastDevice>(id, name, record.host, record.port, txt("md"));
    device->setStatusText(txt("rs"));
    return device;
}

std::vector<std::shared_ptr<CastDevice>> CastDiscoveryManager::mergedDevices(
    std::vector<std::shared_ptr<CastDevice>> fromSetting, const std::vector<std::shared_ptr<CastDevice>>& announced) {
    for (const auto& device : announced) {
        if (!device) continue;
        bool named = false;
        for (std::size_t i = 0; i < fromSetting.size() && !named; ++i) {
            const auto& mine = fromSetting[i];
            // Devices appended below are searched too, so a second announcement of the same
            // receiver matches the first.
            named = mine->uniqueId() == device->uniqueId() || (mine->host() == device->host() && mine->port() == device->port());
        }
        if (!named) fromSetting.push_back(device);
    }
    return fromSetting;
}

}  // namespace platform::cast
