// Option 60 (wait for the prebuffer when a stream is created) in HLS streams: with it the
// creation returns once the prebuffer is in; without it at once, and the stream gives nothing
// until the prebuffer is in.
#include "AudioLibrary/hls/HlsTestSupport.h"
#include "support/lib/Gate.h"

namespace {

using hlstest::FolderServer;
using testsupport::Gate;

class TonalPrebufferWait : public hlstest::HlsTest {
protected:
    void TearDown() override {
        TONAL_SetConfig(TONAL_CONFIG_NetWaitPrebuffer, 0);
        HlsTest::TearDown();
    }
    // Serves `path` with its body held after `bytes` until the gate opens.
    static void holdAfter(FolderServer& server, const std::string& path, const std::string& body, size_t bytes,
                          std::shared_ptr<Gate> gate) {
        server.override(path, [body, bytes, gate](const testsupport::FakeRequest& r) -> std::optional<testsupport::FakeReply> {
            auto reply = testsupport::FakeReply::ranged(r, body, "application/octet-stream");
            reply.holdAfterBodyBytes = bytes;
            reply.hold = [gate] { gate->wait(); };
            return reply;
        });
    }
    // Creates the stream with option 60 on or off; with it on, another thread opens the gate once
    // the creation is seen waiting for its prebuffer (or, if it never waits, after the test's
    // patience, so that nothing hangs). Returns the handle and whether the gate was opened, after
    // the wait was seen, before the creation returned.
    std::pair<TONAL_Handle, bool> create(const std::string& url, bool wait, const std::shared_ptr<Gate>& gate) {
        EXPECT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetWaitPrebuffer, wait ? 1 : 0));
        std::atomic<bool> opened{false};
        std::thread opener;
        if (wait) {
            opener = std::thread([&] {
                opened = tonaltest::eventually([] { return TONALX_WaitsInProgress(TONALX_WAIT_PREBUFFER) > 0; });
                gate->release();
            });
        }
        const TONAL_Handle h = TONAL_StreamCreateURL(url.c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
        const bool openAtReturn = opened.load();
        if (opener.joinable()) opener.join();
        return {h, openAtReturn};
    }
};

TEST_F(TonalPrebufferWait, HlsStreamsWaitForThePrebufferOnlyWhenAsked) {
    for (bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        FolderServer server(dir_);
        auto gate = std::make_shared<Gate>();
        holdAfter(server, "ts_mp3/seg1.ts", hlstest::fileText(dir_ + "ts_mp3/seg1.ts"), 20000, gate);
        auto [h, openAtReturn] = create(server.url("ts_mp3/index.m3u8"), wait, gate);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        EXPECT_EQ(openAtReturn, wait);
        std::vector<uint8_t> buf(4096);
        if (wait) {
            EXPECT_EQ(TONAL_StreamGetFilePosition(h, 9), 0u);
            EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size())), buf.size());
        } else {
            EXPECT_GT(TONAL_StreamGetFilePosition(h, 9), 0u);
            EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size())), 0u) << "still prebuffering";
            EXPECT_FALSE(TONAL_ChannelIsActive(h) == TONAL_ACTIVE_STOPPED);
        }
        gate->release();
        EXPECT_GT(hlstest::readAll(h).size(), 44100u * 4 * 8);
        TONAL_StreamFree(h);
    }
}

}  // namespace
