// Live HLS playlists on the library clock: where a stream starts, the waits of a reload that
// brings nothing new and the end after too many of them, and a playlist that moved on further
// than the stream had read.
#include "AudioLibrary/hls/HlsTestSupport.h"

namespace {

using hlstest::FolderServer;

class TonalHlsLive : public hlstest::HlsTest {
protected:
    void SetUp() override {
        HlsTest::SetUp();
        server_ = std::make_unique<FolderServer>(dir_);
        // live/sN.ts are the fixture's five segments over and over
        for (int n = 0; n < 40; ++n) {
            const std::string body = hlstest::fileText(dir_ + "ts_mp3/seg" + std::to_string(n % 5) + ".ts");
            server_->override("live/s" + std::to_string(n) + ".ts",
                              [body](const testsupport::FakeRequest& r) -> std::optional<testsupport::FakeReply> {
                                  return testsupport::FakeReply::ranged(r, body, "video/mp2t");
                              });
        }
        server_->override("live/index.m3u8", [this](const testsupport::FakeRequest&) -> std::optional<testsupport::FakeReply> {
            std::string t = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first_.load()) + "\n";
            for (int i = 0; i < count_.load(); ++i)
                t += "#EXTINF:10,\ns" + std::to_string(first_.load() + i) + ".ts\n";
            return testsupport::FakeReply::text(200, t, "application/vnd.apple.mpegurl");
        });
    }
    void TearDown() override {
        server_.reset();
        HlsTest::TearDown();
    }
    TONAL_Handle open() {
        return TONAL_StreamCreateURL(server_->url("live/index.m3u8").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    }
    std::vector<std::string> segmentsAsked() const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests())
            if (r.path.find(".ts") != std::string::npos) out.push_back(r.path.substr(std::strlen("/live/")));
        return out;
    }
    std::unique_ptr<FolderServer> server_;
    std::atomic<int> first_{0}, count_{6};
};

TEST_F(TonalHlsLive, StartsTheDelayBeforeTheEnd) {
    for (int segments : {6, 5}) {
        SCOPED_TRACE(segments);
        count_ = segments;
        const size_t before = segmentsAsked().size();
        const TONAL_Handle h = open();
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        const uint64_t first = static_cast<uint64_t>(segments - 3);
        EXPECT_GE(TONAL_StreamGetFilePosition(h, TONAL_FILEPOS_HLS_SEGMENT), first);
        ASSERT_GT(segmentsAsked().size(), before);
        EXPECT_EQ(segmentsAsked()[before], "s" + std::to_string(first) + ".ts");
        // a live stream has no length and cannot seek
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ~0ull);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
        EXPECT_FALSE(TONAL_ChannelSetPosition(h, 0, TONAL_POS_BYTE));
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalHlsLive, AReloadWithNothingNewWaitsHalfATargetDurationUntilTheStreamEnds) {
    const TONAL_Handle h = open();
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // three segments to play, then reloads: one at once, then one per 5 s of library time
    std::vector<uint8_t> buf(16384);
    ASSERT_TRUE(tonaltest::eventually([&] {
        TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        return server_->count("live/index.m3u8") >= 2;
    }));
    // Parked on the library clock: with the clock standing still, no reload can come.
    ASSERT_TRUE(tonaltest::eventually([] { return TONALX_WaitsInProgress(TONALX_WAIT_CLOCK) > 0; }));
    const size_t afterFirstReload = server_->count("live/index.m3u8");
    EXPECT_EQ(afterFirstReload, 2u) << "the wait runs on the library clock";
    TONALX_AdvanceClock(5.01);
    ASSERT_TRUE(tonaltest::eventually([&] { return server_->count("live/index.m3u8") == afterFirstReload + 1; }));
    // then 2 x 6 reloads without progress end the stream
    const std::vector<uint8_t> rest = hlstest::readAll(h, ~0ull, 0.5);
    EXPECT_EQ(server_->count("live/index.m3u8"), 1u + 1u + 12u);
    EXPECT_EQ(segmentsAsked(), (std::vector<std::string>{"s3.ts", "s4.ts", "s5.ts"}));
    EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), 4), 0xFFFFFFFFu) << "ended";
    TONAL_StreamFree(h);
}

TEST_F(TonalHlsLive, TheRepeatedKeyOfALivePlaylistIsFetchedForEverySegment) {
    // the encrypted fixture's first three segments, each behind the same key line
    const std::string keyLine = "#EXT-X-KEY:METHOD=AES-128,URI=\"../enc_iv/key.bin\",IV=0x00112233445566778899aabbccddeeff\n";
    std::string live = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 3; ++i) live += keyLine + "#EXTINF:2,\n../enc_iv/seg" + std::to_string(i) + ".ts\n";
    struct Case {
        const char* name;
        std::string text;
        size_t keyFetches;
    };
    const Case cases[] = {{"live", live, 3}, {"ended", live + "#EXT-X-ENDLIST\n", 1}};
    const std::vector<int16_t> ref = vorbistest::asInt16(vorbistest::readFileBytes(dir_ + "enc_iv/ref.s16"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("keys/") + c.name + ".m3u8";
        server_->text(path, c.text);
        const size_t before = server_->count("enc_iv/key.bin");
        const TONAL_Handle h = TONAL_StreamCreateURL(server_->url(path).c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        // the live one ends after its reloads bring nothing new, on the library clock
        const std::vector<int16_t> got = hlstest::samples16(hlstest::readAll(h, ~0ull, 0.5));
        uint8_t tail[4];
        EXPECT_EQ(TONAL_ChannelGetData(h, tail, sizeof tail), 0xFFFFFFFFu) << "ended";
        TONAL_StreamFree(h);
        EXPECT_EQ(server_->count("enc_iv/key.bin") - before, c.keyFetches);
        // every segment decrypted: the three play as the start of the whole stream
        EXPECT_NEAR(static_cast<double>(got.size()), 3 * 2 * 44100 * 2, 2 * 44100 * 0.1);
        hlstest::expectMatchesReference(got, std::vector<int16_t>(ref.begin(), ref.begin() + std::min(ref.size(), got.size())));
    }
}

TEST_F(TonalHlsLive, APlaylistThatMovedOnFurtherResumesAtItsOldestSegment) {
    const TONAL_Handle h = open();
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // the next reload finds the window far ahead
    first_ = 20;
    std::vector<uint8_t> buf(16384);
    ASSERT_TRUE(tonaltest::eventually([&] {
        TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        TONALX_AdvanceClock(0.01);
        return segmentsAsked().size() >= 5;
    }));
    const std::vector<std::string> asked = segmentsAsked();
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 5),
              (std::vector<std::string>{"s3.ts", "s4.ts", "s5.ts", "s20.ts", "s21.ts"}));
    EXPECT_GE(TONAL_StreamGetFilePosition(h, TONAL_FILEPOS_HLS_SEGMENT), 20u);
    TONAL_StreamFree(h);
}

}  // namespace
