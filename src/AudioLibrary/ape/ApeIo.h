#pragma once
// The I/O interface the Monkey's Audio decompressor reads through. Its owner implements it over
// whatever holds the file; the decompressor only reads, seeks and asks for the position and size.
// Results are 0 on success; a read that brings fewer bytes than asked answers kApeIoReadError.

#include <cstdint>

namespace tonal::ape {

constexpr int kApeIoReadError = 1000;

enum ApeSeekMethod {
    kApeSeekFromStart = 0,
    kApeSeekFromCurrent = 1,
    kApeSeekBackFromEnd = 2,  // the distance counts back from the end of the file
};

class ApeIo {
public:
    virtual ~ApeIo() = default;
    virtual int open(const char* name) = 0;
    virtual int close() = 0;
    virtual int read(void* buffer, uint32_t count, uint32_t* got) = 0;
    virtual int write(const void* buffer, uint32_t count, uint32_t* written) = 0;
    virtual int seek(int64_t distance, int method) = 0;  // 0 on success, 1 on failure
    virtual int create(const char* name) = 0;
    virtual int remove() = 0;
    virtual int setEndOfFile() = 0;
    virtual int64_t position() = 0;
    virtual int64_t size() = 0;
    virtual int name(char* buffer) = 0;

protected:
    ApeIo() = default;
    ApeIo(const ApeIo&) = default;
    ApeIo& operator=(const ApeIo&) = default;
};

}  // namespace tonal::ape
