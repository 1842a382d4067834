#pragma once
// Functions the core's files share. Unless said otherwise the caller holds the channel (its
// busy count) and, where noted, its main lock.

#include "AudioLibrary/core/Channel.h"
#include "AudioLibrary/core/ChannelTable.h"
#include "AudioLibrary/core/Config.h"
#include "AudioLibrary/core/FileObject.h"
#include "AudioLibrary/core/Device.h"

namespace tonal {

// creation and destruction (Streams.cpp)
uint32_t createChannel(Device* d, uint32_t freq, uint32_t chans, uint32_t flags, TONAL_StreamProc proc,
                       void* user, std::unique_ptr<Channel> prepared = nullptr);
void destroyChannel(Channel* ch);
void stopChannel(Channel& ch);
void applyVolume(Channel& ch);
void applyPan(Channel& ch);

// decode step, syncs and DSPs (Decode.cpp, Syncs.cpp, Dsp.cpp)
// Produces up to size bytes into dst; with toRing the bytes are published to the playback
// buffer's write position as they come. Main lock held.
uint32_t decodeStep(Channel& ch, uint8_t* dst, uint32_t size, bool toRing);
// Fires the channel's syncs of a type; true when the channel was freed by one of them.
bool fireSyncs(Channel& ch, uint32_t type, uint32_t data);
bool fireSync(Channel& ch, SyncEntry& e, uint64_t position, uint32_t data);
void cleanupSyncs(Channel& ch);
void freeSyncList(Channel& ch);
void cancelQueuedDeliveries(uint32_t channel, uint32_t sync);
bool deliveriesQueuedFor(uint32_t channel);
void runDspChain(Channel& ch, void* data, uint32_t bytes);
void resetDsps(Channel& ch);
void freeDsps(Channel& ch);
uint32_t addDsp(Channel& ch, TONAL_DspProc proc, void* user, int32_t priority, const TONAL_EffectFunctions* fx);

// buffering (Buffering.cpp)
enum FillKind { kFillUpdate = 0, kFillPlay = 1, kFillExplicit = 2, kFillRender = 3 };
void refill(Channel& ch, uint32_t amount, int kind);  // ms, or bytes for kFillRender; main lock held
void firstFill(Channel& ch, uint32_t amountMs, int kind);
void resetBuffer(Channel& ch);  // empty and uninitialised; main lock held
void startUpdateThread();
void stopUpdateThread();
void wakeUpdateThread();
uint32_t updateWorkerCount();
bool channelInHandOff(const Channel* ch);

// sync thread (SyncThread.cpp)
void startSyncThread();
void stopSyncThread();
void wakeSyncThread();
void armAutoFree();
void queueDelivery(uint32_t channel, uint64_t position, uint32_t data, uint32_t sync, TONAL_SyncProc proc,
                   void* user, bool withPosition);
void dropDeliveriesOf(uint32_t channel);
// Test support: runs once the sync thread has finished a whole pass started after this call.
void syncThreadBarrier();

// positions (Positions.cpp)
uint64_t bytesNotHeard(Channel& ch, uint32_t* ringPos = nullptr);
uint64_t playbackCount(Channel& ch);
bool translateCount(Channel& ch, uint64_t count, uint32_t mode, uint64_t& out);
uint64_t decodePosition(Channel& ch);
bool setPositionLocked(Channel& ch, uint64_t pos, uint32_t mode);  // error set; main lock taken inside

// direct data reads (Positions.cpp, FftRequest.cpp)
// Reads up to want bytes (whole frames) of a channel without consuming a playing channel's
// buffer; 0xFFFFFFFF with the error set after the end.
uint32_t readChannelData(Channel& ch, uint8_t* dst, uint32_t want);
// A TONAL_ChannelGetData request with bit 31 set: the spectrum of the next frames.
uint32_t fftRequest(Channel& ch, float* out, uint32_t length);

// mixing (Mixing.cpp)
// Mixes one channel's buffer into out and records the pass in its render history; returns
// the frames mixed. Render thread, device render mutex held.
uint32_t mixChannel(Device& d, Channel& ch, float* out, uint32_t frames, double stamp);
void buildResampler(Channel& ch);
void releaseResampler(Buffer& b);
void refreshMirrors(Buffer& b, uint32_t from, uint32_t bytes);

// conversion helpers (Convert.cpp)
void intToFloat(const void* src, float* dst, uint32_t count, uint32_t bytes);
void* floatToInt(const float* src, void* dst, uint32_t count, uint32_t bytes);

// the effect-creation path of the built-in volume effect (VolumeEffect.cpp)
void* createVolumeEffect(uint32_t rate, uint32_t chans, uint32_t bps);
extern const TONAL_EffectFunctions kVolumeEffectFunctions;
void volumeEffectProcess(uint32_t dsp, uint32_t channel, void* buffer, uint32_t length, void* user);

}  // namespace tonal

namespace tonal {
uint64_t nowMsReal();
bool updateThreadRunning();
uint32_t addSyncEntry(Channel& ch, uint32_t type, uint32_t flags, uint64_t param, TONAL_SyncProc proc, void* user);
void markSyncRemoved(Channel& ch, SyncEntry& e);
}  // namespace tonal
namespace tonal {
void dueAutoFreeNow();
}
namespace tonal {
enum TestProbe { kProbeGetPosition = 0, kProbeFreeWaiting = 1, kProbeCount = 2 };
using TestProbeFn = void (*)(uint32_t handle);
TestProbeFn testProbe(TestProbe which);
void setTestProbe(TestProbe which, TestProbeFn fn);
// What TONALX_Reset puts back, each beside the state it owns: the plug-in list emptied, the
// options at their defaults (add-on hooks told of the mirrored ones), the device list as the
// first TONAL_Init found it.
void forgetPluginsForTesting();
void resetConfigForTesting();
void resetDeviceListForTesting();
}  // namespace tonal
