// The Subsonic client against supysonic, a Subsonic-API server of another project, started
// on 127.0.0.1 by scripts/peer-server.sh. It reports API 1.10.2 and refuses tokens, so the
// client must settle on password authentication after its probe.
#include "PeerFixture.h"
#include "Model/server/SubsonicClient.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/net/HttpClient.h"
#include "support/lib/DeliveryQueue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace tonaric;
using platform::Value;

namespace {

using peer_test::Peer;
using peer_test::readPeer;

// After a finished request one of the two is set. Both stay empty when the wait in run() times
// out.
struct Outcome {
    std::optional<Value> reply;
    std::optional<platform::Error> error;
};

// Drives a bare SubsonicClient, without library or harvest. Each test makes its own client, so an
// authentication mode learned in one test does not carry over to another.
class SubsonicPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without a peer address.
        peer = readPeer();
        ASSERT_FALSE(peer.url.empty()) << peer_test::kPeerMissing;
    }

    // The hooks are taken by value: the log can be silenced here while the other hooks keep what
    // the caller set, and the caller's own copy stays as it was.
    std::shared_ptr<SubsonicClient> makeClient(const std::string& password, SubsonicClient::Hooks hooks = {}) {
        SubsonicServerSettings s;
        s.address = peer.url;
        s.username = peer.user;
        s.password = password;
        hooks.log = [](int, const std::string&) {};
        return std::make_shared<SubsonicClient>(http, s, hooks);
    }

    // Makes an asynchronous call look synchronous. The caller's lambda receives a success and a
    // failure callback, passes them to the client, and the queue is run until either has filled
    // the outcome. ping() and view() differ only in the call they start.
    Outcome run(const std::function<void(SubsonicClient::Success, SubsonicClient::Failure)>& start) {
        Outcome out;
        start([&](SubsonicClient&, const Value& r) { out.reply = r; },
              [&](SubsonicClient&, const platform::Error& e) { out.error = e; });
        EXPECT_TRUE(queue.runUntil([&] { return out.reply || out.error; }, std::chrono::seconds(60)));
        return out;
    }
    Outcome ping(SubsonicClient& c) {
        return run([&](auto ok, auto fail) { c.ping(peer.url, ok, fail); });
    }
    Outcome view(SubsonicClient& c, const std::string& name, const Value& params = Value()) {
        return run([&](auto ok, auto fail) { c.executeView(name, peer.url, params, ok, fail); });
    }

    // Writes the body to the given path and returns the rest of the result. After a timeout the
    // test is marked as failed and the caller gets an empty result.
    platform::net::HttpResult download(const std::string& url, const std::string& path) {
        platform::net::HttpRequest r;
        r.url = url;
        r.downloadPath = path;
        std::optional<platform::net::HttpResult> result;
        http->start(r, {[&](platform::net::HttpResult res) { result = std::move(res); }});
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        return result ? std::move(*result) : platform::net::HttpResult{};
    }

    Peer peer;
    // Must stay above http, whose initializer calls queue.deliverer(). Members are destroyed in
    // reverse order, so the HTTP client also goes before the queue it delivers to.
    testsupport::DeliveryQueue queue;
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>(queue.deliverer());
};

// Returns at most n bytes. The string is cut to what was really read, so a shorter file gives a
// shorter string and a file that cannot be opened gives an empty one.
std::string head(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

}  // namespace

TEST_F(SubsonicPeer, ProbeLearnsTheApiLevelAndPasswordAuthenticationSucceeds) {
    std::vector<std::string> stored;
    SubsonicClient::Hooks hooks;
    // Collects every level handed over for storing. The comparison with a vector of one element
    // below therefore also fails if the level is stored twice.
    hooks.storeApiLevel = [&](const std::string& level) { stored.push_back(level); };
    auto client = makeClient(peer.password, hooks);
    Outcome out = ping(*client);
    ASSERT_TRUE(out.reply) << out.error->description();
    EXPECT_EQ((*out.reply)["subsonic-response"]["status"].string(), "ok");
    EXPECT_EQ(client->apiLevel(), "1.10.2");
    EXPECT_EQ(stored, std::vector<std::string>{"1.10.2"});
    EXPECT_EQ(client->authMode(), SubsonicAuthMode::Password);
    auto params = client->httpParams();
    ASSERT_TRUE(params);
    // The password parameter must start with "enc:", the Subsonic prefix for a hex-encoded
    // password. Only the prefix is compared, not the encoded text.
    EXPECT_EQ((*params)["p"].string().rfind("enc:", 0), 0u);
}

TEST_F(SubsonicPeer, AWrongPasswordIsError40AndTokensAreRefused) {
    // Address and user stay right and only the password differs, so the error can be tied to the
    // credentials.
    auto wrong = makeClient(peer.password + "x");
    Outcome out = ping(*wrong);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(kMediaHarvesterErrorDomain, harvestererror::kWrongCredentials))
        << out.error->description();

    // Forced to tokens, the peer refuses them (the reason the level rule matters): the client
    // tries the password again and keeps it for this server.
    SubsonicClient::Hooks forceTokens;
    // Answers yes whatever level it is given, so even a server at 1.10.2 is first tried with
    // tokens.
    forceTokens.tokenAuthSupported = [](const std::string&) { return true; };
    auto token = makeClient(peer.password, forceTokens);
    out = ping(*token);
    ASSERT_TRUE(out.reply) << (out.error ? out.error->description() : std::string());
    EXPECT_EQ(token->authMode(), SubsonicAuthMode::Password);
}

TEST_F(SubsonicPeer, StreamAddressesDownloadTheStoredFiles) {
    auto client = makeClient(peer.password);
    // The ping goes first so that the client has settled its authentication before it builds
    // addresses.
    ASSERT_TRUE(ping(*client).reply);
    // The limit of 50 is well above the 8 songs expected, so the count below is the peer's own and
    // not the cap.
    Outcome found = view(*client, "search3", Value::dictionary({{"query", ""}, {"songCount", 50}}));
    ASSERT_TRUE(found.reply) << found.error->description();
    auto songs = arrayFromKeyPath("subsonic-response.searchResult3.song", *found.reply);
    ASSERT_EQ(songs.size(), 8u);

    // Titles mapped to the first bytes of their files: "fLaC" for FLAC, "ID3" for a tagged MP3,
    // "OggS" for an Ogg container. Two songs share the Ogg mark, so it proves the container but
    // not the codec inside.
    std::map<std::string, std::string> magic = {{"Noon", "fLaC"}, {"Dawn", "ID3"}, {"Gust", "OggS"}, {"Quarry", "OggS"}};
    auto folder = std::filesystem::path(std::getenv("TONARIC_HOME"));
    int checked = 0;
    for (const Value& song : songs) {
        auto it = magic.find(song["title"].string());
        // Songs outside the map are skipped silently. The final count of 4 is what catches a title
        // that is missing from the reply.
        if (it == magic.end()) continue;
        SubsonicStreamTrack track{"", song["id"].string(), song["contentType"].string()};
        auto url = client->getDownloadURL(track, "");
        ASSERT_TRUE(url);
        // Reads the track id back out of the finished address, which checks building and parsing
        // against each other.
        EXPECT_EQ(subsonicTrackId(*url), song["id"].string());
        std::string path = (folder / (it->first + "." + song["suffix"].string())).string();
        auto result = download(*url, path);
        ASSERT_TRUE(result.ok()) << result.error->description();
        // The size comes from the peer's song entry. It catches a shortened or converted file
        // whose first bytes would still match.
        EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), *song["size"].getInteger()) << it->first;
        EXPECT_EQ(head(path, it->second.size()), it->second) << it->first;
        ++checked;
    }
    EXPECT_EQ(checked, 4);

    // A cover image through its address.
    std::string coverId;
    // The cover id may arrive as text or as a number, so both forms are turned into a string.
    for (const Value& song : songs)
        if (song["title"].string() == "Dawn") coverId = song["coverArt"].isString() ? song["coverArt"].string()
                                                                                    : std::to_string(*song["coverArt"].getInteger());
    ASSERT_FALSE(coverId.empty());
    std::string coverPath = (folder / "cover.jpg").string();
    auto cover = download(*client->getCoverArtURL(coverId, 100), coverPath);
    ASSERT_TRUE(cover.ok());
    EXPECT_EQ(cover.response.mimeType, "image/jpeg");
    // A JPEG file starts with these two bytes, so the check covers the content as well as the
    // declared type.
    EXPECT_EQ(head(coverPath, 2), "\xFF\xD8");
}

TEST_F(SubsonicPeer, XmlDirectoryViewsReadIntoDictionaries) {
    auto client = makeClient(peer.password);
    ASSERT_TRUE(ping(*client).reply);
    Outcome indexes = view(*client, "getIndexes");
    ASSERT_TRUE(indexes.reply) << indexes.error->description();
    auto artists = arrayFromKeyPath("subsonic-response.indexes.index.artist", *indexes.reply);
    ASSERT_EQ(artists.size(), 2u);
    std::string auroraId;
    for (const Value& a : artists)
        if (a["name"].string() == "Aurora Lane") auroraId = a["id"].string();
    ASSERT_FALSE(auroraId.empty());

    // The artist id found in the indexes is used as a directory id, and the entries of that
    // directory are the artist's albums.
    Outcome dir = view(*client, "getMusicDirectory", Value::dictionary({{"id", auroraId}}));
    ASSERT_TRUE(dir.reply) << dir.error->description();
    auto children = arrayFromKeyPath("subsonic-response.directory.child", *dir.reply);
    // A set, so the order in which the peer lists the folders does not matter.
    std::set<std::string> titles;
    for (const Value& c : children) {
        titles.insert(c["title"].string());
        EXPECT_EQ(c["isDir"], Value("true"));  // XML: every value is text
    }
    EXPECT_EQ(titles, (std::set<std::string>{"First Light", "Second Wind"}));
}
