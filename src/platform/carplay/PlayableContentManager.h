#pragma once
// The shared playable-content manager: the app names its data source (which answers the
// car's requests for counts and rows) and its delegate (which starts playback and hears of
// the car's limits), and asks the car to read the tree again with `reloadData`. The car's
// side (CarSimulator) connects, sets the context and listens for reloads.
//
// A row the car was handed stays live on the real system: when the app changes its title,
// subtitle or picture later, the car shows the change without a reload. Here the car holds
// copies, so the app says so with `contentItemsChanged` and the car reads its lists again.
//
// Threads: every member may be called from any thread. The data source is called on the
// car's thread; the delegate on the main thread; reload listeners on the thread that called
// `reloadData`, and they must not block.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/carplay/ContentItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"

namespace platform::carplay {

class PlayableContentManager;

// What the connected car allows.
struct PlayableContentManagerContext {
    bool endpointAvailable = false;
    std::int64_t enforcedContentTreeDepth = 5;
    std::int64_t enforcedContentItemsCount = 100;
    bool contentLimitsEnforced = false;
};

class PlayableContentDataSource {
public:
    using LoadCompletion = std::function<void(std::optional<Error>)>;
    virtual ~PlayableContentDataSource() = default;
    virtual std::int64_t numberOfChildItemsAtIndexPath(const IndexPath& path) = 0;
    // Called off the main thread, the row handed out is the caller's alone (a copy), so the
    // car may read it on its thread.
    virtual ContentItemPtr contentItemAtIndexPath(const IndexPath& path) = 0;
    virtual void beginLoadingChildItemsAtIndexPath(const IndexPath& path, LoadCompletion completion) {
        if (completion) completion(std::nullopt);
    }
};

class PlayableContentDelegate {
public:
    using PlaybackCompletion = std::function<void(std::optional<Error>)>;
    virtual ~PlayableContentDelegate() = default;
    virtual void initiatePlaybackOfContentItemAtIndexPath(PlayableContentManager& manager, const IndexPath& path,
                                                          PlaybackCompletion completion) = 0;
    virtual void didUpdateContext(PlayableContentManager& manager, const PlayableContentManagerContext& context) {}
};

class PlayableContentManager {
public:
    static PlayableContentManager& sharedContentManager();

    std::shared_ptr<PlayableContentDataSource> dataSource() const;
    void setDataSource(std::weak_ptr<PlayableContentDataSource> source);
    std::shared_ptr<PlayableContentDelegate> delegate() const;
    void setDelegate(std::weak_ptr<PlayableContentDelegate> delegate);

    // The car reads the shown lists again.
    void reloadData();
    std::uint64_t reloadCount() const;
    // Rows already handed out changed how they look: the car reads the shown lists again,
    // the tree is not reloaded (not counted in reloadCount).
    void contentItemsChanged();
    // The car's current context (nothing before a car ever connected).
    std::optional<PlayableContentManagerContext> context() const;

    // ---- the car's side
    // Stores the context and tells the delegate on the main run loop.
    void setContext(PlayableContentManagerContext context);
    // Called on every reloadData and contentItemsChanged.
    ObserverToken addReloadListener(std::function<void()> listener);

    // Test support: forgets the data source, delegate, context and listeners.
    void resetForTesting();

private:
    mutable std::mutex m_;
    std::weak_ptr<PlayableContentDataSource> dataSource_;
    std::weak_ptr<PlayableContentDelegate> delegate_;
    std::optional<PlayableContentManagerContext> context_;
    std::uint64_t reloads_ = 0;
    std::uint64_t nextListener_ = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> listeners_;

    void tellListeners(bool reload);
};

}  // namespace platform::carplay
