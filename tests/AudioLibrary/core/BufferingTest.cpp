/*
 * Exercises how playing streams get their data: refills through explicit updates, decoding inside
 * the render, and refills by the library's own threads. The first three tests use a fixture in
 * which playback moves only when the test renders, so byte counts and positions can be checked
 * exactly. The later ones initialise the library themselves, let its threads run and poll for
 * results, ending with a free that must stop those threads. Sources and callback records are
 * locals, so that free has to come before they go out of scope.
 */
#include "AudioLibrary/TonalTest.h"

#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace {

using tonaltest::CountingSource;
using tonaltest::ManualDevice;

class TonalBuffering : public ManualDevice {};

TEST_F(TonalBuffering, UpdateRefusesDecodingAndFinishedChannels) {
    CountingSource src;
    TONAL_Handle dec = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &src);
    EXPECT_FALSE(TONAL_ChannelUpdate(dec, 100));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);

    CountingSource shortSrc;
    // 1764 bytes is 441 frames of 16-bit stereo, or 10 ms. The update right after play must then
    // report the end instead of success.
    shortSrc.endAt = 1764;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &CountingSource::proc, &shortSrc);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_FALSE(TONAL_ChannelUpdate(h, 100));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
}

TEST_F(TonalBuffering, BlockSizeMakesEveryRefillAMultiple) {
    struct Sizes {
        std::vector<uint32_t> asked;
        uint64_t total = 0;
        static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
            auto* s = static_cast<Sizes*>(user);
            s->asked.push_back(length);
            std::memset(buffer, 0, length);
            // The callback always fills the whole request, so the total equals the bytes asked for
            // and shows directly whether the requests add up to whole blocks.
            s->total += length;
            return length;
        }
    } sizes;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &Sizes::proc, &sizes);
    // The block size counts frames: 1024 frames of 4 bytes give the 4096 bytes checked below. It
    // is set before play so that the first fill is covered too.
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_GRANULE, 1024));
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    for (int i = 0; i < 30; ++i) {
        renderAndAdvance(441);
        // 37 ms is about 1632 frames, and 441 frames are consumed per step. Neither is a multiple
        // of 1024, so the total stays aligned only if the library adjusts each refill to the block
        // size.
        TONAL_ChannelUpdate(h, 37);
        EXPECT_EQ(sizes.total % 4096, 0u) << i;
    }
    // Zero is also a multiple of 4096, so this shows that data really flowed. The 30 renders
    // consume 52920 bytes, more than the 40960 required here.
    EXPECT_GT(sizes.total, 4096u * 10);
}

TEST_F(TonalBuffering, UnbufferedChannelIsDecodedByTheRender) {
    CountingSource src;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &CountingSource::proc, &src);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_NOBUFFER, 1));
    float v = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_NOBUFFER, &v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_EQ(src.produced, 0u);  // nothing prebuffered
    EXPECT_EQ(renderAndAdvance(441), 441u);
    // The render may pull more from the source than it plays, so only a lower bound holds here.
    // The position must be exact: 441 frames times 4 bytes.
    EXPECT_GE(src.produced, 1764u);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), 1764u);
}

// Real threads from here on: the update thread with its workers and the device's clock.
TEST(TonalUpdateThreads, WorkerPoolRefillsSeveralChannels) {
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 10));
    ASSERT_TRUE(TONAL_Init(0, 44100, 0));
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_UpdateThreads, 4));
    struct Src {
        // One channel's callback can run on different threads, and the test thread reads the set
        // while refills go on, so both sides take this lock.
        std::mutex m;
        std::set<std::thread::id> threads;
        std::atomic<uint64_t> made{0};
        static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
            auto* s = static_cast<Src*>(user);
            {
                std::lock_guard lk(s->m);
                s->threads.insert(std::this_thread::get_id());
            }
            std::memset(buffer, 0, length);
            s->made += length;
            return length;
        }
    };
    Src src[4];
    TONAL_Handle h[4];
    for (int i = 0; i < 4; ++i) {
        h[i] = TONAL_StreamCreate(44100, 2, 0, &Src::proc, &src[i]);
        ASSERT_TRUE(TONAL_ChannelPlay(h[i], 0));
    }
    EXPECT_TRUE(TONALX_UpdateThreadRunning());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto refilledByPool = [&] {
        for (auto& s : src) {
            std::lock_guard lk(s.m);
            if (s.threads.size() < 2) return false;  // the play's own fill, then a worker
        }
        return true;
    };
    // Workers start and refill on their own schedule, so both conditions are polled. The same 20
    // second deadline also limits the wait for the pool to shrink below.
    while (!(TONALX_UpdateWorkers() == 4 && refilledByPool()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(TONALX_UpdateWorkers(), 4u);
    EXPECT_TRUE(refilledByPool());
    // A setting of 1 means no pool at all: the worker count must fall to 0, not to 1.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_UpdateThreads, 1));
    while (TONALX_UpdateWorkers() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(TONALX_UpdateWorkers(), 0u);
    // The thread state is checked straight after this call without polling, so a period of 0 must
    // have stopped the update thread by the time it returns.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0));
    EXPECT_FALSE(TONALX_UpdateThreadRunning());
    EXPECT_TRUE(TONAL_Free());
}

// The library's own threads by name ("tonal-update", "tonal-sync", "tonal-clock"), each once.
std::multiset<std::string> libraryThreads() {
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name) && name.rfind("tonal-", 0) == 0 && name != "tonal-worker") names.insert(name);
    }
    return names;
}

// A process that only decodes starts no thread of the library's: the update thread and the
// "No sound" clock start with the first stream that plays, the sync thread with the first sync
// to deliver; TONAL_Free stops whichever started.
TEST(TonalThreads, EachStartsWhenFirstNeeded) {
    ASSERT_TRUE(TONAL_Init(0, 44100, 0));
    CountingSource decoded;
    decoded.endAt = 44100;
    TONAL_Handle dec = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &CountingSource::proc, &decoded);
    ASSERT_TRUE(dec);
    auto drain = [](TONAL_Handle stream) {
        std::vector<uint8_t> buf(8192);
        // Starting at 1 lets the loop begin. It ends on 0 as well as on 0xFFFFFFFF, so a failing
        // call can't keep it spinning.
        for (uint32_t got = 1; got != 0 && got != 0xFFFFFFFFu;)
            got = TONAL_ChannelGetData(stream, buf.data(), static_cast<uint32_t>(buf.size()));
    };
    drain(dec);
    EXPECT_EQ(decoded.produced, 44100u);
    EXPECT_EQ(libraryThreads(), std::multiset<std::string>{});
    EXPECT_FALSE(TONALX_UpdateThreadRunning());

    // The end of a played stream: the clock mixes it, the sync thread delivers its sync.
    struct Heard {
        std::atomic<int> calls{0};
        // Linux limits thread names to 16 bytes including the terminator, so the name always fits.
        char thread[16] = {};
        static void proc(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
            auto* h = static_cast<Heard*>(user);
            ::pthread_getname_np(::pthread_self(), h->thread, sizeof h->thread);
            // The increment comes after the name is written. The test reads the plain array only
            // once it has seen the count reach 1, which orders the two accesses.
            h->calls.fetch_add(1);
        }
    } heard;
    CountingSource played;
    played.endAt = 4410;
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, 0, &CountingSource::proc, &played);
    // Set before play, since the stream lasts only about 25 ms and its end could pass before a
    // later call.
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_END, 0, &Heard::proc, &heard), 0u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    EXPECT_TRUE(TONALX_UpdateThreadRunning());
    ASSERT_TRUE(tonaltest::eventually([&] { return heard.calls.load() == 1; }));
    EXPECT_STREQ(heard.thread, "tonal-sync");
    const std::multiset<std::string> all{"tonal-clock", "tonal-sync", "tonal-update"};
    EXPECT_TRUE(tonaltest::eventually([&] { return libraryThreads() == all; })) << libraryThreads().size();
    ASSERT_TRUE(TONAL_Free());
    EXPECT_EQ(libraryThreads(), std::multiset<std::string>{});
    EXPECT_FALSE(TONALX_UpdateThreadRunning());
}

TEST(TonalStress, RandomPlayStopFreeAcrossThreads) {
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 5));
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_UpdateThreads, 3));
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_BufferMs, 50));
    ASSERT_TRUE(TONAL_Init(0, 44100, 0));
    constexpr int kSlots = 8;
    std::atomic<TONAL_Handle> slots[kSlots];
    for (auto& s : slots) s.store(0);
    std::atomic<int> syncCalls{0};
    // sources live until the device is gone; each belongs to one channel
    std::vector<std::unique_ptr<CountingSource>> sources[4];
    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        // The seeds 1232 to 1235 give remainders 0 to 3, so each thread has a vector of its own
        // and needs no lock. Two threads with equal remainders would race on push_back.
        auto& mine = sources[seed % 4];
        for (int i = 0; i < 1500; ++i) {
            auto& slot = slots[rng() % kSlots];
            // Another thread may free this handle at any moment, and an empty slot gives 0. The
            // calls below may therefore fail, and their results are ignored.
            TONAL_Handle h = slot.load();
            switch (rng() % 9) {
                case 0: {
                    // The stream holds a raw pointer to the source, and the unique_ptr keeps that
                    // address stable while the vector grows.
                    mine.push_back(std::make_unique<CountingSource>());
                    TONAL_Handle n = TONAL_StreamCreate(44100, 2, (rng() % 2) ? TONAL_STREAM_DECODE : 0,
                                                        &CountingSource::proc, mine.back().get());
                    // The exchange hands each old handle to exactly one thread, so no two workers
                    // free the same stream.
                    TONAL_Handle old = slot.exchange(n);
                    if (old) TONAL_StreamFree(old);
                    if (n && rng() % 2)
                        TONAL_ChannelSetSync(n, TONAL_SYNC_POS, (rng() % 50) * 400,
                                             [](TONAL_Handle, TONAL_Handle, uint32_t, void* u) {
                                                 static_cast<std::atomic<int>*>(u)->fetch_add(1);
                                             },
                                             &syncCalls);
                    break;
                }
                case 1: TONAL_ChannelPlay(h, rng() % 2); break;
                case 2: TONAL_ChannelStop(h); break;
                case 3: {
                    TONAL_Handle old = slot.exchange(0);
                    if (old) TONAL_StreamFree(old);
                    break;
                }
                case 4: TONAL_ChannelGetPosition(h, 0); break;
                case 5: {
                    int16_t buf[256];
                    TONAL_ChannelGetData(h, buf, sizeof(buf));
                    break;
                }
                case 6: TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_VOL, (rng() % 100) / 50.0f); break;
                case 7: TONAL_ChannelSetPosition(h, 0, 0); break;
                case 8: TONAL_ChannelUpdate(h, 20); break;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(worker, 1232 + t);
    for (auto& t : threads) t.join();
    EXPECT_TRUE(TONAL_Free());
    // Streams still in the slots were never freed by a worker, so a count of 0 shows that the free
    // above released them as well.
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_HandleCount), 0u);
}

}  // namespace
