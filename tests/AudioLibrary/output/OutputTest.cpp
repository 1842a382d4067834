/*
 * Drives the library's output without a sound card: an environment variable picks a WAV file or a
 * null sink, the test asks for frames by hand, and a virtual clock moves on by the time they last.
 * Tests of the sound read the file back and compare it with computed samples, which works only
 * after TONAL_Free has finished the file. Others watch the output's state, its sync callbacks and
 * the shared audio session, a singleton that keeps its state from one test to the next unless it
 * is reset. The ALSA tests at the end use no fixture and run in real time, two of them in a fresh
 * process because a library once loaded stays visible.
 */
#include "AudioLibrary/TonalTest.h"
#include "platform/audio/Session.h"

#include <link.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Reads the float samples of a WAV file the sink wrote (float32, 46-byte header with fact).
std::vector<float> readFloatWav(const std::string& path, uint32_t& rate, uint32_t& chans) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    // Too short a file gives no samples and leaves rate and chans as the caller set them, so the
    // caller's check of the size or rate fails.
    if (bytes.size() < 58) return out;
    // The bytes are put together low byte first. The casts to uint8_t matter where char is signed:
    // 0x80 0xBB has to give 0xBB80 = 48000, and a sign-extended byte would spoil it.
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[o]) | (static_cast<uint8_t>(bytes[o + 1]) << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    chans = u16(22);
    rate = u32(24);
    // The chunks start after the 12 bytes of the RIFF header. Each step skips a chunk's 8-byte
    // head and its contents, so extra chunks before the data do no harm.
    size_t data = 12;
    while (data + 8 <= bytes.size() && std::memcmp(&bytes[data], "data", 4) != 0) data += 8 + u32(data + 4);
    uint32_t len = u32(data + 4);
    out.resize(len / 4);
    std::memcpy(out.data(), &bytes[data + 8], out.size() * 4);
    return out;
}

// Device 1 on a WAV sink or the null sink, rendered by the test on the virtual clock.
class TonalOutput : public ::testing::Test {
protected:
    // Time and rendering stand still until a test moves them, which makes the frame counts below
    // exact. With the update period at 0 the tests refill their channels themselves through
    // TONAL_ChannelUpdate.
    void SetUp() override {
        wavPath_ = (std::filesystem::path(std::getenv("TONARIC_HOME")) / "out.wav").string();
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    }
    void TearDown() override {
        // A test that stopped at a failed assertion may have left its device open; freeing until
        // nothing is left gives the next test a clean start, and comes before the manual modes are
        // switched off.
        while (TONAL_Free()) {
        }
        TONALX_SetManualRender(0);
        TONALX_SetManualClock(0);
        ::unsetenv("TONARIC_AUDIO_OUTPUT");
    }
    // The variable has to be set before TONAL_Init, which chooses the output by it. A failed
    // assertion here leaves this helper but not the calling test.
    void initWith(const std::string& spec) {
        ::setenv("TONARIC_AUDIO_OUTPUT", spec.c_str(), 1);
        ASSERT_TRUE(TONAL_Init(-1, 48000, 0)) << TONAL_ErrorGetCode();
    }
    // The clock moves by exactly the time the frames last: 480 frames at 48000 Hz are 10 ms. After
    // a change of the output's rate the caller has to pass the new one.
    void render(uint32_t frames, double rate = 48000) {
        TONALX_Render(frames, nullptr);
        TONALX_AdvanceClock(frames / rate);
    }
    std::string wavPath_;
};

// A sine source whose frame counter lives on between calls, so the phase runs on without a break
// however the library divides its requests. It has to outlive the stream that points to it.
struct Tone {
    double freq = 1000, rate = 44100, amp = 0.5;
    uint64_t frame = 0;
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
        auto* t = static_cast<Tone*>(user);
        auto* f = static_cast<float*>(buffer);
        // A stereo float frame has 8 bytes; the same value goes to both channels.
        for (uint32_t i = 0; i < length / 8; ++i, ++t->frame) {
            float v = static_cast<float>(t->amp * std::sin(2 * M_PI * t->freq * t->frame / t->rate));
            f[2 * i] = f[2 * i + 1] = v;
        }
        return length;
    }
};

// Compares the first channel with a computed sine over the frames from `from` up to `to`. The
// phase follows from the absolute frame number, so a delay of the output counts as an error just
// as noise does.
double snrAgainstSine(const std::vector<float>& out, uint32_t chans, double freq, double rate, double amp,
                      size_t from, size_t to) {
    double sig = 0, err = 0;
    for (size_t n = from; n < to; ++n) {
        double ref = amp * std::sin(2 * M_PI * freq * n / rate);
        double e = out[n * chans] - ref;
        sig += ref * ref;
        err += e * e;
    }
    // The ratio is one of powers, hence the factor 10: an error of a thousandth of the amplitude
    // gives 60 dB. The floor of 1e-30 avoids a division by zero when the output matches exactly.
    return 10 * std::log10(sig / std::max(err, 1e-30));
}

TEST_F(TonalOutput, ResamplingKeepsTheExactRateAndQualityRisesWithTaps) {
    // quality -> minimum SNR in dB of a 1 kHz tone from 44100 to 48000 Hz
    const std::pair<int, double> bounds[] = {{0, 50}, {1, 75}, {2, 83}, {3, 93}, {4, 110}};
    for (auto [quality, bound] : bounds) {
        SCOPED_TRACE(quality);
        initWith("wav:" + wavPath_);
        TONAL_SetConfig(TONAL_CONFIG_ResampleQuality, static_cast<uint32_t>(quality));
        Tone tone;
        TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_SAMPLE_FLOAT, &Tone::proc, &tone);
        // Without this the fade at the start would count as an error against the steady sine.
        ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_NORAMP, 1));
        ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
        // 100 passes of 480 frames make one second. Every fifth pass, or 50 ms, the channel is
        // asked to buffer 200 ms, so it stays ahead of the rendering.
        for (int pass = 0; pass < 100; ++pass) {
            if (pass % 5 == 0) TONAL_ChannelUpdate(h, 200);
            render(480);
        }
        uint64_t consumed = TONAL_ChannelGetPosition(h, 0) / 8;
        // One second of output has to use up one second of input, 44100 frames, whatever the
        // quality. A rounded conversion ratio would drift away from this.
        EXPECT_NEAR(static_cast<double>(consumed), 44100.0, 1.0);
        ASSERT_TRUE(TONAL_Free());
        uint32_t rate = 0, chans = 0;
        auto out = readFloatWav(wavPath_, rate, chans);
        ASSERT_EQ(rate, 48000u);
        ASSERT_EQ(out.size(), 48000u * 2);
        // The first and last 960 frames, 20 ms each, are left out so that the steady part alone is
        // measured.
        double snr = snrAgainstSine(out, 2, 1000, 48000, 0.5, 960, 48000 - 960);
        EXPECT_GT(snr, bound);
        std::printf("quality %d: SNR %.1f dB\n", quality, snr);
    }
}

TEST_F(TonalOutput, StartRampLastsFiveMilliseconds) {
    initWith("wav:" + wavPath_);
    // A constant input makes the output a direct picture of the gain.
    struct Dc {
        static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void*) {
            auto* f = static_cast<float*>(buffer);
            for (uint32_t i = 0; i < length / 4; ++i) f[i] = 0.5f;
            return length;
        }
    };
    TONAL_Handle h = TONAL_StreamCreate(48000, 2, TONAL_SAMPLE_FLOAT, &Dc::proc, nullptr);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    render(480);
    ASSERT_TRUE(TONAL_Free());
    uint32_t rate = 0, chans = 0;
    auto out = readFloatWav(wavPath_, rate, chans);
    ASSERT_EQ(out.size(), 960u);
    EXPECT_EQ(out[0], 0.0f);
    // At 48000 Hz five milliseconds are 240 frames. The gain starts at exactly 0, rises with every
    // frame, is still short of full at frame 239 and exact from frame 240 on.
    for (int i = 1; i < 240; ++i) ASSERT_GT(out[2 * i], out[2 * i - 2]) << i;
    EXPECT_LT(out[2 * 239], 0.5f);
    for (int i = 240; i < 480; ++i) ASSERT_EQ(out[2 * i], 0.5f) << i;
}

TEST_F(TonalOutput, PanAndVolumeReachTheirTargets) {
    initWith("wav:" + wavPath_);
    Tone tone;
    tone.rate = 48000;
    TONAL_Handle h = TONAL_StreamCreate(48000, 2, TONAL_SAMPLE_FLOAT, &Tone::proc, &tone);
    // Fully left: the left channel keeps its level and the right one has to be exactly silent. The
    // amplitude of 0.5 times the volume of 0.5 gives the 0.25 of the reference.
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_PAN, -1));
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_VOL, 0.5f));
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_NORAMP, 1));
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    render(480);
    ASSERT_TRUE(TONAL_Free());
    uint32_t rate = 0, chans = 0;
    auto out = readFloatWav(wavPath_, rate, chans);
    ASSERT_EQ(out.size(), 960u);
    for (int i = 0; i < 480; ++i) {
        float ref = static_cast<float>(0.25 * std::sin(2 * M_PI * 1000 * i / 48000.0));
        ASSERT_NEAR(out[2 * i], ref, 1e-6) << i;
        ASSERT_EQ(out[2 * i + 1], 0.0f) << i;
    }
}

uint32_t silence(TONAL_Handle, void* buffer, uint32_t length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

TEST_F(TonalOutput, IdleOutputStopsAfterTenEmptyRendersAndRestartsOnPlay) {
    initWith("null");
    EXPECT_EQ(TONALX_OutputState(1), 1u);
    // Nine empty renders leave the output running, state 1; the tenth stops it, state 2. Checking
    // both sides of the limit pins the count down.
    for (int i = 0; i < 9; ++i) render(480);
    TONALX_SyncBarrier();
    EXPECT_EQ(TONALX_OutputState(1), 1u);
    render(480);
    TONALX_SyncBarrier();
    EXPECT_EQ(TONALX_OutputState(1), 2u);
    TONAL_Handle h = TONAL_StreamCreate(48000, 2, 0, silence, nullptr);
    // Playing a channel is enough to wake the idle output, and it is running by the time the call
    // returns.
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));  // no TONAL_Start needed
    EXPECT_EQ(TONALX_OutputState(1), 1u);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});

    ASSERT_TRUE(TONAL_Pause());
    // A pause of the device shows in the channel's state but does not stop the channel: after
    // TONAL_Start it plays on without another TONAL_ChannelPlay.
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PAUSED_DEVICE});
    EXPECT_EQ(TONALX_OutputState(1), 0u);
    ASSERT_TRUE(TONAL_Start());
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
}

TEST_F(TonalOutput, KeepOutputRunningOptionPreventsIdleStop) {
    TONAL_SetConfig(TONAL_CONFIG_KeepOutputRunning, 1);
    initWith("null");
    // Twice the ten renders that would stop an idle output.
    for (int i = 0; i < 20; ++i) render(480);
    TONALX_SyncBarrier();
    EXPECT_EQ(TONALX_OutputState(1), 1u);
}

std::atomic<int> g_formatSyncs{0};
void onFormat(TONAL_Handle, TONAL_Handle, uint32_t, void*) { g_formatSyncs++; }

TEST_F(TonalOutput, RouteChangeFiresFormatSyncsAndKeepsThePitch) {
    // The counter is global and keeps its value when the test is repeated in one process.
    g_formatSyncs = 0;
    initWith("null");
    TONAL_OutputInfo info;
    ASSERT_TRUE(TONAL_GetInfo(&info));
    EXPECT_EQ(info.freq, 48000u);
    Tone tone;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_SAMPLE_FLOAT, &Tone::proc, &tone);
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_DEV_FORMAT, 0, onFormat, nullptr), 0u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    render(480);
    ASSERT_TRUE(TONALX_RouteChange(44100));
    ASSERT_TRUE(TONAL_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    // Taken after the change, so that just the input used at the new rate is counted.
    uint64_t before = TONAL_ChannelGetPosition(h, 0) / 8;
    for (int pass = 0; pass < 100; ++pass) {
        if (pass % 5 == 0) TONAL_ChannelUpdate(h, 200);
        // 441 frames at 44100 Hz are again 10 ms, and 100 passes again one second.
        render(441, 44100);
    }
    EXPECT_EQ(g_formatSyncs.load(), 1);
    uint64_t consumed = TONAL_ChannelGetPosition(h, 0) / 8 - before;
    EXPECT_NEAR(static_cast<double>(consumed), 44100.0, 1.0);  // one input frame per output frame now
}

TEST_F(TonalOutput, ExplicitBackendThatFailsFailsInit) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "wav:/nonexistent-dir/x.wav", 1);
    // An output asked for by name is not replaced by another when it cannot open, be it a file in
    // a missing folder or, below, an unknown name.
    EXPECT_FALSE(TONAL_Init(-1, 48000, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_DRIVER);
    ::setenv("TONARIC_AUDIO_OUTPUT", "bogus", 1);
    EXPECT_FALSE(TONAL_Init(1, 48000, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_DRIVER);
}

TEST_F(TonalOutput, SessionIsSetUpUnlessLeftAlone) {
    auto& s = platform::audio::Session::shared();
    s.resetForTesting();
    initWith("null");
    auto st = s.state();
    EXPECT_EQ(st.category, platform::audio::Session::Category::Playback);
    EXPECT_TRUE(st.mixWithOthers);
    EXPECT_TRUE(st.active);
    EXPECT_DOUBLE_EQ(st.preferredIoBuffer, 0.010);
    ASSERT_TRUE(TONAL_Free());
    EXPECT_FALSE(s.state().active);

    // The second half starts from a fresh session, so the count of category changes belongs to
    // this start alone.
    s.resetForTesting();
    TONAL_SetConfig(TONAL_CONFIG_AudioSessionUntouched, 1);
    initWith("null");
    st = s.state();
    EXPECT_EQ(st.categorySets, 0);
    // Leaving the session alone does not mean ignoring it: the listener for interruptions is
    // installed all the same.
    EXPECT_TRUE(s.listenerInstalled());
}

TEST_F(TonalOutput, SessionBitsGiveCategoryMixAndDuckAndOption51LeavesTheSessionAlone) {
    using C = platform::audio::Session::Category;
    struct Case {
        uint32_t bits;
        C category;
        bool mix, duck;
    };
    // Bit 1 asks for mixing, bit 2 for ducking and bit 4 for the ambient family. With bit 4 alone
    // the category is SoloAmbient; adding either of the others makes it Ambient, which mixes by
    // nature, so its mix option stays off even for 7.
    const Case cases[] = {
        {0x0, C::Playback, false, false}, {0x1, C::Playback, true, false},  {0x2, C::Playback, false, true},
        {0x3, C::Playback, true, true},   {0x4, C::SoloAmbient, false, false}, {0x5, C::Ambient, false, false},
        {0x6, C::Ambient, false, true},   {0x7, C::Ambient, false, true},
    };
    auto& s = platform::audio::Session::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        s.resetForTesting();
        // The flags have to be set before the device starts, because the session is set up from
        // them at that point.
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_AudioSessionFlags, c.bits));
        initWith("null");
        const auto st = s.state();
        EXPECT_EQ(st.category, c.category);
        EXPECT_EQ(st.mixWithOthers, c.mix);
        EXPECT_EQ(st.duckOthers, c.duck);
        EXPECT_TRUE(st.active);
        ASSERT_TRUE(TONAL_Free());
    }
    s.resetForTesting();
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_AudioSessionFlags, 1));
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_AudioSessionUntouched, 1));
    // With both options set, leaving the session alone wins over the flags: no category is set and
    // nothing is activated.
    initWith("null");
    EXPECT_EQ(s.state().categorySets, 0);
    EXPECT_EQ(s.state().activations, 0);
    EXPECT_FALSE(s.state().active);
}

std::atomic<int> g_notify[3];
// The remainder keeps the index within the three counters, whatever kind arrives. Kinds 1 and 2
// are the ones checked below, for the start and the end of an interruption.
void sessionNotify(uint32_t kind) { g_notify[kind % 3]++; }

TEST_F(TonalOutput, InterruptionEndRestartsTheOutputAndTellsTheApp) {
    for (auto& n : g_notify) n = 0;
    initWith("null");
    ASSERT_TRUE(TONAL_SetConfigPtr(TONAL_CONFIG_SessionNotify, reinterpret_cast<const void*>(&sessionNotify)));
    auto& s = platform::audio::Session::shared();
    // An interruption is a pair, true when it begins and false when it ends; the app is told of
    // each once.
    s.injectInterruption(true);
    s.injectInterruption(false);
    EXPECT_EQ(g_notify[1].load(), 1);
    EXPECT_EQ(g_notify[2].load(), 1);
    EXPECT_TRUE(s.state().active);
}

// Real time: the ALSA backend on ALSA's "null" device, which every machine has.
TEST(TonalAlsa, PlaysToTheNullDevice) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "alsa:null", 1);
    ASSERT_TRUE(TONAL_Init(-1, 48000, 0)) << TONAL_ErrorGetCode();
    TONAL_OutputInfo info;
    ASSERT_TRUE(TONAL_GetInfo(&info));
    EXPECT_GT(info.freq, 0u);
    Tone tone;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_SAMPLE_FLOAT, &Tone::proc, &tone);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 4410 frames of 8 bytes are 100 ms of input. The deadline keeps an output that does not
    // advance from hanging the test, and the check after the loop then reports it.
    while (TONAL_ChannelGetPosition(h, 0) < 8 * 4410 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(TONAL_ChannelGetPosition(h, 0), 8u * 4410);
    EXPECT_TRUE(TONAL_Free());
    ::unsetenv("TONARIC_AUDIO_OUTPUT");
}

bool alsaLibraryMapped() {
    bool found = false;
    // The walk visits every object loaded into the process. Returning 0 lets it go on, and
    // matching part of the name allows for any folder and version suffix.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* p) {
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            if (std::strstr(name, "libasound.so")) *static_cast<bool*>(p) = true;
            return 0;
        },
        &found);
    return found;
}

// alsa-lib comes with the first ALSA output, not with the program: a process that plays to the
// null sink (or to a file) never maps it.
TEST(TonalAlsa, AlsaLibComesWithTheFirstAlsaOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where no other test loaded it
    // The order of the steps carries the meaning: not mapped at the start, still not after the
    // null sink, mapped after the ALSA output. Each step has its own exit code, and the
    // environment set in the child does not reach this process.
    EXPECT_EXIT(
        {
            if (alsaLibraryMapped()) std::_Exit(1);
            ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
            if (!TONAL_Init(-1, 48000, 0) || alsaLibraryMapped()) std::_Exit(2);
            TONAL_Free();
            ::setenv("TONARIC_AUDIO_OUTPUT", "alsa:null", 1);
            if (!TONAL_Init(-1, 48000, 0)) std::_Exit(3);
            std::_Exit(alsaLibraryMapped() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "")
        << "exit 1: mapped at start-up; 2: mapped by the null sink; 3: ALSA's null device did not open; 4: not mapped by it";
}

// Without a loadable alsa-lib the ALSA output fails to open, and says which library is missing;
// the library starts no output rather than ending the program.
TEST(TonalAlsa, AMissingAlsaLibIsNamedWhenTheOutputOpens) {
    const std::filesystem::path dir = std::filesystem::path(std::getenv("TONARIC_HOME")) / "broken-lib";
    std::filesystem::create_directories(dir);
    // The loader searches this folder before the system's own, finds a file of the right name and
    // cannot load it, which imitates a missing library even on machines that have it.
    std::ofstream(dir / "libasound.so.2") << "not a shared library";
    const char* before = std::getenv("LD_LIBRARY_PATH");
    // Copied, because the pointer from getenv may not survive the setenv below.
    const std::string saved = before ? before : "";
    ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);  // read by the loader of the fresh process
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 when TONAL_Init fails, and its error output must also match the
    // pattern, so a failure for another reason does not pass.
    EXPECT_EXIT(
        {
            ::setenv("TONARIC_AUDIO_OUTPUT", "alsa:null", 1);
            std::_Exit(TONAL_Init(-1, 48000, 0) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "audio output alsa:null: cannot load libasound\\.so\\.2")
        << "exit 1: the output opened without alsa-lib";
    // A variable that was not set is removed again rather than left empty, so later tests find the
    // environment as it was.
    if (before)
        ::setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        ::unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
