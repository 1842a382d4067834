/*
 * Drives a data source through opening, reading, rate and gain changes, closing and reopening, and
 * checks the library handles it leaves behind. An open works in the background and its result
 * reaches the recording delegate when the main run loop turns, so tests wait for a number of
 * results before they touch the stream. A successful open yields a tempo stream over a decoder,
 * two handles in all, and the handle count before and after shows whether both were freed. Network
 * sources are fed by a replaceable stream factory or by a local HTTP server. The factory is shared
 * by all sources, so it is cleared after each test.
 */
#include "AudioPlayback/TonalEngine/TonalDataSource.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/tonal_testing.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/HandRenderedAudio.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using tonal_engine::TonalDataSource;
using tonal_engine::TonalDataSourceDelegate;

// Each report is appended, so the size of results tells how many opens have finished and back()
// gives the latest code, with 0 for success.
struct Recorder : TonalDataSourceDelegate {
    std::vector<int32_t> results;
    int closes = 0;
    void dataSourceDidOpenWithResult(TonalDataSource&, int32_t result) override { results.push_back(result); }
    void dataSourceDidClose(TonalDataSource&) override { ++closes; }
};

// A 16-bit stereo WAV file of frames frames; returns its samples.
std::vector<int16_t> writeSineWav(const std::string& path, uint32_t frames, uint32_t rate = 44100) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
    // Left and right differ by 0.01 rad. Near a zero crossing that is about 80 steps, or 0.0024 of
    // full scale, far above the 1e-4 tolerance of the reads, so swapped channels would be noticed.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(std::lround(8000 * std::sin(i * 0.01)));
    testsupport::writeFile(path, testsupport::pcm16Wav(s, 2, rate));
    return s;
}

class DataSource : public ::testing::Test {
protected:
    void SetUp() override {
        // Hand rendering is switched on before the library is initialised and switched off last in
        // TearDown.
        testsupport::beginHandRenderedAudio();
        ASSERT_TRUE(TONAL_Init(0, 48000, 0)) << TONAL_ErrorGetCode();
        const char* home = std::getenv("TONARIC_HOME");
        dir = home ? home : "/tmp";
        delegate = std::make_shared<Recorder>();
    }
    void TearDown() override {
        TonalDataSource::setUrlStreamFactory(nullptr);
        testsupport::endHandRenderedAudio();
    }
    // All sources made in one test share the fixture's delegate, so their results add up in one
    // list.
    std::shared_ptr<TonalDataSource> make(const std::string& url) {
        auto s = TonalDataSource::create(url);
        s->setDelegate(delegate);
        return s;
    }
    // n is the total number of reports since the test began, failed ones included, not the number
    // of new ones. Tests that open several sources therefore pass a running count.
    bool waitOpened(size_t n = 1) {
        return platform::RunLoop::main().runUntil([&] { return delegate->results.size() >= n; });
    }
    static uint32_t channels() { return TONAL_GetConfig(TONAL_CONFIG_HandleCount); }
    std::string dir;
    std::shared_ptr<Recorder> delegate;
};

TEST_F(DataSource, OpensAFileAsATempoStreamOverItsDecoder) {
    std::string path = dir + "/a b.wav";
    std::vector<int16_t> samples = writeSineWav(path, 44100);
    // The file name contains a space and the URL has %20 in its place, so the open succeeds only
    // if the path is percent-decoded.
    auto s = make("file://" + dir + "/a%20b.wav");
    EXPECT_FALSE(s->shouldRecoverOnClose());
    s->open();
    // Holds right after open() because the result cannot arrive until the run loop turns.
    EXPECT_TRUE(s->isOpeningStream());
    ASSERT_TRUE(waitOpened());
    EXPECT_EQ(delegate->results, std::vector<int32_t>{0});
    ASSERT_NE(s->hStream(), 0u);
    EXPECT_EQ(s->hStream(), s->hStreamTempo());
    TONAL_Handle decoder = TONAL_FX_TempoGetSource(s->hStream());
    ASSERT_NE(decoder, 0u);
    TONAL_ChannelInfo info;
    ASSERT_TRUE(TONAL_ChannelGetInfo(decoder, &info));
    EXPECT_TRUE(info.flags & TONAL_STREAM_DECODE);
    EXPECT_TRUE(info.flags & TONAL_SAMPLE_FLOAT);
    // at rate 1.0 the source's data comes through unchanged
    std::vector<float> got(2000);
    // 2000 floats are 8000 bytes, or 1000 stereo frames. Dividing the 16-bit samples by 32768 puts
    // them on the same scale as the float stream.
    ASSERT_EQ(TONAL_ChannelGetData(s->hStream(), got.data(), 8000), 8000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], samples[i] / 32768.0f, 1e-4f) << i;
    EXPECT_EQ(s->cachingProgress(), 1.0f);
    // 44100 frames * 2 channels * 16 bits is 1411200 bits per second, reported in whole kilobits.
    EXPECT_EQ(s->bitRate(), 1411u);
    // a second open reports the stored result at once
    s->open();
    EXPECT_EQ(delegate->results.size(), 2u);
    // close frees both streams and says so
    uint32_t before = channels();
    s->close();
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_EQ(s->hStream(), 0u);
    EXPECT_EQ(channels(), before - 2);
    // Closing a closed source must do nothing: the delegate count stays at 1.
    s->close();
    EXPECT_EQ(delegate->closes, 1);
}

TEST_F(DataSource, FailedOpensReportTheLibrarysCode) {
    // One case is a file URL and the other a bare path; both forms must reach the file open and
    // give the same code.
    struct Case {
        std::string url;
        int32_t code;
    } cases[] = {
        {"file://" + std::string("/nonexistent/x.wav"), TONAL_ERROR_FILEOPEN},
        {"/nonexistent/y.mp3", TONAL_ERROR_FILEOPEN},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        auto s = make(c.url);
        s->open();
        ASSERT_TRUE(waitOpened(++n));
        EXPECT_EQ(delegate->results.back(), c.code) << c.url;
        // The code stays readable on the source after the report, and the opening flag is cleared
        // on failure as well as on success.
        EXPECT_EQ(s->tonalErrorCode(), c.code);
        EXPECT_EQ(s->hStream(), 0u);
        EXPECT_FALSE(s->isOpeningStream());
    }
    // a network address that cannot be reached fails with the library's code
    {
        auto s = make("http://127.0.0.1:1/stream");
        s->open();
        ASSERT_TRUE(waitOpened(++n));
        // Only failure is required here, not a particular code.
        EXPECT_NE(delegate->results.back(), 0);
        EXPECT_EQ(s->hStream(), 0u);
    }
    // a network address goes through the factory when one is set
    std::string path = dir + "/net.wav";
    writeSineWav(path, 1000);
    std::string asked;
    // Stands in for the network with a local decoder and notes the address it was given. It
    // captures local variables by reference, so it is usable only while this test runs.
    TonalDataSource::setUrlStreamFactory([&](const std::string& address) {
        asked = address;
        return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    });
    auto s = make("http://127.0.0.1:1/stream");
    EXPECT_TRUE(s->shouldRecoverOnClose());
    s->open();
    ASSERT_TRUE(waitOpened(++n));
    EXPECT_EQ(delegate->results.back(), 0);
    EXPECT_EQ(asked, "http://127.0.0.1:1/stream");
    EXPECT_NE(s->hStream(), 0u);
}

TEST_F(DataSource, CloseWhileOpeningFreesTheLateStreamAndReportsNoOpen) {
    std::string path = dir + "/c.wav";
    writeSineWav(path, 1000);
    uint32_t before = channels();
    auto s = make(path);
    s->open();
    s->open();  // one background open only
    // The run loop has not turned since open(), so the result is still outstanding. The close is
    // reported at once even though no open ever was.
    s->close();
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(s->isOpeningStream());
    // Gives the late result its chance to arrive. Without this, an empty result list would only
    // show that nothing had been delivered yet.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_EQ(s->hStream(), 0u);
    EXPECT_EQ(channels(), before);
    // a source dropped while its open runs frees the late stream too
    auto t = make(path);
    t->open();
    // Drops the last owner, so the completion has to cope with a source that no longer exists and
    // still free the stream it made.
    t.reset();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(channels(), before);
}

TEST_F(DataSource, OpenTwiceMakesOneStream) {
    std::string path = dir + "/d.wav";
    writeSineWav(path, 1000);
    uint32_t before = channels();
    auto s = make(path);
    s->open();
    s->open();
    ASSERT_TRUE(waitOpened());
    // A second result would arrive only after the first, so the loop is drained before counting.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(channels(), before + 2);  // the decoder and its tempo stream
}

TEST_F(DataSource, PlaybackRateBecomesTempoPercent) {
    std::string path = dir + "/e.wav";
    writeSineWav(path, 1000);
    // The percentage is (rate - 1) * 100 cut toward zero to a whole number: 1.005 gives 0.5 and
    // becomes 0, and 0.333 gives -66.7 and becomes -66, not -67. A live stream keeps tempo 0
    // whatever the rate.
    struct Case {
        bool live;
        float rate;
        float percent;
    } cases[] = {{false, 1.25f, 25}, {false, 0.5f, -50}, {false, 1.005f, 0}, {false, 0.333f, -66}, {true, 1.5f, 0}};
    size_t n = 0;
    for (const Case& c : cases) {
        auto s = make(path);
        s->setLiveStream(c.live);
        s->open();
        ASSERT_TRUE(waitOpened(++n));
        s->applyPlaybackRate(c.rate);
        // A value that no case expects, so that an untouched variable cannot pass for a tempo of
        // 0.
        float v = -1000;
        ASSERT_TRUE(TONAL_ChannelGetAttribute(s->hStream(), TONAL_ATTRIB_TEMPO, &v));
        EXPECT_FLOAT_EQ(v, c.percent) << c.rate << " live " << c.live;
    }
    // a rate set before the open is applied to the new tempo stream
    auto s = make(path);
    s->applyPlaybackRate(1.1f);
    s->open();
    ASSERT_TRUE(waitOpened(++n));
    float v = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(s->hStream(), TONAL_ATTRIB_TEMPO, &v));
    EXPECT_FLOAT_EQ(v, 10);
}

TEST_F(DataSource, ReplayGainIsAVolumeEffectOnTheTrack) {
    std::string path = dir + "/f.wav";
    writeSineWav(path, 1000);
    auto s = make(path);
    s->open();
    ASSERT_TRUE(waitOpened());
    // The gain in dB becomes a linear factor of 10^(dB / 20): -6 gives 0.501187 and -3 gives
    // 0.707946.
    EXPECT_TRUE(s->applyReplayGain(-6.0));
    TONAL_Handle fx = s->replayGainFX();
    ASSERT_NE(fx, 0u);
    TONAL_FXVolumeParams p{};
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &p));
    EXPECT_NEAR(p.fVolume, 0.501187f, 1e-5f);
    // A change of 0.005 dB is too small to act on, and false says that nothing was sent. The
    // larger step to -3 updates the existing effect rather than adding another.
    EXPECT_FALSE(s->applyReplayGain(-6.005));
    EXPECT_TRUE(s->applyReplayGain(-3.0));
    EXPECT_EQ(s->replayGainFX(), fx);
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &p));
    EXPECT_NEAR(p.fVolume, 0.707946f, 1e-5f);
    // So close to 0 dB the gain counts as none. The call still returns true because the effect was
    // removed.
    EXPECT_TRUE(s->applyReplayGain(0.005));
    EXPECT_EQ(s->replayGainFX(), 0u);
    EXPECT_FALSE(TONAL_FXGetParameters(fx, &p));  // removed from the stream
    // a reopen forgets the effect so that the gain is set again on the new stream
    EXPECT_TRUE(s->applyReplayGain(-3.0));
    TONAL_Handle old = s->hStream();
    s->reopen();
    // Effect and gain are reset inside reopen(), before the new stream is ready. If the old gain
    // were kept, setting -3 again would look unchanged and the new stream would play without it.
    EXPECT_EQ(s->replayGainFX(), 0u);
    EXPECT_EQ(s->replayGain(), 0.0);
    ASSERT_TRUE(waitOpened(2));
    EXPECT_NE(s->hStream(), 0u);
    TONAL_ChannelInfo info;
    EXPECT_FALSE(TONAL_ChannelGetInfo(old, &info));
    EXPECT_TRUE(s->applyReplayGain(-3.0));
    EXPECT_NE(s->replayGainFX(), 0u);
}

TEST_F(DataSource, OpensAnAddressAsANetworkStream) {
    std::string path = dir + "/n.wav";
    std::vector<int16_t> samples = writeSineWav(path, 44100);
    std::ifstream f(path, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Declared after body, which the handler reads by reference, so the server is destroyed before
    // the data it serves.
    testsupport::FakeHttpServer server;
    server.setHandler([&](const testsupport::FakeRequest&) { return testsupport::FakeReply::text(200, body, "audio/wav"); });
    auto s = make(server.baseUrl() + "song.wav");
    EXPECT_TRUE(s->shouldRecoverOnClose());
    s->open();
    ASSERT_TRUE(waitOpened());
    ASSERT_EQ(delegate->results.back(), 0);
    ASSERT_NE(s->hStream(), 0u);
    // reads never wait for the download: what is not in yet comes later
    std::vector<float> got(2000);
    size_t have = 0;
    // have counts bytes, hence the char pointer for the offset. A read may return less than asked
    // for, or nothing, while data is on its way; 5000 tries with 2 ms pauses allow at least 10 s.
    for (int tries = 0; have < 8000 && tries < 5000; ++tries) {
        const uint32_t n = TONAL_ChannelGetData(s->hStream(), reinterpret_cast<char*>(got.data()) + have,
                                                static_cast<uint32_t>(8000 - have));
        // The error value has to be caught before it is added, or it would ruin the byte count.
        ASSERT_NE(n, 0xFFFFFFFFu) << TONAL_ErrorGetCode();
        have += n;
        if (have < 8000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(have, 8000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], samples[i] / 32768.0f, 1e-4f) << i;
    float progress = s->cachingProgress();
    // The download may or may not be complete by now, so only the range is fixed.
    EXPECT_GT(progress, 0.0f);
    EXPECT_LE(progress, 1.0f);
}

}  // namespace
