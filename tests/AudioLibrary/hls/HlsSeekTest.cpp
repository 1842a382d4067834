// Seeking in on-demand HLS streams: to a segment's start when inexact seeks are allowed, else to
// the exact byte; a seek that reopens a segment ends what the download callback hears; a stream
// whose length is not known cannot seek.
#include "AudioLibrary/hls/HlsTestSupport.h"

#include <fstream>

namespace {

using hlstest::Bytes;
using hlstest::FolderServer;

class TonalHlsSeek : public hlstest::HlsTest {
protected:
    void SetUp() override {
        HlsTest::SetUp();
        ref_ = vorbistest::asInt16(vorbistest::readFileBytes(dir_ + "ts_mp3/ref.s16"));
    }
    // Where in ffmpeg's decode (in frames) a piece of ours lies, searched around a guess.
    long locate(const std::vector<int16_t>& piece, long guessFrame) const {
        long best = -1;
        double bestErr = 1e300;
        for (long f = std::max(0L, guessFrame - 4 * 1152); f <= guessFrame + 4 * 1152; ++f) {
            const size_t at = static_cast<size_t>(f) * 2;
            if (at + 4096 > ref_.size()) break;
            double err = 0;
            for (size_t i = 0; i < 4096 && err < bestErr; ++i) err += std::abs(piece[i] - ref_[at + i]);
            if (err < bestErr) {
                bestErr = err;
                best = f;
            }
        }
        return best;
    }
    // Seeks, then tells where the data after the first frames lies in the reference.
    long seekAndLocate(TONAL_Handle h, uint64_t bytes, uint32_t mode, long guessFrame) {
        EXPECT_TRUE(TONAL_ChannelSetPosition(h, bytes, TONAL_POS_BYTE | mode)) << TONAL_ErrorGetCode();
        const std::vector<int16_t> got = hlstest::samples16(hlstest::readAll(h, 8 * 4608 + 16384));
        if (got.size() < 4 * 4608 + 4096) {
            ADD_FAILURE() << "only " << got.size() << " samples after the seek";
            return -1;
        }
        // past four frames, which the decoder starts up with
        constexpr long kSkipFrames = 4 * 1152;
        const std::vector<int16_t> piece(got.begin() + 2 * kSkipFrames, got.end());
        const long at = locate(piece, guessFrame + kSkipFrames);
        return at < 0 ? -1 : at - kSkipFrames;
    }
    std::vector<int16_t> ref_;
};

TEST_F(TonalHlsSeek, InexactSeeksLandOnTheSegmentStartOthersOnTheirByte) {
    const TONAL_Handle h = TONAL_StreamCreateFile(0, (dir_ + "ts_mp3/index.m3u8").c_str(), 0, 0, TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // the third segment starts at 2.011422 + 2.011433 s; aim 1.5 s into it
    const double segStart = 2.011422 + 2.011433;
    const uint64_t target = TONAL_ChannelSeconds2Bytes(h, segStart + 1.5);
    const long startFrame = std::lround(segStart * 44100);
    const long exactFrame = static_cast<long>(target / 4);

    // where our decode lies against ffmpeg's from the start
    const long base = seekAndLocate(h, 0, 0, 0);
    ASSERT_GE(base, 0);
    long at = seekAndLocate(h, target, 0, exactFrame + base);
    EXPECT_NEAR(at - base, exactFrame, 1152) << "an exact seek";
    at = seekAndLocate(h, target, TONAL_POS_INEXACT, startFrame + base);
    EXPECT_NEAR(at - base, startFrame, 1152) << "an inexact seek reopens the segment at its start";
    // backwards to the first segment, and forwards within the segment being read
    at = seekAndLocate(h, TONAL_ChannelSeconds2Bytes(h, 1.0), 0, 44100 + base);
    EXPECT_NEAR(at - base, 44100, 1152);
    at = seekAndLocate(h, TONAL_ChannelSeconds2Bytes(h, 1.8), TONAL_POS_INEXACT, std::lround(1.8 * 44100) + base);
    EXPECT_NEAR(at - base, std::lround(1.8 * 44100), 1152) << "a seek ahead in the open segment reads on to its byte";
    // past the end
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, TONAL_ChannelGetLength(h, TONAL_POS_BYTE), TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 0, TONAL_POS_OGG));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    TONAL_StreamFree(h);
}

TEST_F(TonalHlsSeek, AacSegmentsSeekToTheirByteToo) {
    for (const std::string name : {"ts_aac", "bare_aac"}) {
        SCOPED_TRACE(name);
        ref_ = vorbistest::asInt16(vorbistest::readFileBytes(dir_ + name + "/ref.s16"));
        const TONAL_Handle h = TONAL_StreamCreateFile(0, (dir_ + name + "/index.m3u8").c_str(), 0, 0, TONAL_STREAM_DECODE);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        const long base = seekAndLocate(h, 0, 0, 0);
        ASSERT_GE(base, 0);
        // forwards into a later segment, then back into the first
        for (const double seconds : {5.0, 1.0}) {
            SCOPED_TRACE(seconds);
            const long frame = std::lround(seconds * 44100);
            const long at = seekAndLocate(h, TONAL_ChannelSeconds2Bytes(h, seconds), 0, frame + base);
            EXPECT_NEAR(at - base, frame, 1152);
        }
        TONAL_StreamFree(h);
    }
}

struct DownloadLog {
    std::atomic<uint64_t> bytes{0};
    std::atomic<int> ends{0};
    static void proc(const void* buffer, uint32_t length, void* user) {
        auto* l = static_cast<DownloadLog*>(user);
        if (!buffer) ++l->ends;
        else l->bytes += length;
    }
};

TEST_F(TonalHlsSeek, AfterASeekThatReopensTheDownloadCallbackHearsNothing) {
    FolderServer server(dir_);
    DownloadLog log;
    const TONAL_Handle h = TONAL_StreamCreateURL(server.url("ts_mp3/index.m3u8").c_str(), 0, TONAL_STREAM_DECODE,
                                                 &DownloadLog::proc, &log);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_GT(hlstest::readAll(h, 44100 * 4 * 3).size(), 0u);
    ASSERT_TRUE(tonaltest::eventually([&] { return log.bytes.load() > 0; }));
    // within the open segment nothing is reopened: the callback goes on; the audio after the
    // seek is the audio at its target, also when the playlist's end was reached meanwhile
    const long ahead = std::lround(3.5 * 44100);
    const long at = seekAndLocate(h, TONAL_ChannelSeconds2Bytes(h, 3.5), 0, ahead);
    const long base = seekAndLocate(h, 0, 0, 0);
    ASSERT_GE(at, 0);
    ASSERT_GE(base, 0);
    EXPECT_NEAR(at - base, ahead, 1152);
    const uint64_t heard = log.bytes.load();
    const std::vector<uint8_t> rest = hlstest::readAll(h);
    EXPECT_GT(rest.size(), 44100u * 4 * 6);
    EXPECT_EQ(log.bytes.load(), heard);
    TONAL_StreamFree(h);
}

TEST_F(TonalHlsSeek, AStreamOfUnknownLengthCannotSeekUntilItsEnd) {
    const auto d = std::filesystem::temp_directory_path() / ("tonaric-hls-neg-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    std::string text = hlstest::fileText(dir_ + "ts_mp3/index.m3u8");
    text.replace(text.find("#EXTINF:2.011433"), 16, "#EXTINF:-1");
    std::ofstream(d / "index.m3u8") << text;
    for (int i = 0; i < 5; ++i)
        std::filesystem::copy_file(dir_ + "ts_mp3/seg" + std::to_string(i) + ".ts", d / ("seg" + std::to_string(i) + ".ts"));
    const TONAL_Handle h = TONAL_StreamCreateFile(0, (d / "index.m3u8").c_str(), 0, 0, TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 4000, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    const std::vector<uint8_t> all = hlstest::readAll(h);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), all.size());
    EXPECT_TRUE(TONAL_ChannelSetPosition(h, 4000, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
    TONAL_StreamFree(h);
    std::filesystem::remove_all(d);
}

}  // namespace
