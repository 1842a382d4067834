/*
 * Simulates a server-side player that HTTP requests control and tests inspect. No thread moves the
 * music: the position is stored with the clock reading it belongs to, and settling adds the time
 * since then whenever a request or a getter needs the state. A request takes the presence lock and
 * then the jukebox's own. The clock function runs under the latter, so it must not call back into
 * the jukebox.
 */
#include "support/lib/FakeSubsonicJukebox.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

FakeSubsonicJukebox::FakeSubsonicJukebox(FakeSubsonicServer& server, std::function<double()> nowSeconds)
    : server_(server), now_(std::move(nowSeconds)) {
    presence_->jukebox = this;
    // The handler shares ownership of the presence, not of the jukebox, so it can still run after
    // the jukebox is destroyed and find the null pointer.
    server_.setViewHandler("jukeboxControl", [presence = presence_, &server](const FakeRequest& r) {
        std::lock_guard lock(presence->mutex);
        if (!presence->jukebox) return FakeReply::json(server.errorJson(0, "the jukebox is gone"));
        return presence->jukebox->answer(r);
    });
}

FakeSubsonicJukebox::~FakeSubsonicJukebox() {
    std::lock_guard lock(presence_->mutex);
    presence_->jukebox = nullptr;
}

void FakeSubsonicJukebox::addSong(const std::string& id, const std::string& title, int durationSeconds) {
    std::lock_guard lock(mutex_);
    songs_[id] = Song{title, durationSeconds};
}

std::vector<std::string> FakeSubsonicJukebox::queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

int FakeSubsonicJukebox::currentIndex() const {
    std::lock_guard lock(mutex_);
    settleLocked();
    return index_;
}

bool FakeSubsonicJukebox::playing() const {
    std::lock_guard lock(mutex_);
    settleLocked();
    return playing_;
}

double FakeSubsonicJukebox::position() const {
    std::lock_guard lock(mutex_);
    settleLocked();
    return positionAtMark_;
}

double FakeSubsonicJukebox::gain() const {
    std::lock_guard lock(mutex_);
    return gain_;
}

// Replaces the state without settling the old one. An index outside the queue stops playback at
// the next settling.
void FakeSubsonicJukebox::playQueue(const std::vector<std::string>& ids, int index, double position) {
    std::lock_guard lock(mutex_);
    queue_ = ids;
    index_ = index;
    positionAtMark_ = position;
    markTime_ = now_();
    playing_ = true;
}

void FakeSubsonicJukebox::failRequests(int code) {
    std::lock_guard lock(mutex_);
    failCode_ = code;
}

// Brings the position up to the clock, moving on song by song.
void FakeSubsonicJukebox::settleLocked() const {
    const double now = now_();
    if (!playing_) {
        // Moving the mark while stopped keeps the pause from counting as playing time later.
        markTime_ = now;
        return;
    }
    positionAtMark_ += now - markTime_;
    markTime_ = now;
    // One long clock step can cross several songs. With songs of 10 and 20 seconds, 8 seconds into
    // the first, a step of 15 gives 23, so index 1 at 13; another 15 gives 28, which passes the
    // end: index 2, stopped, position 0. An unknown song lasts 0 seconds and is passed at once.
    while (playing_) {
        if (index_ < 0 || index_ >= static_cast<int>(queue_.size())) {
            playing_ = false;
            break;
        }
        auto song = songs_.find(queue_[static_cast<std::size_t>(index_)]);
        const double duration = song == songs_.end() ? 0 : song->second.duration;
        if (positionAtMark_ < duration) break;
        positionAtMark_ -= duration;
        ++index_;
        if (index_ >= static_cast<int>(queue_.size())) {
            playing_ = false;
            positionAtMark_ = 0;
        }
    }
}

std::string FakeSubsonicJukebox::statusMembersLocked(bool withEntries) const {
    char head[160];
    // The position goes out in whole seconds, rounded down: 12.7 is sent as 12.
    std::snprintf(head, sizeof head, R"("currentIndex":%d,"playing":%s,"gain":%g,"position":%d)", index_,
                  playing_ ? "true" : "false", gain_, static_cast<int>(std::floor(positionAtMark_)));
    if (!withEntries) return std::string(R"("jukeboxStatus":{)") + head + "}";
    std::string entries;
    for (const auto& id : queue_) {
        auto song = songs_.find(id);
        const std::string title = song == songs_.end() ? id : song->second.title;
        const int duration = song == songs_.end() ? 0 : song->second.duration;
        if (!entries.empty()) entries += ",";
        entries += R"({"id":")" + id + R"(","title":")" + title + R"(","isDir":false,"duration":)" +
                   std::to_string(duration) + R"(,"suffix":"mp3","bitRate":128,"type":"music"})";
    }
    return std::string(R"("jukeboxPlaylist":{)") + head + R"(,"entry":[)" + entries + "]}";
}

FakeReply FakeSubsonicJukebox::answer(const FakeRequest& r) {
    std::lock_guard lock(mutex_);
    // Checked before the action is read, so a failing request changes nothing.
    if (failCode_ != 0) return FakeReply::json(server_.errorJson(failCode_, "jukebox failure"));
    // Time already played must be charged to the old queue and index before the action changes
    // them.
    settleLocked();
    const std::string action = r.param("action").value_or("");
    // A missing or unreadable number counts as 0, so "skip" without an offset starts at the
    // beginning of the song.
    const auto number = [&r](const char* name) { return std::atof(r.param(name).value_or("0").c_str()); };
    if (action == "set") {
        // The playing flag is left alone, so a queue set while stopped waits for "start" or
        // "skip".
        queue_ = r.paramValues("id");
        index_ = queue_.empty() ? -1 : 0;
        positionAtMark_ = 0;
    } else if (action == "add") {
        for (const auto& id : r.paramValues("id")) queue_.push_back(id);
    } else if (action == "skip") {
        index_ = static_cast<int>(number("index"));
        positionAtMark_ = number("offset");
        // A skip to a valid index also starts a stopped jukebox; one outside the queue stops it.
        playing_ = index_ >= 0 && index_ < static_cast<int>(queue_.size());
    } else if (action == "start") {
        // Resumes at the kept position. After the queue has played out the index is one past the
        // end, so this stays stopped until a skip, unless songs were added.
        playing_ = index_ >= 0 && index_ < static_cast<int>(queue_.size());
    } else if (action == "stop") {
        playing_ = false;
    } else if (action == "remove") {
        const auto at = static_cast<std::size_t>(number("index"));
        // An index at or past the end removes nothing.
        if (at < queue_.size()) queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (action == "clear") {
        queue_.clear();
        index_ = -1;
        playing_ = false;
    } else if (action == "setGain") {
        gain_ = number("gain");
    } else if (action != "get" && action != "status") {
        return FakeReply::json(server_.errorJson(0, "Unknown jukebox action"));
    }
    // The position now in force runs from this moment.
    markTime_ = now_();
    return FakeReply::json(server_.okJson(statusMembersLocked(action == "get")));
}

}  // namespace testsupport
