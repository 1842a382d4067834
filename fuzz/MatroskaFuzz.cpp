// Fuzz target over the Matroska demuxer: detection, the header, every packet with and without a
// chosen track, the codec private data, the cues and the tags, on arbitrary bytes. Inputs of
// up to 64 KiB are also read with their end missing (the demuxer sees data not there yet).
#include <cstddef>
#include <cstdint>

#include "AudioLibrary/webm/MatroskaDemuxer.h"

using namespace tonal::webm;

namespace {

// Memory whose bytes past `available` have not arrived yet.
class MatroskaFuzzIo final : public EbmlIo {
public:
    MatroskaFuzzIo(const uint8_t* data, size_t size, size_t available)
        : mem_(data, size), available_(available) {}
    int read(void* buffer, size_t length) override {
        if (static_cast<size_t>(mem_.tell()) + length > available_) return kIoLater;
        return mem_.read(buffer, length);
    }
    int seek(int64_t offset, int whence) override { return mem_.seek(offset, whence); }
    int64_t tell() override { return mem_.tell(); }

private:
    MemoryIo mem_;
    size_t available_;
};

void matroskaFuzzRun(const uint8_t* data, size_t size, size_t available) {
    MatroskaFuzzIo io(data, size, available);
    auto m = MatroskaDemuxer::open(io);
    if (!m) return;
    for (int t = 0; t < m->trackCount(); ++t) {
        bool ok = false;
        (void)m->codecPrivate(t, ok);
        (void)m->audioParams(t);
        (void)m->codec(t);
    }
    (void)m->duration();
    MkvPacket p;
    for (int i = 0; i < 20000; ++i) {
        const int r = m->readPacket(p, i % 2 ? 0 : -1);
        if (r == kIoLater) {
            m->restoreReadState();
            break;
        }
        if (r != kIoDone) break;
    }
    MkvCueEntry e;
    for (size_t k = 0; k < 64 && m->cueEntry(k, e, available == size ? -1 : static_cast<int64_t>(available)); ++k) {
    }
    (void)m->tagsText(-1, true);
    (void)m->tagsText(0, true);
    if (m->seekTo(m->firstClusterOffset())) (void)m->readPacket(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)MatroskaDemuxer::detect(data, size < 512 ? size : 512);
    matroskaFuzzRun(data, size, size);
    if (size <= 65536)
        for (size_t cut : {size / 2, size - size / 8}) matroskaFuzzRun(data, size, cut);
    return 0;
}
