#pragma once
// "Play...": the user's quick actions, configured kinds first, each a row that starts that
// kind of music through its play link. Follows the quick-action slots set on the phone.
//
// Threads: main thread only.

#include <vector>

#include "CarPlaySupport/CarPlayContentSource.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class QuickActionsManager;

class PlaySomethingForMeCarPlayContentSource final : public CarPlayContentSource {
public:
    using Ptr = std::shared_ptr<PlaySomethingForMeCarPlayContentSource>;
    static Ptr create();
    PlaySomethingForMeCarPlayContentSource();
    const char* className() const override { return "PlaySomethingForMeCarPlayContentSource"; }

    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) override;
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) override;
    std::optional<std::string> playItemAtIndexPath(const ContentIndexPath& path) override;
    void reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>&, bool) override {}
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;
    void reset() override {}

    const std::vector<std::uint64_t>& quickActions() const { return quickActions_; }
    std::shared_ptr<QuickActionsManager> quickActionsManager() const { return manager_.lock(); }
    const platform::carplay::ContentItemPtr& contentItemRoot() const { return root_; }

private:
    platform::carplay::ContentItemPtr root_;
    std::weak_ptr<QuickActionsManager> manager_;
    std::vector<std::uint64_t> quickActions_;
    platform::ObserverToken changeToken_;
};

}  // namespace tonaric
