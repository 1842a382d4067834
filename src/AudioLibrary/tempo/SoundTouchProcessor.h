#pragma once
// One SoundTouch processor, reached through SoundTouch's own C interface (libSoundTouchDll),
// which is loaded when the first tempo stream is made rather than when the program starts:
// libSoundTouch is a C++ class library, and mapping and relocating it cost every process about
// 1.5 ms of CPU, most of them never changing a tempo. The methods are those of the class it wraps.
// Make one only after codecLibraryReady(CodecLibrary::SoundTouch) said yes.
//
// Threads: one thread at a time, as the class it wraps.
#include <cstdint>

namespace tonalfx {

class SoundTouchProcessor {
public:
    SoundTouchProcessor();
    ~SoundTouchProcessor();
    SoundTouchProcessor(const SoundTouchProcessor&) = delete;
    SoundTouchProcessor& operator=(const SoundTouchProcessor&) = delete;

    // Each throws std::runtime_error for a value the processor refuses (a channel count it
    // cannot take).
    void setSampleRate(uint32_t rate);
    void setChannels(uint32_t channels);

    void setTempo(double tempo);
    void setPitch(double pitch);
    void setRate(double rate);
    bool setSetting(int id, int value);
    int getSetting(int id) const;

    void putSamples(const float* samples, uint32_t frames);
    uint32_t receiveSamples(float* out, uint32_t maxFrames);
    uint32_t numSamples() const;
    uint32_t numUnprocessedSamples() const;
    void flush();
    void clear();

private:
    void* handle_;
};

}  // namespace tonalfx
