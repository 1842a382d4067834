// Podcasts on the server: the channel list, one channel with its episodes, the newest
// episodes of all channels, and the server-side download of an episode. Everything found
// goes to the browse consumer; a server without podcasts hears nothing.
//
// Threads: main thread (the request callbacks run there).

#include <atomic>

#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/ServerErrorText.h"
#include "Model/server/SubsonicResponse.h"

namespace tonaric {

using platform::Value;

namespace {

// The same reply path serves the full channel list and the request for one channel by id, since
// both use getPodcasts. The one-channel case therefore has to pick its record out of an array too.
constexpr const char* kPodcastChannelsPath = "subsonic-response.podcasts.channel";

// Clamps instead of casting: a plain cast of UINT64_MAX would give -1 as the count to send, while
// this gives INT64_MAX. Values up to INT64_MAX pass unchanged.
std::int64_t podcastCountParam(std::uint64_t n) {
    return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
}

}  // namespace

// The channels are requested without their episodes. The consumer receives the raw channel records
// along with the container they were browsed from, and a failure is reported against that same
// container.
void MediaHarvesterSubsonic::impl_browsePodcasts(const EntityPtr& container) {
    // The callbacks hold the harvester weakly, so a pending request does not keep it alive. An
    // answer that arrives after it is gone is dropped.
    auto weak = weakSelf();
    makeCatalogueOperation(
        SubsonicView::getPodcasts, activeServerAddress(), SubsonicViewParams().text("includeEpisodes", "false").value(),
        [weak, container](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToPodcastsContainer(*self, container, arrayFromKeyPath(kPodcastChannelsPath, reply));
        },
        [weak, container](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, container, e);
        });
}

// Asks getPodcasts for a single channel by its provider id, then unwraps the one record from the
// array.
void MediaHarvesterSubsonic::impl_browsePodcast(const EntityPtr& channel, const EntityPtr& container) {
    // The id is read from the channel below, so a null one ends here: no request is sent and the
    // consumer hears nothing.
    if (!channel) return;
    auto weak = weakSelf();
    makeCatalogueOperation(
        SubsonicView::getPodcasts, activeServerAddress(), SubsonicViewParams().text("id", channel->providerIdValue()).value(),
        [weak, container](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array channels = arrayFromKeyPath(kPodcastChannelsPath, reply);
            // Only the first record counts. An empty reply hands the consumer a null Value, so it
            // is still told that the browse has ended.
            Value record = channels.empty() ? Value() : channels.front();
            if (auto c = self->browseMediaConsumer()) c->harvesterBrowsedToPodcast(*self, record, container);
        },
        [weak, channel](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, channel, e);
        });
}

// Chains two requests behind one signal operation, which is what the caller gets back. The signal
// is started by hand at the end of whichever path is taken. With a count of 20 and three channels
// found, the episodes request takes the signal over and starts it; with a count of 0 it starts
// right after the channels.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadPodcastChannelsIncludingNewestEpisodes(
    std::uint64_t count) {
    // Checked before the signal exists: with the gate closed no callback would ever start it, so
    // the caller gets null instead of something to wait for.
    if (!gateOpen(SubsonicView::getPodcasts)) return nullptr;
    auto signal = platform::BlockOperation::create();
    signal->setName("loadPodcastChannelsIncludingNewestEpisodes");
    auto weak = weakSelf();
    makeCatalogueOperation(
        SubsonicView::getPodcasts, activeServerAddress(), SubsonicViewParams().text("includeEpisodes", "false").value(),
        [weak, count, signal](const Value& reply) {
            auto self = weak.lock();
            if (!self) {
                // Even with the harvester gone the signal has to start, or an operation depending
                // on it would wait forever.
                signal->start();
                return;
            }
            platform::Array channels = arrayFromKeyPath(kPodcastChannelsPath, reply);
            if (auto c = self->browseMediaConsumer()) c->harvesterFoundPodcasts(*self, channels);
            // The episodes are asked for only when some are wanted and there is a channel to own
            // them. The consumer has been given the channels by then.
            if (count != 0 && !channels.empty())
                self->impl_loadNewestPodcastEpisodes(count, signal);
            else
                signal->start();
        },
        [signal](const platform::Error& error) {
            // Many servers have no podcasts at all and answer so on every harvest: worth a line once.
            if (const auto status = httpStatusOf(error); status && (*status == 404 || *status == 501)) {
                // One flag for the whole process, not one per harvester or server. exchange
                // returns the old value, so the first 404 or 501 logs and later ones stay silent.
                static std::atomic<bool> told{false};
                if (!told.exchange(true))
                    TN_LOG("subsonic", kLogInfo, "the server has no podcasts (HTTP %lld)", static_cast<long long>(*status));
            } else {
                TN_LOG("subsonic", kLogError, "[E] getPodcasts: %s", error.description().c_str());
            }
            // A failure ends the wait just as success does; whoever waits on the signal learns
            // only that the work is over.
            signal->start();
        });
    return signal;
}

// Works alone or as the second step of the channel load. A given completion is started on success,
// on failure and when no request could be made.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadNewestPodcastEpisodes(std::uint64_t count,
                                                                                       const OperationPtr& completion) {
    auto weak = weakSelf();
    auto op = makeCatalogueOperation(
        SubsonicView::getNewestPodcasts, activeServerAddress(),
        SubsonicViewParams().optionalNumber("count", podcastCountParam(count)).value(),
        [weak, completion](const Value& reply) {
            // No early return here: the completion below must start whether or not the harvester
            // and its consumer still exist.
            if (auto self = weak.lock())
                if (auto c = self->browseMediaConsumer())
                    c->harvesterFoundPodcastEpisodes(*self,
                                                     arrayFromKeyPath("subsonic-response.newestPodcasts.episode", reply));
            if (completion) completion->start();
        },
        [completion](const platform::Error& error) {
            TN_LOG("subsonic", 1, "[E] getNewestPodcasts: %s", error.description().c_str());
            if (completion) completion->start();
        });
    // A server without podcasts sends nothing; a waiter still hears the end.
    if (!op && completion) completion->start();
    // With a completion, the caller waits on that, which ends after the episodes are handed over.
    // Without one it gets the request itself, which is null when none was made.
    return completion ? completion : op;
}

// The outcome is only logged; neither the consumer nor the caller is told that the server accepted
// or refused the download.
void MediaHarvesterSubsonic::impl_downloadPodcastEpisode(const std::string& episodeId) {
    makeCatalogueOperation(
        SubsonicView::downloadPodcastEpisode, activeServerAddress(), SubsonicViewParams().text("id", episodeId).value(),
        [](const Value& reply) {
            TN_LOG("subsonic", 3, "downloadPodcastEpisode: %s", reply["subsonic-response"].description().c_str());
        },
        [](const platform::Error& error) {
            TN_LOG("subsonic", 1, "[E] downloadPodcastEpisode: %s", error.description().c_str());
        });
}

}  // namespace tonaric
