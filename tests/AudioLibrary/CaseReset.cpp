// The audio library is one per process, and so are its add-ons, options, devices and the audio
// session it drives. The cases of this program run many to a process, in any order, so after
// every case this listener puts all of that back as a fresh process has it, and fails the case
// that left a device initialised (its streams would otherwise play into the next case).
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/hls/tonal_hls.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_testing.h"
#include "platform/audio/Session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The add-ons' own options: the library's reset leaves them to their add-ons, so their values
// at the start of the program are put back through the options interface.
constexpr uint32_t kAddonOptions[] = {
    TONAL_CONFIG_MIXER_BUFFER, TONAL_CONFIG_MIXER_POSEX,  TONAL_CONFIG_SPLIT_BUFFER,
    TONAL_CONFIG_DSD_FREQ,     TONAL_CONFIG_DSD_GAIN,     TONAL_CONFIG_HLS_DOWNLOADTAGS,
    TONAL_CONFIG_HLS_BANDWIDTH, TONAL_CONFIG_HLS_DELAY,
};

class LibraryReset final : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        for (uint32_t option : kAddonOptions) initial_.emplace_back(option, TONAL_GetConfig(option));
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        int leftDevices = 0;
        while (TONAL_Free()) ++leftDevices;
        if (leftDevices > 0) ADD_FAILURE() << "the case left " << leftDevices << " device(s) initialised";
        // A freed mixer hands its sources to the mixer's free thread, which frees the auto-free
        // ones later. The reset starts handle numbers again, so a free still queued would take
        // the next case's channel of the same number: wait for the queue first.
        TONALX_MixerFreeBarrier();
        if (!TONALX_Reset()) ADD_FAILURE() << "the audio library cannot be reset: error " << TONAL_ErrorGetCode();
        for (const auto& [option, value] : initial_) {
            if (TONAL_GetConfig(option) != value && !TONAL_SetConfig(option, value))
                ADD_FAILURE() << "option " << option << " cannot be put back to " << value;
        }
        platform::audio::Session::shared().resetForTesting();
    }

private:
    std::vector<std::pair<uint32_t, uint32_t>> initial_;
};

[[maybe_unused]] const bool kInstalled =
    (::testing::UnitTest::GetInstance()->listeners().Append(new LibraryReset()), true);

}  // namespace
