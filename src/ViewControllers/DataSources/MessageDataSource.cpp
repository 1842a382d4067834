/*
 * Provides lists whose whole content is a footer message. The constructor stores the text through
 * setMessage, and performFetch merely marks the list as fetched. The server capability variant
 * composes its text first and hands it to the same constructor.
 */
#include "ViewControllers/DataSources/MessageDataSource.h"

#include "ViewControllers/DataSources/LocalizedFormat.h"

namespace tonaric {

std::shared_ptr<MessageDataSource> MessageDataSource::messageDataSource(const std::string& message,
                                                                        TableViewRef tableView, DelegateRef delegate) {
    return create<MessageDataSource>(message, std::move(tableView), std::move(delegate));
}

MessageDataSource::MessageDataSource(const std::string& message, TableViewRef tableView, DelegateRef delegate)
    : BrowseViewControllerDataSource(std::move(tableView), std::move(delegate), MediaFilterState()) {
    // There are no rows to search, so the list declares that it does not support search.
    setSupportsSearch(false);
    setMessage(message);
}

bool MessageDataSource::performFetch(platform::Error*) {
    // Succeeds at once without calling the delegate; the message has been in place since
    // construction.
    setDidPerformFetch(true);
    return true;
}

std::shared_ptr<ServerCapabilityMissingDataSource> ServerCapabilityMissingDataSource::serverCapabilityMissingDataSource(
    const std::string& missingFeature, const std::string& serverId, TableViewRef tableView, DelegateRef delegate) {
    return create<ServerCapabilityMissingDataSource>(missingFeature, serverId, std::move(tableView), std::move(delegate));
}

// The message is composed before the base class is constructed, which works because
// messageForMissingFeature is static and touches no member.
ServerCapabilityMissingDataSource::ServerCapabilityMissingDataSource(const std::string& missingFeature,
                                                                     const std::string&, TableViewRef tableView,
                                                                     DelegateRef delegate)
    : MessageDataSource(messageForMissingFeature(missingFeature), std::move(tableView), std::move(delegate)) {}

std::string ServerCapabilityMissingDataSource::messageForMissingFeature(const std::string& missingFeature) {
    // The feature text replaces the "%@" at the start of the format, so "X" gives "X", a blank
    // line and the upgrade sentence.
    return fillFormat(kUpgradeFormat, missingFeature);
}

}  // namespace tonaric
