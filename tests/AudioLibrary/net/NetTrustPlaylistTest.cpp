// Network streams: TLS trust (verified chains and host names, the selected server's pin),
// playlist following, and the download callback's sequence across redirects.
#include "AudioLibrary/TonalTest.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/TlsTrust.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/RawHttpServer.h"
#include "support/lib/TestCertificates.h"
#include "support/lib/WavFile.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::RawHttpServer;
using testsupport::TestPki;

// The servers send this as the body and take Content-Length from the same string, so the stated
// length always matches the bytes sent.
std::string smallWav() { return testsupport::pcm16Wav(tonaltest::sine16(4410, 2, 440, 44100), 2, 44100); }

// Opens a stream through `open` and checks the paths it asked the server for, in order, and
// that it opened `expected` (error 0) or failed with `error`.
template <class Open>
void expectPlaylistOpen(RawHttpServer& server, const std::vector<std::string>& requested, int32_t error,
                        const std::string& expected, Open open) {
    // The server's request list grows across all cases of a test, so the count before opening
    // marks where this case's own requests begin.
    const size_t before = server.requests().size();
    // The open is passed in as a callable so that it runs here, after the count is taken, and not
    // while the arguments are built.
    TONAL_Handle h = open();
    const auto all = server.requests();
    std::vector<std::string> paths;
    for (size_t i = before; i < all.size(); ++i) paths.push_back(RawHttpServer::pathOf(all[i]));
    // This is a non-fatal check, so a wrong request order still lets the result of the open be
    // reported below.
    EXPECT_EQ(paths, requested);
    if (error == 0) {
        // A fatal failure here returns from this helper only; the caller's loop goes on with its
        // next case.
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        // The stream must report the address of the item that opened, not that of the playlist it
        // came from.
        EXPECT_EQ(std::string(info.filename), expected);
        TONAL_StreamFree(h);
    } else {
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), error);
    }
}

// The selected server trust and the network time-out outlive a single stream, so the fixture puts
// both back after each test to keep cases from affecting later ones.
class TonalNetTrust : public tonaltest::ManualDevice {
protected:
    void SetUp() override {
        tonaltest::ManualDevice::SetUp();
        // Each case makes TLS connections to servers in this process; on a loaded machine one can
        // take longer than the default 5 s, and a time-out would hide the trust decision tested.
        timeoutBefore_ = TONAL_GetConfig(TONAL_CONFIG_NetTimeoutMs);
        // The value is in milliseconds, so 30 s. If this fails, the test body is skipped but
        // TearDown still runs and restores the saved value.
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetTimeoutMs, 30000));
    }
    void TearDown() override {
        tonaltest::ManualDevice::TearDown();
        platform::net::clearSelectedServerTrust();
        TONAL_SetConfig(TONAL_CONFIG_NetTimeoutMs, timeoutBefore_);
    }
    // SetUp overwrites this with the configured value before a test body runs.
    uint32_t timeoutBefore_ = 5000;
    // TONARIC_HOME must be set in the environment, since a path can't be built from the null that
    // getenv gives otherwise.
    std::string folder() const { return (std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string(); }
};

// The redirect part runs before the table because it expects exactly one request on each of its
// two servers, and the table's successful opens would add to those counts.
TEST_F(TonalNetTrust, HttpsVerifiesChainAndHostUnlessTheSelectedServerIsPinned) {
    TestPki pki(folder());
    // Both self-signed certificates carry the same names, so the "another pin" case can fail only
    // because of the key.
    const auto self = pki.selfSigned("self", {"localhost"}, {"127.0.0.1"});
    const auto other = pki.selfSigned("other", {"localhost"}, {"127.0.0.1"});
    // Issued for a DNS name with no IP address, which lets one server give both a matching host
    // ("localhost") and a mismatch (its plain base address).
    const auto named = pki.issue("named", {"localhost"}, {});
    const std::string wav = smallWav();
    FakeHttpServer selfServer(FakeHttpServer::Tls{self.certPath, self.keyPath});
    FakeHttpServer namedServer(FakeHttpServer::Tls{named.certPath, named.keyPath});
    RawHttpServer plain([&](const std::string&, RawHttpServer::Connection& c) {
        c.write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(wav.size()) + "\r\n\r\n" + wav);
    });
    for (FakeHttpServer* s : {&selfServer, &namedServer})
        s->setHandler([&](const FakeRequest& r) {
            // a station moving its listeners to plain http
            if (r.path == "/radio") return FakeReply::redirect(302, plain.baseUrl() + "radio");
            return FakeReply::text(200, wav, "audio/wav");
        });

    platform::net::TlsTrust pinSelf, pinOther, root;
    pinSelf.pinnedKeySha256 = platform::net::publicKeySha256FromPem(self.certPem);
    pinOther.pinnedKeySha256 = platform::net::publicKeySha256FromPem(other.certPem);
    // This trust has a root but no pin, so its cases depend on the chain and the host name.
    root.caBundlePath = pki.rootPath();
    struct Case {
        const char* what;
        std::string selectedBase;  // "" none
        platform::net::TlsTrust trust;
        std::string url;
        bool opens;
    };
    const std::string selfUrl = selfServer.baseUrl() + "a.wav";
    // The fourth case uses the right key for selfServer but selects it under namedServer's
    // address, so the open must fail: a pin counts only for the origin it was selected with.
    const Case cases[] = {
        {"self-signed, nothing selected", "", {}, selfUrl, false},
        {"self-signed, its pin selected", selfServer.baseUrl(), pinSelf, selfUrl, true},
        {"self-signed, another pin", selfServer.baseUrl(), pinOther, selfUrl, false},
        {"pin of another origin", namedServer.baseUrl(), pinSelf, selfUrl, false},
        {"trusted root, matching name", namedServer.baseUrlWithHost("localhost"), root,
         namedServer.baseUrlWithHost("localhost") + "a.wav", true},
        {"trusted root, name mismatch", namedServer.baseUrl(), root, namedServer.baseUrl() + "a.wav", false},
    };
    // https to http: followed, without the credentials and extra headers
    platform::net::setSelectedServerTrust(selfServer.baseUrl(), pinSelf);
    std::string radio = "https://u:p@" + selfServer.baseUrl().substr(8) + "radio\r\nX-Secret: s\r\n";
    TONAL_Handle r = TONAL_StreamCreateURL(radio.c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(r, 0u) << TONAL_ErrorGetCode();
    // Fatal, because the next lines index the first request.
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(RawHttpServer::headerOf(plain.requests()[0], "Authorization"), "");
    EXPECT_EQ(RawHttpServer::headerOf(plain.requests()[0], "X-Secret"), "");
    ASSERT_EQ(selfServer.requestCount(), 1u);
    // Shows the extra header did reach the first server, so its absence on the plain one comes
    // from the redirect and not from the header never being sent.
    ASSERT_NE(selfServer.requests()[0].header("X-Secret"), nullptr);
    TONAL_StreamFree(r);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own trust state; the first one must clear the pin left selected by
        // the redirect part.
        if (c.selectedBase.empty()) platform::net::clearSelectedServerTrust();
        else platform::net::setSelectedServerTrust(c.selectedBase, c.trust);
        TONAL_Handle h = TONAL_StreamCreateURL(c.url.c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
        if (c.opens) {
            EXPECT_NE(h, 0u) << TONAL_ErrorGetCode();
            TONAL_StreamFree(h);
        } else {
            EXPECT_EQ(h, 0u);
            // The exact code matters: a refused connection or a time-out would also give a zero
            // handle without showing a trust decision.
            EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_SSL);
        }
    }
}

TEST_F(TonalNetTrust, PlaylistsOpenTheirFirstWorkingHttpItemWithinTheDepthLimit) {
    const std::string wav = smallWav();
    // The handler captures this by reference because the playlists need the server's address,
    // which is known only once the server exists. It is filled in before the first request.
    std::string base;
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        const std::string path = RawHttpServer::pathOf(head);
        auto text = [&](const std::string& body) { c.write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body); };
        // In list.m3u the file and ftp items are passed over without a request here, missing.wav
        // gets a 404, good.wav opens, and never.wav must not be asked for.
        if (path == "/good.wav") c.write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(wav.size()) + "\r\n\r\n" + wav);
        else if (path == "/list.m3u")
            text("\r\n#EXTM3U\r\n#EXTINF:-1,Station\r\nfile:///etc/hosts\r\nftp://127.0.0.1:1/x.mp3\r\n" + base +
                 "missing.wav\r\n" + base + "good.wav\r\n" + base + "never.wav\r\n");
        else if (path == "/list.pls")
            text("[playlist]\nNumberOfEntries=2\nFile1=gopher://127.0.0.1/\nFile2=" + base + "good.wav\n");
        else if (path == "/local.m3u") text("#EXTM3U\nfile:///etc/hosts\nftp://127.0.0.1:1/a.mp3\n");
        else if (path == "/outer.m3u") text("#EXTM3U\n" + base + "list.pls\n");
        else c.write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    base = server.baseUrl();
    struct Case {
        const char* path;
        uint32_t option;
        // Playlists allowed inside the first one. With 1, outer.m3u leads to list.pls and on to
        // good.wav; with 0, list.pls is still fetched, but its items are not, and the open fails.
        uint32_t depth;
        std::vector<std::string> requested;  // paths asked, in order
        int32_t error;                       // 0: opens good.wav
    };
    // With option 0 the list itself is still requested, but it is then treated as a file of
    // unsupported form.
    const Case cases[] = {
        {"list.m3u", 1, 1, {"/list.m3u", "/missing.wav", "/good.wav"}, 0},
        {"list.pls", 1, 1, {"/list.pls", "/good.wav"}, 0},
        {"local.m3u", 1, 1, {"/local.m3u"}, TONAL_ERROR_FILEFORM},
        {"list.m3u", 0, 1, {"/list.m3u"}, TONAL_ERROR_FILEFORM},
        {"outer.m3u", 1, 1, {"/outer.m3u", "/list.pls", "/good.wav"}, 0},
        {"outer.m3u", 1, 0, {"/outer.m3u", "/list.pls"}, TONAL_ERROR_FILEFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " option " + std::to_string(c.option) + " depth " + std::to_string(c.depth));
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetPlaylist, c.option));
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_PlaylistDepth, c.depth));
        expectPlaylistOpen(server, c.requested, c.error, base + "good.wav", [&] {
            return TONAL_StreamCreateURL((base + c.path).c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
        });
    }
}

// Opens playlists from disk, so the list itself never shows up among the server's requests; only
// its items can.
TEST_F(TonalNetTrust, LocalPlaylistFilesOpenTheirNetworkItemsOnlyWhenAskedForEverySource) {
    const std::string wav = smallWav();
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        if (RawHttpServer::pathOf(head) == "/good.wav")
            c.write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(wav.size()) + "\r\n\r\n" + wav);
        else c.write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    const std::string base = server.baseUrl();
    const std::string localWav = folder() + "/local.wav";
    // No certificates are made in this test, so the folder may not exist yet.
    std::filesystem::create_directories(folder());
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything opens it. It really exists, so the "file item" case can't fail merely because
        // its target is missing.
        std::ofstream(localWav, std::ios::binary) << wav;
    }
    struct Case {
        const char* name;
        std::string text;
        // Value of the playlist setting: 2 covers local lists too, while 1 leaves them unopened.
        uint32_t option;
        std::vector<std::string> requested;
        int32_t error;  // 0: opens good.wav from the server
    };
    const Case cases[] = {
        {"m3u", "#EXTM3U\n" + base + "missing.wav\n" + base + "good.wav\n", 2, {"/missing.wav", "/good.wav"}, 0},
        {"pls", "[playlist]\nFile1=" + base + "good.wav\n", 2, {"/good.wav"}, 0},
        // a local playlist names only network items: a file address in it is not opened
        {"file item", "#EXTM3U\nfile://" + localWav + "\n", 2, {}, TONAL_ERROR_FILEFORM},
        // option 1 follows playlists of network streams only
        {"option 1", "#EXTM3U\n" + base + "good.wav\n", 1, {}, TONAL_ERROR_FILEFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses this name, so the "pls" text is also stored as .m3u and has to be
        // recognised by its content.
        const std::string path = folder() + "/list.m3u";
        {
            // Opening for output truncates the file, so nothing of the previous case's list
            // remains.
            std::ofstream(path, std::ios::binary) << c.text;
        }
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetPlaylist, c.option));
        expectPlaylistOpen(server, c.requested, c.error, base + "good.wav",
                           [&] { return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE); });
    }
}

TEST_F(TonalNetTrust, DownloadCallbackGetsEveryResponseHeadThenTheDataThenItsEnd) {
    const std::string wav = smallWav();
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        // The redirect target is a bare path, so it has to be resolved against the server's
        // address. X-Server is sent only with the final response, which the tag check at the end
        // uses.
        if (RawHttpServer::pathOf(head) == "/old") c.write("HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n");
        else c.write("HTTP/1.1 200 OK\r\nX-Server: loop\r\nContent-Length: " + std::to_string(wav.size()) + "\r\n\r\n" + wav);
    });
    // Shared between the callback and the test body; every access to the events, data and flag is
    // made under the mutex.
    struct Log {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> events;
        std::string data;
        bool ended = false;
    } log;
    // Captures nothing, so it converts to a plain function pointer; the log reaches it through the
    // user argument.
    auto proc = [](const void* buffer, uint32_t length, void* user) {
        auto* l = static_cast<Log*>(user);
        std::lock_guard lk(l->m);
        // The arguments tell three kinds of call apart: a null buffer is the end, a zero length is
        // a status line as a terminated string, and the rest is body data. Null is tested first
        // because the other branches read the buffer.
        if (!buffer) {
            l->events.push_back("end");
            l->ended = true;
            l->cv.notify_all();
        } else if (length == 0) {
            l->events.push_back(static_cast<const char*>(buffer));  // the status line
        } else {
            // Back-to-back blocks count as one event, since how the body is split into blocks
            // isn't fixed. Data arriving after another kind of event would add a second entry and
            // fail the comparison.
            if (l->events.empty() || l->events.back() != "data") l->events.push_back("data");
            l->data.append(static_cast<const char*>(buffer), length);
        }
    };
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "old").c_str(), 0, TONAL_STREAM_DECODE | TONAL_STREAM_STATUS,
                                           proc, &log);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    std::unique_lock lk(log.m);
    // The wait releases the lock so the callback can run, and the predicate also covers an end
    // that came before the wait began. Afterwards the lock is held again for the reads below.
    ASSERT_TRUE(log.cv.wait_for(lk, std::chrono::seconds(20), [&] { return log.ended; }));
    EXPECT_EQ(log.events, (std::vector<std::string>{"HTTP/1.1 302 Found", "HTTP/1.1 200 OK", "data", "end"}));
    // The redirect had an empty body, so the collected bytes must be exactly the final response's.
    EXPECT_EQ(log.data, wav);
    const char* http = TONAL_ChannelGetTags(h, 3);
    ASSERT_NE(http, nullptr);
    EXPECT_STREQ(http, "HTTP/1.1 200 OK");
    // The tag text is a run of terminated strings, one per header line. The status line has 15
    // characters, so the next string begins at offset 16.
    EXPECT_STREQ(http + std::strlen(http) + 1, "X-Server: loop");
}

}  // namespace
