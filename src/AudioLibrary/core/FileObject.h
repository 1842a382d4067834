#pragma once
// A channel's source of bytes: a local file, a memory block or the application's procedures.
// Owned by its channel; read under the channel's main lock (or by its asynchronous reader).

#include <cstdint>
#include <string>

namespace tonal {

class FileObject {
public:
    virtual ~FileObject() = default;
    // Bytes read; fewer at the end or while data is missing. 0xFFFFFFFF is never returned.
    virtual uint32_t read(void* buffer, uint32_t length) = 0;
    virtual bool seek(uint64_t pos) = 0;   // relative to the start offset
    virtual uint64_t position() const = 0; // read position relative to the start offset
    virtual uint64_t length() const = 0;   // known length, 0 unknown
    virtual bool atEnd() const = 0;        // the read position reached the known end
    // A file the application still writes while it is played (a download into a file): its
    // length procedure tells the whole length from the start, and a read at the written
    // edge comes back short although the file goes on.
    virtual bool growing() { return false; }
    // Whether the `ahead` bytes from the read position are written (or all that is left of the
    // known length). Only a growing file can say no.
    virtual bool hasDataAhead(uint64_t /*ahead*/) { return true; }
    virtual uint64_t filePosition(uint32_t mode) const = 0;  // TONAL_StreamGetFilePosition modes; -1 none
    virtual const char* tags(uint32_t type) { return nullptr; }
    virtual void markClosing() {}
    // Whether filePosition(mode) may be asked without the channel's main lock (a download's
    // figures can be watched while a read waits for its data).
    virtual bool positionWithoutLock(uint32_t) const { return false; }
    // The re-buffer share (percent) of a network buffer; false when the file has none.
    virtual bool rebufferShare(float*, bool /*set*/) { return false; }
    virtual uint32_t flags() const { return 0; }
    const std::string& name() const { return name_; }
    // The name as it may be shown or logged (a network address without its user info).
    virtual const char* displayName() const { return name_.c_str(); }

protected:
    std::string name_;
};

}  // namespace tonal
