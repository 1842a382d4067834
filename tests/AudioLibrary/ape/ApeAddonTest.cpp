// The Monkey's Audio add-on on files made by the Java encoder (scripts/fixtures.d/ape.sh):
// bit-exact decodes of 8-, 16- and 24-bit sources at every compression level, 24-bit as 16-bit
// or float, seeks to the block, network files refused, and damaged files failing cleanly; and
// the decompressor itself over an in-memory I/O.
#include "AudioLibrary/ape/ApeDecompressor.h"
#include "AudioLibrary/ape/tonal_ape.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "support/PeakHeap.h"
#include "support/lib/RawHttpServer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

using namespace vorbistest;
using tonaric::test::PeakHeap;

constexpr uint32_t kApeDecode = TONAL_STREAM_DECODE, kApeFloat = TONAL_SAMPLE_FLOAT;

class TonalApe : public tonaltest::ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        const char* root = std::getenv("TONARIC_FIXTURES");
        dir_ = root ? std::string(root) + "/ape/" : std::string();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "st16.ape")) << "the Monkey's Audio fixtures were not generated";
        if (!TONAL_PluginLoad(reinterpret_cast<const char*>(&TONAL_APEplugin), 0)) {
            ASSERT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);  // an earlier test of this process loaded it
        }
    }
    TONAL_Handle open(const std::string& name, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, kApeDecode | flags);
    }
    TONAL_Handle openMemory(const Bytes& file, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(1, file.data(), 0, file.size(), kApeDecode | flags);
    }
    std::string dir_;
};

TEST_F(TonalApe, FilesDecodeToTheirSourceExactly) {
    struct Case {
        const char* name;
        uint32_t rate, chans, origres, sampleBytes;
    };
    for (const Case c : {Case{"st16", 44100, 2, 16, 2}, Case{"u8", 22050, 2, 8, 1}, Case{"mono", 32000, 1, 16, 2},
                         Case{"insane", 44100, 2, 16, 2}, Case{"long", 44100, 2, 16, 2}}) {
        SCOPED_TRACE(c.name);
        const Bytes src = readFileBytes(dir_ + c.name + ".src");
        ASSERT_FALSE(src.empty());
        TONAL_Handle h = open(std::string(c.name) + ".ape");
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_APE));
        EXPECT_EQ(info.freq, c.rate);
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.origres, c.origres);
        EXPECT_EQ(info.flags & TONAL_SAMPLE_8BITS, c.sampleBytes == 1 ? static_cast<uint32_t>(TONAL_SAMPLE_8BITS) : 0u);
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), src.size());
        const Bytes got = readToEnd(h);
        ASSERT_EQ(got.size(), src.size());
        EXPECT_TRUE(got == src) << "first difference at byte "
                                << (std::mismatch(got.begin(), got.end(), src.begin()).first - got.begin());
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalApe, TwentyFourBitPlaysAsSixteenBitWithTheLowByteDroppedOrAsFloat) {
    const std::vector<int32_t> src = asInt24(readFileBytes(dir_ + "st24.src"));
    ASSERT_EQ(src.size(), 2u * 48000 * 2);
    TONAL_Handle i16 = open("st24.ape");
    TONAL_Handle f32 = open("st24.ape", kApeFloat);
    ASSERT_NE(i16, 0u) << TONAL_ErrorGetCode();
    ASSERT_NE(f32, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(i16, &info));
    EXPECT_EQ(info.origres, 24u);
    EXPECT_EQ(TONAL_ChannelGetLength(i16, TONAL_POS_BYTE), src.size() * 2);
    EXPECT_EQ(TONAL_ChannelGetLength(f32, TONAL_POS_BYTE), src.size() * 4);
    const std::vector<int16_t> a = asInt16(readToEnd(i16));
    const std::vector<float> b = asFloat(readToEnd(f32));
    ASSERT_EQ(a.size(), src.size());
    ASSERT_EQ(b.size(), src.size());
    for (size_t k = 0; k < src.size(); ++k) {
        ASSERT_EQ(a[k], static_cast<int16_t>(src[k] >> 8)) << k;
        ASSERT_EQ(b[k], static_cast<float>(src[k]) / 8388608.0f) << k;
    }

    // narrower sources as float: the same conversion, at their own full scale
    TONAL_Handle u8 = open("u8.ape", kApeFloat);
    ASSERT_NE(u8, 0u);
    ASSERT_TRUE(TONAL_ChannelGetInfo(u8, &info));
    EXPECT_EQ(info.flags & TONAL_SAMPLE_8BITS, 0u);
    const Bytes u8src = readFileBytes(dir_ + "u8.src");
    const std::vector<float> u8f = asFloat(readToEnd(u8));
    ASSERT_EQ(u8f.size(), u8src.size());
    for (size_t k = 0; k < u8f.size(); ++k) ASSERT_EQ(u8f[k], (static_cast<float>(u8src[k]) - 128.0f) / 128.0f) << k;
}

TEST_F(TonalApe, SeeksLandOnTheBlockAsked) {
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "long.src"));
    ASSERT_EQ(ref.size(), 12u * 44100 * 2);
    TONAL_Handle h = open("long.ape");
    ASSERT_NE(h, 0u);
    std::vector<int16_t> got(1000 * 2);
    // inside a frame, on a frame's first block, backwards, and the last block
    for (uint64_t block : {uint64_t{300000}, uint64_t{73728}, uint64_t{1234}, uint64_t{500001}, uint64_t{12 * 44100 - 1}}) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, block * 4, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), block * 4);
        const size_t want = std::min(got.size(), ref.size() - block * 2);
        const uint32_t n = TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size() * 2)) & 0x7FFFFFFF;
        ASSERT_EQ(n, want * 2);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(want), ref.begin() + static_cast<long>(block * 2)));
    }
    const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, length, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 1, TONAL_POS_OGG));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);

    // float output counts 4 bytes a sample
    TONAL_Handle f = open("long.ape", kApeFloat);
    ASSERT_NE(f, 0u);
    ASSERT_TRUE(TONAL_ChannelSetPosition(f, uint64_t{400000} * 8, TONAL_POS_BYTE));
    std::vector<float> fl(64);
    ASSERT_EQ(TONAL_ChannelGetData(f, fl.data(), static_cast<uint32_t>(fl.size() * 4)), fl.size() * 4);
    for (size_t k = 0; k < fl.size(); ++k) EXPECT_EQ(fl[k], ref[800000 + k] / 32768.0f) << k;
}

TEST_F(TonalApe, AFileFromTheNetworkIsRefused) {
    const Bytes file = readFileBytes(dir_ + "st16.ape");
    testsupport::RawHttpServer server([&](const std::string&, testsupport::RawHttpServer::Connection& c) {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n";
        if (c.write(head)) c.write(file.data(), file.size());
    });
    EXPECT_EQ(TONAL_StreamCreateURL((server.baseUrl() + "st16.ape").c_str(), 0, kApeDecode, nullptr, nullptr), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    // the same bytes from memory play
    TONAL_Handle h = openMemory(file);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(readToEnd(h).size(), readFileBytes(dir_ + "st16.src").size());
}

TEST_F(TonalApe, DamagedFilesFailCleanly) {
    const Bytes file = readFileBytes(dir_ + "long.ape");
    const Bytes src = readFileBytes(dir_ + "long.src");
    ASSERT_GT(file.size(), 200000u);

    // not Monkey's Audio, or too little of it to open
    const char junk[] = "MAC but not a Monkey's Audio file, just words";
    EXPECT_EQ(TONAL_StreamCreateFile(1, junk, 0, sizeof junk, kApeDecode), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    for (size_t keep : {size_t{4}, size_t{40}, size_t{120}}) {
        SCOPED_TRACE(keep);
        const Bytes head(file.begin(), file.begin() + static_cast<long>(keep));
        EXPECT_EQ(openMemory(head), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }

    // cut in its third frame: what comes is the start of the source, and then the stream ends
    const Bytes cut(file.begin(), file.begin() + 170000);
    TONAL_Handle h = openMemory(cut);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    const Bytes part = readToEnd(h);
    EXPECT_LT(part.size(), src.size());
    EXPECT_GE(part.size(), size_t{2} * 73728 * 4);  // the two whole frames
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + std::min<long>(static_cast<long>(part.size()), 2 * 73728 * 4), src.begin()));

    // bytes scrambled inside the second frame: the first frame still plays exactly, the damage
    // ends the stream early instead of playing noise
    Bytes bad = file;
    for (size_t i = 100000; i < 100400; ++i) bad[i] = static_cast<uint8_t>(bad[i] * 37 + 11);
    h = openMemory(bad);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    const Bytes hurt = readToEnd(h);
    ASSERT_GE(hurt.size(), size_t{73728} * 4);
    EXPECT_LT(hurt.size(), src.size());
    EXPECT_TRUE(std::equal(hurt.begin(), hurt.begin() + 73728 * 4, src.begin()));
}

// The decompressor's I/O over bytes in memory, counting back from the end on method 2.
class ApeMemoryIo final : public tonal::ape::ApeIo {
public:
    explicit ApeMemoryIo(Bytes bytes) : bytes_(std::move(bytes)) {}
    int open(const char*) override { return 0; }
    int close() override { return 0; }
    int read(void* buffer, uint32_t count, uint32_t* got) override {
        const size_t n = std::min<size_t>(count, bytes_.size() - std::min(at_, bytes_.size()));
        if (n) std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        *got = static_cast<uint32_t>(n);
        return n == count ? 0 : tonal::ape::kApeIoReadError;
    }
    int write(const void*, uint32_t, uint32_t* written) override {
        *written = 0;
        return 0;
    }
    int seek(int64_t distance, int method) override {
        const int64_t to = method == 0 ? distance
                           : method == 1 ? static_cast<int64_t>(at_) + distance
                                         : static_cast<int64_t>(bytes_.size()) - distance;
        if (method < 0 || method > 2 || to < 0) return 1;
        at_ = static_cast<size_t>(to);
        return 0;
    }
    int create(const char*) override { return 0; }
    int remove() override { return 0; }
    int setEndOfFile() override { return 0; }
    int64_t position() override { return static_cast<int64_t>(at_); }
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
    int name(char*) override { return 0; }

private:
    Bytes bytes_;
    size_t at_ = 0;
};

TEST(ApeDecompressor, AnswersItsInformationHandsOutBlocksAndFailsWithValues) {
    const char* root = std::getenv("TONARIC_FIXTURES");
    const std::string dir = root ? std::string(root) + "/ape/" : std::string();
    ApeMemoryIo io(readFileBytes(dir + "st24.ape"));
    ASSERT_GT(io.size(), 0) << "the Monkey's Audio fixtures were not generated";
    int error = -1;
    auto d = tonal::ape::ApeDecompressor::create(io, &error);
    ASSERT_TRUE(d);
    EXPECT_EQ(error, tonal::ape::kApeOk);
    struct Info {
        int id;
        int64_t value;
    };
    for (const Info i : {Info{1003, 48000}, Info{1004, 24}, Info{1005, 3}, Info{1006, 2}, Info{1007, 6}, Info{2002, 96000},
                         Info{1008, -1}}) {
        EXPECT_EQ(d->info(i.id), i.value) << i.id;
    }
    const Bytes src = readFileBytes(dir + "st24.src");
    std::vector<uint8_t> blocks(1024 * 6);
    int got = 0;
    EXPECT_EQ(d->getData(blocks.data(), 1024, &got), tonal::ape::kApeOk);
    ASSERT_EQ(got, 1024);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), src.begin()));
    // the last block, then nothing more
    ASSERT_EQ(d->seek(95999), tonal::ape::kApeOk);
    EXPECT_EQ(d->getData(blocks.data(), 1024, &got), tonal::ape::kApeOk);
    ASSERT_EQ(got, 1);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.begin() + 6, src.end() - 6));
    EXPECT_EQ(d->getData(blocks.data(), 1024, &got), tonal::ape::kApeOk);
    EXPECT_EQ(got, 0);
    // out of range asks are refused and change nothing
    EXPECT_NE(d->seek(96000), tonal::ape::kApeOk);
    EXPECT_NE(d->seek(-1), tonal::ape::kApeOk);
    EXPECT_NE(d->getData(nullptr, 10, &got), tonal::ape::kApeOk);
    ASSERT_EQ(d->seek(10), tonal::ape::kApeOk);
    EXPECT_EQ(d->getData(blocks.data(), 2, &got), tonal::ape::kApeOk);
    ASSERT_EQ(got, 2);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.begin() + 12, src.begin() + 60));

    ApeMemoryIo junk(Bytes(4096, 0x4D));
    EXPECT_FALSE(tonal::ape::ApeDecompressor::create(junk, &error));
    EXPECT_EQ(error, tonal::ape::kApeErrorNotMonkeysAudio);
}

// A header of a few hundred bytes declaring four million frames had FFmpeg's demuxer reserve
// a table entry for each and the whole declared seek table (144 MB here, up to 1.8 GB) before
// it read a frame, and a frame declared larger than its file a packet of its size; what the
// header declares is held against the file's length first.
TEST(ApeDecompressor, AHeaderDeclaringMoreThanTheFileHoldsIsRefusedBeforeAnythingIsReserved) {
    auto put = [](Bytes& b, size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    constexpr uint32_t kFrames = 4u << 20;
    // Descriptor and header of a current file: the seek table and frame count as declared.
    auto current = [&](uint32_t seekTableBytes, uint32_t frames) {
        Bytes b(614, 0);
        std::memcpy(b.data(), "MAC ", 4);
        put(b, 4, 3990, 2);
        put(b, 8, 52, 4);  // descriptor
        put(b, 12, 24, 4);  // header
        put(b, 16, seekTableBytes, 4);
        put(b, 52 + 4, 73728, 4);  // blocks a frame
        put(b, 52 + 8, 100, 4);  // in the last frame
        put(b, 52 + 12, frames, 4);
        put(b, 52 + 16, 16, 2);
        put(b, 52 + 18, 2, 2);
        put(b, 52 + 20, 44100, 4);
        return b;
    };
    // The header of a file older than version 3980, with or without its own seek-table count.
    auto old = [&](uint16_t flags, uint32_t frames) {
        Bytes b(321, 0);
        std::memcpy(b.data(), "MAC ", 4);
        put(b, 4, 3970, 2);
        put(b, 6, 2000, 2);
        put(b, 8, flags | 32u, 2);
        put(b, 10, 2, 2);
        put(b, 12, 44100, 4);
        put(b, 24, frames, 4);
        put(b, 28, 100, 4);
        if (flags & 16) put(b, 32, frames, 4);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    // Two frames whose second starts 200 MB into a file of 614 bytes.
    Bytes farFrame = current(8, 2);
    put(farFrame, 52 + 24 + 4, 200u << 20, 4);
    // An old file of two frames whose last holds 1.7 G blocks, more than its file could hold
    // (found by the fuzzer: the demuxer reserved 150 MB for its packet).
    Bytes hugeLastFrame = old(0, 2);
    put(hugeLastFrame, 20, 0xB200002Eu, 4);  // a WAV tail longer than the file
    put(hugeLastFrame, 28, 0x64004000u, 4);
    const Case cases[] = {
        {"current", current(kFrames * 4, kFrames)},
        {"current, a seek table of 4 GB", current(0xFFFFFFF0u, 16)},
        {"old", old(0, kFrames)},
        {"old with its seek-table count", old(16, kFrames)},
        {"a frame larger than its file", farFrame},
        {"a last frame of 1.7 G blocks", hugeLastFrame},
    };
    for (const Case& c : cases) {
        ApeMemoryIo io(c.file);
        int error = -1;
        const auto run = PeakHeap::within(16 << 20, [&] {
            auto d = tonal::ape::ApeDecompressor::create(io, &error);
            // what a player does next with one that opened
            std::vector<uint8_t> blocks(1024 * 8);
            int got = 0;
            if (d) d->getData(blocks.data(), 1024, &got);
            return !d;
        });
        EXPECT_TRUE(run.ok) << c.what << ": held " << run.peakBytes << " bytes at once";
        EXPECT_EQ(error, tonal::ape::kApeErrorNotMonkeysAudio) << c.what;
    }
}

}  // namespace
