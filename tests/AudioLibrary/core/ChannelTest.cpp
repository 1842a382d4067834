/*
 * Exercises stream channels through the library's public calls, from device setup and creation to
 * reading, seeking, playing and freeing. Most tests run on a fixture over the manual device, so
 * playback moves on when a test renders it and positions can be checked to the byte. The streams
 * draw on a silent procedure or on a counting source whose sample values show which part of the
 * data a read returned. A refused call is usually followed at once by a read of the error code,
 * because the next library call may replace it. The last two tests bring in further threads and
 * join them before looking at the final state.
 */
#include "AudioLibrary/TonalTest.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

using tonaltest::CountingSource;
using tonaltest::ManualDevice;

// Fills the whole request and returns its full length, so a stream on it does not run out. Zero
// bytes are silence for 16-bit and for float samples, which lets the same procedure serve streams
// of both formats.
uint32_t silentProc(TONAL_Handle, void* buffer, uint32_t length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

// This test opens and closes the device itself, so it does without the fixture and switches manual
// rendering on and off by hand. A refused init must leave nothing open: the good init further down
// would otherwise fail with the "already" error.
TEST(TonalDevice, InitFailuresLeaveTheDeviceFree) {
    TONALX_SetManualRender(1);
    EXPECT_FALSE(TONAL_Init(3, 44100, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_DEVICE);
    EXPECT_FALSE(TONAL_Init(0, 0, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FORMAT);
    // Both inits so far were refused, so there is still no device and even a well-formed stream is
    // turned down with the init error.
    EXPECT_FALSE(TONAL_StreamCreate(44100, 2, 0, silentProc, nullptr));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_INIT);
    ASSERT_TRUE(TONAL_Init(0, 44100, 0));
    EXPECT_FALSE(TONAL_Init(0, 48000, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    TONAL_OutputInfo info;
    ASSERT_TRUE(TONAL_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);  // the first init stays untouched
    EXPECT_EQ(info.speakers, 2u);
    EXPECT_TRUE(TONAL_Free());
    // One free is enough although init was called again in between: the refused second init added
    // nothing that would need a free of its own.
    EXPECT_FALSE(TONAL_Free());
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_INIT);
    TONALX_SetManualRender(0);
}

class TonalChannels : public ManualDevice {};

TEST_F(TonalChannels, CreationRefusesBadFormatsAndFlags) {
    // Each row is refused for one reason. The rate 10000001 is one above the highest accepted, and
    // a stereo stream cannot be put on the left speaker alone. The error code tells the reasons
    // apart.
    struct Case {
        uint32_t freq, chans, flags;
        int32_t error;
    } cases[] = {
        {0, 2, 0, TONAL_ERROR_FORMAT},
        {10000001, 2, 0, TONAL_ERROR_FORMAT},
        {44100, 0, 0, TONAL_ERROR_FORMAT},
        {44100, 2, TONAL_STREAM_DECODE | TONAL_STREAM_AUTOFREE, TONAL_ERROR_NOTAVAIL},
        {44100, 2, TONAL_SAMPLE_3D, TONAL_ERROR_NO3D},
        {44100, 2, 0x2000000 | TONAL_STREAM_DECODE, TONAL_ERROR_SPEAKER},
        {44100, 2, 0x2000000, TONAL_ERROR_SPEAKER},  // pair 2 needs 4 output channels
        {44100, 2, 0x1000000 | TONAL_SPEAKER_LEFT, TONAL_ERROR_SPEAKER},
    };
    // The count is compared with its own earlier value, so the check holds whatever handles exist
    // before the loop.
    uint32_t before = TONAL_GetConfig(TONAL_CONFIG_HandleCount);
    for (const auto& c : cases) {
        EXPECT_EQ(TONAL_StreamCreate(c.freq, c.chans, c.flags, silentProc, nullptr), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), c.error) << c.freq << " " << c.flags;
    }
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_HandleCount), before);  // nothing left behind
    // The accepted side of two limits from the table: exactly 10000000 is still a valid rate, and
    // a one-channel stream may be sent to a single speaker of a pair.
    TONAL_Handle ok = TONAL_StreamCreate(10000000, 1, 0x1000000 | TONAL_SPEAKER_RIGHT,
                                         silentProc, nullptr);
    EXPECT_NE(ok, 0u);
}

TEST_F(TonalChannels, InfoAttributesAndTheirLimits) {
    TONAL_Handle h = TONAL_StreamCreate(22050, 1, TONAL_SAMPLE_FLOAT, silentProc, nullptr);
    ASSERT_NE(h, 0u);
    // Channel handles carry the top bit. A number without it is refused as a handle.
    EXPECT_EQ(h & 0x80000000u, 0x80000000u);
    TONAL_ChannelInfo info;
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 22050u);
    EXPECT_EQ(info.chans, 1u);
    // Only the float flag was asked for. The buffered flag is added because this stream plays on
    // the device; the decoding stream below must not have it.
    EXPECT_EQ(info.flags, uint32_t{TONAL_SAMPLE_FLOAT | TONAL_SAMPLE_BUFFERED});
    EXPECT_EQ(info.ctype, uint32_t{TONAL_CTYPE_STREAM});
    EXPECT_EQ(info.filename, nullptr);

    float v = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_FREQ, &v));
    EXPECT_EQ(v, 22050.0f);
    EXPECT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_FREQ, 30000));
    EXPECT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_FREQ, 0));  // back to the source rate
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_FREQ, &v);
    EXPECT_EQ(v, 22050.0f);
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BUFFER, &v));
    // Half a second is the 500 ms default of the buffer option. The length is fixed when the
    // stream is made, so asking for 9 seconds succeeds but reads back as 0.5.
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_BUFFER, 9.0f));  // capped at the sized length
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BUFFER, &v);
    EXPECT_FLOAT_EQ(v, 0.5f);

    // Values just outside a range, such as a pan of -1.01, give the parameter error. An attribute
    // number that does not exist gives the type error instead, so a caller can tell a bad value
    // from a bad attribute.
    struct Bad {
        uint32_t attrib;
        float value;
        int32_t error;
    } bad[] = {
        {TONAL_ATTRIB_VOL, -0.5f, TONAL_ERROR_ILLPARAM},
        {TONAL_ATTRIB_PAN, 1.5f, TONAL_ERROR_ILLPARAM},
        {TONAL_ATTRIB_PAN, -1.01f, TONAL_ERROR_ILLPARAM},
        {TONAL_ATTRIB_FREQ, -1.0f, TONAL_ERROR_ILLPARAM},
        {TONAL_ATTRIB_EAXMIX, 1.0f, TONAL_ERROR_NOEAX},
        {TONAL_ATTRIB_GRANULE, -4.0f, TONAL_ERROR_ILLPARAM},
        {TONAL_ATTRIB_CPU, 1.0f, TONAL_ERROR_NOTAVAIL},
        {0x10000, 1.0f, TONAL_ERROR_ILLTYPE},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(TONAL_ChannelSetAttribute(h, b.attrib, b.value)) << b.attrib;
        EXPECT_EQ(TONAL_ErrorGetCode(), b.error) << b.attrib;
    }

    // A decoding channel has no playback buffer, so the attributes that steer buffering and
    // ramping are not available on it, and playing it is refused with an error of its own.
    TONAL_Handle dec = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, silentProc, nullptr);
    for (uint32_t a : {uint32_t{TONAL_ATTRIB_NOBUFFER}, uint32_t{TONAL_ATTRIB_NORAMP}, uint32_t{TONAL_ATTRIB_BUFFER}}) {
        EXPECT_FALSE(TONAL_ChannelSetAttribute(dec, a, 1.0f));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    }
    EXPECT_FALSE(TONAL_ChannelPlay(dec, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_DECODE);
    ASSERT_TRUE(TONAL_ChannelGetInfo(dec, &info));
    EXPECT_EQ(info.flags & TONAL_STREAM_DECODE, uint32_t{TONAL_STREAM_DECODE});
    EXPECT_EQ(info.flags & TONAL_SAMPLE_BUFFERED, 0u);
}

TEST_F(TonalChannels, DeviceStreamIsSharedAndOnlyGoesWithItsDevice) {
    // Rate and channel count may be 0 here, which an ordinary procedure stream refuses with the
    // format error. The stream takes its format from the device, hence the 44100 read back below.
    TONAL_Handle a = TONAL_StreamCreate(0, 0, 0, TONAL_STREAMPROC_DEVICE, nullptr);
    ASSERT_NE(a, 0u);
    // Asking again gives the same handle, not a second stream. Since the handle may have several
    // users, a single free must not end it, and the next call is refused.
    EXPECT_EQ(TONAL_StreamCreate(0, 0, 0, TONAL_STREAMPROC_DEVICE, nullptr), a);
    EXPECT_FALSE(TONAL_StreamFree(a));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    TONAL_ChannelInfo info;
    ASSERT_TRUE(TONAL_ChannelGetInfo(a, &info));
    EXPECT_EQ(info.ctype, uint32_t{TONAL_CTYPE_STREAM_DEVICE});
    EXPECT_EQ(info.freq, 44100u);
    // A failed read returns all bits set, because 0 is a valid result that means no bytes.
    EXPECT_EQ(TONAL_ChannelGetData(a, nullptr, 100), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
}

TEST_F(TonalChannels, FlagsChangeOnlyWhatTheMaskCovers) {
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, silentProc, nullptr);
    // The second argument holds the wanted values and the third the mask. Autofree is wanted here
    // but not masked, so it stays off and only loop is set.
    uint32_t f = TONAL_ChannelFlags(h, TONAL_SAMPLE_LOOP | TONAL_STREAM_AUTOFREE, TONAL_SAMPLE_LOOP);
    EXPECT_EQ(f & (TONAL_SAMPLE_LOOP | TONAL_STREAM_AUTOFREE), uint32_t{TONAL_SAMPLE_LOOP});
    // Wanted value 0 under a loop mask clears the loop flag again.
    f = TONAL_ChannelFlags(h, 0, TONAL_SAMPLE_LOOP);
    EXPECT_EQ(f & TONAL_SAMPLE_LOOP, 0u);
    // All bits set marks failure, since 0 would be a valid word of flags.
    EXPECT_EQ(TONAL_ChannelFlags(0x80007777, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
}

TEST_F(TonalChannels, HandleWrapNeverReusesALiveHandle) {
    // The counter is raised before use and then gets the top bit, so 0 leads to handle 0x80000001.
    TONALX_SetHandleCounter(0);
    TONAL_Handle first = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, silentProc, nullptr);
    ASSERT_EQ(first, 0x80000001u);
    // the counter runs to its end and wraps: 0xFFFFFFFF, then 0x80000000, then the live 0x80000001
    TONALX_SetHandleCounter(0x7FFFFFFE);
    // The set starts with the first handle, so an insert reports false both when that one is given
    // out again and when two of the new ones are equal.
    std::set<TONAL_Handle> live{first};
    std::vector<TONAL_Handle> made;
    for (int i = 0; i < 6; ++i) {
        TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, silentProc, nullptr);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(live.insert(h).second) << std::hex << h;
        made.push_back(h);
    }
    EXPECT_EQ(made[0], 0xFFFFFFFFu);
    EXPECT_EQ(made[1], 0x80000000u);
    EXPECT_EQ(made[2], 0x80000002u);  // 0x80000001 is still in use
    // a freed handle may come back, a live one never
    EXPECT_TRUE(TONAL_StreamFree(made[1]));
    // Raising 0xFFFFFFFF wraps to 0, which with the top bit is 0x80000000, the handle just freed.
    TONALX_SetHandleCounter(0xFFFFFFFF);
    TONAL_Handle again = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, silentProc, nullptr);
    EXPECT_EQ(again, 0x80000000u);
    // The first stream, six from the loop and one more make eight, less the one freed.
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_HandleCount), 7u);
}

TEST_F(TonalChannels, StreamProcedureChannelDecodesThroughGetData) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    ASSERT_NE(h, 0u);
    // A decoding channel counts as playing from the start, without any play call, as long as it
    // has data to give.
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
    std::vector<int16_t> buf(4096);
    // A frame is two 16-bit samples, 4 bytes. A request of 4002 bytes holds 1000 whole frames, so
    // 4000 bytes or 2000 samples come back, numbered 0 to 1999 by the source.
    EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), 4002), 4000u);  // cut to whole frames
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1999], 1999);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 4000u);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE | TONAL_POS_DECODE), 4000u);

    // 44100 frames of 4 bytes make 176400 bytes a second.
    EXPECT_EQ(TONAL_ChannelSeconds2Bytes(h, 1.0), 176400u);
    EXPECT_DOUBLE_EQ(TONAL_ChannelBytes2Seconds(h, 176400), 1.0);
    // 0.9 of a frame is 3.6 bytes, which rounds to 4 and so gives one frame. Half a frame is 2
    // bytes, which the cut to whole frames turns into 0.
    EXPECT_EQ(TONAL_ChannelSeconds2Bytes(h, 0.9 / 44100), 4u);  // bytes rounded, then cut to frames
    EXPECT_EQ(TONAL_ChannelSeconds2Bytes(h, 0.5 / 44100), 0u);

    // A procedure does not tell how much it will deliver, so there is no length to give. The
    // 64-bit calls signal failure with all bits set.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_OGG), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);

    // float delivery: 4096 float bytes are 1024 samples, read as 2048 bytes of 16-bit data
    std::vector<float> fl(1024);
    // Cleared so that the size checked below surely comes from the next read.
    src.lastAsked = 0;
    EXPECT_EQ(TONAL_ChannelGetData(h, fl.data(), TONAL_DATA_FLOAT | 4096), 4096u);
    EXPECT_EQ(src.lastAsked, 2048u);
    // The 4000 bytes read before were samples 0 to 1999, so this read starts at sample 2000.
    // Dividing by 32768 maps the 16-bit range to floats from -1 up to just below 1.
    EXPECT_FLOAT_EQ(fl[0], 2000 / 32768.0f);
    EXPECT_FLOAT_EQ(fl[1023], 3023 / 32768.0f);

    EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), 0x20000000 | 16), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), 0), 0xFFFFFFFFu);  // "available" needs a buffer
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
}

TEST_F(TonalChannels, PositionsSetDecodeForwardAndEnd) {
    CountingSource src;
    // The end is given in bytes of source data, which the sum at the end of this test relies on.
    src.endAt = 40000;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    std::vector<int16_t> buf(2048);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 1000), 1000u);

    // a plain procedure has nothing to seek in but position 0
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 1001, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTFILE);
    // With the reset flag the answer changes: a target other than 0 is a bad position, not a
    // missing file.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 4, TONAL_POS_BYTE | TONAL_POS_RESET));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_TRUE(TONAL_ChannelSetPosition(h, 0, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 0u);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 400), 400u);
    EXPECT_EQ(buf[0], 500);  // the procedure simply goes on; the position starts again at 0
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 400u);

    // decode forward discards up to the target (cut to whole frames)
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 100, TONAL_POS_DECODETO));
    // The position is 400 by now, so byte 100 lies behind it, and decoding forward cannot go back.
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 10001, TONAL_POS_DECODETO));
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 10000u);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 4), 4u);
    // The source had given 1000 and then 400 bytes, and moving from position 400 to 10000
    // discarded 9600 more. That is 11000 bytes, so the next sample is number 5500.
    EXPECT_EQ(buf[0], (1400 + 9600) / 2);
    // The 4 bytes just read moved the position to 10004, and the relative step of 4 leads to
    // 10008.
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 4, TONAL_POS_DECODETO | TONAL_POS_RELATIVE));
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 10008u);

    // read to the end: the last read returns what was left, then error 45 until a seek
    uint32_t total = 0;
    for (;;) {
        uint32_t n = TONAL_ChannelGetData(h, buf.data(), 4096);
        // The end shows only as a failed read, so a short last read must still be added before the
        // loop goes round again.
        if (n == 0xFFFFFFFFu) break;
        total += n;
    }
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    // The source had handed out 11008 bytes, 1000 more than the position of 10008 because the seek
    // to 0 did not rewind it. The 28992 left make seven reads of 4096 and one of 320.
    EXPECT_EQ(total, 40000u - 11008u);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STOPPED});
    // After the end, decoding forward reports the end and not a bad position, and it does not
    // bring the channel back to life.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 50000, TONAL_POS_DECODETO));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    EXPECT_EQ(TONAL_ChannelGetData(h, buf.data(), 4096), 0xFFFFFFFFu);
}

TEST_F(TonalChannels, PlayStopAndStatesOfAPlayingStream) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &CountingSource::proc, &src);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STOPPED});
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
    EXPECT_GT(src.produced, 0u);  // the play prebuffered
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));  // already playing: nothing changes
    EXPECT_EQ(renderAndAdvance(441), 441u);
    // 441 frames of 4 bytes. The prebuffered data is not counted: the position follows what was
    // rendered, not what was taken from the source.
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 1764u);

    ASSERT_TRUE(TONAL_Pause());
    // Pausing the device leaves the channel started but gives it a state of its own. Play is
    // refused meanwhile, and after the start the channel is playing again without another play
    // call.
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PAUSED_DEVICE});
    EXPECT_FALSE(TONAL_ChannelPlay(h, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_START);
    ASSERT_TRUE(TONAL_Start());
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});

    // stopping a plain procedure stream resets it
    ASSERT_TRUE(TONAL_ChannelStop(h));
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STOPPED});
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 0u);
    // On a playing type of channel, a length of 0 asks how much is buffered. The stop emptied the
    // buffer, so 0 is a true answer here, while the same request fails on a decoding channel.
    EXPECT_EQ(TONAL_ChannelGetData(h, nullptr, 0), 0u);
}

TEST_F(TonalChannels, FreeingTheDeviceFreesItsChannels) {
    TONAL_Handle a = TONAL_StreamCreate(44100, 2, 0, silentProc, nullptr);
    TONAL_Handle b = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, silentProc, nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(TONAL_Free());
    // The handles are gone together with the device, so the error is about the handle and not
    // about the missing device. This holds for the decoding stream too, although it does not play
    // on the device.
    EXPECT_FALSE(TONAL_ChannelStop(a));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    EXPECT_FALSE(TONAL_ChannelStop(b));
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_HandleCount), 0u);
}

// Freeing the device while another thread creates streams: a creation that began before the
// device closed ends first and its stream goes with the others; none is left behind.
TEST_F(TonalChannels, FreeingTheDeviceWhileStreamsAreCreatedLeavesNoStreamBehind) {
    std::atomic<bool> stop{false};
    // Counts successful creations only. The wait for 20 of them makes sure the creator is in full
    // swing when the device is freed.
    std::atomic<int> made{0};
    std::thread creator([&] {
        while (!stop.load())
            if (TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, silentProc, nullptr)) made.fetch_add(1);
    });
    while (made.load() < 20) std::this_thread::yield();
    ASSERT_TRUE(TONAL_Free());
    // Set only after the free has returned, so attempts to create go on during the whole free and
    // fail once the device is closed.
    stop = true;
    // The join comes before the count, so no creation can still be under way when it is read.
    creator.join();
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_HandleCount), 0u);
}

// Free while another thread is inside GetPosition: the free waits for that call to leave.
std::atomic<int> g_stage{0};
// Set by the freeing thread after its call returns, and read by the reader while it is still
// inside its own call.
std::atomic<bool> g_freeReturned{false};
std::atomic<bool> g_freeWasBlocked{false};

// Runs on the reading thread in the middle of GetPosition. It reports stage 1, holds the call open
// until stage 2, then notes whether the free had already returned.
void insidePosition(TONAL_Handle) {
    g_stage.store(1);
    while (g_stage.load() != 2) std::this_thread::yield();
    g_freeWasBlocked.store(!g_freeReturned.load());
}

// Runs on the freeing thread once it has to wait for the reader, and lets the reader go on. The
// free is thus known to be waiting before the reader leaves, with no timing involved.
void freeWaiting(TONAL_Handle) { g_stage.store(2); }

TEST_F(TonalChannels, FreeWaitsForACallInFlight) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    std::vector<int16_t> buf(1000);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 2000), 2000u);
    // Both probes are in place before a thread starts, so neither stage can be missed.
    TONALX_SetProbe(0, &insidePosition);
    TONALX_SetProbe(1, &freeWaiting);
    uint64_t pos = 0;
    int32_t posError = -5;
    // The error code belongs to the thread that made the call, so it has to be fetched here and
    // not after the join.
    std::thread reader([&] {
        pos = TONAL_ChannelGetPosition(h, TONAL_POS_BYTE);
        posError = TONAL_ErrorGetCode();
    });
    while (g_stage.load() != 1) std::this_thread::yield();
    // The reader is inside by now. Taking the probe away keeps a later GetPosition from setting
    // stage 1 again and waiting for a stage 2 that nobody would send.
    TONALX_SetProbe(0, nullptr);
    TONAL_Bool freed = 0;
    std::thread freer([&] {
        freed = TONAL_StreamFree(h);
        g_freeReturned.store(true);
    });
    reader.join();
    freer.join();
    TONALX_SetProbe(1, nullptr);
    EXPECT_TRUE(g_freeWasBlocked.load());
    // The call in flight still gives the true position and no error, although the free had begun.
    EXPECT_EQ(pos, 2000u);
    EXPECT_EQ(posError, TONAL_OK);
    EXPECT_TRUE(freed);
    EXPECT_FALSE(TONAL_ChannelGetPosition(h, 0) != ~0ull);
}

}  // namespace
