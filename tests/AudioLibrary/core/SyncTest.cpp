/*
 * Sets syncs on channels and checks when, how often and with what data their procedures are
 * called. Most tests pass logSync, which hands the call to a SyncLog that notes the data and the
 * channel's decode position at that moment. Decoding channels are read with ChannelGetData, and
 * their syncs run inside that read. Playing channels are rendered in passes of 441 frames, 1764
 * bytes of 16-bit stereo, and there an END or POS sync without the mixtime flag waits until its
 * byte is heard.
 */
#include "AudioLibrary/TonalTest.h"

#include <mutex>
#include <thread>

namespace {

using tonaltest::CountingSource;
using tonaltest::ManualDevice;

struct SyncLog {
    std::mutex m;
    std::vector<std::pair<uint32_t, uint64_t>> calls;  // data, decode position when called
    TONAL_Handle channel = 0;
    void add(uint32_t data) {
        // The position is asked for before the lock is taken, so the log's mutex is not held
        // across a call into the library.
        uint64_t pos = TONAL_ChannelGetPosition(channel, TONAL_POS_BYTE | TONAL_POS_DECODE);
        std::lock_guard lk(m);
        calls.push_back({data, pos});
    }
    size_t size() {
        std::lock_guard lk(m);
        return calls.size();
    }
};

// Both handles are dropped: the log looks up positions through its own channel field, which has to
// be set before the sync can fire if the positions matter.
void logSync(TONAL_Handle, TONAL_Handle, uint32_t data, void* user) { static_cast<SyncLog*>(user)->add(data); }

class TonalSyncs : public ManualDevice {};

TEST_F(TonalSyncs, TypesAreCheckedAndForcedFlagsApplied) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    SyncLog log;
    for (uint32_t t : {1u, 3u, 9u, 10u, 16u, 100u}) {
        EXPECT_EQ(TONAL_ChannelSetSync(h, t, 0, logSync, &log), 0u) << t;
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
    }
    EXPECT_EQ(TONAL_ChannelSetSync(0x80009999, TONAL_SYNC_END, 0, logSync, &log), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    TONAL_Handle s = TONAL_ChannelSetSync(h, TONAL_SYNC_END, 0, logSync, &log);
    ASSERT_NE(s, 0u);
    EXPECT_TRUE(TONAL_ChannelRemoveSync(h, s));
    // The first removal used the handle up, so a second one fails as for a handle that does not
    // exist.
    EXPECT_FALSE(TONAL_ChannelRemoveSync(h, s));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
}

TEST_F(TonalSyncs, PositionSyncCutsTheReadAtItsByte) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    SyncLog log;
    log.channel = h;
    SyncLog zero;
    zero.channel = h;
    // 1002 is cut down to the frame at 1000; two syncs at one byte both fire
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_POS, 1002, logSync, &log), 0u);
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_POS, 1000, logSync, &log), 0u);
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_POS, 0, logSync, &zero), 0u);
    std::vector<int16_t> buf(2048);
    // Cleared so that the count below covers this one read.
    src.calls = 0;
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 4000), 4000u);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].second, 1000u);  // called when exactly 1000 bytes had been produced
    EXPECT_EQ(log.calls[1].second, 1000u);
    EXPECT_EQ(src.calls, 2u);  // the procedure was asked for 1000 bytes, then the rest
    ASSERT_EQ(zero.calls.size(), 1u);  // a sync at 0 fires at the first decode (position just set)
    EXPECT_EQ(zero.calls[0].second, 0u);
    // the data is continuous across the cut
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(buf[i], i);
}

TEST_F(TonalSyncs, MixtimeEndSyncRunsInsideGetData) {
    CountingSource src;
    src.endAt = 6000;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    SyncLog log;
    log.channel = h;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_END | TONAL_SYNC_MIXTIME, 0, logSync, &log), 0u);
    std::vector<int16_t> buf(4096);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 4000), 4000u);
    EXPECT_EQ(log.size(), 0u);
    // Only 2000 of the source's 6000 bytes are left, so the read comes back short and the end sync
    // fires in it.
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 4000), 2000u);
    ASSERT_EQ(log.size(), 1u);  // before GetData returned
    EXPECT_EQ(log.calls[0].second, 6000u);
}

// Adds 1 for a successful removal and 100 for a failed one, so a single number shows both how
// often the procedure ran and whether the removal worked.
void removeSelf(TONAL_Handle sync, TONAL_Handle channel, uint32_t, void* user) {
    *static_cast<int*>(user) += TONAL_ChannelRemoveSync(channel, sync) ? 1 : 100;
}

TEST_F(TonalSyncs, SyncMayRemoveItselfFromItsOwnProcedure) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    int calls = 0;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_POS, 400, removeSelf, &calls), 0u);
    std::vector<int16_t> buf(1024);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 800), 800u);
    EXPECT_EQ(calls, 1);
    // Going back to 0 makes the second read cross byte 400 again, which would fire a sync still in
    // place.
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 0, 0));
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 800), 800u);
    EXPECT_EQ(calls, 1);  // removed: it does not fire again
}

void freeChannel(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user) {
    *static_cast<TONAL_Bool*>(user) = TONAL_StreamFree(channel);
}

TEST_F(TonalSyncs, SyncThatFreesItsChannelStopsTheRead) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    TONAL_Bool freed = 0;
    SyncLog freeLog;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_POS, 400, freeChannel, &freed), 0u);
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_FREE, 0, logSync, &freeLog), 0u);
    std::vector<int16_t> buf(1024);
    // The read gives the 400 bytes produced before the sync freed the channel, not an error, and
    // the source is not asked for more.
    uint32_t got = TONAL_ChannelGetData(h, buf.data(), 2000);
    EXPECT_TRUE(freed);
    EXPECT_EQ(got, 400u);
    EXPECT_EQ(src.produced, 400u);
    // Freeing the channel from inside its own sync still fires its FREE sync. The log has no
    // channel set, as only the count matters here.
    EXPECT_EQ(freeLog.size(), 1u);
    EXPECT_FALSE(TONAL_ChannelStop(h));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
}

// An add-on channel with a seekable source, for looping.
struct Looper {
    uint64_t pos = 0;
    uint64_t length = 4000;
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
        auto* l = static_cast<Looper*>(user);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, l->length - l->pos));
        std::memset(buffer, 0x11, n);
        l->pos += n;
        // The end flag comes with the last bytes, not in a further empty call. Rewinding through
        // setPosition makes the source deliver again, which looping depends on.
        return n | (l->pos >= l->length ? TONAL_STREAMPROC_END : 0u);
    }
    static uint64_t setPosition(void* inst, uint64_t pos, uint32_t) {
        static_cast<Looper*>(inst)->pos = pos;
        return pos;
    }
    static uint64_t getLength(void* inst, uint32_t mode) {
        // Only mode 0, the length in bytes, is answered; other modes give all ones.
        return mode == 0 ? static_cast<Looper*>(inst)->length : ~0ull;
    }
};

// The initialisers are positional, so getLength and setPosition must stay in exactly these slots;
// the rest are left null.
const TONAL_ChannelFunctions kLooperFuncs = {0, nullptr, &Looper::getLength, nullptr, nullptr, nullptr, nullptr,
                                             &Looper::setPosition, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr};

TEST_F(TonalSyncs, EndOnALoopingStreamFiresEveryLoopUnlessOneTime) {
    auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    Looper looper;
    TONAL_Handle h = svc->createStream(44100, 2, TONAL_STREAM_DECODE | TONAL_SAMPLE_LOOP, &Looper::proc, &looper,
                                       &kLooperFuncs);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, 0), 4000u);
    SyncLog every, once;
    every.channel = once.channel = h;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_END | TONAL_SYNC_MIXTIME, 0, logSync, &every), 0u);
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_END | TONAL_SYNC_MIXTIME | TONAL_SYNC_ONETIME, 0, logSync, &once), 0u);
    std::vector<uint8_t> buf(10000);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 10000), 10000u);  // looping fills the whole request
    // 10000 bytes are two whole loops of 4000 and 2000 of a third, so the end is passed twice. The
    // 8000 read next bring the total to 18000, which is four ends and again 2000 over.
    EXPECT_EQ(every.size(), 2u);
    EXPECT_EQ(once.size(), 1u);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), 2000u);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 8000), 8000u);
    EXPECT_EQ(every.size(), 4u);
    EXPECT_EQ(once.size(), 1u);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
}

TEST_F(TonalSyncs, QueuedEndSyncIsDeliveredWhenTheLastByteIsHeard) {
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, TONAL_STREAMPROC_PUSH, nullptr);
    // 4410 frames are 17640 bytes, ten passes; the position sync at 8820 falls exactly at the end
    // of the fifth.
    auto data = tonaltest::sine16(4410, 2, 440, 44100);
    ASSERT_EQ(TONAL_StreamPutData(h, data.data(), 17640 | TONAL_STREAMPROC_END), 17640u);
    SyncLog end, pos;
    end.channel = pos.channel = h;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_END, 0, logSync, &end), 0u);
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_POS, 8820, logSync, &pos), 0u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));  // decodes everything at once: both events are queued
    for (int pass = 1; pass <= 10; ++pass) {
        ASSERT_EQ(renderAndAdvance(441), 441u);
        // Stands between the pass and the counts, so that syncs due by now are in the logs before
        // those are read.
        TONALX_SyncBarrier();
        uint64_t heard = TONAL_ChannelGetPosition(h, 0);
        EXPECT_EQ(heard, pass * 1764u);
        EXPECT_EQ(pos.size(), heard >= 8820 ? 1u : 0u) << pass;
        EXPECT_EQ(end.size(), heard >= 17640 ? 1u : 0u) << pass;
    }
    EXPECT_EQ(end.size(), 1u);
}

TEST_F(TonalSyncs, StallSyncsAroundTwoSecondsOfStarvation) {
    struct Gate {
        std::atomic<bool> open{true};
        uint64_t limit = 17640;  // 0.1 s at first
        uint64_t made = 0;
        static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
            auto* g = static_cast<Gate*>(user);
            // The gate may only go from closed to open. Once open it lets made run past limit, and
            // closing it again would wrap the unsigned subtraction.
            uint32_t n = g->open ? length : static_cast<uint32_t>(std::min<uint64_t>(length, g->limit - g->made));
            std::memset(buffer, 0, n);
            g->made += n;
            return n;
        }
    } gate;
    gate.open = false;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &Gate::proc, &gate);
    SyncLog stall;
    stall.channel = h;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_STALL, 0, logSync, &stall), 0u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    int pass = 0;
    while (renderAndAdvance(441) == 441) ++pass;
    EXPECT_EQ(pass, 10);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STALLED});
    // The state shows the stall at once, but the sync does not come from the pass that ran short.
    EXPECT_EQ(stall.size(), 0u);
    ASSERT_TRUE(TONAL_ChannelUpdate(h, 100));  // the refill finds the buffer starved
    ASSERT_EQ(stall.size(), 1u);
    // The data tells the two kinds of stall call apart: 0 when the channel runs dry, 1 when it
    // goes on.
    EXPECT_EQ(stall.calls[0].first, 0u);
    for (int i = 0; i < 200; ++i) {  // two seconds without data
        EXPECT_EQ(renderAndAdvance(441), 0u);
        if (i % 10 == 0) TONAL_ChannelUpdate(h, 100);
    }
    // Twenty more updates found the buffer empty without another call: the sync marks the change,
    // not the state.
    EXPECT_EQ(stall.size(), 1u);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STALLED});
    EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), 17640u);
    gate.open = true;
    ASSERT_TRUE(TONAL_ChannelUpdate(h, 100));
    ASSERT_EQ(stall.size(), 2u);
    EXPECT_EQ(stall.calls[1].first, 1u);
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
    EXPECT_EQ(renderAndAdvance(441), 441u);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), 17640u + 1764u);
}

TEST_F(TonalSyncs, PlayWithNothingDecodedStartsStalled) {
    struct Empty {
        static uint32_t proc(TONAL_Handle, void*, uint32_t, void*) { return 0; }
    };
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &Empty::proc, nullptr);
    SyncLog stall;
    stall.channel = h;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_STALL, 0, logSync, &stall), 0u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STALLED});
    // Checked straight after ChannelPlay, with no render or update between: starting on an empty
    // buffer succeeds and reports the stall itself.
    ASSERT_EQ(stall.size(), 1u);
    EXPECT_EQ(stall.calls[0].first, 0u);
}

TEST_F(TonalSyncs, AttributeAndSetPositionSyncs) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &CountingSource::proc, &src);
    SyncLog attr, setpos;
    attr.channel = setpos.channel = h;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_ATTRIB, 0, logSync, &attr), 0u);
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_SETPOS | TONAL_SYNC_MIXTIME, 0, logSync, &setpos), 0u);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_VOL, 0.5f));
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_VOL, -1));
    // The refused volume of -1 fired nothing, so only the accepted change is counted.
    ASSERT_EQ(attr.size(), 1u);
    EXPECT_EQ(attr.calls[0].first, uint32_t{TONAL_ATTRIB_VOL});
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    ASSERT_TRUE(TONAL_ChannelPlay(h, 1));  // restart: back to 0, buffer flushed
    // The first ChannelPlay did not count as a position change; only the restart did.
    ASSERT_EQ(setpos.size(), 1u);
    EXPECT_EQ(setpos.calls[0].first, 1u);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), 0u);
}

}  // namespace
