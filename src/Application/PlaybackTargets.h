#pragma once
// What the playback verbs need of a player that takes play lists (the local player, and the
// jukebox and Cast players once they exist), and an adapter that gives any player class with
// the usual play-list operations this shape.
//
// Threads: main thread only.

#include <memory>

#include "AudioPlayback/Playlists/BasePlaylist.h"

namespace tonaric {

class PlaylistPlayerTarget {
public:
    virtual ~PlaylistPlayerTarget() = default;
    virtual BasePlaylist::Ptr playlist() const = 0;
    // Takes the list without starting it.
    virtual void setPlaylist(const BasePlaylist::Ptr& list) = 0;
    // Takes the list and starts its current track.
    virtual void playPlaylist(const BasePlaylist::Ptr& list) = 0;
    // Appends the list's tracks, or inserts them after the current one when `atEnd` is NO.
    virtual void queuePlaylist(const BasePlaylist::Ptr& list, bool atEnd) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Whether the player plays afterwards.
    virtual bool togglePlayPause() = 0;
    virtual bool moveNext() = 0;
    virtual bool movePrev() = 0;
    virtual void seekTo(double seconds) = 0;
    virtual double currentItemPlayedSeconds() const = 0;
};

// A PlaylistPlayerTarget over a player class that has these operations under the same names
// (AudioPlayerBase does).
template <class Player>
class PlaylistPlayerAdapter final : public PlaylistPlayerTarget {
public:
    explicit PlaylistPlayerAdapter(std::shared_ptr<Player> player) : player_(std::move(player)) {}
    const std::shared_ptr<Player>& player() const { return player_; }

    BasePlaylist::Ptr playlist() const override { return player_->playlist(); }
    void setPlaylist(const BasePlaylist::Ptr& list) override { player_->setPlaylist(list); }
    void playPlaylist(const BasePlaylist::Ptr& list) override { player_->playPlaylist(list); }
    void queuePlaylist(const BasePlaylist::Ptr& list, bool atEnd) override { player_->queuePlaylist(list, atEnd); }
    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    bool togglePlayPause() override { return player_->togglePlayPause(); }
    bool moveNext() override { return player_->moveNext(); }
    bool movePrev() override { return player_->movePrev(); }
    void seekTo(double seconds) override { player_->seekTo(seconds); }
    double currentItemPlayedSeconds() const override { return player_->currentItemPlayedSeconds(); }

private:
    std::shared_ptr<Player> player_;
};

}  // namespace tonaric
