// A playing FLAC channel refilled by the update thread while another thread seeks it and asks
// for its tags, length and bit rate: every seek lands where asked and what is heard after it
// comes from there (run under ThreadSanitizer too).
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/flac/FlacFixtures.h"
#include "AudioLibrary/flac/tonal_flac.h"

#include <atomic>
#include <thread>

namespace {

using flactest::Bytes;
using flactest::FlacSpec;

class TonalFlacThreads : public tonaltest::ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALFLACplugin), 0), 0u);
    }
    uint32_t updatePeriod() const override { return 5; }  // the update thread refills on its own
};

TEST_F(TonalFlacThreads, SeeksWhileTheUpdateThreadRefillsLandWhereAsked) {
    FlacSpec spec;
    spec.frames = 441000;
    spec.comments = {"TITLE=Busy"};
    const Bytes file = flactest::encode(spec);
    TONAL_Handle h = TONAL_StreamCreateFile(1, file.data(), 0, file.size(), 0);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        while (!stop.load()) {
            const char* t = TONAL_ChannelGetTags(h, TONAL_TAG_OGG);
            EXPECT_TRUE(t && std::strcmp(t, "TITLE=Busy") == 0);
            float kbps = 0;
            EXPECT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps));
            EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), uint64_t{spec.frames} * 4);
            std::this_thread::yield();
        }
    });
    const std::vector<int32_t> pcm = flactest::signal(spec);
    uint64_t frame = 12345;
    for (int i = 0; i < 40; ++i) {
        frame = (frame * 7919 + 4099) % (spec.frames - 20000);
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 4, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), frame * 4);
        // let the update thread refill, then take what the device would play next
        for (int wait = 0; wait < 200 && TONAL_ChannelGetData(h, nullptr, 0) < 4096; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int16_t heard[512];
        ASSERT_EQ(TONAL_ChannelGetData(h, heard, sizeof heard), sizeof heard);
        for (size_t k = 0; k < 512; ++k) ASSERT_EQ(heard[k], pcm[frame * 2 + k]) << "seek " << i << ", sample " << k;
        renderAndAdvance(441);
    }
    stop = true;
    asker.join();
    EXPECT_TRUE(TONAL_StreamFree(h));
}

}  // namespace
