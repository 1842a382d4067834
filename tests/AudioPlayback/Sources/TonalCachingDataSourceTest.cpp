/*
 * Drives the source that plays a track while it is still downloading, from the file procedures up
 * to the opened stream, with no server involved. The tests play the download's part themselves:
 * they write a growing prefix of a WAV to the path the download names, and set its status and byte
 * counts by hand. The source polls that state from its open loop and reports one result code to a
 * delegate, which the tests read. The loop runs on a virtual clock and the main run loop, so time
 * moves only when a test advances it. The file and the download's numbers have to be changed
 * together, since the source draws on both.
 */
#include "AudioPlayback/Sources/TonalCachingDataSource.h"

#include "SourcesTestSupport.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/TonalEngine/AudioEngineTypes.h"
#include "Logging/Log.h"
#include "platform/foundation/Clock.h"
#include "platform/audio/decoders/FfmpegLoader.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkerPool.h"
#include "support/lib/HandRenderedAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tonal_engine::BufferingState;
using tonal_engine::CachingFile;
using tonal_engine::TonalCachingDataSource;
using tonal_engine::TonalDataSource;
using tonal_engine::TonalDataSourceDelegate;
using tonaric::Download;
using tonaric::DownloadStatus;

// Keeps the open results in the order they arrive, so a test can check the code and also that it
// came exactly once. Closing leaves no trace here.
struct Recorder : TonalDataSourceDelegate {
    std::vector<int32_t> results;
    void dataSourceDidOpenWithResult(TonalDataSource&, int32_t result) override { results.push_back(result); }
    void dataSourceDidClose(TonalDataSource&) override {}
};

using sources_test::makeWav;
using sources_test::Wav;

// Rewrites the file from its start with the first `count` bytes, so one helper both grows a
// download and, with a smaller count, cuts it short. `count` must not exceed the size of `all`, as
// nothing checks it.
void writeBytes(const std::string& path, const std::string& all, size_t count) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(all.data(), static_cast<std::streamsize>(count));
}

class CachingSource : public ::testing::Test {
protected:
    // Hand rendering is switched on before the library is initialized and ended in TearDown, which
    // pairs with it. The delegate is new for each test, but a test that loops over cases shares
    // one and has to clear it between them.
    void SetUp() override {
        testsupport::beginHandRenderedAudio();
        ASSERT_TRUE(TONAL_Init(0, 48000, 0)) << TONAL_ErrorGetCode();
        const char* home = std::getenv("TONARIC_HOME");
        dir = home ? home : "/tmp";
        path = dir + "/track.wav";
        delegate = std::make_shared<Recorder>();
    }
    void TearDown() override {
        testsupport::endHandRenderedAudio();
    }
    std::shared_ptr<Download> makeDownload() {
        auto d = Download::create(path, *platform::Url::parse("http://127.0.0.1:1/rest/stream?id=1"));
        // With the temporary file off, the bytes a test writes to `path` are the ones the source
        // looks at. Nothing here starts a transfer, so the address is only a well-formed
        // placeholder.
        d->setUseTempFile(false);
        return d;
    }
    std::shared_ptr<TonalCachingDataSource> make(const std::shared_ptr<Download>& d) {
        auto s = TonalCachingDataSource::create(d);
        s->setDelegate(delegate);
        return s;
    }
    // Lets time pass in steps of the open loop's shortest delay.
    void pass(double seconds) {
        // The small tolerance absorbs rounding in the summed 0.05 steps. Without it a sum landing
        // just under the target would run one step too many.
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            clock.advance(platform::seconds(0.05));
            // The loop is run after each step rather than once at the end, so that a poll can
            // schedule its successor before the clock moves again.
            platform::RunLoop::main().runUntilIdle();
        }
    }
    platform::ScopedVirtualClock clock;
    std::string dir, path;
    std::shared_ptr<Recorder> delegate;
};

// Everything a decoding stream gives, as 16-bit values.
std::vector<int16_t> drain(TONAL_Handle h, size_t max) {
    // Stops on an error or on an empty read, which is also what a stream waiting at the download's
    // edge gives, so a later call can carry on from there. `max` is checked only between blocks of
    // up to 4096 values, so the result may exceed it.
    std::vector<int16_t> out;
    std::vector<float> buf(4096);
    while (out.size() < max) {
        uint32_t got = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size() * sizeof(float)));
        if (got == 0xFFFFFFFFu || got == 0) break;
        // Undoes the library's scaling of 16-bit samples to floats. The test tone peaks at 8000,
        // so the rounded value fits the cast.
        for (size_t i = 0; i < got / sizeof(float); ++i) out.push_back(static_cast<int16_t>(std::lround(buf[i] * 32768.0f)));
    }
    return out;
}

TEST_F(CachingSource, FileProceduresSeeTheExpectedLengthAndReadOnlyWhatArrived) {
    Wav w = makeWav(50000);
    writeBytes(path, w.bytes, 1000);
    auto file = CachingFile::open(path);
    ASSERT_TRUE(file);
    // The file holds 1000 bytes, while the length announced is 50000 frames of 4 bytes plus the
    // header. `far`, at 80 percent of that, lies well beyond what has arrived.
    file->setExpectedLength(static_cast<int64_t>(w.bytes.size()));
    const TONAL_FileProcs& p = CachingFile::procs;
    void* a = file->newReader();
    void* b = file->newReader();
    EXPECT_EQ(p.length(a), w.bytes.size());
    // a seek inside the expected length succeeds before the bytes exist; reading there gives nothing yet
    uint64_t far = w.bytes.size() * 8 / 10;
    EXPECT_TRUE(p.seek(far, a));
    char buf[600];
    EXPECT_EQ(p.read(buf, sizeof buf, a), 0u);
    // The end itself is no valid target. The refused seek must also leave the position alone,
    // because the later read through `a` expects the bytes at `far`.
    EXPECT_FALSE(p.seek(w.bytes.size(), a));
    // each reader keeps its own position: b reads from the start while a sits far out
    ASSERT_EQ(p.read(buf, 600, b), 600u);
    EXPECT_EQ(std::memcmp(buf, w.bytes.data(), 600), 0);
    // a short read at the download's edge returns what is there
    EXPECT_EQ(p.read(buf, 600, b), 400u);
    EXPECT_EQ(std::memcmp(buf, w.bytes.data() + 600, 400), 0);
    // the bytes arrive: the reader far out finds them
    writeBytes(path, w.bytes, w.bytes.size());
    // This works only if the earlier empty read did not move the position.
    ASSERT_EQ(p.read(buf, 100, a), 100u);
    EXPECT_EQ(std::memcmp(buf, w.bytes.data() + far, 100), 0);
    // a lost download ends the file where its bytes end
    writeBytes(path, w.bytes, 5000);
    // Until the download is marked finished the announced length stands, even though only 5000
    // bytes are on disk. Afterwards the size on disk counts.
    EXPECT_EQ(p.length(a), w.bytes.size());
    file->setFinished(true);
    EXPECT_EQ(p.length(a), 5000u);
    p.close(a);
    p.close(b);
}

TEST_F(CachingSource, AStreamOverAGrowingFileWaitsAtTheEdgeAndPlaysOnWhenBytesArrive) {
    Wav w = makeWav(100000);
    // A 44-byte header and 30000 of the 100000 frames, at 4 bytes a frame.
    size_t firstPart = 44 + 4 * 30000;
    writeBytes(path, w.bytes, firstPart);
    auto file = CachingFile::open(path);
    ASSERT_TRUE(file);
    file->setExpectedLength(static_cast<int64_t>(w.bytes.size()));
    // A decoding stream is pulled by the test itself, so how far it reads does not depend on a
    // device's timing.
    TONAL_Handle h = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, &CachingFile::procs, file->newReader());
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // the library knows the whole track's length from the start
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), 100000u * 2 * sizeof(float));
    std::vector<int16_t> got = drain(h, w.samples.size());
    // An upper bound only, since the decoder may hold back some of what it has read.
    EXPECT_LE(got.size(), 30000u * 2);
    EXPECT_NE(TONAL_ChannelIsActive(h), TONAL_ACTIVE_STOPPED) << "a short read must not end the stream";
    writeBytes(path, w.bytes, w.bytes.size());
    // Set after the full write: a finished file ends where its bytes end, so setting it earlier
    // would have cut the track at the first part.
    file->setFinished(true);
    std::vector<int16_t> rest = drain(h, w.samples.size());
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), w.samples.size());
    // Checking the joined pieces sample by sample shows that nothing was lost or repeated at the
    // edge. One step of difference is allowed for the float conversion.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], w.samples[i], 1) << i;
    TONAL_StreamFree(h);
}

// Checks the decision to start playing as a pure function, with no file, clock or download.
TEST(CachingSourceRule, EnoughBufferedToPlay) {
    struct Case {
        const char* what;
        BufferingState s;
        bool accept;
    };
    // The columns are download speed in seconds of sound per second, bytes available, fraction
    // available, duration in seconds and playback rate; -1 marks an unknown speed and 0 an unknown
    // duration. The speed limit scales with the rate: 1.1 at normal rate, 1.65 at 1.5. For the
    // fourth case, 30 s are missing and take about 33 s at speed 0.9, while 270 s are there to
    // play, so it is accepted.
    const Case cases[] = {
        {"too little data", {3.0, 400000, 0.005f, 300, 1}, false},
        {"fast download", {3.0, 600000, 0.005f, 300, 1}, true},
        {"at the speed threshold", {1.1f, 600000, 0.005f, 300, 1}, false},
        {"remaining download shorter than what is available", {0.9, 6000000, 0.9f, 300, 1}, true},
        {"remaining download longer than what is available", {0.5, 600000, 0.1f, 300, 1}, false},
        {"rate 1.5: speed 1.6 below 1.65 and little available", {1.6, 600000, 0.01f, 300, 1.5f}, false},
        {"rate 1.5: speed 1.7 above 1.65", {1.7, 600000, 0.01f, 300, 1.5f}, true},
        {"rate 1.5: available beats remaining", {1.6, 600000, 0.5f, 300, 1.5f}, true},
        {"stalled download is never fast enough", {0.0, 6000000, 0.5f, 300, 1}, false},
        {"crawling download below 0.05 s/s", {0.04, 6000000, 0.5f, 300, 1}, false},
        {"speed unknown: the size threshold decides", {-1, 600000, 0, 0, 1}, true},
        {"speed unknown: below the thresholds", {-1, 400000, 0, 0, 1}, false},
        {"duration unknown, plenty of data", {0.0, 2000001, 0.2f, 0, 1}, true},
        {"duration unknown, not yet plenty", {0.0, 1999999, 0.2f, 0, 1}, false},
        {"more than 10 s available, but slow", {0.5, 100000, 0.009f, 2000, 1}, false},
        {"speed unknown, more than 10 s available", {-1, 100000, 0.009f, 2000, 1}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(tonal_engine::enoughBufferedToPlay(c.s), c.accept) << c.what;
}

TEST_F(CachingSource, OpenLoopWaitsForTheDownloadAndEnoughDataThenPlaysTheGrowingFile) {
    Wav w = makeWav(441000);
    // No expected length is set on this download, so acceptance has to come from the amount of
    // data that arrived.
    auto d = makeDownload();
    auto s = make(d);
    s->enqueuedForPlayback();
    s->open();
    pass(1.0);  // Pending: polled, nothing happens
    EXPECT_TRUE(delegate->results.empty());
    EXPECT_TRUE(s->isOpeningStream());

    // active, but the file is not there yet, then too short to try
    d->setStatus(DownloadStatus::Active);
    pass(0.3);
    writeBytes(path, w.bytes, 80000);
    d->setProgressContentLength(80000);
    // 80000 bytes are under half a second of sound.
    pass(0.5);
    EXPECT_TRUE(delegate->results.empty());

    // a transcoded download without a length: enough bytes accept the stream
    writeBytes(path, w.bytes, 600000);
    d->setProgressContentLength(600000);
    pass(0.5);
    // Exactly one result, although the loop had polled many times before.
    ASSERT_EQ(delegate->results, std::vector<int32_t>{0});
    ASSERT_NE(s->hStream(), 0u);
    // The second spent waiting in Pending counts towards the opening time.
    EXPECT_GT(s->dtOpeningStream(), 1.0);
    EXPECT_FALSE(s->shouldRecoverOnClose());

    std::vector<float> got(20000);
    // 80000 bytes are 20000 floats, or 10000 stereo frames, well inside the 600000 bytes on disk.
    ASSERT_EQ(TONAL_ChannelGetData(s->hStream(), got.data(), 80000), 80000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], w.samples[i] / 32768.0f, 1e-4f) << i;
    s->close();
    EXPECT_EQ(s->hStream(), 0u);
}

TEST_F(CachingSource, DownloadFailuresBecomeOpenErrors) {
    struct Case {
        const char* what;
        DownloadStatus status;
        bool writeFile;
        bool openFirst;  // lost while the open runs (else before the open, the source only queued)
        std::vector<int32_t> expected;
    };
    // The same cancellation gives different codes by its moment: 10000 when the source was only
    // queued, 10003 when the open loop was already running. 10001 stands for a download that
    // claims to be complete but left no file.
    const Case cases[] = {
        {"failed before the open", DownloadStatus::Failed, false, false, {10000}},
        {"cancelled before the open", DownloadStatus::Cancelled, false, false, {10000}},
        {"failed while opening", DownloadStatus::Failed, true, true, {10000}},
        {"cancelled while opening", DownloadStatus::Cancelled, true, true, {10003}},
        {"finished without a file", DownloadStatus::Finished, false, true, {10001}},
    };
    Wav w = makeWav(44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file from the previous case would otherwise let the "finished without a file" case
        // find something to open.
        std::remove(path.c_str());
        delegate->results.clear();
        auto d = makeDownload();
        auto s = make(d);
        s->enqueuedForPlayback();
        if (c.openFirst) {
            d->setStatus(DownloadStatus::Active);
            if (c.writeFile) writeBytes(path, w.bytes, 50000);
            s->open();
            pass(0.3);
            EXPECT_TRUE(delegate->results.empty());
        }
        // Without an open loop the status change itself must trigger the report, as no time passes
        // before the check below. With one running, the result is looked for after further polls.
        d->setStatus(c.status);
        if (!c.openFirst) {
            // reported at once, and again when the engine opens the source
            EXPECT_EQ(delegate->results, c.expected);
            s->open();
            EXPECT_EQ(delegate->results.size(), 2u);
        } else {
            pass(0.3);
            EXPECT_EQ(delegate->results, c.expected);
        }
        EXPECT_EQ(s->hStream(), 0u);
        s->close();
    }
}

// The first AAC or ALAC file loads FFmpeg as its stream is made: not on the main thread.
TEST_F(CachingSource, FinishedDownloadOpensOffTheMainThreadWithTheLibrarysBitRate) {
    tonaric::LogSettings settings;
    settings.folder = dir + "/Logs";
    // Old log files would be searched too and could supply the line this test looks for.
    std::filesystem::remove_all(settings.folder);
    tonaric::zzInitLogging(settings);
    Wav w = makeWav(44100 * 3);
    writeBytes(path, w.bytes, w.bytes.size());
    auto d = makeDownload();
    d->setExpectedContentLength(static_cast<int64_t>(w.bytes.size()));
    d->setProgressContentLength(static_cast<int64_t>(w.bytes.size()));
    // while it runs the bit rate comes from the expected length and duration
    d->setStatus(DownloadStatus::Active);
    d->setExpectedContentDuration(3.0);
    auto s = make(d);
    // 529244 bytes over 3 s are about 1411.3 kbit/s, rounded to 1411. Dividing by 3000 turns
    // seconds and bits into kilobits per second.
    EXPECT_EQ(s->bitRate(), static_cast<uint64_t>(w.bytes.size() * 8 / 3000.0 + 0.5));
    d->setExpectedContentDuration(0);
    EXPECT_EQ(s->bitRate(), TonalDataSource::unknownBitRate);
    d->setStatus(DownloadStatus::Finished);
    s->open();
    EXPECT_TRUE(delegate->results.empty()) << "opened on the main thread";
    EXPECT_EQ(s->hStream(), 0u);
    // The result is delivered through the main run loop, so it can be seen only after this.
    platform::RunLoop::main().runUntilIdle();
    // The lines must be on disk before the files are read back.
    tonaric::zzFlushLog();
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(settings.folder)) {
        std::ifstream in(f.path(), std::ios::binary);
        log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    tonaric::zzShutdownLogging();
    // "[I] <thread> | <time> | tonal | # Trying to open stream ...": the thread that made the stream.
    const auto at = log.find("# Trying to open stream using");
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out the text between the preceding newline and the match. If there is no newline before
    // it, rfind gives npos, and the unsigned arithmetic wraps to start 0 and length `at`, so the
    // first line works too.
    const std::string line = log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at) - 1);
    EXPECT_EQ(line.find("Main thread"), std::string::npos) << line;
    // Guards the check above: if main-thread lines did not carry that name, its absence would
    // prove nothing.
    EXPECT_NE(log.find("Main thread | 2026/01/01 12:00:00:000 | init | Logger initialized"), std::string::npos)
        << "the main thread's lines name it";
    ASSERT_EQ(delegate->results, std::vector<int32_t>{0});
    ASSERT_NE(s->hStream(), 0u);
    // Same figure as before, though the download's own duration was reset to 0, so it no longer
    // comes from that estimate.
    EXPECT_EQ(s->bitRate(), 1411u);
    EXPECT_EQ(s->cachingProgress(), 1.0f);
    // the duration the download did not know is learned from the stream
    EXPECT_NEAR(d->expectedContentDuration(), 3.0, 1e-6);
    s->close();
}

// Requests for FFmpeg's decoders, by the kind of thread that made them.
std::atomic<int> g_ffmpegAskedOnPool{0}, g_ffmpegAskedElsewhere{0};

// Registered as a plain function pointer, which is why the counters are globals. They are atomic
// because requests may come from several threads.
void countFfmpegRequest() {
    (platform::WorkerPool::isPoolThread() ? g_ffmpegAskedOnPool : g_ffmpegAskedElsewhere).fetch_add(1);
}

// Whichever is the first MPEG-4 file of a run pays for loading FFmpeg as its stream is made: a
// finished download asks for it on a worker of the global queues only, never on the main
// thread (nor on the thread that mixes, which is not a worker either).
TEST_F(CachingSource, AFinishedMpeg4DownloadAsksForFfmpegOnlyOnAWorker) {
    const char* root = std::getenv("TONARIC_FIXTURES");
    ASSERT_TRUE(root) << "TONARIC_FIXTURES is not set";
    for (const char* name : {"platform/aac.m4a", "platform/alac16.m4a"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(root) + "/" + name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 1000u) << "the fixture was not generated";
        // The download takes its file from this member, so it has to change before makeDownload is
        // called.
        path = dir + "/track.m4a";
        writeBytes(path, bytes, bytes.size());
        auto d = makeDownload();
        d->setExpectedContentLength(static_cast<int64_t>(bytes.size()));
        d->setProgressContentLength(static_cast<int64_t>(bytes.size()));
        d->setStatus(DownloadStatus::Finished);
        delegate->results.clear();
        // Both counters restart for each file, so the second one must reach FFmpeg by itself and
        // cannot pass on the first one's count.
        g_ffmpegAskedOnPool = 0;
        g_ffmpegAskedElsewhere = 0;
        platform::audio::ff::watchFfmpegRequests(&countFfmpegRequest);
        auto s = make(d);
        s->open();
        platform::RunLoop::main().runUntilIdle();
        // Removed only once the open has run its course, and before the assertions that could
        // leave the test early, so the hook never outlives it.
        platform::audio::ff::watchFfmpegRequests(nullptr);
        ASSERT_EQ(delegate->results, std::vector<int32_t>{0});
        ASSERT_NE(s->hStream(), 0u);
        // Needed beside the zero check below, which would also hold if the hook had never been
        // called.
        EXPECT_GT(g_ffmpegAskedOnPool.load(), 0) << "the stream was made without FFmpeg";
        EXPECT_EQ(g_ffmpegAskedElsewhere.load(), 0) << "FFmpeg was asked for outside the global queues";
        s->close();
    }
}

}  // namespace
