#pragma once
// Lists that have nothing to show but an explanation: no sections, no rows, one message as the
// table footer. `ServerCapabilityMissingDataSource` words the message for a feature the
// connected server is too old for (the artist page's server lists, the information page).
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

namespace tonaric {

class MessageDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "MessageDataSource";
    static std::shared_ptr<MessageDataSource> messageDataSource(const std::string& message, TableViewRef tableView,
                                                                DelegateRef delegate);
    MessageDataSource(const std::string& message, TableViewRef tableView, DelegateRef delegate);
    const char* className() const override { return kClassName; }

    // The message is the footer message itself: a later change shows in the next footer view.
    const std::optional<std::string>& message() const { return tableFooterMessage(); }
    void setMessage(std::optional<std::string> message) { setTableFooterMessage(std::move(message)); }

    // Nothing to fetch.
    bool performFetch(platform::Error* = nullptr) override;
};

class ServerCapabilityMissingDataSource final : public MessageDataSource {
public:
    static constexpr const char* kClassName = "ServerCapabilityMissingDataSource";
    static constexpr const char* kUpgradeFormat = "%@\n\nThe server must be upgraded to use this feature.";
    // `missingFeature` is the capability's requirement text; the server's identifier is not
    // part of the message.
    static std::shared_ptr<ServerCapabilityMissingDataSource> serverCapabilityMissingDataSource(
        const std::string& missingFeature, const std::string& serverId, TableViewRef tableView, DelegateRef delegate);
    ServerCapabilityMissingDataSource(const std::string& missingFeature, const std::string& serverId,
                                      TableViewRef tableView, DelegateRef delegate);
    const char* className() const override { return kClassName; }
    static std::string messageForMissingFeature(const std::string& missingFeature);
};

}  // namespace tonaric
