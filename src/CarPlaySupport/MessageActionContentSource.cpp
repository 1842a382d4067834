/*
 * Serves one message row and runs the action as a side effect of handing that row out.
 * beginLoadingChildItemsAtIndexPath with the empty path sets armed_, and the next
 * contentItemAtIndexPath uses it up. The flag switched_ then freezes the message until the list is
 * opened again.
 */
#include "CarPlaySupport/MessageActionContentSource.h"

#include "Logging/Log.h"

namespace tonaric {

MessageActionContentSource::MessageActionContentSource(const std::string& message, MessageBlock messageBlock,
                                                       const std::string& title, ActionBlock action)
    : messageBlock_(std::move(messageBlock)), actionBlock_(std::move(action)) {
    auto root = std::make_shared<TNContentItem>(std::string(className()) + "_" + message + "_" + title);
    root->setTitle(title);
    root->setContainer(false);
    root->setPlayable(false);
    contentItemRoot_ = root;
    // The first text also becomes the row's identifier; later refreshes change only the title.
    const std::string text = messageBlock_ ? messageBlock_() : message;
    messageActionItem_ = TNContentItem::newContentItemWithTitle(text, "", text);
    messageActionItem_->setContainer(false);
    messageActionItem_->setPlayable(false);
}

platform::carplay::ContentItemPtr MessageActionContentSource::contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath&) {
    TN_LOG("carplay", kLogDebug, "%s %s", __func__, stringValue(path).c_str());
    if (path.empty()) return contentItemRoot_;
    if (path.size() > 1) return nullptr;
    refreshMessage();
    if (actionBlock_ && (!oncePerOpening_ || armed_)) {
        // Cleared before the action runs, so a read of the row caused by the action itself cannot
        // run it again.
        armed_ = false;
        // Stays false for a selection, whose message goes on being refreshed at every read.
        switched_ = oncePerOpening_;
        actionBlock_();
    }
    return messageActionItem_;
}

void MessageActionContentSource::reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>&, bool) { refreshMessage(); }

void MessageActionContentSource::refreshMessage() {
    if (messageBlock_ && !switched_) messageActionItem_->setTitle(messageBlock_());
}

void MessageActionContentSource::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
    if (path.empty()) {
        armed_ = true;
        switched_ = false;
    }
    completion(std::nullopt);
}

}  // namespace tonaric
