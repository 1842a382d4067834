/*
 * Turns inotify events for one folder into callbacks on the main run loop. start() registers the
 * inotify descriptor with the loop; when it becomes readable, readEvents() drains it and reports
 * the whole batch in a single call.
 */
#include "platform/foundation/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/RunLoop.h"

namespace platform {

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder, Changed changed, std::string* problem) {
    std::unique_ptr<FolderWatch> watch(new FolderWatch());
    watch->changed_ = std::move(changed);
    watch->fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A file put in place by a rename, one written in place, one removed, and the folder's own end.
    constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
    // IN_ONLYDIR makes the call fail for a path that is not a folder. On failure the half-made
    // watch is destroyed on return, which closes the descriptor.
    if (watch->fd_ < 0 || ::inotify_add_watch(watch->fd_, folder.c_str(), kEvents | IN_ONLYDIR) < 0) {
        if (problem) *problem = "the folder " + folder.string() + " cannot be watched: " + std::strerror(errno);
        return nullptr;
    }
    // The loop's callback holds a raw pointer, so it first checks through this weak reference that
    // the object still exists.
    std::weak_ptr<bool> alive = watch->alive_;
    FolderWatch* self = watch.get();
    watch->watch_ = RunLoop::main().watchFileDescriptor(watch->fd_, [self, alive](unsigned) {
        if (alive.lock()) self->readEvents();
    });
    return watch;
}

FolderWatch::~FolderWatch() {
    *alive_ = false;
    // Polling has to end before the close, or the loop could watch an unrelated file that was
    // given the same number.
    watch_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void FolderWatch::readEvents() {
    alignas(inotify_event) char buffer[4096];
    std::set<std::string> names;
    bool gone = false;
    while (true) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
        // a wait.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
            // Events about the folder itself carry no name. The set merges repeats: a file written
            // twice in one batch is named once.
            if (event->len > 0) names.insert(event->name);
            // Records vary in length: a 16-byte header with len 16 moves on by 32 bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (names.empty() && !gone) return;
    // A copy: the callback may end this watch (to start another on a folder made again).
    if (auto changed = changed_) changed(names, gone);
}

}  // namespace platform
