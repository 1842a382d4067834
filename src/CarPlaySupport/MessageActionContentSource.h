#pragma once
// A list of exactly one row that shows a message and runs an action when the car asks for
// that row: how the tree performs a selection or a switch. The entry leading here is a
// container, so the car opens it and asks for the single row.
//
// A switch (offline mode, crossfade, replay gain) runs once per opening: the car's
// begin-loading of the list arms it, and the next request for the row runs it. Otherwise the
// reload that a switch causes would make the car read the row again and switch back. Its
// message names what the switch does, read from the setting just before it switches; once it
// has switched, the message stays until the next opening (read again after the switch, the
// setting would name the opposite). A selection runs on every request (selecting again
// changes nothing).
//
// Threads: main thread only.

#include <functional>
#include <string>

#include "CarPlaySupport/CarPlayContentSource.h"
#include "CarPlaySupport/TNContentItem.h"

namespace tonaric {

class MessageActionContentSource : public CarPlayContentSource {
public:
    using MessageBlock = std::function<std::string()>;
    using ActionBlock = std::function<void()>;

    const char* className() const override { return "MessageActionContentSource"; }
    MessageActionContentSource(const std::string& message, MessageBlock messageBlock, const std::string& title,
                               ActionBlock action);

    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) override;
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath&) override { return 1; }
    std::optional<std::string> playItemAtIndexPath(const ContentIndexPath&) override { return std::nullopt; }
    void reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode) override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;
    void reset() override {}

    // Makes the action run once per opening (see above).
    void setRunsOncePerOpening(bool once) { oncePerOpening_ = once; }
    bool runsOncePerOpening() const { return oncePerOpening_; }

    const platform::carplay::ContentItemPtr& contentItemRoot() const { return contentItemRoot_; }
    const TNContentItem::Ptr& messageActionItem() const { return messageActionItem_; }

private:
    platform::carplay::ContentItemPtr contentItemRoot_;
    TNContentItem::Ptr messageActionItem_;
    MessageBlock messageBlock_;
    ActionBlock actionBlock_;
    bool oncePerOpening_ = false;
    bool armed_ = false;
    bool switched_ = false;  // a once-per-opening action ran since the last opening

    void refreshMessage();
};

}  // namespace tonaric
