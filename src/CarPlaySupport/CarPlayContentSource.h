#pragma once
// One list of the car's tree: its own root row, the rows of its list, and through child
// sources made on demand every list below its rows. Paths are relative: the empty path is
// the source itself, one index a row of its list, a longer path goes to the child source of
// the first index with that index removed. The full path from the car's root is passed down
// unchanged, so every source can measure a row's depth.
//
// Threads: main thread only (the controller hands the car's calls over).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Application/ControllerServices.h"
#include "CarPlaySupport/IndexPathKWX.h"
#include "platform/carplay/ContentItem.h"
#include "platform/foundation/Error.h"

namespace tonaric {

class CarPlayController;

class CarPlayContentSource : public std::enable_shared_from_this<CarPlayContentSource> {
public:
    using Ptr = std::shared_ptr<CarPlayContentSource>;
    using LoadCompletion = std::function<void(std::optional<platform::Error>)>;

    virtual ~CarPlayContentSource() = default;
    // The class name, for the log lines of the factory.
    virtual const char* className() const = 0;

    virtual platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) = 0;
    virtual std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) = 0;
    // Starts playback of the row; the result names what started (no caller uses it).
    virtual std::optional<std::string> playItemAtIndexPath(const ContentIndexPath& path) = 0;
    virtual void reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode) = 0;
    // Prepares the list at the path; the completion (no error) says it may be shown.
    virtual void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) = 0;
    // Drops the state and resets the children; the source is not used again.
    virtual void reset() = 0;

    std::shared_ptr<CarPlayController> carPlayController() const { return carPlayController_.lock(); }
    void setCarPlayController(const std::shared_ptr<CarPlayController>& controller) { carPlayController_ = controller; }

protected:
    // Whether a row of this full path lies at or below the car's depth limit.
    bool depthReachedAt(const ContentIndexPath& fullPath) const;

private:
    std::weak_ptr<CarPlayController> carPlayController_;
};

}  // namespace tonaric
