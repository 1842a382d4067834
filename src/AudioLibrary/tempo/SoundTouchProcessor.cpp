// SoundTouch's C interface, each function defined here forwarding to libSoundTouchDll, which is
// loaded with the first tempo stream (AudioLibrary/core/CodecLibraries.h). Compiled on its own:
// the header declares its functions without C linkage and defines TRUE, FALSE, DWORD and HANDLE
// for every file after it.
extern "C" {
#include <SoundTouchDLL.h>
}

#include "AudioLibrary/tempo/SoundTouchProcessor.h"

#include <new>
#include <stdexcept>

#include "AudioLibrary/core/CodecLibraries.h"
#include "platform/foundation/RuntimeLibrary.h"

// Ties each definition below to the SoundTouch entry of codecLibrary. The parameter list is
// written twice, once with types for the definition and once as bare names for the call, so both
// must keep the same order. The return and parameter types must agree with the prototypes in
// SoundTouchDLL.h.
#define TONARIC_SOUNDTOUCH_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(tonal::codecLibrary(tonal::CodecLibrary::SoundTouch), ret, name, params, args)

// Every soundtouch_ function the class calls needs a line here, since these definitions are what
// its calls link to.
TONARIC_SOUNDTOUCH_FORWARD(HANDLE, soundtouch_createInstance, (), ())
TONARIC_SOUNDTOUCH_FORWARD(void, soundtouch_destroyInstance, (HANDLE h), (h))
TONARIC_SOUNDTOUCH_FORWARD(void, soundtouch_setRate, (HANDLE h, float newRate), (h, newRate))
TONARIC_SOUNDTOUCH_FORWARD(void, soundtouch_setTempo, (HANDLE h, float newTempo), (h, newTempo))
TONARIC_SOUNDTOUCH_FORWARD(void, soundtouch_setPitch, (HANDLE h, float newPitch), (h, newPitch))
TONARIC_SOUNDTOUCH_FORWARD(int, soundtouch_setChannels, (HANDLE h, unsigned int numChannels), (h, numChannels))
TONARIC_SOUNDTOUCH_FORWARD(int, soundtouch_setSampleRate, (HANDLE h, unsigned int srate), (h, srate))
TONARIC_SOUNDTOUCH_FORWARD(int, soundtouch_flush, (HANDLE h), (h))
TONARIC_SOUNDTOUCH_FORWARD(int, soundtouch_putSamples, (HANDLE h, const float* samples, unsigned int numSamples),
                           (h, samples, numSamples))
TONARIC_SOUNDTOUCH_FORWARD(void, soundtouch_clear, (HANDLE h), (h))
TONARIC_SOUNDTOUCH_FORWARD(int, soundtouch_setSetting, (HANDLE h, int settingId, int value), (h, settingId, value))
TONARIC_SOUNDTOUCH_FORWARD(int, soundtouch_getSetting, (HANDLE h, int settingId), (h, settingId))
TONARIC_SOUNDTOUCH_FORWARD(unsigned int, soundtouch_numUnprocessedSamples, (HANDLE h), (h))
TONARIC_SOUNDTOUCH_FORWARD(unsigned int, soundtouch_receiveSamples, (HANDLE h, float* outBuffer, unsigned int maxSamples),
                           (h, outBuffer, maxSamples))
TONARIC_SOUNDTOUCH_FORWARD(unsigned int, soundtouch_numSamples, (HANDLE h), (h))

#undef TONARIC_SOUNDTOUCH_FORWARD

namespace tonalfx {

// A null handle becomes an exception, so a constructed object holds a processor for its whole life
// and the other methods need no check. TempoCreate reports it as TONAL_ERROR_MEM.
SoundTouchProcessor::SoundTouchProcessor() : handle_(soundtouch_createInstance()) {
    if (!handle_) throw std::bad_alloc();
}

// Runs once per handle, because copying is deleted.
SoundTouchProcessor::~SoundTouchProcessor() { soundtouch_destroyInstance(handle_); }

void SoundTouchProcessor::setSampleRate(uint32_t rate) {
    // Zero means refused. Thrown from TempoStream's constructor, this ends as TONAL_ERROR_FORMAT
    // in TempoCreate.
    if (!soundtouch_setSampleRate(handle_, rate)) throw std::runtime_error("sample rate refused");
}

void SoundTouchProcessor::setChannels(uint32_t channels) {
    if (!soundtouch_setChannels(handle_, channels)) throw std::runtime_error("channel count refused");
}

// Tempo, pitch and rate are factors with 1.0 for no change, narrowed here because the C interface
// takes floats.
void SoundTouchProcessor::setTempo(double tempo) { soundtouch_setTempo(handle_, static_cast<float>(tempo)); }
void SoundTouchProcessor::setPitch(double pitch) { soundtouch_setPitch(handle_, static_cast<float>(pitch)); }
void SoundTouchProcessor::setRate(double rate) { soundtouch_setRate(handle_, static_cast<float>(rate)); }
bool SoundTouchProcessor::setSetting(int id, int value) { return soundtouch_setSetting(handle_, id, value) != 0; }
int SoundTouchProcessor::getSetting(int id) const { return soundtouch_getSetting(handle_, id); }

// A frame is one sample for each channel, so the buffer holds frames times channels floats: 2048
// stereo frames are 4096 floats.
void SoundTouchProcessor::putSamples(const float* samples, uint32_t frames) {
    soundtouch_putSamples(handle_, samples, frames);
}

// Takes the frames out of the processor and returns how many there were, which may be fewer than
// maxFrames.
uint32_t SoundTouchProcessor::receiveSamples(float* out, uint32_t maxFrames) {
    return soundtouch_receiveSamples(handle_, out, maxFrames);
}

// Counts frames ready to be received, while the next one counts input frames still waiting.
// TempoStream::writeRecord needs both to line output up with source.
uint32_t SoundTouchProcessor::numSamples() const { return soundtouch_numSamples(handle_); }
uint32_t SoundTouchProcessor::numUnprocessedSamples() const { return soundtouch_numUnprocessedSamples(handle_); }
void SoundTouchProcessor::flush() { soundtouch_flush(handle_); }
void SoundTouchProcessor::clear() { soundtouch_clear(handle_); }

}  // namespace tonalfx
