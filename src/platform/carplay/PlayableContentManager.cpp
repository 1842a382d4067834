/*
 * Joins the app's side and the car's side through state guarded by one mutex. The lock covers only
 * reads and writes of that state: listeners and the delegate are called after it is released, so
 * they may call back into the manager without deadlock. The data source and delegate are held
 * weakly, so their owner must keep them alive.
 */
#include "platform/carplay/PlayableContentManager.h"

#include "platform/foundation/RunLoop.h"

namespace platform::carplay {

PlayableContentManager& PlayableContentManager::sharedContentManager() {
    static PlayableContentManager manager;
    return manager;
}

std::shared_ptr<PlayableContentDataSource> PlayableContentManager::dataSource() const {
    std::lock_guard lock(m_);
    return dataSource_.lock();
}

void PlayableContentManager::setDataSource(std::weak_ptr<PlayableContentDataSource> source) {
    std::lock_guard lock(m_);
    dataSource_ = std::move(source);
}

std::shared_ptr<PlayableContentDelegate> PlayableContentManager::delegate() const {
    std::lock_guard lock(m_);
    return delegate_.lock();
}

void PlayableContentManager::setDelegate(std::weak_ptr<PlayableContentDelegate> delegate) {
    std::lock_guard lock(m_);
    delegate_ = std::move(delegate);
}

void PlayableContentManager::reloadData() { tellListeners(true); }

void PlayableContentManager::contentItemsChanged() { tellListeners(false); }

void PlayableContentManager::tellListeners(bool reload) {
    // The copied shared pointers keep a listener's function alive if its token removes it during
    // the loop; it may still be called once after that.
    std::vector<std::shared_ptr<std::function<void()>>> listeners;
    {
        std::lock_guard lock(m_);
        if (reload) ++reloads_;
        for (const auto& [id, l] : listeners_) listeners.push_back(l);
    }
    for (const auto& l : listeners) (*l)();
}

std::uint64_t PlayableContentManager::reloadCount() const {
    std::lock_guard lock(m_);
    return reloads_;
}

std::optional<PlayableContentManagerContext> PlayableContentManager::context() const {
    std::lock_guard lock(m_);
    return context_;
}

void PlayableContentManager::setContext(PlayableContentManagerContext context) {
    {
        std::lock_guard lock(m_);
        context_ = context;
    }
    RunLoop::main().post([this, context] {
        // The delegate is looked up when the task runs, so one set or released since `setContext`
        // counts.
        if (auto d = delegate()) d->didUpdateContext(*this, context);
    });
}

ObserverToken PlayableContentManager::addReloadListener(std::function<void()> listener) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_);
        id = ++nextListener_;
        listeners_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(listener)));
    }
    return ObserverToken([this, id] {
        std::lock_guard lock(m_);
        std::erase_if(listeners_, [id](const auto& e) { return e.first == id; });
    });
}

void PlayableContentManager::resetForTesting() {
    std::lock_guard lock(m_);
    dataSource_.reset();
    delegate_.reset();
    context_.reset();
    reloads_ = 0;
    // `nextListener_` keeps counting, so a token from before the reset cannot remove a listener
    // added later.
    listeners_.clear();
}

}  // namespace platform::carplay
