#pragma once
// Read-ahead of a file object on a thread of its own: the thread keeps a ring filled from the
// source's read procedure just ahead of the decoder, so that a slow disk or a file still being
// written never blocks decoding while data is already there. Once started, only the reader's
// thread calls the source's read, seek and length procedures.

#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/core/Runtime.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tonal {

class AsyncReader {
public:
    // knownLength is the file object's length, raised as reads pass it (and lowered to the data
    // read when the read procedure fails).
    AsyncReader(SourceFile::Source& source, uint32_t ringBytes, std::atomic<uint64_t>& knownLength);
    ~AsyncReader();
    // Starts the thread; false when it cannot be created (the caller then reads directly).
    bool start();
    // The decoder's read at an absolute file offset: waits only while the data is not there yet;
    // fewer bytes when the reader found nothing more (end of file, or a file not grown yet).
    uint32_t read(uint64_t abs, void* buffer, uint32_t length);
    // Bytes held ahead of the absolute offset.
    uint64_t ahead(uint64_t abs) const;
    // Wakes and ends waiting reads; the file is going away.
    void markClosing();

private:
    void run();

    SourceFile::Source& source_;
    std::atomic<uint64_t>& length_;
    std::vector<uint8_t> ring_;
    const uint32_t size_;
    mutable std::mutex m_;
    uint64_t ringStart_ = 0;   // file offset of the ring's first byte
    uint32_t bytes_ = 0;       // bytes in the ring
    uint64_t readPos_ = 0;     // the decoder's position
    int64_t lastResult_ = -1;  // the reader's last read: -1 pending, 0 nothing came
    uint64_t generation_ = 0;  // moves when the decoder jumps outside the ring
    bool ended_ = false;       // the read procedure failed: no more data after the ring's
    Event consumed_{false};
    Event available_{false};
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace tonal
