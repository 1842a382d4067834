// Internet radio against supysonic: stations the peer lists come in with a harvest beside its
// media folder, a station added on the device survives the next harvest, and the device
// changes nothing on the peer (it reports API 1.10.2, below the radio API's 1.16.0).
#include "PeerFixture.h"

#include "Model/objects/LibraryFactories.h"
#include "Categories/RadioStationMetadata.h"
#include "RadioDirectory/Stations/RadioStationsController.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <set>

using namespace tonaric;
using platform::Value;

namespace {

// Talks to the peer over two routes: the client under test, and plain HTTP requests that set up
// stations, read them back and delete them. The second route gives an independent view of what the
// peer holds. The peer's address is read when the fixture is constructed, so stations can be
// created before the harvest and removed even when connecting fails.
class RadioPeer : public peer_test::HarvestedPeer {
protected:
    peer_test::Peer peer = peer_test::readPeer();

    // One view of the peer, asked directly (not through the client under test).
    Value peerView(const std::string& view, const std::vector<std::pair<std::string, std::string>>& params = {}) {
        using platform::text::percentEncoded;
        using platform::text::PercentEncoding;
        // "rest/" is appended directly, so the configured URL has to end in a slash. User and
        // password are percent-encoded because characters such as & or = would otherwise split the
        // query.
        std::string url = peer.url + "rest/" + view + ".view?f=json&v=1.10.2&c=tonaric-test&u=" +
                          percentEncoded(peer.user, PercentEncoding::QueryItem) + "&p=" +
                          percentEncoded(peer.password, PercentEncoding::QueryItem);
        // Only values are encoded, so keys must be plain names. The pair id and 7 adds "&id=7".
        for (const auto& [k, v] : params) url += "&" + k + "=" + percentEncoded(v, PercentEncoding::QueryItem);
        platform::net::HttpRequest request;
        request.url = url;
        std::optional<platform::net::HttpResult> result;
        http->start(request, {.completion = [&](platform::net::HttpResult r) { result = std::move(r); }});
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        // A request that ends without success gives an empty Value, so the caller finds no
        // stations in it.
        if (!result || !result->ok()) return Value();
        Value reply = platform::parseJson(result->response.body);
        // Subsonic reports its own errors inside a normal HTTP reply, so a good HTTP status alone
        // does not show that the view worked.
        EXPECT_EQ(reply.valueForKeyPath("subsonic-response.status").string(), "ok") << result->response.body;
        return reply;
    }
    std::set<std::string> peerStationNames() {
        std::set<std::string> out;
        Value list = peerView("getInternetRadioStations").valueForKeyPath("subsonic-response.internetRadioStations.internetRadioStation");
        for (const auto& s : list.arrayItems()) out.insert(s["name"].string());
        return out;
    }
    void TearDown() override {
        if (peer.url.empty()) return;
        Value list = peerView("getInternetRadioStations").valueForKeyPath("subsonic-response.internetRadioStations.internetRadioStation");
        // rfind with start position 0 is a prefix test: "Peer Radio One" is deleted, "My Peer
        // Radio" is kept. Matching by prefix also removes stations left by an earlier run that was
        // cut short.
        for (const auto& s : list.arrayItems())
            if (s["name"].string().rfind("Peer Radio", 0) == 0) peerView("deleteInternetRadioStation", {{"id", s["id"].string()}});
    }
    std::set<std::string> names(const AudioEntity::Ptr& container) {
        std::set<std::string> out;
        for (const auto& c : container->children()) out.insert(c->nameValue());
        return out;
    }
};

TEST_F(RadioPeer, AHarvestBringsThePeersStationsAndMediaFolderAndTheDeviceChangesNothingThere) {
    ASSERT_FALSE(peer.url.empty()) << peer_test::kPeerMissing;
    // The stations must exist before the harvest that is expected to bring them in. Only the first
    // has a home page, so both forms are covered.
    peerView("createInternetRadioStation",
             {{"streamUrl", "http://127.0.0.1:9/one"}, {"name", "Peer Radio One"}, {"homepageUrl", "http://127.0.0.1:9/"}});
    peerView("createInternetRadioStation", {{"streamUrl", "http://127.0.0.1:9/two"}, {"name", "Peer Radio Two"}});
    // The baseline is read from the peer, not written out here, so stations it already had do not
    // break the comparisons below.
    const std::set<std::string> onPeer = peerStationNames();
    ASSERT_TRUE(onPeer.count("Peer Radio One") && onPeer.count("Peer Radio Two"));

    connectAndHarvest();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(server->mediaFolders());
    EXPECT_EQ(names(server->mediaFolders()), std::set<std::string>{"Music"});
    ASSERT_TRUE(server->radioStations());
    EXPECT_EQ(names(server->radioStations()), onPeer);

    // A station of the device's own stays through the next harvest.
    AudioEntity::Ptr local;
    repo->resolveRadioStationForMetadata(RadioStationMetadata("Device Radio", "http://127.0.0.1:9/device"),
                                         [&](const AudioEntity::Ptr& s) { local = s; });
    // The station arrives through the callback, and the second harvest must not start before it
    // exists.
    ASSERT_TRUE(pump([&] { return local != nullptr; }));
    client->getMedia(repo);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !client->isHarvesting() && !repo->isHarvesting(); },
                                                   std::chrono::seconds(120)));
    platform::RunLoop::main().runUntilIdle();
    std::set<std::string> expected = onPeer;
    // With only the two stations above on the peer, the device must now show three names.
    expected.insert("Device Radio");
    EXPECT_EQ(names(server->radioStations()), expected);

    // The peer is below the radio API: the controller asks it nothing.
    auto controller = RadioStationsController::radioStationsControllerForServer(server, client, repo);
    auto caps = client->serverCapabilities();
    ASSERT_TRUE(caps);
    controller->setServerRadioApiAvailable(caps->internetRadioAPI());
    // The admin role is granted so that the missing radio API is the only thing left to refuse the
    // edits.
    controller->setUserHasRadioAdminRole(true);
    EXPECT_FALSE(controller->serverRadioApiAvailable());
    EXPECT_EQ(controller->addRadioStation(local, server->radioStations()), nullptr);
    for (const auto& s : server->radioStations()->children())
        if (!s->isLocalRadioStation()) {
            // A null return means no request was started. The device's own station is skipped
            // because the peer does not hold it.
            EXPECT_EQ(controller->deleteRadioStation(s, server->radioStations()), nullptr);
        }
    platform::RunLoop::main().runUntilIdle();
    // Read directly from the peer once the run loop is idle, so a request sent despite the null
    // returns could show up as a changed list.
    EXPECT_EQ(peerStationNames(), onPeer);
}

}  // namespace
