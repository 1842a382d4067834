#include "platform/cast/CastDiscoveryManager.h"

namespace platform::cast {

void CastDiscoveryManager::addListener(const std::weak_ptr<CastDiscoveryManagerListener>& listener) {
    listeners_.push_back(listener);
}

void CastDiscoveryManager::startDiscovery() {
    if (active_) return;
    active_ = true;
    if (!devices_.empty()) notify();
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
    for (auto& d : devices) {
        auto old = deviceWithUniqueId(d->uniqueId());
        if (old && old->friendlyName() == d->friendlyName() && old->host() == d->host() && old->port() == d->port())
            d = old;
    }
    const bool countChanged = devices.size() != devices_.size();
    devices_ = std::move(devices);
    if (countChanged && onCountChanged) onCountChanged();
    if (active_) notify();
}

void CastDiscoveryManager::notify() {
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

}  // namespace platform::cast
