/*
 * Keeps an ordered snapshot of the servers and answers questions about it by position. update()
 * refills the list and then counts how often each list name occurs in it; the display names are
 * built from both. Positions stay fixed until the next update(), so an index only means something
 * against the list it was taken from, while the selected flag is read from the record at each
 * call.
 */
#include "ViewControllers/Settings/MediaProviderListViewModel.h"

#include <algorithm>

#include "platform/foundation/Url.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

std::vector<MediaProvider::Ptr> serverListOrder(platform::ManagedObjectContext& context) {
    std::vector<MediaProvider::Ptr> servers;
    // performAndWait returns after the block has run, so the list captured by reference is
    // complete before it is sorted. A fetch that gives nothing leaves it empty.
    context.performAndWait([&] {
        auto all = MediaProvider::fetchAllMediaProviders(context);
        if (!all) return;
        for (const auto& p : *all)
            if (!p->deletedByUserValue()) servers.push_back(p);
    });
    // With A selected, B dated 100, C dated 200 and D undated, the order is A, C, B, D. Two
    // undated servers compare as equal, and the stable sort leaves them in fetch order.
    std::stable_sort(servers.begin(), servers.end(), [](const MediaProvider::Ptr& a, const MediaProvider::Ptr& b) {
        if (a->selectedValue() != b->selectedValue()) return a->selectedValue();
        auto da = a->date("lastActivationDate"), db = b->date("lastActivationDate");
        if (da.has_value() != db.has_value()) return da.has_value();
        return da && db && da->secondsSince1970 > db->secondsSince1970;
    });
    return servers;
}

std::string serverListName(const MediaProvider& server) {
    if (auto name = server.name(); !name.empty()) return name;
    const std::string address = server.address();
    if (auto url = platform::Url::parse(address); url && !url->host().empty()) return std::string(url->host());
    return address;
}

MediaProviderListViewModel::MediaProviderListViewModel(ServerStatusServicesPtr services) : services_(std::move(services)) {}

void MediaProviderListViewModel::update() {
    auto context = services_ && services_->mainContext ? services_->mainContext() : nullptr;
    servers_ = context ? serverListOrder(*context) : std::vector<MediaProvider::Ptr>{};
    // Without this the counts would add up over updates, and a server with a unique name would get
    // brackets from the second update on.
    nameCounts_.clear();
    for (const auto& server : servers_) ++nameCounts_[serverListName(*server)];
}

std::string MediaProviderListViewModel::displayNameForMediaProviderIndex(std::size_t index) const {
    if (index >= servers_.size()) return {};
    const auto& server = *servers_[index];
    std::string name = serverListName(server);
    auto it = nameCounts_.find(name);
    if (it != nameCounts_.end() && it->second > 1) return name + " (" + server.username() + ")";
    return name;
}

bool MediaProviderListViewModel::isActivateMediaProvider(std::size_t index) const {
    return index < servers_.size() && servers_[index]->selectedValue();
}

bool MediaProviderListViewModel::activateMediaProviderIndex(std::size_t index) {
    if (index >= servers_.size() || servers_[index]->selectedValue()) return false;
    if (!services_ || !services_->activateServer) return false;
    return services_->activateServer(servers_[index]) != nullptr;
}

}  // namespace tonaric
