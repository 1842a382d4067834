// The "_googlecast._tcp" browser over avahi-client. Avahi's objects live on its threaded
// event loop: they are made there (avahi-client asks the daemon over D-Bus and waits), its
// callbacks run there, the services seen so far are kept there, and every change and the end
// of browsing go to the main thread. Each service keeps its resolver open, so
// a changed TXT record (what a receiver shows) arrives as a change too.
#include "platform/cast/CastServiceBrowser.h"

#include <string>

#include "platform/foundation/DispatchQueue.h"

#ifdef TONARIC_HAVE_AVAHI
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <map>
#include <tuple>
#endif

namespace platform::cast {

#ifdef TONARIC_HAVE_AVAHI

namespace avahi_browsing {

using Record = CastDiscoveryManager::ServiceRecord;

class AvahiCastBrowser final : public CastDiscoveryManager::ServiceBrowser {
public:
    ~AvahiCastBrowser() override { stop(); }

    std::optional<std::string> start(Changed changed, Ended ended) override {
        if (poll_) return std::nullopt;
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return std::string("Avahi's event loop could not be made");
        changed_ = std::move(changed);
        ended_ = std::move(ended);
        live_ = std::make_shared<bool>(true);
        failed_ = false;
        // Making the client and the browser asks avahi-daemon over D-Bus and waits for its
        // answers: that happens on Avahi's own thread, as its first event, so a slow or absent
        // daemon never holds up the caller (the main thread). A failure ends the browsing.
        const AvahiPoll* api = avahi_threaded_poll_get(poll_);
        timeval now{};
        if (!api->timeout_new(api, &now, &AvahiCastBrowser::onFirstEvent, this))
            return tearDown("Avahi's event loop could not be asked to browse");
        if (avahi_threaded_poll_start(poll_) < 0) return tearDown("Avahi's event loop could not start");
        return std::nullopt;
    }

    void stop() override {
        if (!poll_) return;
        *live_ = false;
        avahi_threaded_poll_stop(poll_);
        tearDown({});
    }

private:
    // Which announcement a service is: the same name on two interfaces or protocols is two.
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
    struct Service {
        AvahiServiceResolver* resolver = nullptr;
        std::optional<Record> record;
    };

    // Frees what start made (the event loop is not running) and gives back the reason.
    std::optional<std::string> tearDown(std::optional<std::string> reason) {
        services_.clear();  // the client frees its browsers and resolvers
        if (client_) avahi_client_free(client_);
        client_ = nullptr;
        browser_ = nullptr;
        if (poll_) avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
        if (live_) *live_ = false;
        return reason;
    }

    // On Avahi's thread, from here on.
    static Key keyOf(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                     const char* domain) {
        return {interface, protocol, name ? name : "", type ? type : "", domain ? domain : ""};
    }

    void publish() {
        if (failed_) return;
        std::vector<Record> records;
        for (const auto& [key, service] : services_)
            if (service.record) records.push_back(*service.record);
        DispatchQueue::main().async([live = live_, changed = changed_, records = std::move(records)]() mutable {
            if (*live) changed(std::move(records));
        });
    }

    void fail(std::string reason) {
        if (failed_) return;
        failed_ = true;
        DispatchQueue::main().async([live = live_, ended = ended_, reason = std::move(reason)] {
            if (!*live) return;
            *live = false;
            ended(reason);
        });
    }

    static void onFirstEvent(AvahiTimeout*, void* userdata) {
        auto* self = static_cast<AvahiCastBrowser*>(userdata);
        int error = 0;
        self->client_ = avahi_client_new(avahi_threaded_poll_get(self->poll_), AvahiClientFlags(0),
                                         &AvahiCastBrowser::onClient, self, &error);
        if (!self->client_) {
            self->fail(std::string("avahi-daemon does not answer: ") + avahi_strerror(error));
            return;
        }
        self->browser_ = avahi_service_browser_new(self->client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kCastServiceType,
                                                   nullptr, AvahiLookupFlags(0), &AvahiCastBrowser::onBrowse, self);
        if (!self->browser_)
            self->fail(std::string("avahi-daemon refused to browse ") + kCastServiceType + ": " +
                       avahi_strerror(avahi_client_errno(self->client_)));
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* self = static_cast<AvahiCastBrowser*>(userdata);
        if (state == AVAHI_CLIENT_FAILURE)
            self->fail(std::string("avahi-daemon went away: ") + avahi_strerror(avahi_client_errno(client)));
    }

    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiCastBrowser*>(userdata);
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                const Key key = keyOf(interface, protocol, name, type, domain);
                if (self->services_.count(key)) return;
                Service service;
                service.resolver = avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface,
                                                              protocol, name, type, domain, protocol,
                                                              AvahiLookupFlags(0), &AvahiCastBrowser::onResolve, self);
                // a service whose resolver could not be made is not listed
                if (service.resolver) self->services_.emplace(key, std::move(service));
                return;
            }
            case AVAHI_BROWSER_REMOVE: {
                auto it = self->services_.find(keyOf(interface, protocol, name, type, domain));
                if (it == self->services_.end()) return;
                const bool listed = it->second.record.has_value();
                if (it->second.resolver) avahi_service_resolver_free(it->second.resolver);
                self->services_.erase(it);
                if (listed) self->publish();
                return;
            }
            case AVAHI_BROWSER_FAILURE:
                self->fail(std::string("browsing ") + kCastServiceType + " failed: " +
                           avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(browser))));
                return;
            case AVAHI_BROWSER_ALL_FOR_NOW:
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                return;
        }
    }

    static void onResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                          const char* hostName, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiCastBrowser*>(userdata);
        auto it = self->services_.find(keyOf(interface, protocol, name, type, domain));
        if (it == self->services_.end()) return;
        if (event != AVAHI_RESOLVER_FOUND) {
            // it did not resolve (in time): unlisted until it does
            if (!it->second.record) return;
            it->second.record.reset();
            self->publish();
            return;
        }
        ResolvedService resolved;
        resolved.name = name ? name : "";
        resolved.hostName = hostName ? hostName : "";
        resolved.port = port;
        if (address) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            if (avahi_address_snprint(text, sizeof text, address)) resolved.address = text;
        }
        char ifname[IF_NAMESIZE] = {};
        if (interface >= 0 && if_indextoname(static_cast<unsigned>(interface), ifname)) resolved.interfaceName = ifname;
        for (AvahiStringList* s = txt; s; s = avahi_string_list_get_next(s))
            resolved.txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(s)),
                                      avahi_string_list_get_size(s));
        it->second.record = serviceRecordFromResolved(resolved);
        self->publish();
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;            // made and used on Avahi's thread; freed once it stopped
    AvahiServiceBrowser* browser_ = nullptr;
    Changed changed_;
    Ended ended_;
    std::shared_ptr<bool> live_;  // read and cleared on the main thread only
    bool failed_ = false;         // Avahi's thread
    std::map<Key, Service> services_;
};

}  // namespace avahi_browsing

bool castBrowsingSupported() { return true; }

std::unique_ptr<CastDiscoveryManager::ServiceBrowser> makeAvahiServiceBrowser() {
    return std::make_unique<avahi_browsing::AvahiCastBrowser>();
}

#else

namespace avahi_browsing {

class UnsupportedCastBrowser final : public CastDiscoveryManager::ServiceBrowser {
public:
    std::optional<std::string> start(Changed, Ended) override {
        return std::string("this build cannot browse the network: avahi-client was not installed when it was built");
    }
    void stop() override {}
};

}  // namespace avahi_browsing

bool castBrowsingSupported() { return false; }

std::unique_ptr<CastDiscoveryManager::ServiceBrowser> makeAvahiServiceBrowser() {
    return std::make_unique<avahi_browsing::UnsupportedCastBrowser>();
}

#endif

}  // namespace platform::cast
