/*
 * Puts 16-bit stereo sine data into push streams and checks that position, state and end follow
 * what has been heard, not what has been queued or rendered. The fixture tests step time by hand:
 * a render takes frames from the channel, and advancing the clock makes them heard. A frame is 4
 * bytes, so a 10 ms pass of 441 frames is 1764 bytes, and the other byte counts build on that. The
 * last test leaves time to the device's own thread and polls.
 */
#include "AudioLibrary/TonalTest.h"

#include <chrono>
#include <thread>

namespace {

using tonaltest::ManualDevice;

class TonalPushStream : public ManualDevice {};

TEST_F(TonalPushStream, PositionAdvancesWithTheClock) {
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, TONAL_STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    auto data = tonaltest::sine16(44100, 2, 440, 44100);
    ASSERT_EQ(TONAL_StreamPutData(h, data.data(), 176400), 176400u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 0u);

    // one 10 ms pass, stamped now: none of it has been heard yet
    ASSERT_EQ(TONALX_Render(441, nullptr), 441u);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 0u);
    // as the clock moves through the pass, the position follows it to the sample
    uint64_t last = 0;
    // A millisecond is 44.1 frames or 176.4 bytes, and the position moves in whole 4-byte frames,
    // hence the tolerance of 4.
    for (int ms = 1; ms <= 10; ++ms) {
        TONALX_AdvanceClock(0.001);
        uint64_t p = TONAL_ChannelGetPosition(h, TONAL_POS_BYTE);
        EXPECT_GE(p, last);
        EXPECT_NEAR(static_cast<double>(p), ms * 176.4, 4.0) << ms;
        last = p;
    }
    EXPECT_EQ(last, 1764u);
    // 99 more passes: exactly one second of data heard, with the channel fed by explicit updates
    for (int i = 0; i < 99; ++i) {
        if (i % 10 == 0) TONAL_ChannelUpdate(h, 200);
        ASSERT_EQ(renderAndAdvance(441), 441u) << i;
    }
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 176400u);
    EXPECT_DOUBLE_EQ(TONAL_ChannelBytes2Seconds(h, TONAL_ChannelGetPosition(h, TONAL_POS_BYTE)), 1.0);
    // No end flag was put, so the channel still counts as playing although all its data has been
    // heard.
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
}

TEST_F(TonalPushStream, EndedPushStreamFinishesOnceHeard) {
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, TONAL_STREAMPROC_PUSH, nullptr);
    auto data = tonaltest::sine16(882, 2, 440, 44100);
    // The end flag travels in the same argument as the length, and the return value is the length
    // alone: 882 frames, or two passes.
    ASSERT_EQ(TONAL_StreamPutData(h, data.data(), 3528 | TONAL_STREAMPROC_END), 3528u);
    EXPECT_EQ(TONAL_StreamPutData(h, data.data(), 4), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_EQ(renderAndAdvance(441), 441u);
    EXPECT_EQ(renderAndAdvance(441), 441u);
    // Both passes have been heard, yet the channel stops only with the next render, which finds
    // nothing.
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
    EXPECT_EQ(renderAndAdvance(441), 0u);  // nothing left: the channel has finished
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STOPPED});
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 3528u);
}

TEST_F(TonalPushStream, StarvedBufferReportsStalled) {
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, TONAL_STREAMPROC_PUSH, nullptr);
    auto data = tonaltest::sine16(441, 2, 440, 44100);
    ASSERT_EQ(TONAL_StreamPutData(h, data.data(), 1764), 1764u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_EQ(renderAndAdvance(441), 441u);
    EXPECT_EQ(renderAndAdvance(441), 0u);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STALLED});
    TONAL_StreamPutData(h, data.data(), 1764);
    // One update is enough to leave the stall; ChannelPlay is not called again.
    ASSERT_TRUE(TONAL_ChannelUpdate(h, 0));
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
    EXPECT_EQ(renderAndAdvance(441), 441u);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 3528u);
}

// The device's own clock thread drives the same stream without any test help.
TEST(TonalNoSoundClock, ClockThreadPlaysAPushStream) {
    ASSERT_TRUE(TONAL_Init(0, 44100, 0));
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, TONAL_STREAMPROC_PUSH, nullptr);
    auto data = tonaltest::sine16(44100, 2, 440, 44100);
    ASSERT_EQ(TONAL_StreamPutData(h, data.data(), 176400), 176400u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    TONAL_OutputInfo info;
    ASSERT_TRUE(TONAL_GetInfo(&info));
    EXPECT_EQ(info.minbuf, 10u);
    EXPECT_EQ(info.latency, 5u);
    // wait for the clock to be heard (bounded), not for a fixed time
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint64_t pos = 0;
    // 17640 bytes are 0.1 s of sound. The deadline turns a clock that never moves into a failed
    // check instead of a hang.
    while (pos < 17640 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        pos = TONAL_ChannelGetPosition(h, TONAL_POS_BYTE);
    }
    EXPECT_GE(pos, 17640u);
    EXPECT_EQ(pos % 4, 0u);
    EXPECT_TRUE(TONAL_Free());
}

}  // namespace
