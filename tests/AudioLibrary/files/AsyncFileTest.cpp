// Files read ahead on the reader thread (TONAL_ASYNCFILE) and files mapped into memory: the
// data a decoder sees is exactly the file's, across ring wraps, seeks, growth and read errors.
#include "AudioLibrary/TonalTest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using tonaltest::ManualDevice;
using Bytes = std::vector<uint8_t>;

using tonaltest::putLe32;

using tonaltest::operator+;

// A 16-bit stereo WAVE file whose samples never repeat within 64 KiB, so that misplaced bytes show.
Bytes waveFile(uint32_t dataBytes, Bytes* samples = nullptr) {
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first eight bytes: 44 header bytes plus the data, less 8.
    // For 1000 data bytes it is 1036, in a file of 1044.
    putLe32(b, 36 + dataBytes);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    putLe32(b, 16);
    // Little-endian 16-bit fields: format 1 (PCM), then two channels.
    b.insert(b.end(), {1, 0, 2, 0});
    putLe32(b, 44100);
    putLe32(b, 44100 * 4);
    // Four bytes per frame and 16 bits per sample, then the data chunk's tag. With the size that
    // follows, the header comes to 44 bytes, the number the tests below add or skip to turn a
    // sample offset into a file offset.
    b.insert(b.end(), {4, 0, 16, 0, 'd', 'a', 't', 'a'});
    putLe32(b, dataBytes);
    Bytes data(dataBytes);
    for (uint32_t i = 0; i < dataBytes; ++i) data[i] = static_cast<uint8_t>((i * 131u + (i >> 16) * 7u) & 0xFF);
    // Only the sample bytes are handed out, without the header, since that is what a decoding
    // channel returns.
    if (samples) *samples = data;
    return b + data;
}

std::string tempPath(const std::string& name) {
    const char* home = std::getenv("TONARIC_HOME");
    return std::string(home ? home : "/tmp") + "/" + name;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    // The stream closes when the function returns, so the bytes are written out before a test
    // opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TonalAsyncFiles : public ManualDevice {};

TEST_F(TonalAsyncFiles, ReadAheadDeliversTheFileExactlyAcrossRingSizesAndSeeks) {
    Bytes samples;
    const std::string path = tempPath("big.wav");
    writeFile(path, waveFile(300000, &samples));
    struct Case {
        uint32_t option;  // option 45 as set
        // Every size is a multiple of the 4-byte frame, and most do not divide the 300000 sample
        // bytes, so the last read comes up short: 42 reads of 7000 leave 6000.
        uint32_t chunk;   // decoder read size
    } cases[] = {{0, 1000}, {20000, 7000}, {65536, 20000}, {65536, 332}, {200000, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ring option " + std::to_string(c.option) + ", reads of " + std::to_string(c.chunk));
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_AsyncFileBufferBytes, c.option));
        TONAL_Handle h = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_ASYNCFILE);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info;
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.flags & TONAL_ASYNCFILE, uint32_t{TONAL_ASYNCFILE});
        Bytes first(c.chunk);
        ASSERT_EQ(TONAL_ChannelGetData(h, first.data(), c.chunk), c.chunk);
        // what the reader holds ahead of the decoder, never more than its ring
        const uint64_t ahead = TONAL_StreamGetFilePosition(h, 7);
        // The bound is the setting as read back, not c.option, because the first case sets 0.
        EXPECT_LE(ahead, TONAL_GetConfig(TONAL_CONFIG_AsyncFileBufferBytes));
        // The first chunk was already consumed before the query above, so it has to be put back in
        // front of the rest.
        Bytes all = first + tonaltest::readChannel<Bytes>(h, c.chunk);
        EXPECT_TRUE(all == samples) << "got " << all.size() << " bytes";
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
        // Sample offsets on frame boundaries, taken after the stream has ended: back from 300000
        // to 200000, back almost to the start, then forward. Each one must also bring the ended
        // stream to life again.
        for (uint64_t to : {200000ull, 4ull, 123456ull}) {
            ASSERT_TRUE(TONAL_ChannelSetPosition(h, to, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
            Bytes part(5000);
            ASSERT_EQ(TONAL_ChannelGetData(h, part.data(), 5000), 5000u);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), samples.begin() + static_cast<long>(to))) << "at " << to;
        }
        ASSERT_TRUE(TONAL_StreamFree(h));
    }
    // a memory block is never read ahead
    Bytes file = waveFile(1000);
    TONAL_Handle m = TONAL_StreamCreateFile(1, file.data(), 0, file.size(), TONAL_STREAM_DECODE | TONAL_ASYNCFILE);
    ASSERT_NE(m, 0u);
    TONAL_ChannelInfo info;
    ASSERT_TRUE(TONAL_ChannelGetInfo(m, &info));
    EXPECT_EQ(info.flags & TONAL_ASYNCFILE, 0u);
    // With no reader there is no read-ahead amount to report, and the query gives all ones.
    EXPECT_EQ(TONAL_StreamGetFilePosition(m, 7), ~0ull);
}

// A file still being downloaded behind the application's procedures: its length procedure gives
// the size it will have, its reads what has arrived. Reads and seeks must all come from one
// thread.
struct Download {
    Bytes data;
    // How many bytes, header included, have arrived. The test raises it while the reader's thread
    // may be reading, hence the atomic.
    std::atomic<size_t> visible{0};
    uint64_t pos = 0;
    std::atomic<uint32_t> lengthCalls{0};
    std::atomic<uint32_t> failAfter{UINT32_MAX};  // reads at or beyond this offset fail
    std::atomic<bool> otherThread{false};
    // The thread of the first read or seek; a default id names no thread and so means none has
    // called yet.
    std::thread::id caller{};
    void note() {
        if (caller == std::thread::id()) caller = std::this_thread::get_id();
        if (caller != std::this_thread::get_id()) otherThread = true;
    }
    static void close(void*) {}
    static uint64_t length(void* u) {
        auto* d = static_cast<Download*>(u);
        // length does not call note(), so it may be called from a thread other than the reading
        // one without setting otherThread.
        ++d->lengthCalls;
        return d->data.size();
    }
    static uint32_t read(void* buf, uint32_t len, void* u) {
        auto* d = static_cast<Download*>(u);
        d->note();
        // All ones reports a failure, while 0 below only means that nothing more has arrived yet.
        if (d->pos >= d->failAfter) return 0xFFFFFFFFu;
        const size_t visible = d->visible;
        // The comparison comes first because the subtraction is unsigned and would wrap if pos
        // were past visible.
        uint64_t n = std::min<uint64_t>(len, visible > d->pos ? visible - d->pos : 0);
        // A read that crosses failAfter is cut short, and the next one fails. With failAfter at
        // 20044 and pos at 20000, a request for 4096 gives 44 bytes.
        n = std::min<uint64_t>(n, d->failAfter - d->pos);
        std::memcpy(buf, d->data.data() + d->pos, n);
        d->pos += n;
        return static_cast<uint32_t>(n);
    }
    static TONAL_Bool seek(uint64_t off, void* u) {
        auto* d = static_cast<Download*>(u);
        d->note();
        // Seeking exactly to the end of the arrived data is allowed; the next read there returns
        // 0.
        if (off > d->visible) return 0;
        d->pos = off;
        return 1;
    }
};

TEST_F(TonalAsyncFiles, ReadAheadOfAGrowingFileWaitsForItsData) {
    Bytes samples;
    Download d;
    d.data = waveFile(100000, &samples);
    // The whole header and 30000 sample bytes are there, so the stream can be created while its
    // length already promises 100000.
    d.visible = 44 + 30000;
    TONAL_FileProcs procs{&Download::close, &Download::length, &Download::read, &Download::seek};
    TONAL_Handle h = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE | TONAL_ASYNCFILE, &procs, &d);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    Bytes got = tonaltest::readChannel<Bytes>(h, 7000);
    EXPECT_EQ(got.size(), 30000u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_OK);  // not the end: more is coming
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
    const uint32_t callsBefore = d.lengthCalls;
    EXPECT_EQ(TONAL_ChannelGetData(h, got.data(), 100), 0u);
    EXPECT_GT(d.lengthCalls.load(), callsBefore);  // the reader asked whether the file grew

    d.visible = 44 + 77776;
    Bytes more = tonaltest::readChannel<Bytes>(h, 7000);
    // Only the newly arrived part comes out, 47776 bytes: nothing is repeated or lost where the
    // decoder had run dry.
    EXPECT_EQ(more.size(), 77776u - 30000u);
    d.visible = d.data.size();
    Bytes rest = tonaltest::readChannel<Bytes>(h, 7000);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    EXPECT_TRUE(got + more + rest == samples);
    EXPECT_FALSE(d.otherThread);
    // The caller is fixed at the first read or seek, so this covers the reads made while the
    // stream was being created too.
    EXPECT_NE(d.caller, std::this_thread::get_id());  // the reader's thread read the file
    ASSERT_TRUE(TONAL_StreamFree(h));
}

TEST_F(TonalAsyncFiles, ReadErrorEndsTheFileWhereTheReadDataEnds) {
    Bytes samples;
    Download d;
    d.data = waveFile(50000, &samples);
    d.visible = d.data.size();
    d.failAfter = 44 + 20000;
    TONAL_FileProcs procs{&Download::close, &Download::length, &Download::read, &Download::seek};
    // A ring smaller than the 20044 readable bytes makes the reader refill it several times before
    // it meets the error.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_AsyncFileBufferBytes, 8192));
    TONAL_Handle h = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE | TONAL_ASYNCFILE, &procs, &d);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    Bytes got = tonaltest::readChannel<Bytes>(h, 3000);
    ASSERT_LE(got.size(), 20000u);
    EXPECT_EQ(got.size(), 20000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()));
    // The decoder sees an ordinary end after six reads of 3000 and one of 2000, not a separate
    // read error.
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
}

TEST_F(TonalAsyncFiles, AddonsMayMapTheWholeFile) {
    const Bytes file = waveFile(20000);
    const std::string path = tempPath("mapped.wav");
    writeFile(path, file);
    const TONAL_AddonFunctions* svc = tonaltest::addonServices();
    struct Case {
        const char* name;
        uint32_t flags;
        // Bit 4 asks for the mapping; the loop adds bit 1 in every case.
        uint32_t coreFlags;
        uint64_t offset;
        bool mapped;
        bool async;
    } cases[] = {
        {"mapped", 0, 4, 0, true, false},
        {"mapped, read-ahead asked", TONAL_ASYNCFILE, 4, 0, true, false},
        {"mapped from an offset", 0, 4, 44, true, false},
        {"descriptor", 0, 0, 0, false, false},
        {"descriptor with read-ahead", TONAL_ASYNCFILE, 0, 44, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TONAL_File f = svc->fileOpen(0, path.c_str(), c.offset, 0, c.flags, c.coreFlags | 1);
        ASSERT_NE(f, nullptr) << TONAL_ErrorGetCode();
        // Here this selector yields the mapped memory, or null when the file is read through a
        // descriptor.
        const char* memory = svc->fileGetTags(f, 0xFFFFFFFFu);
        EXPECT_EQ(memory != nullptr, c.mapped);
        if (memory) {
            // The memory begins at the requested offset, not at the start of the file.
            EXPECT_EQ(std::memcmp(memory, file.data() + c.offset, file.size() - c.offset), 0);
        }
        // A mapping wins over read-ahead: in the second case the flag is asked for but must not be
        // reported.
        EXPECT_EQ((svc->fileGetFlags(f) & TONAL_ASYNCFILE) != 0, c.async);
        // Ten bytes more than the file holds, so the read has to stop at the end. From offset 44,
        // 20054 are asked for and 20000 come back.
        Bytes read(file.size() + 10);
        EXPECT_EQ(svc->fileRead(f, read.data(), static_cast<uint32_t>(read.size())), file.size() - c.offset);
        EXPECT_EQ(std::memcmp(read.data(), file.data() + c.offset, file.size() - c.offset), 0);
        EXPECT_TRUE(svc->fileAtEnd(f));
        svc->fileClose(f);
    }
    // Core flags 5 are the 4 | 1 of the mapped cases, so a missing file is tried on the mapping
    // path.
    EXPECT_EQ(svc->fileOpen(0, tempPath("absent.wav").c_str(), 0, 0, 0, 5), nullptr);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEOPEN);
}

}  // namespace
