// Ogg Vorbis from loopback servers: a radio stream whose songs are logical streams of their
// own, the wait for the next song's first bytes in ring mode, and the length a whole-file
// download takes from its last page when it ends.
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "support/lib/Gate.h"
#include "support/lib/RawHttpServer.h"

#include <strings.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {

using namespace vorbistest;
using testsupport::Gate;
using testsupport::RawHttpServer;
using tonaltest::eventually;
using tonaltest::ManualDevice;


// User data of the stream-change sync: proc reaches the log through the user pointer, so a log
// must outlive the reads of the channel it is set on. The mutex lets count() be asked while
// changes may still come in.
struct ChangeLog {
    std::mutex m;
    std::vector<std::string> titles;  // the TITLE comment each time the stream changed
    static void proc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user) {
        auto* log = static_cast<ChangeLog*>(user);
        std::string title;
        // The tags are null-terminated strings one after another, ended by an empty one. strlen +
        // 1 steps over each terminator: "TITLE=Song 2" has 12 characters, so the next tag begins
        // 13 bytes on. A null list skips the loop, and of several titles the last one stays.
        for (const char* c = TONAL_ChannelGetTags(channel, 2); c && *c; c += std::strlen(c) + 1)
            if (strncasecmp(c, "TITLE=", 6) == 0) title = c + 6;
        // The tags are read before the lock is taken, so it covers just the push. A change without
        // a title still adds an empty string, which keeps count() equal to the number of changes.
        std::lock_guard lk(log->m);
        log->titles.push_back(title);
    }
    size_t count() {
        std::lock_guard lk(m);
        return titles.size();
    }
};

class TonalVorbisNet : public ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        ASSERT_TRUE(std::filesystem::exists(fixtureDir() + "chained.ogg")) << "the Vorbis fixtures were not generated";
    }
};

TEST_F(TonalVorbisNet, ARadioStreamAnnouncesEachNewSongWithItsTags) {
    // Declared before the server, because the handler reads the bytes by reference until the
    // server is gone.
    const Bytes songs = readFileBytes(fixtureDir() + "chained.ogg");
    // no length: the download is a ring, as a radio stream's is
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) {
        if (!c.write("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\n\r\n")) return;
        for (size_t at = 0; at < songs.size(); at += 32768)
            if (!c.write(songs.data() + at, std::min<size_t>(32768, songs.size() - at))) return;
    });
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "radio").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_VORBIS));
    EXPECT_NE(info.flags & TONAL_STREAM_BLOCK, 0u);
    ChangeLog log;
    // The first song is already playing when the sync is set, so three songs give two
    // announcements.
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_OGG_CHANGE, 0, &ChangeLog::proc, &log), 0u);
    const Bytes all = readToEnd(h);
    EXPECT_EQ(log.titles, (std::vector<std::string>{"Song 2", "Song 3"}));
    uint64_t expected = 0;
    // Each song opened alone gives its own decoded length. Their sum must match what the stream
    // gave, so a sample lost or doubled where two songs meet fails the test.
    for (int i = 1; i <= 3; ++i) {
        TONAL_Handle s = TONAL_StreamCreateFile(0, (fixtureDir() + "song" + std::to_string(i) + ".ogg").c_str(), 0, 0,
                                                TONAL_STREAM_DECODE);
        expected += TONAL_ChannelGetLength(s, TONAL_POS_BYTE);
        TONAL_StreamFree(s);
    }
    EXPECT_EQ(all.size(), expected);
}

TEST_F(TonalVorbisNet, InARingTheNextSongWaitsFor8192Bytes) {
    const Bytes song1 = readFileBytes(fixtureDir() + "song1.ogg");
    const Bytes song2 = readFileBytes(fixtureDir() + "song2.ogg");
    // The handler holds its own reference to the gate, so the gate lives as long as either side
    // may still use it.
    auto gate = std::make_shared<Gate>();
    RawHttpServer server([&, gate](const std::string&, RawHttpServer::Connection& c) {
        if (!c.write("HTTP/1.0 200 OK\r\n\r\n") || !c.write(song1.data(), song1.size())) return;
        if (!c.write(song2.data(), 4000)) return;  // the next song's headers, but not 8192 bytes
        gate->wait();
        c.write(song2.data() + 4000, song2.size() - 4000);
    });
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "radio").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    ChangeLog log;
    TONAL_ChannelSetSync(h, TONAL_SYNC_OGG_CHANGE, 0, &ChangeLog::proc, &log);
    TONAL_Handle one = TONAL_StreamCreateFile(0, (fixtureDir() + "song1.ogg").c_str(), 0, 0, TONAL_STREAM_DECODE);
    const uint64_t firstSong = TONAL_ChannelGetLength(one, TONAL_POS_BYTE);
    Bytes buf(16384);
    uint64_t got = 0;
    // the first song plays out whole
    ASSERT_TRUE(eventually([&] {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), 16384);
        if (n != 0xFFFFFFFFu) got += n;
        // The loop accepts an overshoot so that it can end; the exact comparison after it is what
        // catches data of the second song leaking in early.
        return got >= firstSong;
    }));
    EXPECT_EQ(got, firstSong);
    // then nothing, and no announcement, while fewer than 8192 bytes of the next one are in
    for (int i = 0; i < 20; ++i) EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), 16384), 0u);
    EXPECT_EQ(log.count(), 0u);
    gate->release();
    EXPECT_TRUE(eventually([&] {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), 16384);
        if (n != 0xFFFFFFFFu) got += n;
        // Both conditions are needed: the change must be announced once, and data of the second
        // song must follow it.
        return log.count() == 1 && got > firstSong;
    }));
    EXPECT_EQ(log.titles.at(0), "Song 2");
}

TEST_F(TonalVorbisNet, AWholeFileDownloadTakesItsLengthFromTheLastPageWhenItEnds) {
    const Bytes file = readFileBytes(fixtureDir() + "long.ogg");
    // The reference decode is raw samples, so its file size is the exact length in bytes.
    const uint64_t exact = readFileBytes(fixtureDir() + "long.ref.raw").size();
    auto gate = std::make_shared<Gate>();
    RawHttpServer server([&, gate](const std::string&, RawHttpServer::Connection& c) {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n";
        // The file must be longer than 100000 bytes, since the rest is computed as an unsigned
        // difference. Holding that rest back keeps the last page, and with it the exact length,
        // from the channel.
        if (!c.write(head) || !c.write(file.data(), 100000)) return;
        gate->wait();
        c.write(file.data() + 100000, file.size() - 100000);
    });
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "long.ogg").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // while it downloads the length is the nominal bit rate's estimate
    const uint64_t estimate = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    EXPECT_NE(estimate, ~0ull);
    EXPECT_NE(estimate, exact);
    gate->release();
    ASSERT_TRUE(eventually([&] { return TONAL_StreamGetFilePosition(h, 4) == 0; }));
    // Polled rather than read once, so the test does not depend on the length changing in the same
    // instant as the answer above.
    EXPECT_TRUE(eventually([&] { return TONAL_ChannelGetLength(h, TONAL_POS_BYTE) == exact; }));
    EXPECT_EQ(readToEnd(h).size(), exact);
}

}  // namespace
