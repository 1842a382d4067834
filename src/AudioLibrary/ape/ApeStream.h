#pragma once
// One Monkey's Audio channel: our decompressor over the core's file object, decoded blocks out as
// 8-bit, 16-bit (24-bit sources lose their low byte) or float samples. Local files only: the
// decompressor reads wherever a frame lies, which a download would have to wait for.
//
// Threads: the opener runs on the thread that creates the stream; the stream procedure on the
// thread that decodes the channel; the channel functions on callers' threads. A mutex makes
// every use of the decompressor and the file object atomic.

#include "AudioLibrary/addon/AddonFile.h"
#include "AudioLibrary/ape/ApeDecompressor.h"
#include "AudioLibrary/ape/ApeIo.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tonal::ape {

// The decompressor's I/O interface over a core file object.
class ApeFileIo final : public ApeIo {
public:
    ApeFileIo(const TONAL_AddonFunctions& svc, TONAL_File file) : file_(svc, file) {}
    int open(const char*) override { return 0; }
    int close() override { return 0; }
    int read(void* buffer, uint32_t count, uint32_t* got) override;
    int write(const void*, uint32_t, uint32_t* written) override;
    int seek(int64_t distance, int method) override;
    int create(const char*) override { return 0; }
    int remove() override { return 0; }
    int setEndOfFile() override { return 0; }
    int64_t position() override;
    int64_t size() override;
    int name(char*) override { return 0; }

private:
    addon::AddonFile file_;
};

class ApeStream {
public:
    static TONAL_Handle open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags);
    ~ApeStream();
    ApeStream(const ApeStream&) = delete;
    ApeStream& operator=(const ApeStream&) = delete;

private:
    ApeStream(const TONAL_AddonFunctions& svc, TONAL_File file);
    uint32_t read(uint8_t* out, uint32_t length);

    static const TONAL_ChannelFunctions kFunctions;
    static uint32_t streamProc(TONAL_Handle, void* buffer, uint32_t length, void* self);
    static void freeInst(void* self);
    static uint64_t getLength(void* self, uint32_t mode);
    static void getInfo(void* self, TONAL_ChannelInfo* info);
    static TONAL_Bool canSetPosition(void* self, uint64_t pos, uint32_t mode);
    static uint64_t setPosition(void* self, uint64_t pos, uint32_t mode);

    const TONAL_AddonFunctions& svc_;
    addon::AddonFile file_;
    std::mutex mutex_;
    std::unique_ptr<ApeFileIo> io_;
    std::unique_ptr<ApeDecompressor> decompressor_;  // reads through io_
    std::vector<uint8_t> blocks_;  // up to 1024 decoded blocks
    size_t fill_ = 0, readAt_ = 0; // bytes of blocks_
    uint32_t sourceBytes_ = 2, chans_ = 0, outBytes_ = 2, bits_ = 0;
    bool float_ = false;
    uint64_t length_ = 0;          // bytes
};

}  // namespace tonal::ape
