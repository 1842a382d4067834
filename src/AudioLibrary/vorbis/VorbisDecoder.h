#pragma once
// The core's Ogg Vorbis decoder: libogg frames the pages and packets, libvorbis decodes them.
// This is the glue around them: the three headers, the start granule of a live capture, the
// length (from the last pages, or the nominal bit rate), the table of logical streams of a
// chained file, a new logical stream while playing (a new song of an Ogg radio stream), the
// comment and vendor tags, the WAVE channel order, 16-bit, float and mono output, and seeking
// with a back-off from the estimated page.
//
// Threads: the channel's decoding thread and the seeking caller, both under the channel's lock;
// the download thread tells it the end of a complete download under that lock too. Tags may be
// read from any thread (they have their own mutex).

#include "AudioLibrary/core/Channel.h"
#include "AudioLibrary/ogg/OggPageSource.h"

#include <vorbis/codec.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonal {

class SourceFile;

class NetFile;

namespace vorbis {

using ogg::OggPageSource;
using ogg::oggSerialOf;

// A core file object as the page reader's byte source: 16384 bytes a read from local files; a
// download is read in pieces sized to its buffer (1024 bytes while the probe reads).
class CoreFileReader final : public ogg::ByteReader {
public:
    explicit CoreFileReader(SourceFile& file);
    uint32_t read(void* buffer, uint32_t length) override;
    bool seek(uint64_t position) override;
    uint64_t position() const override;
    uint32_t readSize() const override;
    bool waiting() const override;
    NetFile* net() const { return net_; }

private:
    SourceFile& file_;
    NetFile* net_;
};

// libvorbis's state for one logical stream.
struct VorbisCodec {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    uint32_t serial = 0;
    bool synthesis = false;
    bool streamInit = false;

    VorbisCodec() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisCodec();
    VorbisCodec(const VorbisCodec&) = delete;
    VorbisCodec& operator=(const VorbisCodec&) = delete;
};

// One logical stream of a chained file.
struct LogicalStream {
    uint64_t start = 0;  // file offset of its first page
    uint64_t end = 0;    // file offset where the next one begins
    uint64_t startGranule = 0;
    uint64_t samples = 0;
    uint32_t serial = 0;
};

// The first page's first packet is a Vorbis identification header.
bool looksLikeVorbis(const uint8_t* head, size_t size);

class VorbisDecoder final : public Decoder {
public:
    // Opens the stream at the file's start; nullptr when it is no Ogg Vorbis the decoder can play.
    // Flags read: 0x2 mono, 0x100 float, 0x20000 prescan of chained files.
    static std::unique_ptr<VorbisDecoder> open(SourceFile& file, uint32_t flags);
    ~VorbisDecoder() override = default;

    uint32_t rate() const { return rate_; }
    uint32_t outputChannels() const { return outChans_; }
    bool chained() const { return chained_; }
    size_t logicalStreams() const { return table_.size(); }
    // The channel the decoder belongs to, whose logical-stream syncs it fires.
    void bindChannel(uint32_t handle) { channel_ = handle; }

    uint32_t read(void* buffer, uint32_t length) override;
    int64_t seek(uint64_t pos) override;
    uint64_t length() const override { return length_.load(); }
    void setLength(uint64_t bytes) override { length_ = bytes; }
    uint32_t ctype() const override { return 0x10002; }
    const char* tags(uint32_t type) override;
    uint32_t byteRate() const override;
    void downloadFinished(const uint8_t* data, uint64_t size) override;

private:
    VorbisDecoder(SourceFile& file, uint32_t flags);

    // The headers of the logical stream whose first page comes next; fires the stream-change
    // syncs when the channel exists.
    bool startLogicalStream();
    // The first audio page: the start granule, and the page fed to the stream.
    void takeFirstAudioPage(uint32_t lastHeaderPage);
    void findLength();
    void buildTable();
    bool walkToStreamEnd(uint64_t from, uint32_t serial, uint64_t& lastGranule, uint64_t& end);
    // The granule of the last page of `serial` from `from` on; false when another serial comes.
    bool lastGranuleFrom(uint64_t from, uint32_t serial, uint64_t& granule);
    bool switchToStream(size_t index);
    // Moves to sample s of the current logical stream; returns the sample reached (before the
    // exact discard).
    bool seekInStream(uint64_t s, uint64_t streamStart, uint64_t streamEnd, uint64_t& reached);
    bool firstPageFrom(uint64_t from, uint64_t limit, ogg_page& page, uint64_t& offset);
    void restartAt(uint64_t offset);
    void feedAndDrop(ogg_page& page);
    uint32_t deliver(uint8_t* out, uint32_t frames);
    void publishTags();

    SourceFile& file_;
    CoreFileReader reader_;
    OggPageSource pages_;
    std::unique_ptr<VorbisCodec> codec_;
    const uint32_t flags_;
    uint32_t rate_ = 0, streamChans_ = 0, outChans_ = 0, bps_ = 2;
    long nominal_ = 0;
    uint64_t startGranule_ = 0;
    uint64_t firstAudio_ = 0;   // file offset of the current stream's first audio page
    uint64_t streamStart_ = 0;  // of its first page
    std::atomic<uint64_t> length_{0};  // set by the download thread too; read by any
    bool chained_ = false;
    bool streamEnded_ = false;  // a page of the next logical stream is waiting
    std::vector<LogicalStream> table_;
    size_t current_ = 0;        // row of the table in use
    uint64_t discard_ = 0;      // frames still to drop after a seek
    uint32_t channel_ = 0;
    std::vector<int> order_;    // output channel -> decoded channel

    std::mutex tagMutex_;
    std::string comments_, vendor_;
    std::deque<std::string> retired_;  // earlier streams' tags stay valid for the channel's life
};

}  // namespace vorbis
}  // namespace tonal
