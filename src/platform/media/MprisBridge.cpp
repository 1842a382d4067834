/*
 * Puts the app's now-playing state and remote commands on the D-Bus session bus as an MPRIS
 * player, so desktop media controls can show and steer it. Method calls and property writes become
 * `RemoteCommandEvent`s for the command centre; property reads are answered straight from the info
 * and command centres, with next to nothing cached. Changes in either centre trigger a signal to
 * clients. After `start`, the owner has to keep calling `processPending`, as requests are handled
 * only there. Without sd-bus the same interface is built from stubs that do nothing.
 */
#include "platform/media/MprisBridge.h"

#ifdef TONARIC_HAVE_SDBUS

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::media {

namespace {

// The path and interface names are fixed by the MPRIS standard; clients look for them literally,
// so they cannot be renamed.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

}  // namespace

// The state that sd-bus callbacks reach through their userdata pointer. It must stay at one
// address while the bus is open, which holding it by `unique_ptr` ensures. Both centres are
// references and have to outlive the bridge.
struct MprisBridge::Impl {
    NowPlayingInfoCenter& info;
    RemoteCommandCenter& commands;
    std::string busName;
    // Null means not running; `start` sets it only after every step has succeeded.
    sd_bus* bus = nullptr;
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    // The registration's id, which `stop` needs to remove the listener again.
    std::uint64_t listener = 0;
    // Together with `lastTitle` this makes the track ids; `getMetadata` advances it when it meets
    // a new title.
    std::uint64_t trackCounter = 0;
    std::string lastTitle;

    Impl(NowPlayingInfoCenter& i, RemoteCommandCenter& c, std::string name)
        : info(i), commands(c), busName("org.mpris.MediaPlayer2." + std::move(name)) {}

    // With nothing playing this gives a static empty value, so callers can look up keys without a
    // check and fall back to their defaults, and the reference stays valid.
    const Value& now() const {
        static const Value none;
        return info.nowPlayingInfo() ? *info.nowPlayingInfo() : none;
    }
    // A missing rate counts as 0, hence as paused.
    bool playing() const { return now()[kPlaybackRate].getDouble().value_or(0) > 0; }

    RemoteCommandStatus send(RemoteCommandEvent e) { return commands.dispatch(e); }
    RemoteCommandStatus send(RemoteCommandKind k) {
        RemoteCommandEvent e;
        e.kind = k;
        return commands.dispatch(e);
    }

    void emitChanged() {
        if (!bus) return;
        // Only names are passed: sd-bus calls the getters below to fill in the values. Each name
        // must carry the emits-change flag in `kPlayerVtable`, and the list must end with a null
        // pointer. Position is left out because it moves constantly; clients read it when they
        // need it.
        sd_bus_emit_properties_changed(bus, kPath, kPlayerInterface, "PlaybackStatus", "Metadata", "LoopStatus",
                                       "Shuffle", "Rate", "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause",
                                       "CanSeek", nullptr);
        // Writes the signal out now instead of leaving it queued until the next `processPending`.
        sd_bus_flush(bus);
    }
};

namespace {

using Impl = MprisBridge::Impl;

// Valid because both vtables are registered with the `Impl` as userdata and their properties use
// offset 0, which leaves that pointer unshifted.
Impl& self(void* userdata) { return *static_cast<Impl*>(userdata); }

// Only `CommandFailed` becomes a D-Bus error; any other status gets a plain empty reply. With the
// error filled in and a negative return, sd-bus sends the error reply itself.
int replyEmpty(sd_bus_message* m, RemoteCommandStatus status, sd_bus_error* error) {
    if (status == RemoteCommandStatus::CommandFailed) {
        sd_bus_error_set(error, "org.mpris.MediaPlayer2.Error.NotSupported", "The command is not available now.");
        return -ENOTSUP;
    }
    return sd_bus_reply_method_return(m, "");
}

// ---- root interface

int noop(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// The "b" type takes an int from the variable arguments, not a C++ bool.
int getBool(sd_bus_message* reply, bool v) { return sd_bus_message_append(reply, "b", static_cast<int>(v)); }

int getRoot(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
    std::string p = property;
    if (p == "Identity") return sd_bus_message_append(reply, "s", "Tonaric");
    if (p == "DesktopEntry") return sd_bus_message_append(reply, "s", "tonaric");
    // For an array the first argument is the element count, so 0 appends an empty list and no
    // strings follow.
    if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return sd_bus_message_append(reply, "as", 0);
    return getBool(reply, false);  // CanQuit, CanRaise, HasTrackList
}

// Every property here is marked constant, which tells clients they may cache it. The unprivileged
// flag lets ordinary clients call the methods.
const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", noop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", noop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// ---- player interface: methods

#define TONARIC_MPRIS_COMMAND(fn, kind)                                         \
    int fn(sd_bus_message* m, void* userdata, sd_bus_error* error) {            \
        return replyEmpty(m, self(userdata).send(RemoteCommandKind::kind), error); \
    }
// Each of these sends one event without parameters and replies with the outcome, so the client's
// call is answered only after the command centre has dispatched it.
TONARIC_MPRIS_COMMAND(methodNext, NextTrack)
TONARIC_MPRIS_COMMAND(methodPrevious, PreviousTrack)
TONARIC_MPRIS_COMMAND(methodPause, Pause)
TONARIC_MPRIS_COMMAND(methodPlayPause, TogglePlayPause)
TONARIC_MPRIS_COMMAND(methodStop, Stop)
TONARIC_MPRIS_COMMAND(methodPlay, Play)
#undef TONARIC_MPRIS_COMMAND

int methodSeek(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // Seek is relative and in microseconds, while the player only knows absolute positions in
    // seconds, so the target is worked out from the last published elapsed time.
    std::int64_t offset = 0;
    int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    auto& s = self(userdata);
    RemoteCommandEvent e;
    e.kind = RemoteCommandKind::ChangePlaybackPosition;
    e.isPositionEvent = true;
    // At 12.5 s an offset of -20000000 gives 12.5 - 20 = -7.5, which is raised to 0; a negative
    // position is never sent.
    e.positionTime = std::max(0.0, s.now()[kElapsedPlaybackTime].getDouble().value_or(0) + offset / 1e6);
    return replyEmpty(m, s.send(e), error);
}

int methodSetPosition(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const char* track = nullptr;
    std::int64_t position = 0;
    int r = sd_bus_message_read(m, "ox", &track, &position);
    if (r < 0) return r;
    if (position < 0) return sd_bus_reply_method_return(m, "");  // ignored, as the interface asks
    RemoteCommandEvent e;
    e.kind = RemoteCommandKind::ChangePlaybackPosition;
    e.isPositionEvent = true;
    // Microseconds to seconds: 90500000 becomes 90.5.
    e.positionTime = position / 1e6;
    return replyEmpty(m, self(userdata).send(e), error);
}

int methodOpenUri(sd_bus_message* m, void*, sd_bus_error* error) {
    sd_bus_error_set(error, "org.mpris.MediaPlayer2.Error.NotSupported", "Opening addresses is not supported.");
    return -ENOTSUP;
}

// ---- player interface: properties

int appendEntry(sd_bus_message* reply, const char* key, char type, const void* value) {
    // Builds one dictionary entry, a key with a variant around the value. `type` is both the
    // variant's signature and the choice of how `value` is read, so the pointer must point to just
    // that type: `int64_t` for 'x', `int32_t` for 'i', characters for 's' and 'o'. After the first
    // failure the remaining steps are skipped and its code is returned.
    char sig[2] = {type, 0};
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', sig);
    if (r >= 0) {
        switch (type) {
            case 's': r = sd_bus_message_append(reply, "s", static_cast<const char*>(value)); break;
            case 'o': r = sd_bus_message_append(reply, "o", static_cast<const char*>(value)); break;
            case 'x': r = sd_bus_message_append(reply, "x", *static_cast<const std::int64_t*>(value)); break;
            case 'i': r = sd_bus_message_append(reply, "i", *static_cast<const std::int32_t*>(value)); break;
            default: r = -EINVAL;
        }
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int appendStringList(sd_bus_message* reply, const char* key, const std::string& value) {
    // The MPRIS metadata fields for artists and genres are string arrays, so the single name goes
    // in as a list of one.
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "as");
    if (r >= 0) r = sd_bus_message_append(reply, "as", 1, value.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int getMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // Fills the a{sv} dictionary. The track id is written in either case, as MPRIS expects one;
    // the other fields need now-playing info.
    auto& s = self(userdata);
    const auto& d = s.now();
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0) return r;
    if (!s.info.nowPlayingInfo()) {
        r = appendEntry(reply, "mpris:trackid", 'o', kNoTrack);
    } else {
        // A new object path per title, so clients see the track change.
        const std::string title = d[kTitle].string();
        // Titles A, A, B give the paths 1, 1, 2, so an update of the rate or position alone keeps
        // the track's id. The count moves on reading, not when the info changes.
        if (title != s.lastTitle) {
            s.lastTitle = title;
            ++s.trackCounter;
        }
        std::string trackId = "/org/tonaric/track/" + std::to_string(s.trackCounter);
        r = appendEntry(reply, "mpris:trackid", 'o', trackId.c_str());
        if (r >= 0) {
            // Seconds to microseconds: 215.5 becomes 215500000. An unknown duration is sent as 0.
            std::int64_t length = static_cast<std::int64_t>(d[kPlaybackDuration].getDouble().value_or(0) * 1e6);
            r = appendEntry(reply, "mpris:length", 'x', &length);
        }
        // From here on a field the info lacks is left out instead of being sent empty.
        if (r >= 0 && d.contains(kTitle)) r = appendEntry(reply, "xesam:title", 's', d[kTitle].string().c_str());
        if (r >= 0 && d.contains(kAlbumTitle)) r = appendEntry(reply, "xesam:album", 's', d[kAlbumTitle].string().c_str());
        if (r >= 0 && d.contains(kArtist)) r = appendStringList(reply, "xesam:artist", d[kArtist].string());
        if (r >= 0 && d.contains(kAlbumArtist)) r = appendStringList(reply, "xesam:albumArtist", d[kAlbumArtist].string());
        if (r >= 0 && d.contains(kGenre)) r = appendStringList(reply, "xesam:genre", d[kGenre].string());
        if (r >= 0 && d.contains(kAlbumTrackNumber)) {
            auto n = static_cast<std::int32_t>(d[kAlbumTrackNumber].getInteger().value_or(0));
            r = appendEntry(reply, "xesam:trackNumber", 'i', &n);
        }
        if (r >= 0) {
            const auto& path = d[kArtwork]["path"].string();
            if (!path.empty() && path.front() == '/') r = appendEntry(reply, "mpris:artUrl", 's', ("file://" + path).c_str());
        }
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(reply);
}

int getPlayer(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
    // Serves every player property but Metadata by comparing names; a property added to the vtable
    // needs a branch here, or it is answered with the final boolean.
    auto& s = self(userdata);
    std::string p = property;
    const auto& c = s.commands;
    // Stopped means there is no now-playing info at all; info with a rate of 0 is Paused.
    if (p == "PlaybackStatus")
        return sd_bus_message_append(reply, "s", !s.info.nowPlayingInfo() ? "Stopped" : s.playing() ? "Playing" : "Paused");
    if (p == "LoopStatus")
        return sd_bus_message_append(
            reply, "s", c.command(RemoteCommandKind::ChangeRepeatMode).currentRepeatType == RepeatType::Off ? "None" : "Playlist");
    if (p == "Shuffle")
        return getBool(reply, c.command(RemoteCommandKind::ChangeShuffleMode).currentShuffleType != ShuffleType::Off);
    if (p == "Rate") {
        double rate = s.now()[kPlaybackRate].getDouble().value_or(0);
        // A pause shows as rate 0 in the info, but MPRIS reports pausing through PlaybackStatus,
        // so clients are given the normal speed of 1.0 instead.
        return sd_bus_message_append(reply, "d", rate > 0 ? rate : 1.0);
    }
    if (p == "Volume") return sd_bus_message_append(reply, "d", 1.0);
    // These two limits must match the clamp in `setPlayer`.
    if (p == "MinimumRate") return sd_bus_message_append(reply, "d", 0.5);
    if (p == "MaximumRate") return sd_bus_message_append(reply, "d", 2.0);
    if (p == "Position") {
        auto us = static_cast<std::int64_t>(s.now()[kElapsedPlaybackTime].getDouble().value_or(0) * 1e6);
        return sd_bus_message_append(reply, "x", us);
    }
    if (p == "CanGoNext") return getBool(reply, c.command(RemoteCommandKind::NextTrack).enabled);
    if (p == "CanGoPrevious") return getBool(reply, c.command(RemoteCommandKind::PreviousTrack).enabled);
    // A toggle command alone is enough to start playback, and likewise to pause it below.
    if (p == "CanPlay")
        return getBool(reply, c.command(RemoteCommandKind::Play).enabled || c.command(RemoteCommandKind::TogglePlayPause).enabled);
    if (p == "CanPause")
        return getBool(reply, c.command(RemoteCommandKind::Pause).enabled || c.command(RemoteCommandKind::TogglePlayPause).enabled);
    if (p == "CanSeek") return getBool(reply, c.command(RemoteCommandKind::ChangePlaybackPosition).enabled);
    return getBool(reply, true);  // CanControl
}

int setPlayer(sd_bus*, const char*, const char*, const char* property, sd_bus_message* value, void* userdata,
              sd_bus_error* error) {
    // Each branch turns the new value into one event, which is sent after the chain. Nothing is
    // stored here: what clients read next is whatever the centres then hold.
    auto& s = self(userdata);
    std::string p = property;
    RemoteCommandEvent e;
    int r = 0;
    if (p == "LoopStatus") {
        const char* loop = nullptr;
        r = sd_bus_message_read(value, "s", &loop);
        if (r < 0) return r;
        std::string l = loop;
        e.kind = RemoteCommandKind::ChangeRepeatMode;
        // Any word other than None or Track, Playlist included, repeats everything.
        e.repeatType = l == "None" ? RepeatType::Off : l == "Track" ? RepeatType::One : RepeatType::All;
    } else if (p == "Shuffle") {
        // sd-bus writes a whole int for "b", so a bool variable would be too small.
        int on = 0;
        r = sd_bus_message_read(value, "b", &on);
        if (r < 0) return r;
        e.kind = RemoteCommandKind::ChangeShuffleMode;
        e.shuffleType = on ? ShuffleType::Items : ShuffleType::Off;
    } else if (p == "Rate") {
        double rate = 1;
        r = sd_bus_message_read(value, "d", &rate);
        if (r < 0) return r;
        // Tested before the clamp, which would pass NaN through and turn 0 or a negative rate into
        // 0.5. Valid rates are limited: 3.0 becomes 2.0 and 0.2 becomes 0.5.
        if (!std::isfinite(rate) || rate <= 0) return sd_bus_error_set_errno(error, EINVAL);
        e.kind = RemoteCommandKind::ChangePlaybackRate;
        e.playbackRate = static_cast<float>(std::clamp(rate, 0.5, 2.0));
    } else {
        // The write is accepted without sending a command or a change signal.
        return 0;  // Volume: the player has no volume of its own here
    }
    if (s.send(e) == RemoteCommandStatus::CommandFailed) {
        sd_bus_error_set(error, "org.mpris.MediaPlayer2.Error.NotSupported", "The command is not available now.");
        return -ENOTSUP;
    }
    // Sent only after the command was taken, so clients read the values back as they now stand.
    s.emitChanged();
    return 1;
}

constexpr auto kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

// The signatures must agree with what the handlers read and append. Position has no emits-change
// flag, which is why `emitChanged` must not name it.
const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", methodNext, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", methodPrevious, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", methodPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", methodPlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", methodStop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", methodPlay, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", methodSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", methodSetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", methodOpenUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getPlayer, 0, kEmits),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", getPlayer, setPlayer, 0, kEmits),
    SD_BUS_WRITABLE_PROPERTY("Rate", "d", getPlayer, setPlayer, 0, kEmits),
    SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", getPlayer, setPlayer, 0, kEmits),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getMetadata, 0, kEmits),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", getPlayer, setPlayer, 0, kEmits),
    SD_BUS_PROPERTY("Position", "x", getPlayer, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", getPlayer, 0, kEmits),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getPlayer, 0, kEmits),
    SD_BUS_PROPERTY("CanPlay", "b", getPlayer, 0, kEmits),
    SD_BUS_PROPERTY("CanPause", "b", getPlayer, 0, kEmits),
    SD_BUS_PROPERTY("CanSeek", "b", getPlayer, 0, kEmits),
    SD_BUS_PROPERTY("CanControl", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

}  // namespace

MprisBridge::MprisBridge(NowPlayingInfoCenter& info, RemoteCommandCenter& commands, std::string playerName)
    : impl_(std::make_unique<Impl>(info, commands, std::move(playerName))) {}

// Must run while `impl_` still exists: the listeners and the vtables hold raw pointers to it.
MprisBridge::~MprisBridge() { stop(); }

bool MprisBridge::available() { return true; }

bool MprisBridge::start(const std::string& address) {
    // Calling it again while running changes nothing, even with another address.
    if (impl_->bus) return true;
    sd_bus* bus = nullptr;
    int r = 0;
    if (address.empty()) {
        // Without an address the user's session bus is opened; the other branch connects to a
        // given one, such as a private bus.
        r = sd_bus_open_user(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
        // Makes sd-bus greet the bus daemon and get a unique name, without which no well-known
        // name could be requested. It has to be set before the connection starts.
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    }
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &impl_->rootSlot, kPath, kRootInterface, kRootVtable, impl_.get());
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &impl_->playerSlot, kPath, kPlayerInterface, kPlayerVtable, impl_.get());
    // Requested last, since clients may call as soon as the name appears and the objects have to
    // be there by then. With flags 0 the request fails, instead of queueing, when another process
    // owns the name.
    if (r >= 0) r = sd_bus_request_name(bus, impl_->busName.c_str(), 0);
    if (r < 0) {
        // Undoes whatever was reached; unref accepts null and returns null, so the slots are clean
        // for another attempt. `impl_->bus` was never set, so the bridge still counts as not
        // running.
        impl_->rootSlot = sd_bus_slot_unref(impl_->rootSlot);
        impl_->playerSlot = sd_bus_slot_unref(impl_->playerSlot);
        if (bus) sd_bus_flush_close_unref(bus);
        return false;
    }
    impl_->bus = bus;
    Impl* p = impl_.get();
    // Both callbacks keep a raw pointer to the `Impl`, so `stop` has to remove them before it
    // goes.
    impl_->listener = impl_->info.addListener([p](const std::optional<Value>&) { p->emitChanged(); });
    impl_->commands.setChangeListener([p] { p->emitChanged(); });
    return true;
}

void MprisBridge::stop() {
    if (!impl_->bus) return;
    // The callbacks go first so that no change can emit on a bus being closed; then the objects,
    // the name and the connection.
    impl_->info.removeListener(impl_->listener);
    impl_->commands.setChangeListener(nullptr);
    impl_->rootSlot = sd_bus_slot_unref(impl_->rootSlot);
    impl_->playerSlot = sd_bus_slot_unref(impl_->playerSlot);
    sd_bus_release_name(impl_->bus, impl_->busName.c_str());
    // Sends what is still queued, closes the connection and yields null, which makes a second
    // `stop` harmless and lets `start` run again.
    impl_->bus = sd_bus_flush_close_unref(impl_->bus);
}

bool MprisBridge::isRunning() const { return impl_->bus != nullptr; }

void MprisBridge::processPending() {
    if (!impl_->bus) return;
    // One call handles at most one step and returns a positive number while there may be more, so
    // the loop drains the queue. The method and property handlers above run inside it, on the
    // caller's thread.
    while (sd_bus_process(impl_->bus, nullptr) > 0) {
    }
}

void MprisBridge::wait(std::chrono::milliseconds timeout) {
    if (!impl_->bus) return;
    // sd-bus counts in microseconds: 250 ms becomes 250000. This only waits for activity; handling
    // it takes a `processPending` afterwards.
    sd_bus_wait(impl_->bus, static_cast<std::uint64_t>(timeout.count()) * 1000);
}

// For an outside poll loop; -1 while stopped.
int MprisBridge::fd() const { return impl_->bus ? sd_bus_get_fd(impl_->bus) : -1; }

}  // namespace platform::media

#else  // no sd-bus: the app runs without the desktop bridge

namespace platform::media {

// Empty, but needed: the `unique_ptr` member can only be destroyed where the type is complete.
struct MprisBridge::Impl {};

MprisBridge::MprisBridge(NowPlayingInfoCenter&, RemoteCommandCenter&, std::string) {}
MprisBridge::~MprisBridge() = default;
bool MprisBridge::available() { return false; }
// False tells the caller that no bridge is running; the remaining calls may still be made and have
// no effect.
bool MprisBridge::start(const std::string&) { return false; }
void MprisBridge::stop() {}
bool MprisBridge::isRunning() const { return false; }
void MprisBridge::processPending() {}
void MprisBridge::wait(std::chrono::milliseconds) {}
int MprisBridge::fd() const { return -1; }

}  // namespace platform::media

#endif
