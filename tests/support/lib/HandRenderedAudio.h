#pragma once
// The audio library driven by the test: its clock is virtual and its output is rendered by
// hand, so sound tests neither sleep nor depend on the machine's speed.
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_testing.h"
#include "platform/foundation/RunLoop.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace testsupport {

// The output setting for the WAV sink at `path` (at the device's default rate when `rate` is 0).
inline std::string wavSinkOutput(const std::string& path, std::uint32_t rate = 0) {
    return "wav:" + path + (rate ? "?rate=" + std::to_string(rate) : std::string());
}

// Hands the library's clock and output to the test; a non-empty `output` becomes the output
// the next library instance opens (TONARIC_AUDIO_OUTPUT).
inline void beginHandRenderedAudio(const std::string& output = {}) {
    if (!output.empty()) ::setenv("TONARIC_AUDIO_OUTPUT", output.c_str(), 1);
    TONALX_SetManualClock(1);
    TONALX_SetManualRender(1);
    TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
}

// Lets the main loop settle, frees every library instance still open and gives the library
// its own clock and output thread back.
inline void endHandRenderedAudio() {
    ::platform::RunLoop::main().runUntilIdle();
    while (TONAL_Free()) {
    }
    TONALX_SetManualRender(0);
    TONALX_SetManualClock(0);
    ::unsetenv("TONARIC_AUDIO_OUTPUT");
}

}  // namespace testsupport
