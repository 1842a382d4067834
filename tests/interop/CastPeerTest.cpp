// The Cast player over supysonic, which takes passwords only: the loopback fake receiver
// fetches each content address from the peer itself.
#include "../AudioPlayback/ChromecastAudioPlayer/ChromecastPlayerFixture.h"
#include "PeerFixture.h"

#include <cstdlib>
#include <random>

namespace {

using tonaric::kAudioPlayerErrorDisconnected;

class CastPeer : public peer_test::HarvestedPeer, public casttest::CastPlayerHarness {
protected:
    void TearDown() override { tearDownCast(); }

    // Adds a user of its own to the running peer (its command line, in the peer's folder).
    static ::testing::AssertionResult addPeerUser(const std::string& name, const std::string& password) {
        const std::string command = "cd peer && supysonic-cli user add " + name + " -p " + password + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (status != 0) return ::testing::AssertionFailure() << "supysonic-cli user add answered " << status;
        return ::testing::AssertionSuccess();
    }

    static std::string randomHex(std::size_t length) {
        std::random_device device;
        std::string out;
        for (std::size_t i = 0; i < length; ++i) out.push_back("0123456789abcdef"[device() % 16]);
        return out;
    }

    static bool hasQueryItem(const std::string& url, const std::string& item) {
        return url.find("?" + item) != std::string::npos || url.find("&" + item) != std::string::npos;
    }
};

}  // namespace

TEST_F(CastPeer, WithoutCastCredentialsNothingIsLoadedAndASecondUserServesEachStream) {
    std::vector<tonaric::AudioEntity::Ptr> tracks;
    harvestGranite(tracks);
    if (HasFatalFailure()) return;
    setUpCast(repo, client);
    auto list = tonaric::PlaylistFactory::playlistForItems(tracks);
    list->setCurrentIndex(0);
    player->setPlaylist(list);
    ASSERT_TRUE(connect());

    // supysonic takes no tokens, and the user's password never goes to the receiver.
    player->play();
    settle();
    advance(0.5);
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 0u);
    EXPECT_TRUE(receiver.fetches().empty());
    EXPECT_EQ(errors, (std::vector<std::uint64_t>{kAudioPlayerErrorDisconnected}));

    // A second peer user, set as the server's Cast account.
    const std::string castUser = "cast" + randomHex(8);
    const std::string castPassword = randomHex(16);
    ASSERT_TRUE(addPeerUser(castUser, castPassword));
    server->setGoogleCastUsername(castUser);
    server->setGoogleCastPassword(castPassword);
    auto castClient = tonaric::MediaHarvesterSubsonic::create(server, http);
    bool pinged = false;
    castClient->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    ASSERT_TRUE(waitFor([&] { return pinged; }));
    player->setMediaHarvester(castClient);
    player->play();
    std::vector<std::string> expected;
    for (const auto& track : tracks) expected.push_back(track->providerIdValue());
    ASSERT_TRUE(waitFor([&] { return receiverIds() == expected; }));
    settle();

    const auto peer = peer_test::readPeer();
    const auto fetches = receiver.fetches();
    ASSERT_EQ(fetches.size(), tracks.size());
    for (const auto& fetch : fetches) {
        SCOPED_TRACE(fetch.url);
        EXPECT_EQ(fetch.url.rfind(peer.url + "rest/stream", 0), 0u);
        EXPECT_TRUE(hasQueryItem(fetch.url, "u=" + castUser + "&"));
        EXPECT_FALSE(hasQueryItem(fetch.url, "u=" + peer.user + "&"));
        EXPECT_EQ(fetch.url.find(peer.password), std::string::npos);
        EXPECT_EQ(fetch.status, 200);
        // supysonic answers a refused login with 200 too, as JSON or XML: the stream is audio.
        EXPECT_EQ(fetch.contentType.rfind("audio/", 0), 0u) << fetch.contentType;
    }
    EXPECT_EQ(receiverCurrentId(), expected.front());
    EXPECT_EQ(errors.size(), 1u) << "nothing more went wrong";
}
