#ifndef TONAL_TESTING_H
#define TONAL_TESTING_H
/* Hooks that let tests drive the library deterministically: a virtual clock, manual render
 * passes instead of the devices' own clocks, and barriers on the background threads. Not for
 * use by the app. */

#include "AudioLibrary/tonal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library time comes from a virtual clock that only TONALX_AdvanceClock moves. */
void TONALX_SetManualClock(TONAL_Bool on);
void TONALX_AdvanceClock(double seconds);
double TONALX_Now(void);
/* How many of the library's threads are in a wait of this kind right now: TONALX_WAIT_CLOCK
 * (sleeping until a time of the library clock: reload and download pauses) or
 * TONALX_WAIT_PREBUFFER (a stream creation waiting for its prebuffer, option 60). */
#define TONALX_WAIT_CLOCK 0
#define TONALX_WAIT_PREBUFFER 1
uint32_t TONALX_WaitsInProgress(uint32_t kind);
/* Devices initialised while this is on run no render thread: TONALX_Render runs their passes. */
void TONALX_SetManualRender(TONAL_Bool on);
/* One render pass of the calling thread's current device, stamped with the library clock.
 * out may be NULL (the pass renders into a scratch buffer). Returns frames produced. */
uint32_t TONALX_Render(uint32_t frames, float* out);
/* Returns once the sync thread has completed a whole pass begun after the call. */
void TONALX_SyncBarrier(void);
/* Makes the auto-free scan due on the sync thread's next pass. */
void TONALX_AutoFreeDue(void);
/* Sets the handle counter (the next handle is value + 1, with the top bit). */
void TONALX_SetHandleCounter(uint32_t value);
/* Called with the handle inside TONAL_ChannelGetPosition (which 0) and when a free starts
 * waiting for callers to leave a channel (which 1). NULL removes it. */
void TONALX_SetProbe(uint32_t which, void (*probe)(TONAL_Handle));
uint32_t TONALX_UpdateWorkers(void);
TONAL_Bool TONALX_UpdateThreadRunning(void);
/* Pretends the default device's hardware switched rate (a route change). */
TONAL_Bool TONALX_RouteChange(double rate);
uint32_t TONALX_OutputState(int32_t device);
uint32_t TONALX_ResampleTables(void);
/* Puts the library back as a fresh process finds it: no plug-in loaded, every option at its
 * default (add-on options excepted: they are the add-ons'), the handle counter at 0, the
 * manual clock and render off and no probe. Only with every device freed and no channel left;
 * otherwise FALSE with error TONAL_ERROR_ALREADY and nothing changed. */
TONAL_Bool TONALX_Reset(void);

#ifdef __cplusplus
}
#endif

#endif
