// Test hooks (tonal_testing.h).
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/Output.h"
#include "AudioLibrary/core/ResampleTable.h"
#include "AudioLibrary/tonal_testing.h"

namespace tonal {

namespace {
// One slot per probe, null when unset. They are atomic because a probe can be set on one thread
// while another reads it.
std::atomic<TestProbeFn> g_probes[kProbeCount];
}

TestProbeFn testProbe(TestProbe which) { return g_probes[which].load(); }
void setTestProbe(TestProbe which, TestProbeFn fn) { g_probes[which].store(fn); }

}  // namespace tonal

using namespace tonal;

extern "C" void TONALX_SetManualClock(TONAL_Bool on) { setManualClock(on != 0); }
extern "C" void TONALX_AdvanceClock(double seconds) { advanceManualClock(seconds); }
extern "C" double TONALX_Now(void) { return now(); }
extern "C" uint32_t TONALX_WaitsInProgress(uint32_t kind) {
    // The number is checked before the cast, so an unknown kind reports 0 waits.
    return kind <= TONALX_WAIT_PREBUFFER ? waitsInProgress(static_cast<WaitKind>(kind)) : 0;
}
extern "C" void TONALX_SetManualRender(TONAL_Bool on) { setManualRender(on != 0); }

// Renders on the current device and returns the number of frames, or 0 when nothing was produced.
extern "C" uint32_t TONALX_Render(uint32_t frames, float* out) {
    Device* d = currentDevice();
    if (!d) return 0;
    // A device with an output unit is driven through the unit's own pump; out is not filled on
    // this path.
    if (d->unit) {
        uint64_t before = d->unit->framesRendered();
        d->unit->pump(frames, now());
        (void)before;
        // A non-zero count of empty renders on the device is reported as 0 frames.
        return d->emptyRenders.load() == 0 ? frames : 0;
    }
    // Without a unit the samples go to out, provided the output is running.
    if (d->outputState.load() == 0) return 0;
    return renderManual(frames, out);
}

extern "C" void TONALX_SyncBarrier(void) { syncThreadBarrier(); }
extern "C" void TONALX_AutoFreeDue(void) { dueAutoFreeNow(); }
extern "C" void TONALX_SetHandleCounter(uint32_t value) { setCounterForTesting(value); }
extern "C" void TONALX_SetProbe(uint32_t which, void (*probe)(TONAL_Handle)) {
    // An index beyond the table is ignored; a null probe clears its slot.
    if (which < kProbeCount) setTestProbe(static_cast<TestProbe>(which), probe);
}
extern "C" uint32_t TONALX_UpdateWorkers(void) { return updateWorkerCount(); }
extern "C" TONAL_Bool TONALX_UpdateThreadRunning(void) { return updateThreadRunning() ? 1 : 0; }
extern "C" TONAL_Bool TONALX_RouteChange(double rate) {
    Device* d = currentDevice();
    // Needs a current device with an output unit; otherwise returns 0 and changes nothing.
    if (!d || !d->unit) return 0;
    d->unit->simulateRouteChange(rate);
    return 1;
}
extern "C" uint32_t TONALX_OutputState(int32_t device) {
    Device* d = deviceAt(device);
    return d ? d->outputState.load() : 0;
}
// Puts the library's global state back to its start values. It refuses with TONAL_ERROR_ALREADY,
// before changing anything, while a device is initialised or a channel exists.
extern "C" TONAL_Bool TONALX_Reset(void) {
    {
        // Held for the check of the devices and released before the resets below.
        std::lock_guard lk(deviceListMutex());
        for (int i = 0; i < 3; ++i) {
            const Device* d = deviceAt(i);
            if (d && d->initState.load() != 0) return fail(TONAL_ERROR_ALREADY, 0);
        }
    }
    if (ChannelTable::instance().count() != 0) return fail(TONAL_ERROR_ALREADY, 0);
    forgetPluginsForTesting();
    resetConfigForTesting();
    resetDeviceListForTesting();
    // Probes left behind by one test would otherwise fire in the next.
    for (uint32_t i = 0; i < kProbeCount; ++i) setTestProbe(static_cast<TestProbe>(i), nullptr);
    setManualRender(false);
    setManualClock(false);
    setCounterForTesting(0);
    return ok(1);
}

extern "C" uint32_t TONALX_ResampleTables(void) { return static_cast<uint32_t>(ResampleTable::liveTables()); }
