#pragma once
// Which actions a left swipe on a list row offers, left to right, by the kind of item the row
// shows and what the server, the user and the app allow now. Kept apart from the screen so the
// table of kinds can be read (and checked) without a table view.
//
// Threads: any (a pure function of its arguments).

#include <cstdint>
#include <vector>

namespace tonaric {

enum class SwipeActionKind {
    RemoveFromPlayQueue,
    RemoveFromPlaylist,
    Star,
    Play,
    Resume,
    Queue,
    Download,
    ServerDownload,
    Radio,
    TopSongs,
    DeleteBookmark,
    AddRadioStation,
};

// What the choice depends on besides the row's item type.
struct SwipeActionFacts {
    bool offline = false;
    bool topSongs = false;       // the server answers top songs
    bool similarSongs = false;   // the server answers similar songs
    bool podcastRole = false;    // the user may have the server download episodes
    bool enhancedStarring = false;  // genres, playlists and stations can be starred too
    bool audioBook = false;         // the album is an audio book
    bool serverSideActionNeeded = false;  // the episode is not on the server yet
    // For a play-or-resume place: the item plays now / has a resume point.
    bool playing = false;
    bool hasResumePoint = false;
};

// The actions for a row of a library item of `entityType`, left to right; download and server
// download are left out while offline. Empty for the types that offer none.
std::vector<SwipeActionKind> swipeActionsForEntityType(std::int32_t entityType, const SwipeActionFacts& facts);

// Play, unless the item is not playing and has a resume point.
SwipeActionKind playOrResume(const SwipeActionFacts& facts);

// Whether the kind's action exists in the current state (the downloads do not while offline).
bool swipeActionAvailable(SwipeActionKind kind, const SwipeActionFacts& facts);

}  // namespace tonaric
