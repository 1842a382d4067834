#pragma once
// The jukebox of a FakeSubsonicServer: answers "jukeboxControl" as a Subsonic server does,
// with a queue of songs, a current index, a gain, and a position that runs while it plays
// and moves on to the next song at the end of one (after the last one it stops, with the
// index one past the end). Time comes from the test's clock, so a virtual clock drives it.
//
// Threads: the server's connection threads answer; every public method may be called from
// any thread. The server may outlive the jukebox (a test's jukebox ends before the fixture's
// tear-down stops the player that polls it): once the jukebox is gone its view answers with
// a Subsonic error, and its destructor waits for an answer in progress.

#include "support/lib/FakeSubsonicServer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class FakeSubsonicJukebox {
public:
    // `nowSeconds`: the test clock, in seconds.
    FakeSubsonicJukebox(FakeSubsonicServer& server, std::function<double()> nowSeconds);
    ~FakeSubsonicJukebox();
    FakeSubsonicJukebox(const FakeSubsonicJukebox&) = delete;
    FakeSubsonicJukebox& operator=(const FakeSubsonicJukebox&) = delete;

    // A song the jukebox can play (and lists with these fields).
    void addSong(const std::string& id, const std::string& title, int durationSeconds);

    // The jukebox's state now.
    std::vector<std::string> queue() const;
    int currentIndex() const;
    bool playing() const;
    double position() const;
    double gain() const;
    // Plays this queue from this index, as if another client had set it up.
    void playQueue(const std::vector<std::string>& ids, int index, double position);
    // Every following request fails with this Subsonic error (0: they succeed again).
    void failRequests(int code);

private:
    FakeReply answer(const FakeRequest& request);
    void settleLocked() const;
    std::string statusMembersLocked(bool withEntries) const;

    // What the server's handler holds: the jukebox while it lives.
    struct Presence {
        std::mutex mutex;
        FakeSubsonicJukebox* jukebox = nullptr;
    };

    FakeSubsonicServer& server_;
    std::shared_ptr<Presence> presence_ = std::make_shared<Presence>();
    std::function<double()> now_;
    mutable std::mutex mutex_;
    struct Song {
        std::string title;
        int duration = 0;
    };
    std::map<std::string, Song> songs_;
    mutable std::vector<std::string> queue_;
    mutable int index_ = -1;
    mutable bool playing_ = false;
    mutable double positionAtMark_ = 0;  // position when the clock read markTime_
    mutable double markTime_ = 0;
    double gain_ = 1.0;
    int failCode_ = 0;
};

}  // namespace testsupport
