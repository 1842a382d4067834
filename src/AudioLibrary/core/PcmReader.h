#pragma once
#include "AudioLibrary/core/Channel.h"
#include "AudioLibrary/core/Files.h"

#include <vector>

namespace tonal {

struct PcmFormat {
    uint32_t tag = 1;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    bool isFloat = false;
    bool bigEndian = false;
    bool signed8 = false;  // AIFF 8-bit data is signed
    bool aiff = false;
    uint64_t dataSize = 0;
    std::vector<uint8_t> fmtChunk;
};

// Converts n samples of the file's format (bytes wide) to the reader's output.
using PcmConvertFn = void (*)(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t bytes);
// The conversion for a format; plainCopy when the output is the file's samples as they are.
PcmConvertFn pcmConverter(const PcmFormat& f, bool floatOut, bool& plainCopy);

enum class WalkResult { Reader, Compressed, Refused, Fail, NoData };
// Walks a RIFF/RF64/AIFF/AIFC file from its start offset; on Reader and Compressed the file's
// window is moved onto the data chunk.
WalkResult walkChunks(SourceFile& file, PcmFormat& fmt, int32_t& error);

class PcmReader : public Decoder {
public:
    PcmReader(SourceFile& file, const PcmFormat& f, bool floatOut);
    uint32_t read(void* buffer, uint32_t length) override;
    int64_t seek(uint64_t pos) override;
    uint64_t length() const override { return length_; }
    void setLength(uint64_t bytes) override { length_ = bytes; }
    uint32_t ctype() const override;
    const char* tags(uint32_t type) override;
    int64_t fileHeldBytes() const override { return static_cast<int64_t>(partial_.size()); }
    // A short read keeps its part of a block in partial_ for the next.
    bool readsToAnyEdge() const override { return true; }
    uint32_t outBytes() const { return outBytes_; }

private:
    SourceFile& file_;
    PcmFormat f_;
    bool floatOut_;
    PcmConvertFn convert_ = nullptr;
    bool plainCopy_ = false;
    uint32_t inBytes_ = 0, block_ = 0, outBytes_ = 0;
    double ratio_ = 1;
    uint64_t length_ = 0;
    std::vector<uint8_t> partial_;
    std::vector<uint8_t> in_;
};

}  // namespace tonal
