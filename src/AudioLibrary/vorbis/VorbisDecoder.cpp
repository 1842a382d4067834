/*
 * Turns the pages of an Ogg Vorbis file or download into interleaved 16-bit or float samples.
 * Opening parses the headers of the first logical stream, takes its first audio page to fix the
 * start granule and then works out the length. Reading pulls from the far end: decoded samples
 * first, then packets, then pages. Seeking moves the page source, restarts the codec state and
 * leaves a count of frames for the next read to drop. The page source is one shared cursor, so
 * code that scans ahead has to move it back before decoding goes on.
 */
#include "AudioLibrary/vorbis/VorbisDecoder.h"

#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/NetFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tonal::vorbis {

namespace {

// An Ogg page is at most 65307 bytes long, so a tail of this size reaches back to the start of the
// last page when nothing follows it.
constexpr uint64_t kVorbisTailBytes = 65536;
// Files up to this size are scanned from the first audio page on. Above it the file length minus
// the tail can not go below zero.
constexpr uint64_t kVorbisWholeScanBytes = 131072;
constexpr uint64_t kVorbisPrescanJump = 393216;
constexpr uint64_t kVorbisBackOff = 10000;
constexpr uint64_t kVorbisChangeWaitBytes = 8192;
// A stream change retires up to two strings, comments and vendor, so the oldest are freed after
// 128 such changes.
constexpr size_t kVorbisRetiredTags = 256;

// Output channel -> decoded channel: the Vorbis order turned into the WAVE order the mixer's
// downmix assumes (6.1: FL FR FC LFE BC SL SR; 7.1: FL FR FC LFE BL BR SL SR).
std::vector<int> vorbisWaveOrder(uint32_t chans) {
    // With six channels, output 3 (LFE) reads decoded channel 5 and output 1 (FR) reads decoded
    // channel 2. Counts without a case, such as stereo, keep their order.
    switch (chans) {
        case 3: return {0, 2, 1};
        case 5: return {0, 2, 1, 3, 4};
        case 6: return {0, 2, 1, 5, 3, 4};
        case 7: return {0, 2, 1, 6, 5, 3, 4};
        case 8: return {0, 2, 1, 7, 5, 6, 3, 4};
        default: {
            std::vector<int> same(chans);
            std::iota(same.begin(), same.end(), 0);
            return same;
        }
    }
}

// A comment header with an empty vendor and no comments, for a stream whose own is damaged.
unsigned char kEmptyVorbisComment[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The samples a page's packets produce when decoding starts at that page.
uint64_t vorbisSamplesOfPage(ogg_page& page, vorbis_info& info) {
    // A stream state of its own leaves the codec's untouched, so the caller can still feed it the
    // same page.
    ogg_stream_state s;
    ogg_stream_init(&s, ogg_page_serialno(&page));
    ogg_stream_pagein(&s, &page);
    uint64_t samples = 0;
    long prev = -1;
    ogg_packet op;
    int r;
    while ((r = ogg_stream_packetout(&s, &op)) != 0) {
        if (r < 0) continue;  // the gap before a page that does not follow the one before
        const long bs = vorbis_packet_blocksize(&info, &op);
        if (bs <= 0) continue;
        // The first block only primes the overlap; each later one completes a quarter of the
        // previous block plus a quarter of its own. Blocks of 256, 2048 and 2048 give 0 + 576 +
        // 1024 = 1600 samples.
        if (prev > 0) samples += static_cast<uint64_t>(prev / 4 + bs / 4);
        prev = bs;
    }
    ogg_stream_clear(&s);
    return samples;
}

// A sample scaled to 16 bits, rounded to nearest (even on a tie) and saturated. Adding 1.5 x 2^23
// leaves the rounded integer in the low bits of the float, which is cheaper than a library call.
inline int16_t vorbisToInt16(float x) {
    // The clamp keeps the sum between 2^23 and 2^24, where one step of a float is exactly 1. For x
    // = 0.5 the sum is 12599296, whose bits are 0x4B404000, and the subtraction leaves 0x4000 =
    // 16384.
    const float scaled = std::clamp(x * 32768.0f, -32768.0f, 32767.0f) + 12582912.0f;
    int32_t bits;
    std::memcpy(&bits, &scaled, sizeof bits);
    return static_cast<int16_t>(bits - 0x4B400000);
}

// Meaningful only after hasGranule(): the -1 of a page without a granule would turn into the
// largest 64-bit value and pass as a very late position.
uint64_t granuleOf(ogg_page& page) { return static_cast<uint64_t>(ogg_page_granulepos(&page)); }
// Ogg marks a page on which no packet ends with granule -1.
bool hasGranule(ogg_page& page) { return ogg_page_granulepos(&page) != -1; }

}  // namespace

VorbisCodec::~VorbisCodec() {
    // The block and the synthesis state exist only once startLogicalStream() has set them up. They
    // go before the info, which the synthesis state points to.
    if (synthesis) {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (streamInit) ogg_stream_clear(&stream);
}

bool looksLikeVorbis(const uint8_t* h, size_t n) {
    if (n < 27 || std::memcmp(h, "OggS", 4) != 0) return false;
    // Byte 26 counts the entries of the segment table, and the first packet follows that table.
    // With one segment the packet starts at 28, its type byte is skipped and bytes 29 to 32 are
    // compared, so 33 bytes are needed.
    const size_t first = 27 + size_t{h[26]};
    return n >= first + 5 && std::memcmp(h + first + 1, "vorb", 4) == 0;
}

CoreFileReader::CoreFileReader(SourceFile& file) : file_(file), net_(asNetFile(&file)) {}
uint32_t CoreFileReader::read(void* buffer, uint32_t length) { return file_.read(buffer, length); }
bool CoreFileReader::seek(uint64_t position) { return file_.seek(position); }
uint64_t CoreFileReader::position() const { return file_.position(); }
uint32_t CoreFileReader::readSize() const { return net_ ? netReadSize(*net_, 16384, 1024) : 16384; }
// A local file never waits, and neither does a download that has finished or is at its end.
bool CoreFileReader::waiting() const { return net_ && netDownloading(*net_) && !file_.atEnd(); }

VorbisDecoder::VorbisDecoder(SourceFile& file, uint32_t flags)
    : file_(file), reader_(file), pages_(reader_), flags_(flags) {}

std::unique_ptr<VorbisDecoder> VorbisDecoder::open(SourceFile& file, uint32_t flags) {
    if (!file.seek(0)) return nullptr;
    std::unique_ptr<VorbisDecoder> d(new VorbisDecoder(file, flags));
    if (!d->startLogicalStream()) return nullptr;
    // Runs after the headers because it needs the serial, the start granule and the nominal bit
    // rate they leave behind.
    d->findLength();
    return d;
}

bool VorbisDecoder::startLogicalStream() {
    // The new codec is built aside and installed only when synthesis is ready, so a failure leaves
    // codec_ as it was. The page source has moved by then, and callers that moved codec_ out have
    // to put it back.
    auto c = std::make_unique<VorbisCodec>();
    ogg_page page;
    do {
        if (pages_.next(page) != OggPageSource::Got::Page) return false;
    } while (!ogg_page_bos(&page));
    // Taken now, because the page source reports the offset of its latest page and the header loop
    // fetches more.
    const uint64_t first = pages_.pageOffset();
    c->serial = oggSerialOf(page);
    ogg_stream_init(&c->stream, static_cast<int>(c->serial));
    c->streamInit = true;
    ogg_stream_pagein(&c->stream, &page);
    long lastHeaderPage = ogg_page_pageno(&page);
    // Packets are drained before another page is fetched, since one page may hold several headers
    // and one header may span several pages.
    for (int headers = 0; headers < 3;) {
        ogg_packet op;
        const int r = ogg_stream_packetout(&c->stream, &op);
        if (r == 1) {
            if (vorbis_synthesis_headerin(&c->info, &c->comment, &op) != 0) {
                // Only the second header, the comments, can be replaced; a bad identification or
                // setup header leaves nothing to decode with.
                if (headers != 1) return false;
                // a damaged comment header: the stream plays without comments
                vorbis_comment_clear(&c->comment);
                vorbis_comment_init(&c->comment);
                ogg_packet empty{kEmptyVorbisComment, sizeof kEmptyVorbisComment, 0, 0, 0, 1};
                if (vorbis_synthesis_headerin(&c->info, &c->comment, &empty) != 0) return false;
            }
            ++headers;
            continue;
        }
        // Data lost among the headers can not be skipped as it can in audio.
        if (r < 0) return false;
        if (pages_.next(page) != OggPageSource::Got::Page) return false;
        if (oggSerialOf(page) != c->serial) continue;  // another stream multiplexed beside it
        ogg_stream_pagein(&c->stream, &page);
        lastHeaderPage = ogg_page_pageno(&page);
    }
    const uint32_t chans = static_cast<uint32_t>(c->info.channels);
    if (c->info.rate <= 0 || chans == 0) return false;
    // outChans_ is 0 for the first stream, and mono output accepts any channel count because
    // deliver() then reads a single decoded channel.
    if (outChans_ > 1 && chans != outChans_) return false;  // a channel can not change its layout
    if (vorbis_synthesis_init(&c->dsp, &c->info) != 0) return false;
    vorbis_block_init(&c->dsp, &c->block);
    c->synthesis = true;

    // The first stream fixes the output format; later streams of the chain are delivered in it.
    if (outChans_ == 0) {
        rate_ = static_cast<uint32_t>(c->info.rate);
        outChans_ = (flags_ & TONAL_SAMPLE_MONO) ? 1 : chans;
        bps_ = (flags_ & TONAL_SAMPLE_FLOAT) ? 4 : 2;
        nominal_ = c->info.bitrate_nominal;
    }
    streamChans_ = chans;
    order_ = vorbisWaveOrder(chans);
    // From here on codec_ is the new stream, which publishTags() and takeFirstAudioPage() both
    // read.
    codec_ = std::move(c);
    streamStart_ = first;
    publishTags();
    // No channel is bound while the file is being opened, and buildTable() sets the handle to 0,
    // so those passes fire nothing.
    if (channel_) {
        ChannelRef ref(channel_);
        if (ref) fireSyncs(*ref, TONAL_SYNC_OGG_CHANGE, 0);
    }
    takeFirstAudioPage(static_cast<uint32_t>(lastHeaderPage));
    return true;
}

void VorbisDecoder::takeFirstAudioPage(uint32_t lastHeaderPage) {
    startGranule_ = 0;
    // A fallback for when no audio page comes: the offset just after the last header page.
    firstAudio_ = pages_.afterPage();
    ogg_page page;
    for (;;) {
        if (pages_.next(page) != OggPageSource::Got::Page) return;  // no audio yet
        if (oggSerialOf(page) == codec_->serial) break;
        if (ogg_page_bos(&page)) {
            pages_.giveBack(page);  // a stream without audio: the next one follows
            return;
        }
    }
    firstAudio_ = pages_.pageOffset();
    // A capture that joined a stream later starts at the granule its first page implies.
    if (static_cast<uint32_t>(ogg_page_pageno(&page)) != lastHeaderPage + 1 && hasGranule(page)) {
        // If the page ends at granule 480000 and its packets make 1600 samples, the stream starts
        // at 478400. A granule smaller than the samples made leaves the start at 0.
        const uint64_t made = vorbisSamplesOfPage(page, codec_->info);
        if (granuleOf(page) >= made) startGranule_ = granuleOf(page) - made;
    }
    // The page is already in the codec's stream state, so the first read decodes it without
    // fetching it again.
    ogg_stream_pagein(&codec_->stream, &page);
}

void VorbisDecoder::publishTags() {
    // Built before the lock is taken, so that tags() is held up only for the exchange of the
    // strings.
    std::string comments, vendor;
    for (int i = 0; i < codec_->comment.comments; ++i) {
        const char* c = codec_->comment.user_comments[i];
        const int len = codec_->comment.comment_lengths[i];
        // The list is a run of zero-terminated strings closed by one more zero, as in
        // "A=1\0B=2\0\0". Cutting a comment at a zero inside it keeps it a single entry.
        comments.append(c, strnlen(c, static_cast<size_t>(std::max(len, 0))));
        comments.push_back('\0');
    }
    if (!comments.empty()) comments.push_back('\0');
    if (codec_->comment.vendor) vendor = codec_->comment.vendor;
    std::lock_guard lk(tagMutex_);
    for (std::string* old : {&comments_, &vendor_})
        if (!old->empty()) retired_.push_back(std::move(*old));
    while (retired_.size() > kVorbisRetiredTags) retired_.pop_front();
    comments_ = std::move(comments);
    vendor_ = std::move(vendor);
}

const char* VorbisDecoder::tags(uint32_t type) {
    std::lock_guard lk(tagMutex_);
    if (type == 2 && !comments_.empty()) return comments_.c_str();
    if (type == 9 && !vendor_.empty()) return vendor_.c_str();
    return nullptr;
}

// A nominal 128000 bits a second gives 16000 bytes. Without a nominal rate 150000 bits a second is
// assumed.
uint32_t VorbisDecoder::byteRate() const { return nominal_ > 0 ? static_cast<uint32_t>(nominal_ / 8) : 18750; }

bool VorbisDecoder::lastGranuleFrom(uint64_t from, uint32_t serial, uint64_t& granule) {
    // A failed seek also returns true with the granule unchanged; findLength() then counts no
    // samples and turns to the bit rate.
    if (!pages_.seek(from)) return true;
    ogg_page page;
    while (pages_.next(page) == OggPageSource::Got::Page) {
        if (oggSerialOf(page) != serial) return false;
        if (hasGranule(page)) granule = granuleOf(page);
    }
    return true;
}

bool VorbisDecoder::firstPageFrom(uint64_t from, uint64_t limit, ogg_page& page, uint64_t& offset) {
    if (!pages_.seek(from) || pages_.next(page) != OggPageSource::Got::Page) return false;
    offset = pages_.pageOffset();
    return offset < limit;
}

bool VorbisDecoder::walkToStreamEnd(uint64_t from, uint32_t serial, uint64_t& lastGranule, uint64_t& end) {
    const uint64_t total = file_.length();
    // The last offset known to belong to this stream. From 5000 the first probe is at 398216, and
    // if the page found there has the same serial, its offset is the base of the next jump.
    uint64_t good = from;
    // big jumps while the stream goes on, then page by page from the last place it still did
    for (;;) {
        ogg_page page;
        uint64_t at = 0;
        if (good + kVorbisPrescanJump >= total || !firstPageFrom(good + kVorbisPrescanJump, total, page, at) ||
            oggSerialOf(page) != serial)
            break;
        good = at;
    }
    // Stands when no page of another serial comes before the end of the file.
    end = total;
    if (!pages_.seek(good)) return false;
    ogg_page page;
    while (pages_.next(page) == OggPageSource::Got::Page) {
        if (oggSerialOf(page) != serial) {
            end = pages_.pageOffset();
            break;
        }
        if (hasGranule(page)) lastGranule = granuleOf(page);
    }
    return true;
}

void VorbisDecoder::buildTable() {
    const uint64_t total = file_.length();
    // Kept in case the first stream can not be opened a second time at the end. The scan reuses
    // startLogicalStream(), which overwrites the codec, the start granule and the first audio
    // offset.
    std::unique_ptr<VorbisCodec> first = std::move(codec_);
    const uint32_t chans = outChans_;
    const uint32_t savedChannel = channel_;
    channel_ = 0;  // the scan announces nothing
    uint64_t pos = 0;
    while (pos < total) {
        // A stream that does not open, for instance with another channel count than a multichannel
        // output, ends the scan; the rows found so far stay.
        if (!pages_.seek(pos) || !startLogicalStream()) break;
        LogicalStream row;
        row.start = pos;
        row.serial = codec_->serial;
        row.startGranule = startGranule_;
        uint64_t last = startGranule_;
        if (!walkToStreamEnd(firstAudio_, row.serial, last, row.end)) break;
        row.samples = last > startGranule_ ? last - startGranule_ : 0;
        // A stream without samples gets no row, so rows need not match the streams in the file one
        // for one.
        if (row.samples > 0) table_.push_back(row);
        // Each round has to move forward, or the loop would not end.
        if (row.end <= pos) break;
        pos = row.end;
    }
    channel_ = savedChannel;
    outChans_ = chans;
    // back to the first stream
    codec_.reset();
    pages_.seek(0);
    if (!startLogicalStream()) codec_ = std::move(first);
    current_ = 0;
}

void VorbisDecoder::findLength() {
    NetFile* net = reader_.net();
    // A ring-buffered download counts as incomplete even when finished, so its end is not scanned.
    const bool complete = !net || (netFinished(*net) && !(net->flags() & kNetRing));
    const uint64_t total = file_.length();
    // The first audio page is already in the codec's stream state, so decoding has to go on just
    // after it once the scans below have moved the page source.
    const uint64_t resume = pages_.afterPage();
    const uint32_t serial = codec_->serial;
    uint64_t samples = 0;
    if (complete && total) {
        uint64_t last = startGranule_;
        // A file of 1000000 bytes is scanned from 934464.
        const uint64_t from = total <= kVorbisWholeScanBytes ? resume : total - kVorbisTailBytes;
        if (lastGranuleFrom(from, serial, last)) {
            samples = last > startGranule_ ? last - startGranule_ : 0;
            pages_.seek(resume);
        } else {
            // Another serial near the end means its granule says nothing about the length of this
            // stream.
            chained_ = true;
            if ((flags_ & TONAL_STREAM_PRESCAN) || config().oggPrescan.load()) buildTable();
            if (!table_.empty()) {
                for (const LogicalStream& row : table_) samples += row.samples;
                pages_.seek(resume);
            } else {
                // without the table the length is the first stream's
                uint64_t end = 0;
                last = startGranule_;
                walkToStreamEnd(firstAudio_, serial, last, end);
                samples = last > startGranule_ ? last - startGranule_ : 0;
                pages_.seek(resume);
            }
        }
    }
    // An estimate from the bit rate: 1000000 bytes at 128000 bits a second and 44100 Hz give
    // 2756250 samples, or 62.5 seconds. Without a nominal rate the length stays 0.
    if (samples == 0 && nominal_ > 0 && total)
        samples = static_cast<uint64_t>(static_cast<double>(rate_) * 8 * static_cast<double>(total) / nominal_);
    length_ = samples * outChans_ * bps_;
}

void VorbisDecoder::downloadFinished(const uint8_t* data, uint64_t size) {
    // A table already holds exact lengths. The size check keeps the subtraction below from
    // wrapping and the header fields inside the data.
    if (!table_.empty() || size < 27) return;
    // Searches backwards from the last offset where a page header still fits; only the last "OggS"
    // found is used.
    for (uint64_t i = size - 27 + 1; i-- > 0;) {
        if (std::memcmp(data + i, "OggS", 4) != 0) continue;
        uint32_t serial = 0;
        uint64_t granule = 0;
        // Both fields are little-endian, the serial at byte 14 and the granule at byte 6, so they
        // are put together from the highest byte down.
        for (int b = 3; b >= 0; --b) serial = serial << 8 | data[i + 14 + b];
        for (int b = 7; b >= 0; --b) granule = granule << 8 | data[i + 6 + b];
        if (serial != codec_->serial) {
            chained_ = true;
            // The length of a chain is unknown without a table. With 0 here seekInStream() starts
            // its search at the start of the stream instead of an estimate.
            length_ = 0;
        } else if (granule != ~0ull && granule > startGranule_) {
            length_ = (granule - startGranule_) * outChans_ * bps_;
        }
        return;
    }
}

void VorbisDecoder::restartAt(uint64_t offset) {
    pages_.seek(offset);
    // Buffered packets and the overlap of the old position have to go with the move, or they would
    // be mixed into the new one. The first packet after the restart then yields no samples.
    ogg_stream_reset_serialno(&codec_->stream, static_cast<int>(codec_->serial));
    vorbis_synthesis_restart(&codec_->dsp);
}

void VorbisDecoder::feedAndDrop(ogg_page& page) {
    ogg_stream_reset_serialno(&codec_->stream, static_cast<int>(codec_->serial));
    vorbis_synthesis_restart(&codec_->dsp);
    // Decoding the whole page leaves its last block as overlap, so the next page's first packet
    // continues right after this page's granule.
    ogg_stream_pagein(&codec_->stream, &page);
    ogg_packet op;
    int r;
    while ((r = ogg_stream_packetout(&codec_->stream, &op)) != 0) {
        if (r < 0) continue;
        if (vorbis_synthesis(&codec_->block, &op) == 0) vorbis_synthesis_blockin(&codec_->dsp, &codec_->block);
        float** pcm;
        const int n = vorbis_synthesis_pcmout(&codec_->dsp, &pcm);
        // libvorbis refuses another block while decoded samples are unread, so they are taken off
        // after each packet.
        if (n > 0) vorbis_synthesis_read(&codec_->dsp, n);
    }
}

bool VorbisDecoder::seekInStream(uint64_t s, uint64_t streamStart, uint64_t streamEnd, uint64_t& reached) {
    reached = 0;
    if (s == 0) {
        restartAt(firstAudio_);
        return true;
    }
    // Granules count from the stream's own start: with a start granule of 1000, sample 50000 is
    // granule 51000.
    const uint64_t target = startGranule_ + s;
    const uint64_t fb = uint64_t{outChans_} * bps_;
    const uint64_t streamSamples = table_.empty() ? length_.load() / fb : table_[current_].samples;
    // A linear guess by bytes: a quarter of the samples is looked for a quarter of the way through
    // the stream. It only sets where the search begins.
    uint64_t estimate = streamStart;
    if (streamSamples && streamEnd > streamStart)
        estimate += static_cast<uint64_t>(static_cast<double>(streamEnd - streamStart) * static_cast<double>(s) /
                                          static_cast<double>(streamSamples));
    // Pages before this offset hold headers, which must not be fed as audio.
    estimate = std::max(estimate, firstAudio_);
    // forward to the first page that reaches the target
    if (!pages_.seek(estimate)) return false;
    // Stays at the stream's end if no page reaches the target.
    uint64_t reach = streamEnd;
    ogg_page page;
    while (pages_.next(page) == OggPageSource::Got::Page) {
        if (oggSerialOf(page) != codec_->serial) {
            if (ogg_page_bos(&page)) {
                reach = pages_.pageOffset();  // the stream ends here
                break;
            }
            continue;
        }
        if (hasGranule(page) && granuleOf(page) >= target) {
            reach = pages_.pageOffset();
            break;
        }
    }
    // then back in small steps to a page that ends at or before the target
    for (uint64_t step = reach; step > firstAudio_;) {
        // Each round starts 10000 bytes earlier, as from 50000 to 40000, and stops at the stream's
        // start so that the offset can not wrap.
        step = step > streamStart + kVorbisBackOff ? step - kVorbisBackOff : streamStart;
        if (step <= firstAudio_) break;
        if (!pages_.seek(step)) return false;
        while (pages_.next(page) == OggPageSource::Got::Page && pages_.pageOffset() < reach) {
            if (oggSerialOf(page) != codec_->serial || !hasGranule(page)) continue;
            // The first granule from here is already past the target, so a longer step back is
            // needed.
            if (granuleOf(page) > target) break;
            feedAndDrop(page);
            // With target 51000, start granule 1000 and a page ending at 50400, 49400 is reached
            // and seek() leaves 600 frames to drop.
            reached = granuleOf(page) - startGranule_;
            return true;
        }
    }
    // No page ends early enough: decoding starts at the first audio page, and reached is still 0,
    // so all of s is dropped by reading.
    restartAt(firstAudio_);
    return true;
}

bool VorbisDecoder::switchToStream(size_t index) {
    if (!pages_.seek(table_[index].start)) return false;
    // Set aside so that a failed switch leaves a codec to go on with; the rest of the decoder uses
    // codec_ without a null check.
    std::unique_ptr<VorbisCodec> keep = std::move(codec_);
    if (!startLogicalStream()) {
        codec_ = std::move(keep);
        return false;
    }
    startGranule_ = table_[index].startGranule;
    current_ = index;
    return true;
}

int64_t VorbisDecoder::seek(uint64_t pos) {
    const uint64_t fb = uint64_t{outChans_} * bps_;
    uint64_t s = pos / fb;
    uint64_t before = 0;  // samples of the logical streams before the one that holds s
    uint64_t start = 0, end = file_.length();
    if (!table_.empty()) {
        size_t i = 0;
        // With rows of 1000 and 2000 samples, frame 1500 becomes frame 500 of the second row. The
        // last row also takes positions past the end.
        while (i + 1 < table_.size() && s >= table_[i].samples) {
            s -= table_[i].samples;
            before += table_[i].samples;
            ++i;
        }
        // The serial is compared too, because read() also opens streams that have no row, and then
        // the codec does not belong to the current row.
        if (i != current_ || codec_->serial != table_[i].serial) {
            if (!switchToStream(i)) return -1;
        }
        start = table_[i].start;
        end = table_[i].end;
    }
    // A page of the next stream that was waiting no longer matters after the move.
    streamEnded_ = false;
    uint64_t reached = 0;
    if (!seekInStream(s, start, end, reached)) return -1;
    // the rest up to the exact sample is decoded and dropped by the next read
    discard_ = s > reached ? s - reached : 0;
    // The position is rounded down to a whole frame: byte 10 of 16-bit stereo gives 8.
    return static_cast<int64_t>((before + s) * fb);
}

uint32_t VorbisDecoder::deliver(uint8_t* out, uint32_t frames) {
    float** pcm = nullptr;
    const int avail = vorbis_synthesis_pcmout(&codec_->dsp, &pcm);
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(avail), frames);
    const uint32_t oc = outChans_;
    for (uint32_t c = 0; c < oc; ++c) {
        // libvorbis gives one array per channel; the output is interleaved, so each channel is
        // written with a stride of oc.
        const float* src = pcm[order_[c]];
        if (bps_ == 4) {
            float* dst = reinterpret_cast<float*>(out) + c;
            for (uint32_t i = 0; i < n; ++i) dst[i * oc] = src[i];
        } else {
            int16_t* dst = reinterpret_cast<int16_t*>(out) + c;
            for (uint32_t i = 0; i < n; ++i) dst[i * oc] = vorbisToInt16(src[i]);
        }
    }
    // Marks the samples as used only after they are copied.
    vorbis_synthesis_read(&codec_->dsp, static_cast<int>(n));
    return n;
}

uint32_t VorbisDecoder::read(void* buffer, uint32_t length) {
    const uint32_t fb = outChans_ * bps_;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t frames = length / fb;
    // A new logical stream opens in a call of its own, so its change sync fires before any of its
    // samples are returned.
    if (streamEnded_) {
        // The next logical stream: a radio stream first gathers a little of it.
        NetFile* net = reader_.net();
        // streamEnded_ stays set, so the next call checks again.
        if (net && (net->flags() & kNetRing) && netDownloading(*net) && netReadable(*net) < kVorbisChangeWaitBytes)
            return 0;
        streamEnded_ = false;
        std::unique_ptr<VorbisCodec> old = std::move(codec_);
        if (!startLogicalStream()) {
            // The old codec goes back, since later calls still use codec_.
            codec_ = std::move(old);
            return TONAL_STREAMPROC_END;
        }
        if (!table_.empty() && current_ + 1 < table_.size()) ++current_;
        return TONAL_STREAMPROC_MORE;
    }
    uint32_t done = 0;
    while (done < frames) {
        float** pcm;
        const int avail = vorbis_synthesis_pcmout(&codec_->dsp, &pcm);
        if (avail > 0) {
            // A seek's remainder may span several blocks: 600 frames to drop with 576 available
            // leave 24 for the next round.
            if (discard_) {
                const int k = static_cast<int>(std::min<uint64_t>(discard_, static_cast<uint64_t>(avail)));
                vorbis_synthesis_read(&codec_->dsp, k);
                discard_ -= static_cast<uint64_t>(k);
                continue;
            }
            done += deliver(out + static_cast<size_t>(done) * fb, frames - done);
            continue;
        }
        // Reached only when no decoded samples are left, as libvorbis requires before it takes
        // another block.
        ogg_packet op;
        const int r = ogg_stream_packetout(&codec_->stream, &op);
        if (r == 1) {
            if (vorbis_synthesis(&codec_->block, &op) == 0) vorbis_synthesis_blockin(&codec_->dsp, &codec_->block);
            continue;
        }
        if (r < 0) continue;  // a hole in the data
        ogg_page page;
        switch (pages_.next(page)) {
            // A download that has run dry returns what is done without the end flag, so the caller
            // can come back for more.
            case OggPageSource::Got::Waiting: return done * fb;
            case OggPageSource::Got::End: return (done * fb) | TONAL_STREAMPROC_END;
            case OggPageSource::Got::Page: break;
        }
        if (oggSerialOf(page) != codec_->serial) {
            // A page of another stream that does not begin it belongs to one multiplexed beside
            // this one.
            if (!ogg_page_bos(&page)) continue;
            // a new logical stream (a new song of a radio stream): announced by the next call
            pages_.giveBack(page);
            streamEnded_ = true;
            chained_ = true;
            return (done * fb) | TONAL_STREAMPROC_MORE;
        }
        ogg_stream_pagein(&codec_->stream, &page);
    }
    return done * fb;
}

}  // namespace tonal::vorbis
