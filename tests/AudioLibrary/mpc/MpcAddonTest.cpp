// The Musepack add-on on files made by mpcenc: against mpcdec's decode in 16-bit and float,
// seeks, refusing other data, the buffering rate, and a download the channel waits for
// without blocking its reader.
#include "AudioLibrary/mpc/MpcStream.h"
#include "AudioLibrary/mpc/tonal_mpc.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "support/lib/HeldDownload.h"

#include <filesystem>
#include <memory>

namespace {

using namespace vorbistest;

// Loads the Musepack plugin for each test, so that the general stream functions can open these
// files.
class TonalMpc : public tonaltest::ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        const char* root = std::getenv("TONARIC_FIXTURES");
        // An unset variable gives an empty path, and the existence check then fails with a clear
        // message. A fatal failure in SetUp keeps the test body from running.
        dir_ = root ? std::string(root) + "/mpc/" : std::string();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "st44.mpc")) << "the Musepack fixtures were not generated";
        ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONAL_MPCplugin), 0), 0u);
    }
    TONAL_Handle open(const std::string& name, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    std::string dir_;
};

TEST_F(TonalMpc, DecodesAsMpcdecDoesIn16BitAndFloat) {
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "st44.s16"));
    // Three seconds of 44100 Hz stereo, 264600 samples; it also catches an empty reference, which
    // would make the comparisons meaningless.
    ASSERT_EQ(ref.size(), 3u * 44100 * 2);
    TONAL_Handle h = open("st44.mpc");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_MPC));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ref.size() * 2);
    const std::vector<int16_t> got = asInt16(readToEnd(h));
    EXPECT_EQ(got.size(), ref.size());
    // Rounding may differ from the reference decoder by one 16-bit step.
    EXPECT_LE(maxDifference(got, ref), 1);
    TONAL_StreamFree(h);

    // mpcdec writes 16-bit samples only: float output lies within their rounding
    h = open("st44.mpc", TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ref.size() * 4);
    const std::vector<float> f = asFloat(readToEnd(h));
    ASSERT_EQ(f.size(), ref.size());
    double worst = 0;
    // Scaling by 32768 brings floats to 16-bit units, so the limit below is again one step.
    for (size_t i = 0; i < f.size(); ++i) worst = std::max(worst, std::fabs(f[i] * 32768.0 - ref[i]));
    EXPECT_LE(worst, 1.0);
}

TEST_F(TonalMpc, SeeksLandOnTheirSample) {
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "long.s16"));
    TONAL_Handle h = open("long.mpc");
    ASSERT_NE(h, 0u);
    std::vector<int16_t> got(4410 * 2);
    // Jumps forward, back near the start and forward again, so a seek cannot pass merely by
    // decoding onwards.
    for (uint64_t frame : {uint64_t{300000}, uint64_t{1234}, uint64_t{500001}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 4, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), frame * 4);
        ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size() * 2)), got.size() * 2);
        // frame * 2 is the index of the first sample: frame 1234 compares samples 2468 up to
        // 11288.
        const std::vector<int16_t> want(ref.begin() + static_cast<long>(frame * 2), ref.begin() + static_cast<long>(frame * 2 + got.size()));
        EXPECT_LE(maxDifference(got, want), 1);
    }
    const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    // The length itself is already out of range; the last valid position is one frame before it.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, length, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 1, TONAL_POS_OGG));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
}

TEST_F(TonalMpc, OtherDataIsNotMusepack) {
    // Begins like a Musepack file, so the first bytes alone must not be enough to accept it.
    const char junk[] = "MP+ but not a Musepack stream at all, just words";
    EXPECT_EQ(TONAL_StreamCreateFile(1, junk, 0, sizeof junk, TONAL_STREAM_DECODE), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
}

TEST(TonalMpcRate, TheNetworkBufferHoldsAtLeastTheLargestFrame) {
    struct Case {
        double bitRate;
        uint32_t bufferMs;
        uint32_t rate;
    };
    // 192000 bit/s is 24000 bytes per second, which suits a 5000 ms buffer. In 100 ms that would
    // be only 2400 bytes, so the rate is raised to 43521, enough for 4352 bytes. An unknown bit
    // rate of 0 falls back to 20000 unless the same minimum is higher.
    for (const Case c : {Case{0, 5000, 20000}, Case{0, 100, 43521}, Case{192000, 5000, 24000}, Case{192000, 100, 43521}}) {
        SCOPED_TRACE(testing::Message() << c.bitRate << " bit/s, " << c.bufferMs << " ms");
        EXPECT_EQ(tonal::mpc::mpcBufferingRate(c.bitRate, c.bufferMs), c.rate);
    }
}

TEST_F(TonalMpc, ADownloadStallsUntilAFrameIsAheadThenPlaysOn) {
    const Bytes file = readFileBytes(dir_ + "long.mpc");
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "long.s16"));
    // The server sends this many bytes and holds the rest until release.
    constexpr size_t kFirst = 40000;
    testsupport::HeldDownload server(file, kFirst);
    TONAL_Handle h = TONAL_StreamCreateURL(server.url("long.mpc").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 44100 * 4, TONAL_POS_BYTE));  // not while it downloads
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    Bytes got = readUntilStalled(h);
    // it decoded what had arrived and stopped short of the held part without blocking
    EXPECT_LE(TONAL_StreamGetFilePosition(h, 0), kFirst);
    EXPECT_GT(got.size(), 0u);
    // Proves that the read really stopped early; otherwise the part after the release would test
    // nothing.
    EXPECT_LT(got.size(), ref.size() * 2);
    server.release();
    const Bytes rest = readToEnd(h);
    got.insert(got.end(), rest.begin(), rest.end());
    // The two parts together must have the full length, so no sample was lost or repeated where
    // decoding paused.
    EXPECT_EQ(got.size(), ref.size() * 2);
    EXPECT_LE(maxDifference(asInt16(got), ref), 1);
}

}  // namespace
