// The request kinds that take a count, a genre, a folder, a year span or a server list.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Categories/OperationChaining.h"
#include "Logging/Log.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/ServerErrorText.h"
#include "PlayRequests/PlaylistBuilder.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

using Kind = PlayRequestLibrary::Kind;

// Empty parts are kept: "a//b" gives "a", "" and "b", "-1990" gives "" and "1990", and an empty
// text gives one empty part. The result therefore has at least one element, so front() and back()
// are valid on it.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// The leading integer of a text (white space, sign, digits), 0 when there is none.
std::int64_t integerValue(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Brings a signed request count to the unsigned one of the look-ups; a negative count such as -3
// becomes 0 instead of wrapping to a huge number.
std::uint64_t countOf(std::int64_t count) { return count > 0 ? static_cast<std::uint64_t>(count) : 0; }

// Song identifiers of a server answer: an array of identifiers or of song records.
std::vector<std::string> songIds(const platform::Value& result) {
    // Keeps the server's order. An answer that is no array gives no identifiers, and elements of
    // another shape are skipped without failing the rest.
    std::vector<std::string> ids;
    if (!result.isArray()) return ids;
    for (const auto& v : result.arrayItems()) {
        if (v.isString()) {
            ids.push_back(v.string());
        } else if (v.isDictionary() && v["id"].isString()) {
            ids.push_back(v["id"].string());
        }
    }
    return ids;
}

}  // namespace

// The bounds are meaningful only when this returns true. "1990" gives 1990 to 1990, "1990-" gives
// 1990 to 9999, "-1990" gives 1 to 1990, and "1990-1995-2000" is refused for its third part.
bool PlaylistBuilder::parseYearSpan(const std::string& span, std::int64_t& fromYear, std::int64_t& toYear) {
    auto parts = split(span, '-');
    if (parts.size() > 2) return false;
    // Each end is a year, or nothing for an open end; a word is no year (read as 0 it would
    // open the span to every year).
    auto year = [](const std::string& part, std::int64_t& value) {
        // An empty part leaves the value at 0, which marks an open end until the defaults are put
        // in below.
        if (part.empty()) return true;
        // Four digits at most keep the value at 9999 or below, so the conversion cannot overflow.
        // "0000" passes this line but is refused by the test for a value above 0.
        if (part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        value = integerValue(part);
        return value > 0;
    };
    fromYear = 0;
    toYear = 0;
    // Refuses "" and "-", which name no year at all and would otherwise match every year.
    if (parts.front().empty() && parts.back().empty()) return false;
    // Without a dash the text is a single part, so front() and back() are the same element and a
    // lone year sets both ends.
    if (!year(parts.front(), fromYear) || !year(parts.back(), toYear)) return false;
    if (fromYear <= 0) fromYear = 1;
    if (toYear <= 0) toYear = 9999;
    // Both ends belong to the span ("1990-1995" includes 1995).
    if (toYear < fromYear) std::swap(fromYear, toYear);
    return true;
}

// Works in two look-ups: first the genres that match the name, then random songs from all of them
// together. The gate stays closed across both, and only the second answer fills the slot.
void PlaylistBuilder::addRandomSongsWithGenre(const std::string& genre, std::int64_t count) {
    auto [gate, slot, repository] = beginLibraryStep("fetch genre " + genre);
    if (!repository) return;
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    // The step's parts are captured as copies made by name (`slot = slot`): clang 14 cannot
    // capture a structured binding itself.
    repository->fetchNamed(Kind::Genres, genre, [weak, slot = slot, gate = gate, count](Items genres) {
        // The builder or its library may be gone by the time the answer arrives. The gate is
        // started even so, because the queued request and any build after it still wait for it.
        auto self = weak.lock();
        auto library = self ? self->repository_.lock() : nullptr;
        if (!library) {
            gate->start();
            return;
        }
        // A genre may hold tens of thousands of songs: they are read and picked from on a
        // worker context, and only the picks come back here.
        library->loadRandomSongsOfGenres(genres, countOf(count), [slot, gate](Items picks) {
            fillSlot(slot, PlaylistFactory::playlistForItems(picks));
            gate->start();
        });
        if (self->offlineMode_) return;
        // Refreshes the library for later requests; this one does not wait for it.
        if (auto server = self->server_.lock()) {
            std::optional<std::string> genreName;
            // The server call takes a single genre name, so one of the matching genres is drawn at
            // random for this refresh.
            if (auto picked = randomObject(genres, self->random())) genreName = (*picked)->nameValue();
            server->loadRandomSongs(countOf(count), std::nullopt, 0, 0, genreName, nullptr);
        }
    });
}

// ---- folders

void PlaylistBuilder::addFolderWithPath(const std::string& path) {
    addFolderWithPathArray(split(path, '/'), makeGate());
}

// Queues the request for a path already cut into names. addFolderWithId also ends here, passing a
// gate that its first request waits for and the generation from the time it was called; without a
// generation the present one is used.
void PlaylistBuilder::addFolderWithPathArray(std::vector<std::string> components, const OperationPtr& gate,
                                             std::shared_ptr<Slots> generation) {
    // Happens when the server's folder chain held no folders. No second request is queued, but the
    // caller's gate must still be started.
    if (components.empty()) {
        gate->start();
        return;
    }
    std::string joined;
    for (const auto& c : components) joined += (joined.empty() ? "" : "/") + c;
    addOperationNamed("fetch folders matching path " + joined, gate);
    Slot slot = reserveSlot(generation ? generation : slots_);
    auto repository = repository_.lock();
    if (!repository) {
        gate->start();
        return;
    }
    // Asks the server to bring the top folder up to date. Nothing waits for this, so the look-up
    // below works with what the library holds now.
    if (!offlineMode_)
        if (auto server = server_.lock()) server->browseRootFolder(repository->rootFolder(), std::nullopt);
    resolveFolderPath(std::move(components), nullptr, slot, true, gate);
}

// Resolves one name per call and passes the rest on with the folder found as the new parent. For
// "Rock/Live" the first call finds "Rock" at the top level, the second finds "Live" inside it and,
// as no names are left, fills the slot. The list must not be empty, and each way out has to start
// the gate or hand it on.
void PlaylistBuilder::resolveFolderPath(std::vector<std::string> components, AudioEntity::Ptr parent, Slot slot,
                                        bool loadFromServer, OperationPtr gate) {
    auto repository = repository_.lock();
    if (!repository) {
        gate->start();
        return;
    }
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    std::string first = components.front();
    repository->fetchFolderNamed(first, parent, [weak, components, parent, slot, loadFromServer, gate](Items found) {
        auto self = weak.lock();
        if (!self) {
            gate->start();
            return;
        }
        auto server = self->server_.lock();
        // Only a single match is followed. With two or more folders of the same name the choice is
        // unclear, so the code goes on to the server retry or gives up.
        if (found.size() == 1) {
            auto folder = found.front();
            if (components.size() > 1) {
                // The next level gets its own permission for one server load, whether or not this
                // level has used it already.
                self->resolveFolderPath({components.begin() + 1, components.end()}, folder, slot, true, gate);
                return;
            }
            // Fills the slot before noteFailedLoad looks at it, because a problem is recorded only
            // for a slot that is still empty.
            auto fill = [weak, slot, gate](const AudioEntity::Ptr& f) {
                fillSlot(slot, PlaylistFactory::playlistForAudioEntity(f));
                if (auto builder = weak.lock()) builder->noteFailedLoad(slot, f);
                gate->start();
            };
            // The folder is used as it stands when it is complete or when there is no server to
            // ask; otherwise the slot is filled once the load has answered.
            if (folder->fullyLoadedValue() || self->offlineMode_ || !server) {
                fill(folder);
            } else {
                server->loadFolder(folder, [fill](const AudioEntity::Ptr& f) { onMain([fill, f] { fill(f); }); });
            }
            return;
        }
        // A path that starts with a music folder's name (the top of every folder chain the
        // server gives) goes on among the top-level folders of that music folder, or plays
        // them all when it names the music folder alone.
        if (!parent && found.empty()) {
            self->resolveInMusicFolder(components, slot, gate);
            return;
        }
        // The name is missing below a known parent, perhaps because the library does not hold all
        // of its children yet. The parent is loaded and the same name is looked up once more.
        if (loadFromServer && !self->offlineMode_ && parent && server) {
            TN_LOG("plbldr", kLogInfo, "Didnt find %s - trying to load from server", components.front().c_str());
            server->loadFolder(parent, [weak, components, parent, slot, gate](const AudioEntity::Ptr&) {
                onMain([weak, components, parent, slot, gate] {
                    if (auto again = weak.lock()) {
                        // Passing false allows no further load for this name; a name the server
                        // does not have either would otherwise be loaded and looked up without
                        // end.
                        again->resolveFolderPath(components, parent, slot, false, gate);
                    } else {
                        gate->start();
                    }
                });
            });
            return;
        }
        // The slot stays null, so this request adds nothing to the joined list, and the build can
        // go on.
        TN_LOG("plbldr", kLogInfo, "Giving up - couldn't find %s", components.front().c_str());
        gate->start();
    });
}

// Tries the first name as a music folder after no top-level folder matched it. For "Music/Rock"
// the name "Music" is used up here and "Rock" is resolved from the top level, without a parent.
// Each round drops one name, so the two methods cannot call each other forever.
void PlaylistBuilder::resolveInMusicFolder(std::vector<std::string> components, Slot slot, OperationPtr gate) {
    auto repository = repository_.lock();
    if (!repository) {
        gate->start();
        return;
    }
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    repository->fetchTopFoldersOfMusicFolderNamed(components.front(), [weak, components, slot, gate](Items folders) {
        auto self = weak.lock();
        if (!self || folders.empty()) {
            TN_LOG("plbldr", kLogInfo, "no folder or music folder named %s", components.front().c_str());
            gate->start();
            return;
        }
        if (components.size() > 1) {
            self->resolveFolderPath({components.begin() + 1, components.end()}, nullptr, slot, true, gate);
            return;
        }
        // The path named the music folder alone: a count of 0 takes all of its top-level folders,
        // and addItems first loads those that are not complete.
        self->addItems(std::move(folders), 0, false, slot, gate);
    });
}

// An identifier is turned into a path: the server names the folder and its parents, and these
// names are resolved like a path the user gave. That needs the server, so offline the request ends
// at once with nothing.
void PlaylistBuilder::addFolderWithId(const std::string& folderId) {
    auto gate = makeGate();
    addOperationNamed("fetch folder with id " + folderId, gate);
    if (offlineMode_) {
        TN_LOG("plbldr", kLogWarning, "[W] Cannot fetch folder with id in offline mode");
        gate->start();
        return;
    }
    auto server = server_.lock();
    if (folderId.empty() || !server) {
        gate->start();
        return;
    }
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    // Only the first answer counts. The flag is atomic because answers may come on different
    // threads, and shared because copies of the callback must see the same one.
    auto once = std::make_shared<std::atomic<bool>>(false);
    server->loadFolderIdsWithParents({folderId}, [weak, gate, once, folderId, generation = slots_](const platform::Value& chain,
                                                                                       const OptionalError& error) {
        if (once->exchange(true)) return;
        // The text is taken from the error here, as the reference may no longer be valid when the
        // work runs later on the main thread.
        std::string errorText = error ? serverErrorText(*error) : std::string();
        bool failed = error.has_value();
        onMain([weak, gate, chain, failed, errorText, generation, folderId] {
            auto self = weak.lock();
            if (failed || !self) {
                if (failed) {
                    TN_LOG("plbldr", kLogError, "[E] Failed to get parent folders: %s", errorText.c_str());
                    // No slot has been reserved at this point; index 0 is a filler, since
                    // noteProblem uses only the generation.
                    noteProblem(Slot{generation, 0}, "the folder " + folderId + " could not be loaded: " + errorText);
                }
                gate->start();
                return;
            }
            // A folder record without a name still adds an empty string, so the chain keeps its
            // depth and later names are not looked up under the wrong parent.
            std::vector<std::string> names;
            if (chain.isArray())
                for (const auto& folder : chain.arrayItems())
                    if (folder.isDictionary()) names.push_back(folder["name"].isString() ? folder["name"].string() : "");
            // Queues a second request on the same gate. The first one, queued when the method was
            // called, holds back a build that was started meanwhile, and the captured generation
            // puts the slot into that build.
            self->addFolderWithPathArray(std::move(names), gate, generation);
        });
    });
}

// ---- years and newest

void PlaylistBuilder::addYearSpan(const std::string& span) {
    std::int64_t fromYear = 0, toYear = 0;
    // A span that cannot be read queues nothing and reserves no slot, so a build is not held up by
    // it.
    if (!parseYearSpan(span, fromYear, toYear)) {
        TN_LOG("plbldr", kLogError, "[E] Couldn't make sense of year span: %s", span.c_str());
        return;
    }
    auto [gate, slot, repository] = beginLibraryStep("fetch years " + span);
    if (!repository) return;
    // The library leaves its upper year out, hence the added 1: "1990-1995" asks for 1990 up to
    // but not including 1996. The lower year is at least 1 after parsing, so it is never the 0
    // that would switch the year filter off. The server call below gets the last year unchanged,
    // and nothing waits for its answer.
    repository->loadRandomSongs(50, offlineMode_, fromYear, toYear + 1, [slot = slot, gate = gate](Items songs) {
        fillSlot(slot, PlaylistFactory::playlistForItems(songs));
        gate->start();
    });
    if (!offlineMode_)
        if (auto server = server_.lock())
            server->loadRandomSongs(50, std::nullopt, static_cast<std::uint64_t>(fromYear),
                                    static_cast<std::uint64_t>(toYear), std::nullopt, nullptr);
}

// Takes the newest albums from the library, loads them from the server and then reads the newest
// albums again before filling the slot. Offline, or when no load is left to wait for, the first
// answer is used directly.
void PlaylistBuilder::addNewestAlbums(std::int64_t count) {
    auto [gate, slot, repository] = beginLibraryStep("fetch " + std::to_string(count) + " newest albums");
    if (!repository) return;
    auto n = countOf(count);
    // Joins the tracks album by album and keeps a repeated track once, at its first position. It
    // is the one place that starts the gate for this request, so each branch below must end in it
    // exactly once.
    auto fillStep = [slot = slot, gate = gate](const Items& albums) {
        Items joined;
        for (const auto& album : albums)
            if (auto list = PlaylistFactory::playlistForAudioEntity(album))
                for (const auto& track : list->allItems())
                    if (std::find(joined.begin(), joined.end(), track) == joined.end()) joined.push_back(track);
        if (!joined.empty()) fillSlot(slot, PlaylistFactory::playlistForItems(joined));
        gate->start();
    };
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    repository->fetchNewestAlbums(n, [weak, n, fillStep](Items albums) {
        auto self = weak.lock();
        std::vector<OperationPtr> loads;
        auto server = self ? self->server_.lock() : nullptr;
        if (self && !self->offlineMode_ && server)
            for (const auto& album : albums)
                if (auto op = server->loadAlbum(album); op && !op->isFinished()) loads.push_back(op);
        if (loads.empty()) {
            fillStep(albums);
            return;
        }
        // Runs on a pool thread after the last load and returns to the main thread, where the
        // library may be used. The albums are fetched anew, as the loads may have changed what the
        // library holds.
        auto retry = platform::BlockOperation::create([weak, n, fillStep] {
            onMain([weak, n, fillStep] {
                auto again = weak.lock();
                auto repository = again ? again->repository_.lock() : nullptr;
                if (!repository) {
                    // An empty list leaves the slot null but still starts the gate.
                    fillStep({});
                    return;
                }
                repository->fetchNewestAlbums(n, fillStep);
            });
        });
        retry->setName("retry after album load");
        kwx_addDependencies(retry, loads);
        // Queued outside the chain for the same reason as the retry in addItems. The builder
        // pointer is valid here, because loads are collected only when it is.
        self->operationQueue()->addOperation(retry);
    });
}

void PlaylistBuilder::addNewestPodcastEpisodes(std::int64_t count) {
    auto [gate, slot, repository] = beginLibraryStep("fetch " + std::to_string(count) + " newest podcasts");
    if (!repository) return;
    repository->fetchNewestPodcastEpisodes(countOf(count), [slot = slot, gate = gate](Items episodes) {
        // The library gives the newest episode first, and reversing makes the list play in
        // publishing order: 5, 4, 3 becomes 3, 4, 5.
        std::reverse(episodes.begin(), episodes.end());
        fillSlot(slot, PlaylistFactory::playlistForItems(episodes));
        gate->start();
    });
}

// ---- favourite, random and cached sets

void PlaylistBuilder::addFromSet(const std::string& operationName, std::int64_t count, bool cached,
                                 std::function<void(PlayRequestLibrary&, PlayRequestLibrary::ItemsCompletion)> lookUp) {
    // Shared course of the requests that differ only in their look-up: reserve the slot, let
    // lookUp ask the library, then hand the answer with the count to addItems, which takes over
    // the duty to start the gate.
    auto [gate, slot, repository] = beginLibraryStep(operationName);
    if (!repository) return;
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    lookUp(*repository, [weak, count, cached, slot = slot, gate = gate](Items items) {
        if (auto self = weak.lock()) {
            self->addItems(std::move(items), count, cached, slot, gate);
        } else {
            gate->start();
        }
    });
}

// The call argument is pasted into a lambda without captures, so it can use only that lambda's
// parameters r and c, plus names known at file level such as Kind.
#define TONARIC_SET_REQUEST(method, label, cached, call)                                              \
    void PlaylistBuilder::method(std::int64_t count) {                                                 \
        addFromSet("fetch " + std::to_string(count) + " " label, count, cached,                        \
                   [](PlayRequestLibrary& r, PlayRequestLibrary::ItemsCompletion c) { r.call; });      \
    }

// The count is applied by addItems as a random choice, so 5 favourite albums are any five of the
// starred ones, not the first five, and a count of 0 takes them all. The random kinds therefore
// just fetch everything. With cached set to true, nothing is loaded and only offline tracks
// remain.
TONARIC_SET_REQUEST(addFavouriteAlbums, "fav albums", false, fetchFavourites(Kind::Albums, std::move(c)))
TONARIC_SET_REQUEST(addFavouriteArtists, "fav artists", false, fetchFavourites(Kind::Artists, std::move(c)))
TONARIC_SET_REQUEST(addFavouriteSongs, "fav songs", false, fetchFavourites(Kind::Songs, std::move(c)))
TONARIC_SET_REQUEST(addFavouriteRadioStations, "fav radios", false, fetchFavourites(Kind::RadioStations, std::move(c)))
TONARIC_SET_REQUEST(addFavouritePlaylists, "fav playlists", false, fetchFavourites(Kind::Playlists, std::move(c)))
TONARIC_SET_REQUEST(addRandomAlbums, "random albums", false, fetchAll(Kind::Albums, std::move(c)))
TONARIC_SET_REQUEST(addRandomArtists, "random artists", false, fetchAll(Kind::Artists, std::move(c)))
TONARIC_SET_REQUEST(addRandomRadioStations, "random radios", false, fetchAll(Kind::RadioStations, std::move(c)))
TONARIC_SET_REQUEST(addRandomPlaylists, "random playlists", false, fetchAll(Kind::Playlists, std::move(c)))
TONARIC_SET_REQUEST(addCachedAlbums, "CachedAlbums", true, fetchCached(Kind::Albums, std::move(c)))
TONARIC_SET_REQUEST(addCachedArtists, "CachedArtists", true, fetchCached(Kind::Artists, std::move(c)))
TONARIC_SET_REQUEST(addCachedSongs, "CachedSongs", true, fetchCached(Kind::Songs, std::move(c)))
TONARIC_SET_REQUEST(addCachedPlaylists, "CachedPlaylists", true, fetchCached(Kind::Playlists, std::move(c)))

#undef TONARIC_SET_REQUEST

// ---- lists the server makes

void PlaylistBuilder::addServerTrackList(
    const Slot& slot, const OperationPtr& gate,
    const std::function<OperationPtr(MediaHarvesterBase&, std::function<void(const platform::Value&, bool)>)>& ask) {
    // The caller's ask starts the server request and reports a value and a failure flag.
    // Identifiers are read from the answer, looked up as tracks in the library on the main thread,
    // and put into the slot before the gate is started.
    auto server = server_.lock();
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    auto withIds = [weak, slot, gate, once](const platform::Value& result, bool failed) {
        // The server's answer and the fallback at the end both come through here; whichever is
        // first wins, so the gate is started only once.
        if (once->exchange(true)) return;
        // A failure is treated as an empty answer, and the look-up still runs with no identifiers,
        // so the slot is filled and the gate started by the usual way.
        auto ids = failed ? std::vector<std::string>{} : songIds(result);
        onMain([weak, slot, gate, ids] {
            auto self = weak.lock();
            auto repository = self ? self->repository_.lock() : nullptr;
            if (!repository) {
                fillSlot(slot, PlaylistFactory::playlistForAudioEntity(nullptr, {}, 0, 0));
                gate->start();
                return;
            }
            repository->loadTracksWithIds(ids, [slot, gate](Items tracks) {
                fillSlot(slot, PlaylistFactory::playlistForAudioEntity(nullptr, tracks, 0, 0));
                gate->start();
            });
        });
    };
    OperationPtr op = server ? ask(*server, withIds) : nullptr;
    // A client that offers no such list answers nothing: the request ends with an empty list.
    if (!op) withIds(platform::Value(), true);
}

// Has three sources: the library alone when offline or without a server, the server's own random
// choice, or a pick from the library when the client returns no operation for that call.
void PlaylistBuilder::addRandomSongs(std::int64_t count) {
    auto server = server_.lock();
    if (offlineMode_ || !server) {
        addFromSet("fetch " + std::to_string(count) + " random songs", count, false,
                   [](PlayRequestLibrary& r, PlayRequestLibrary::ItemsCompletion c) { r.fetchAll(Kind::Songs, std::move(c)); });
        return;
    }
    auto gate = makeGate();
    addOperationNamed("fetch " + std::to_string(count) + " random songs", gate);
    Slot slot = reserveSlot();
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    auto n = countOf(count);
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto withIds = [weak, slot, gate, once](const platform::Value& result, const OptionalError& error) {
        // Shares its flag with the library fallback below, so only one of the two can fill the
        // slot and start the gate.
        if (once->exchange(true)) return;
        auto ids = error ? std::vector<std::string>{} : songIds(result);
        onMain([weak, slot, gate, ids] {
            auto self = weak.lock();
            auto repository = self ? self->repository_.lock() : nullptr;
            if (!repository) {
                gate->start();
                return;
            }
            repository->loadTracksWithIds(ids, [weak, slot, gate](Items tracks) {
                if (auto again = weak.lock()) {
                    // The server was already asked for the wanted number, so a count of 0 keeps
                    // all tracks in the order given. addItems also loads those that are not
                    // complete yet.
                    again->addItems(std::move(tracks), 0, false, slot, gate);
                } else {
                    gate->start();
                }
            });
        });
    };
    if (server->loadRandomSongs(n, withIds)) return;
    // A server client without random songs: pick them from the library instead.
    if (once->exchange(true)) return;
    auto repository = repository_.lock();
    if (!repository) {
        gate->start();
        return;
    }
    // Here the count does matter: the library gives all its songs, and addItems draws the wanted
    // number at random.
    repository->fetchAll(Kind::Songs, [weak, count, slot, gate](Items songs) {
        if (auto self = weak.lock()) {
            self->addItems(std::move(songs), count, false, slot, gate);
        } else {
            gate->start();
        }
    });
}

// The name is a pattern and may match several artists. Each gets its own slot and gate, and the
// request waits for all of them as well as for the gate of the look-up.
void PlaylistBuilder::addArtistRadioForArtistNamed(const std::string& name) {
    auto gate = makeGate();
    auto request = addOperationNamed("fetch artist " + name, gate);
    auto repository = repository_.lock();
    if (!repository) {
        gate->start();
        return;
    }
    std::weak_ptr<PlaylistBuilder> weak = weak_from_this();
    repository->fetchNamed(Kind::Artists, name, [weak, request, gate, name, generation = slots_](Items artists) {
        if (auto self = weak.lock()) {
            for (const auto& artist : artists) {
                Slot slot = reserveSlot(generation);
                auto artistGate = makeGate("addArtistRadioForArtistNamed:" + name);
                // Added while the outer gate is still closed, which guarantees that the request
                // has not run yet and can still take a dependency.
                kwx_addDependency(request, artistGate);
                self->addServerTrackList(slot, artistGate, [artist](MediaHarvesterBase& server, auto done) {
                    return server.loadArtistRadioTracklist(artist, 50, [done](const platform::Value& v, const OptionalError& e) {
                        done(v, e.has_value());
                    });
                });
            }
        }
        // Started after the loop, once the last artist's gate is a dependency; with no match it is
        // the only thing the request waited for.
        gate->start();
    });
}

// Passes the name to the server as it is, without looking up artists in the library, so one slot
// is enough and can be reserved at once. The library is used only afterwards, to turn the
// identifiers into tracks.
void PlaylistBuilder::addTopSongsForArtistNamed(const std::string& name) {
    auto gate = makeGate();
    addOperationNamed("addTopSongsForArtistNamed:" + name, gate);
    Slot slot = reserveSlot();
    addServerTrackList(slot, gate, [name](MediaHarvesterBase& server, auto done) {
        return server.loadTopSongsForArtistNamed(name, 50, [done](const platform::Value& v, const OptionalError& e) {
            done(v, e.has_value());
        });
    });
}

}  // namespace tonaric
