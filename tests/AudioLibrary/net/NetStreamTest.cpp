// Network streams against loopback servers: the request, redirects, statuses, ICY responses
// and metadata, buffering, the download callback, cut connections, TLS, playlists, and the
// limits that keep a probe from downloading or waiting without end.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/TlsTrust.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/Gate.h"
#include "support/lib/RawHttpServer.h"
#include "support/lib/TestCertificates.h"
#include "support/lib/WavFile.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::RawHttpServer;
using tonaltest::ManualDevice;
namespace mpeg = tonal::mpeg;

// A 16-bit PCM WAV file of a sine.
std::string pcmOf(const std::string& wav) { return wav.substr(44); }

std::string okHead(size_t length, const std::string& type = "audio/wav", const std::string& extra = "") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) + "\r\n" +
           extra + "\r\n";
}

// What the download callback saw, in order: header lists (length 0), data, and the end.
struct NetDownloadLog {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> headerLists;
    std::vector<std::string> order;  // "head", "data", "end"
    std::string data;
    bool ended = false;
    static void proc(const void* buffer, uint32_t length, void* user) {
        auto* d = static_cast<NetDownloadLog*>(user);
        std::lock_guard lk(d->m);
        if (!buffer) {
            d->ended = true;
            d->order.push_back("end");
        } else if (length == 0) {
            const char* p = static_cast<const char*>(buffer);
            std::string lines;
            while (*p) {
                lines += p;
                lines += '\n';
                p += std::strlen(p) + 1;
            }
            d->headerLists.push_back(lines);
            if (d->order.empty() || d->order.back() != "head") d->order.push_back("head");
        } else {
            d->data.append(static_cast<const char*>(buffer), length);
            if (d->order.empty() || d->order.back() != "data") d->order.push_back("data");
        }
        d->cv.notify_all();
    }
    bool waitEnd() {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return ended; });
    }
};

std::vector<std::string> tagLines(const char* tags) {
    std::vector<std::string> out;
    if (!tags) return out;
    for (const char* p = tags; *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

class TonalNetStreams : public ManualDevice {
protected:
    void TearDown() override {
        ManualDevice::TearDown();
        platform::net::clearSelectedServerTrust();
    }
};

TEST_F(TonalNetStreams, RequestCarriesRangeOnlyForAnOffsetAndTheAgentCredentialsAndExtraHeaders) {
    const std::string wav = tonaltest::sineWavFile(4410);
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        std::string range = RawHttpServer::headerOf(head, "Range");
        if (range.empty()) {
            c.write(okHead(wav.size()) + wav);
        } else {
            // the server ignores the range: the stream must still open
            c.write(okHead(wav.size()) + wav);
        }
    });
    struct Case {
        uint32_t offset;
        const char* range;
    };
    const Case cases[] = {{0, ""}, {1000, "bytes=1000-"}, {3000000000u, "bytes=3000000000-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/a.wav\r\nX-Token: abc\r\n";
        TONAL_Handle h = TONAL_StreamCreateURL(url.c_str(), c.offset, TONAL_STREAM_DECODE, nullptr, nullptr);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        const std::string head = server.requests().back();
        EXPECT_EQ(RawHttpServer::headerOf(head, "Range"), c.range);
        EXPECT_EQ(RawHttpServer::headerOf(head, "User-Agent"), "TONAL/2.4");
        EXPECT_EQ(RawHttpServer::headerOf(head, "Authorization"), "Basic dXNlcjpzZWNyZXQ=");
        EXPECT_EQ(RawHttpServer::headerOf(head, "X-Token"), "abc");
        EXPECT_EQ(RawHttpServer::headerOf(head, "Icy-MetaData"), "1");
        EXPECT_EQ(head.rfind("GET /a.wav HTTP/1.0\r\n", 0), 0u) << head;
        // the address is kept for the add-ons, but shown without its user info
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        ASSERT_NE(info.filename, nullptr);
        EXPECT_EQ(std::string(info.filename), "http://127.0.0.1:" + std::to_string(server.port()) + "/a.wav");
        EXPECT_STREQ(TONAL_ChannelGetTags(h, 15), "X-Token: abc\r\n");
        EXPECT_TRUE(TONAL_StreamFree(h));
    }
}

TEST_F(TonalNetStreams, RedirectsFollowAbsolutePathsAndRelativeLocationsAndDropSecretsAcrossOrigins) {
    const std::string wav = tonaltest::sineWavFile(2205);
    FakeHttpServer other;
    other.setHandler([&](const FakeRequest&) { return FakeReply::text(200, wav, "audio/wav"); });
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        std::string path = RawHttpServer::pathOf(head);
        if (path == "/start") c.write("HTTP/1.0 302 Found\r\nLocation: /dir/next\r\n\r\n");
        else if (path == "/dir/next") c.write("HTTP/1.0 301 Moved\r\nlocation:   final.wav\r\n\r\n");
        else if (path == "/dir/final.wav") c.write(okHead(wav.size()) + wav);
        else if (path == "/away") c.write("HTTP/1.0 302 Found\r\nLocation: " + other.baseUrl() + "there.wav\r\n\r\n");
        else c.write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    const std::string base = "http://u:p@127.0.0.1:" + std::to_string(server.port());

    TONAL_Handle h = TONAL_StreamCreateURL((base + "/start\r\nX-Secret: s\r\n").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(RawHttpServer::pathOf(reqs[1]), "/dir/next");
    EXPECT_EQ(RawHttpServer::pathOf(reqs[2]), "/dir/final.wav");
    // the same origin keeps the credentials and the extra headers
    EXPECT_EQ(RawHttpServer::headerOf(reqs[2], "X-Secret"), "s");
    EXPECT_FALSE(RawHttpServer::headerOf(reqs[2], "Authorization").empty());
    EXPECT_EQ(tonaltest::readDownload<std::string>(h), pcmOf(wav));
    TONAL_StreamFree(h);

    h = TONAL_StreamCreateURL((base + "/away\r\nX-Secret: s\r\n").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    ASSERT_EQ(other.requestCount(), 1u);
    const FakeRequest r = other.requests()[0];
    EXPECT_EQ(r.path, "/there.wav");
    EXPECT_EQ(r.header("X-Secret"), nullptr);
    EXPECT_EQ(r.header("Authorization"), nullptr);
    TONAL_StreamFree(h);
}

TEST_F(TonalNetStreams, StatusesAndRedirectLoopsFailWithTheirErrors) {
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        std::string path = RawHttpServer::pathOf(head);
        if (path == "/loop") c.write("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n");
        else if (path == "/ftp") c.write("HTTP/1.0 302 Found\r\nLocation: file:///etc/hosts\r\n\r\n");
        else if (path == "/junk") c.write(okHead(5000, "text/plain") + std::string(5000, 'x'));
        else c.write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    const std::string base = server.baseUrl();
    struct Case {
        std::string url;
        int32_t error;
        size_t requests;  // made by this case
    };
    const Case cases[] = {
        {base + "loop", TONAL_ERROR_TIMEOUT, 11},  // the first request and ten redirects
        {base + "missing", TONAL_ERROR_FILEOPEN, 1},
        {base + "ftp", TONAL_ERROR_FILEOPEN, 1},
        {base + "junk", TONAL_ERROR_FILEFORM, 1},
        {"gopher://127.0.0.1/", TONAL_ERROR_FILEOPEN, 0},
        {"no address", TONAL_ERROR_ILLPARAM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        size_t before = server.requests().size();
        EXPECT_EQ(TONAL_StreamCreateURL(c.url.c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), c.error);
        EXPECT_EQ(server.requests().size() - before, c.requests);
    }
}

TEST_F(TonalNetStreams, WithoutContentLengthTheStreamIsARingThatCannotSeek) {
    const std::string wav = tonaltest::sineWavFile(44100);
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) {
        c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\n" + wav);
    });
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "live").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    EXPECT_TRUE(info.flags & TONAL_STREAM_BLOCK);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 2), 0u);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 8), ~0ull);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 44100 * 2, 0));
    EXPECT_EQ(tonaltest::readDownload<std::string>(h), pcmOf(wav));
}

// An ICY server: a status line of its own, metadata every `interval` audio bytes.
std::string icyBody(const std::vector<uint8_t>& audio, uint32_t interval, std::vector<std::string> titles) {
    std::string out;
    size_t block = 0;
    for (size_t pos = 0; pos < audio.size(); pos += interval, ++block) {
        size_t n = std::min<size_t>(interval, audio.size() - pos);
        out.append(reinterpret_cast<const char*>(audio.data() + pos), n);
        if (n < interval) break;
        std::string meta = block < titles.size() ? titles[block] : std::string();
        size_t len = (meta.size() + 15) / 16;
        out += static_cast<char>(len);
        meta.resize(len * 16, '\0');
        out += meta;
    }
    return out;
}

// The file's bytes as a network ring would give them: no length, no seeking back.
class RadioSource final : public mpeg::MpegSource {
public:
    explicit RadioSource(const std::vector<uint8_t>& d) : inner_(d.data(), d.size()) {}
    size_t read(void* dst, size_t bytes) override { return inner_.read(dst, bytes); }
    bool seek(uint64_t position) override { return inner_.seek(position); }
    uint64_t length() override { return 0; }
    bool isNetwork() const override { return true; }
    bool isRing() const override { return true; }

private:
    mpeg::MemorySource inner_;
};

std::vector<uint8_t> radioDecoderBytes(const std::vector<uint8_t>& file, uint32_t flags, bool radio) {
    mpeg::MemorySource memory(file.data(), file.size());
    RadioSource stream(file);
    mpeg::MpegSource& source = radio ? static_cast<mpeg::MpegSource&>(stream) : memory;
    mpeg::MpegOpenOptions options;
    options.flags = flags;
    auto decoder = mpeg::MpegDecoder::open(source, 0, options);
    if (!decoder) return {};
    return mpeg::test::decodeAll<uint8_t>(*decoder);
}

TEST_F(TonalNetStreams, IcyServerDeliversHeadersMetadataSyncsAndCleanAudio) {
    MPEG_FIXTURE(file, "gapless_44100.mp3");
    // a longer broadcast: the file four times over; titles well past what the probe reads
    std::vector<uint8_t> mp3;
    for (int i = 0; i < 4; ++i) mp3.insert(mp3.end(), file.begin(), file.end());
    std::vector<std::string> titles(19);
    titles[15] = "StreamTitle='One';";
    titles[18] = "StreamTitle='Two';";
    const std::string body = icyBody(mp3, 8192, titles);
    const size_t beforeTitles = 100000;  // the server waits here until the test listens
    ASSERT_LT(beforeTitles, 15u * 8193);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) {
        c.write("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-metaint: 8192\r\n\r\n" + body.substr(0, beforeTitles));
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return release; });
        lk.unlock();
        c.write(body.substr(beforeTitles));
    });
    NetDownloadLog log;
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "radio").c_str(), 0,
                                           TONAL_STREAM_DECODE | TONAL_STREAM_STATUS, &NetDownloadLog::proc, &log);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    std::atomic<int> metas{0};
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_META, 0, [](TONAL_Handle, TONAL_Handle, uint32_t, void* u) {
        static_cast<std::atomic<int>*>(u)->fetch_add(1);
    }, &metas), 0u);
    EXPECT_EQ(TONAL_ChannelGetTags(h, 5), nullptr);
    {
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    const auto icy = tagLines(TONAL_ChannelGetTags(h, 4));
    ASSERT_EQ(icy.size(), 3u);
    EXPECT_EQ(icy[0], "ICY 200 OK");
    EXPECT_EQ(icy[1], "icy-name: Loopback FM");
    EXPECT_EQ(icy[2], "icy-metaint: 8192");

    // the metadata blocks are cut out: the audio decodes as the same bytes do as a stream of
    // unknown length
    std::string ours = tonaltest::readDownload<std::string>(h);
    const std::vector<uint8_t> expected = radioDecoderBytes(mp3, 0, true);
    ASSERT_GT(expected.size(), 400000u);
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(ours.data())));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_STREQ(TONAL_ChannelGetTags(h, 5), "StreamTitle='Two';");
    // one Meta sync per title; empty blocks fire nothing
    EXPECT_EQ(metas.load(), 2);
    // the callback got the HTTP head and the ICY head, then data, then its end
    std::lock_guard lk(log.m);
    ASSERT_EQ(log.headerLists.size(), 2u);
    EXPECT_EQ(log.headerLists[1], "ICY 200 OK\nicy-name: Loopback FM\nicy-metaint: 8192\n");
    EXPECT_EQ(log.order, (std::vector<std::string>{"head", "data", "end"}));
}

TEST_F(TonalNetStreams, PrebufferShowsInTheFilePositionsUntilTheDownloadCompletes) {
    const std::string wav = tonaltest::sineWavFile(44100);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) {
        c.write(okHead(wav.size()) + wav.substr(0, 20000));
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return release; });
        c.write(wav.substr(20000));
    });
    NetDownloadLog log;
    std::atomic<int> downloads{0};
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "held.wav").c_str(), 0, TONAL_STREAM_DECODE,
                                           &NetDownloadLog::proc, &log);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_DOWNLOAD, 0, [](TONAL_Handle, TONAL_Handle, uint32_t, void* u) {
        static_cast<std::atomic<int>*>(u)->fetch_add(1);
    }, &downloads), 0u);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 2), wav.size());
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 4), 1u);  // connected
    EXPECT_NE(TONAL_StreamGetFilePosition(h, 6), ~0ull);  // the socket
    const uint64_t missing = TONAL_StreamGetFilePosition(h, 9);
    EXPECT_GT(missing, 0u);
    EXPECT_LE(missing, 100u);
    EXPECT_LT(TONAL_StreamGetFilePosition(h, 1), wav.size());
    {
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 9), 0u);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 4), 0u);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 1), wav.size());
    EXPECT_EQ(downloads.load(), 1);
    EXPECT_EQ(log.data, wav);
    // a whole-file buffer seeks within what it holds
    EXPECT_TRUE(TONAL_ChannelSetPosition(h, 40000, 0));
    EXPECT_EQ(tonaltest::readDownload<std::string>(h), pcmOf(wav).substr(40000));
}

TEST_F(TonalNetStreams, Option60MakesTheCreationWaitForThePrebuffer) {
    const std::string wav = tonaltest::sineWavFile(44100);
    auto gate = std::make_shared<testsupport::Gate>();
    RawHttpServer server([&wav, gate](const std::string&, RawHttpServer::Connection& c) {
        c.write(okHead(wav.size()) + wav.substr(0, 20000));
        gate->wait();
        c.write(wav.substr(20000));
    });
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetWaitPrebuffer, 1));
    // the rest of the file comes 200 ms later: the creation cannot return before
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
        gate->release();
    });
    const TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "held.wav").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    const bool releasedAtReturn = released.load();
    releaser.join();
    TONAL_SetConfig(TONAL_CONFIG_NetWaitPrebuffer, 0);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_TRUE(releasedAtReturn) << "the creation returned before the prebuffer was in";
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 9), 0u);
    EXPECT_EQ(tonaltest::readDownload<std::string>(h), pcmOf(wav));
    TONAL_StreamFree(h);
}

TEST_F(TonalNetStreams, ACutConnectionPlaysWhatArrivedAndEnds) {
    const std::string wav = tonaltest::sineWavFile(44100);
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) {
        c.write(okHead(wav.size()) + wav.substr(0, 100044));
    });
    NetDownloadLog log;
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "cut.wav").c_str(), 0, TONAL_STREAM_DECODE,
                                           &NetDownloadLog::proc, &log);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(tonaltest::readDownload<std::string>(h), pcmOf(wav).substr(0, 100000));
    ASSERT_TRUE(log.waitEnd());
    EXPECT_EQ(TONAL_ChannelIsActive(h), 0u);
}

TEST_F(TonalNetStreams, AnMp3OverHttpDecodesAsTheFileDoes) {
    MPEG_FIXTURE(mp3, "gapless_44100.mp3");
    FakeHttpServer server;
    const std::string body(mp3.begin(), mp3.end());
    server.setHandler([&](const FakeRequest&) { return FakeReply::text(200, body, "audio/mpeg"); });
    for (uint32_t flags : {0u, static_cast<uint32_t>(TONAL_SAMPLE_FLOAT)}) {
        SCOPED_TRACE(flags);
        TONAL_Handle net = TONAL_StreamCreateURL((server.baseUrl() + "song.mp3").c_str(), 0, TONAL_STREAM_DECODE | flags,
                                                 nullptr, nullptr);
        ASSERT_NE(net, 0u) << TONAL_ErrorGetCode();
        TONAL_Handle file = TONAL_StreamCreateFile(0, mp3Path.c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
        ASSERT_NE(file, 0u);
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(net, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_MP3));
        EXPECT_FALSE(info.flags & TONAL_STREAM_BLOCK);
        const std::string a = tonaltest::readDownload<std::string>(net), b = tonaltest::readDownload<std::string>(file);
        ASSERT_GT(b.size(), 0u);
        EXPECT_TRUE(a == b) << a.size() << " vs " << b.size();
    }
}

TEST_F(TonalNetStreams, ProbeLimitsStopUnreachableMp4MetadataOversizedTagsAndDeadServers) {
    std::atomic<bool> stop{false};
    std::mutex sm;
    std::condition_variable scv;
    auto stream = [&](RawHttpServer::Connection& c, const std::string& head, uint64_t total) {
        if (!c.write(head)) return;
        std::string zeros(65536, '\0');
        for (uint64_t sent = 0; sent < total && !stop.load(); sent += zeros.size())
            if (!c.write(zeros)) return;
    };
    constexpr uint64_t kBig = 64ull << 20;
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        std::string path = RawHttpServer::pathOf(head);
        if (path == "/movie.mp4") {
            std::string boxes = std::string("\0\0\0\x18" "ftypM4A \0\0\0\0M4A mp42", 24);
            uint64_t mdat = kBig;
            boxes += std::string({static_cast<char>(mdat >> 24), static_cast<char>(mdat >> 16), static_cast<char>(mdat >> 8), static_cast<char>(mdat)});
            boxes += "mdat";
            stream(c, okHead(boxes.size() + kBig, "audio/mp4") + boxes, kBig);
        } else if (path == "/tagged.mp3") {
            // a 32 MiB ID3v2 tag (7-bit size bytes)
            uint32_t size = 32u << 20;
            std::string tag = "ID3\x03";
            tag += '\0';
            tag += '\0';
            tag += static_cast<char>((size >> 21) & 0x7F);
            tag += static_cast<char>((size >> 14) & 0x7F);
            tag += static_cast<char>((size >> 7) & 0x7F);
            tag += static_cast<char>(size & 0x7F);
            stream(c, okHead(tag.size() + kBig, "audio/mpeg") + tag, kBig);
        } else {
            // a head, then silence until the test ends
            c.write(okHead(100000));
            std::unique_lock lk(sm);
            scv.wait(lk, [&] { return stop.load(); });
        }
    });
    struct Case {
        const char* path;
        int32_t error;
    };
    const Case cases[] = {{"movie.mp4", 47}, {"tagged.mp3", TONAL_ERROR_FILEFORM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint64_t before = server.bytesWritten();
        EXPECT_EQ(TONAL_StreamCreateURL((server.baseUrl() + c.path).c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), c.error);
        // far less than the body was sent: the probe did not download it
        EXPECT_LT(server.bytesWritten() - before, 24ull << 20);
    }
    // a server that sends nothing after its head: the probe gives up (and asks no add-on)
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_ThreadNetReadTimeoutMs, 200));
    EXPECT_EQ(TONAL_StreamCreateURL((server.baseUrl() + "dead.mp3").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_TIMEOUT);
    {
        std::lock_guard lk(sm);
        stop.store(true);
    }
    scv.notify_all();
    server.stop();
}


TEST_F(TonalNetStreams, ProxyOptionTunnelsThroughTheProxyWithItsCredentials) {
    const std::string wav = tonaltest::sineWavFile(2205);
    RawHttpServer proxy([&](const std::string& head, RawHttpServer::Connection& c) {
        if (head.rfind("CONNECT radio.invalid:80 ", 0) != 0) {
            c.write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        c.write("HTTP/1.1 200 Connection established\r\n\r\n");
        const std::string inner = c.readHead();
        if (RawHttpServer::pathOf(inner) == "/a.wav" && RawHttpServer::headerOf(inner, "Host") == "radio.invalid")
            c.write(okHead(wav.size()) + wav);
    });
    const std::string setting = "pu:pp@127.0.0.1:" + std::to_string(proxy.port());
    ASSERT_TRUE(TONAL_SetConfigPtr(TONAL_CONFIG_NetProxy, setting.c_str()));
    // the address's host is never looked up here: only the proxy is contacted
    TONAL_Handle h = TONAL_StreamCreateURL("http://radio.invalid/a.wav", 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(tonaltest::readDownload<std::string>(h), pcmOf(wav));
    const auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(RawHttpServer::headerOf(reqs[0], "Proxy-Authorization"), "Basic cHU6cHA=");
    TONAL_SetConfigPtr(TONAL_CONFIG_NetProxy, nullptr);  // clears it (and reports a refused value)
}

TEST_F(TonalNetStreams, AddonFileServicesReadChunkedHttp11BodiesAndStartBufferingOnce) {
    const std::string body = tonaltest::sineWavFile(4410);
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        if (head.rfind("GET /c.wav HTTP/1.1\r\n", 0) != 0) return;
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        char size[16];
        for (size_t p = 0; p < body.size(); p += 1000) {
            const size_t n = std::min<size_t>(1000, body.size() - p);
            std::snprintf(size, sizeof size, "%zx", n);
            c.write(std::string(size) + ";ext=1\r\n" + body.substr(p, n) + "\r\n");
        }
        c.write("0\r\nX-Trailer: yes\r\n\r\n");
    });
    auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    ASSERT_NE(svc, nullptr);
    TONAL_File f = svc->fileOpenUrl((server.baseUrl() + "c.wav").c_str(), 0, 0, nullptr, nullptr, 0x10);
    ASSERT_NE(f, nullptr) << TONAL_ErrorGetCode();
    EXPECT_NE(svc->fileGetFlags(f) & TONAL_STREAM_BLOCK, 0u);  // no length: a ring
    std::string got(100, '\0');
    ASSERT_EQ(svc->fileRead(f, got.data(), 100), 100u);  // before buffering: fetched at once
    EXPECT_TRUE(svc->fileStartBuffering(f, 176400, 100));
    EXPECT_FALSE(svc->fileStartBuffering(f, 176400, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    // reads no longer wait for the download: one that finds nothing yet is tried again
    std::vector<char> buf(3000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!svc->fileAtEnd(f) && std::chrono::steady_clock::now() < deadline) {
        const uint32_t n = svc->fileRead(f, buf.data(), 3000);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got.append(buf.data(), n);
    }
    EXPECT_TRUE(got == body) << got.size() << " of " << body.size();
    EXPECT_TRUE(svc->fileAtEnd(f));
    svc->fileClose(f);

    TONAL_File m = svc->fileOpen(1, body.data(), 0, body.size(), 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(svc->fileStartBuffering(m, 1000, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    svc->fileClose(m);
}


TEST_F(TonalNetStreams, AStallWaitsForTheRebufferShareAndShowsItInTheFilePositions) {
    // 352800 bytes of this WAV: the first part sent below fits in it whole, so the channel
    // cannot catch up with the download (and stall) before the server pauses
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, 2000));
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetPrebufferPercent, 50));  // playing starts within it
    const std::string wav = tonaltest::sineWavFile(88200);
    const size_t first = 200000;
    auto sent = std::make_shared<std::atomic<int>>(0);
    auto step = std::make_shared<std::atomic<int>>(0);
    const size_t part = 44100;  // half of the share waited for below
    RawHttpServer server([&, step](const std::string&, RawHttpServer::Connection& c) {
        c.write("HTTP/1.0 200 OK\r\n\r\n" + wav.substr(0, first));
        while (step->load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.write(wav.substr(first, part));
        while (step->load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.write(wav.substr(first + part));
    });
    // a playing stream: the refill stalls it once the render ran it dry
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "live").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // the share of the net buffer a stall waits for: 50 % unless set (0..100, network streams only)
    float share = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_NET_RESUME, &share));
    EXPECT_EQ(share, 50.0f);
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_NET_RESUME, 101));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_NET_RESUME, 25));
    tonaltest::CountingSource src;
    TONAL_Handle plain = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &tonaltest::CountingSource::proc, &src);
    EXPECT_FALSE(TONAL_ChannelSetAttribute(plain, TONAL_ATTRIB_NET_RESUME, 25));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TONAL_StreamGetFilePosition(h, 1) < first && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(TONAL_StreamGetFilePosition(h, 1), first);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    auto play = [&] {
        TONAL_ChannelUpdate(h, 0);
        renderAndAdvance(441);
    };
    // the channel drains the buffer and stalls: the whole re-buffer share is missing
    for (int pass = 0; pass < 2000 && TONAL_ChannelIsActive(h) != TONAL_ACTIVE_STALLED; ++pass) play();
    play();  // the refill after the render ran it dry
    ASSERT_EQ(TONAL_ChannelIsActive(h), static_cast<uint32_t>(TONAL_ACTIVE_STALLED));
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 1), first);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 5), 0u);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 9), 100u);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 4), 1u);
    // the stall waits for a quarter of the 352800-byte net buffer: half of that is still missing
    // once 44100 bytes came, and the channel does not take them yet
    step->store(1);
    while (TONAL_StreamGetFilePosition(h, 1) < first + part && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    for (int pass = 0; pass < 20; ++pass) play();
    EXPECT_EQ(TONAL_ChannelIsActive(h), static_cast<uint32_t>(TONAL_ACTIVE_STALLED));
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 9), 50u);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 5), part);
    step->store(2);
    bool resumed = false;
    while (!resumed && std::chrono::steady_clock::now() < deadline) {
        play();
        resumed = TONAL_ChannelIsActive(h) == TONAL_ACTIVE_PLAYING;
    }
    EXPECT_TRUE(resumed);
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, 9), 0u);
}

}  // namespace
