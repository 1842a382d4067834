#pragma once
// A channel decoded by the platform's audio-file and converter services: the format probe's
// and the URL opener's last step, for what neither the core nor an add-on decodes.
//
// The file object is read through the audio file's read callback, which never waits for a
// download: a read past the bytes downloaded so far fails, the converter stops short, and the
// channel stalls until the data is there. Gapless files (a packet table of priming and valid
// frames) start after their priming and end at their last valid frame.
//
// Threads: the opener runs on the thread creating the stream; the stream procedure on the
// thread decoding the channel; the channel functions on callers' threads. A recursive mutex
// makes every use of the file object, the audio file and the converter atomic, so a seek
// never meets a decode.

#include "AudioLibrary/addon/AddonFile.h"
#include "AudioLibrary/platform/tonal_platform.h"
#include "platform/audio/decoders/AudioConverter.h"

#include <atomic>
#include <mutex>
#include <string>

namespace tonal::platformdec {

// Opens a stream over a core file object, or (file NULL) an address: only "ipod-library:"
// addresses are taken, and this platform has no media library to find them in. Returns 0 with
// the error the steps before set when nothing opens.
TONAL_Handle createPlatformStream(TONAL_File file, uint32_t flags, const char* address);

class PlatformStream final : private platform::audio::AudioFileSource {
public:
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~PlatformStream() override;
    PlatformStream(const PlatformStream&) = delete;
    PlatformStream& operator=(const PlatformStream&) = delete;

private:
    PlatformStream(const TONAL_AddonFunctions& svc, TONAL_File file);

    // the audio file's callbacks
    int32_t readAt(int64_t position, uint32_t count, void* buffer, uint32_t& got) override;
    int64_t size() override;
    int32_t readRing(int64_t position, uint32_t count, uint8_t* buffer, uint32_t& got, bool& lost);

    bool openFile(uint32_t typeHint, int32_t* status = nullptr);
    void findLength();
    uint32_t bufferingRate() const;
    int32_t nextPacket(const uint8_t*& data, uint32_t& size);
    uint32_t read(uint8_t* out, uint32_t length);
    bool testSeek(uint64_t frame, int64_t& packet, uint32_t& offset);
    uint64_t seekTo(uint64_t pos);

    static const TONAL_ChannelFunctions kFunctions;
    static uint32_t streamProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static const char* getTags(void* self, uint32_t type);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);
    static TONAL_Bool attribute(void* self, uint32_t attrib, float* value, TONAL_Bool set);

    const TONAL_AddonFunctions& svc_;
    addon::AddonFile file_;
    std::recursive_mutex mutex_;
    TONAL_Handle handle_ = 0;
    std::atomic<bool> channelExists_{false};
    bool network_ = false, ring_ = false;
    uint64_t startOffset_ = 0;  // where an ADTS stream was found behind leading junk

    std::unique_ptr<platform::audio::AudioFile> audioFile_;
    std::unique_ptr<platform::audio::AudioConverter> converter_;
    platform::audio::AudioStreamDescription format_;
    std::vector<uint8_t> packet_;
    int64_t nextPacket_ = 0;
    uint32_t rate_ = 0, chans_ = 0, frameBytes_ = 0, framesPerPacket_ = 0, bitDepth_ = 0;
    bool he_ = false;

    TONAL_TagCaCodec codec_{};
    std::string codecName_;

    uint64_t length_ = 0;  // bytes, 0 not known
    uint64_t dataRate_ = 0;
    bool gapless_ = false;
    uint64_t remaining_ = 0;  // bytes still to deliver, with gapless data
    uint32_t priming_ = 0;    // frames

    // a ring buffer's last bytes: a read a little behind is served from them
    uint8_t last_[16] = {};
    uint32_t lastCount_ = 0;
    int64_t lastEnd_ = 0;  // the position after them
};

}  // namespace tonal::platformdec
