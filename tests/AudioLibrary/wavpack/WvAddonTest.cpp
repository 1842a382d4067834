// The WavPack add-on on files made by the wavpack tool (scripts/fixtures.d/wavpack.sh): bit-exact
// lossless decodes of 8-, 16-, 24-bit and float sources, hybrid files with and without their
// correction file, seeks, self-extracting files, DSD content through the DSD
// add-on, the direct creation functions, and a download the channel waits for without blocking.
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "AudioLibrary/wavpack/tonal_wv.h"
#include "support/lib/HeldDownload.h"
#include "support/lib/RawHttpServer.h"

#include <filesystem>
#include <memory>

namespace {

using namespace vorbistest;
using testsupport::RawHttpServer;

// open() adds kWvDecode by itself, so the tests pull the data with reads; kWvFloat is asked for
// case by case, and without it 24-bit and float files come out as 16-bit samples.
constexpr uint32_t kWvDecode = TONAL_STREAM_DECODE, kWvFloat = TONAL_SAMPLE_FLOAT;

class TonalWv : public tonaltest::ManualDevice {
protected:
    // With TONARIC_FIXTURES unset dir_ stays empty and the check looks for st16.wv in the working
    // directory. A failed ASSERT here keeps the test body from running on files that are not
    // there.
    void SetUp() override {
        ManualDevice::SetUp();
        const char* root = std::getenv("TONARIC_FIXTURES");
        dir_ = root ? std::string(root) + "/wavpack/" : std::string();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "st16.wv")) << "the WavPack fixtures were not generated";
        // loaded by an earlier test of the same process, or now
        for (TONAL_PluginEntry e : {&TONALWVplugin, &TONALDSDplugin}) {
            // The add-ons are linked into the test, so the entry function's address is passed
            // where a plug-in file name would go. A zero result is accepted only with the ALREADY
            // error, which lets the tests run in any order within one process.
            if (!TONAL_PluginLoad(reinterpret_cast<const char*>(e), 0)) {
                ASSERT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
            }
        }
    }
    // Takes a name relative to dir_ and gives 0 on failure, so callers check the handle before
    // they read from it.
    TONAL_Handle open(const std::string& name, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, kWvDecode | flags);
    }
    std::string dir_;
};

TEST_F(TonalWv, LosslessFilesDecodeToTheirSourceExactly) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t rate, origres, sampleBytes;
    };
    // Each file is opened in the sample format its source has, which is why fl32 needs the float
    // flag: the decoded bytes can then be compared with the source directly.
    for (const Case c : {Case{"st16", 0, 44100, 16, 2}, Case{"u8", 0, 22050, 8, 1}, Case{"fl32", kWvFloat, 44100, 32, 4},
                         Case{"long", 0, 44100, 16, 2}}) {
        SCOPED_TRACE(c.name);
        const Bytes src = readFileBytes(dir_ + c.name + ".src");
        ASSERT_FALSE(src.empty());
        // Checks the fixture before the add-on: if wvunpack's own decode differs from the source,
        // the files are at fault and not the decoder under test.
        EXPECT_EQ(readFileBytes(dir_ + c.name + ".raw"), src) << "wvunpack disagrees with the source";
        TONAL_Handle h = open(std::string(c.name) + ".wv", c.flags);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_WV));
        EXPECT_EQ(info.freq, c.rate);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(info.origres, c.origres);
        // Asked before any read, so the length has to come from the file's headers and not from
        // having decoded to the end.
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), src.size());
        const Bytes got = readToEnd(h);
        ASSERT_EQ(got.size(), src.size());
        EXPECT_TRUE(got == src);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalWv, TwentyFourBitPlaysAsSixteenBitWithTheLowByteDroppedOrAsScaledFloat) {
    // 20-bit samples come in 3 bytes too, full scale at the 24-bit full scale
    for (const char* name : {"st24", "st20"}) {
        SCOPED_TRACE(name);
        // asInt24 sign-extends the packed samples, so negative values compare properly in both
        // checks below.
        const std::vector<int32_t> src = asInt24(readFileBytes(dir_ + name + ".src"));
        ASSERT_FALSE(src.empty());
        TONAL_Handle i16 = open(std::string(name) + ".wv");
        TONAL_Handle f32 = open(std::string(name) + ".wv", kWvFloat);
        ASSERT_NE(i16, 0u);
        ASSERT_NE(f32, 0u);
        const std::vector<int16_t> a = asInt16(readToEnd(i16));
        const std::vector<float> b = asFloat(readToEnd(f32));
        ASSERT_EQ(a.size(), src.size());
        ASSERT_EQ(b.size(), src.size());
        for (size_t k = 0; k < src.size(); ++k) {
            // The shift drops the low byte and does not round: 0x0001FF (511) becomes 1, although
            // 511 / 256 is nearly 2, and -1 stays -1. A decoder that rounds or dithers fails here.
            ASSERT_EQ(a[k], static_cast<int16_t>(src[k] >> 8)) << k;
            // 8388608 is 2^23, the 24-bit full scale, so 0x400000 becomes 0.5. A float's 24-bit
            // significand holds each of these values exactly, which is why plain equality is
            // right.
            ASSERT_EQ(b[k], static_cast<float>(src[k]) / 8388608.0f) << k;
        }
        TONAL_StreamFree(i16);
        TONAL_StreamFree(f32);
    }
    // float to 16-bit goes through the core's conversion
    TONAL_Handle fl = open("fl32.wv");
    ASSERT_NE(fl, 0u);
    const std::vector<float> fsrc = asFloat(readFileBytes(dir_ + "fl32.src"));
    const std::vector<int16_t> fi = asInt16(readToEnd(fl));
    ASSERT_EQ(fi.size(), fsrc.size());
    int worst = 0;
    // A sample of 0.5 is expected near 16384. The tolerance of one step allows for another way of
    // rounding and for +1.0, which scales to 32768 but can be at most 32767 in 16 bits.
    for (size_t k = 0; k < fi.size(); ++k) worst = std::max(worst, std::abs(fi[k] - static_cast<int>(std::lrint(fsrc[k] * 32768.0f))));
    EXPECT_LE(worst, 1);
}

TEST_F(TonalWv, AHybridFileIsLosslessWithItsCorrectionFileBesideItAndLossyWithout) {
    const Bytes src = readFileBytes(dir_ + "hy.src");
    const Bytes lossy = readFileBytes(dir_ + "hylossy.raw");
    // The test can tell the two decodes apart only if the lossy one really differs from the
    // source.
    ASSERT_NE(src, lossy);
    TONAL_Handle local = open("hy.wv");
    ASSERT_NE(local, 0u);
    EXPECT_TRUE(readToEnd(local) == src);
    // the same bytes from memory have no name, so no correction file
    const Bytes file = readFileBytes(dir_ + "hy.wv");
    TONAL_Handle mem = TONAL_StreamCreateFile(1, file.data(), 0, file.size(), kWvDecode);
    ASSERT_NE(mem, 0u);
    EXPECT_TRUE(readToEnd(mem) == lossy);
    // nor over the network, though the server would give one
    const Bytes wvc = readFileBytes(dir_ + "hy.wvc");
    // The mutex and the list come before the server, whose handler uses both by reference, so they
    // are destroyed after it.
    std::mutex m;
    std::vector<std::string> asked;
    RawHttpServer server([&](const std::string& request, RawHttpServer::Connection& c) {
        {
            std::lock_guard lk(m);
            asked.push_back(request.substr(0, request.find('\r')));
        }
        // The trailing space ties the match to the end of the path in a request line such as "GET
        // /hy.wvc HTTP/1.0". A request for the correction file would therefore succeed, and would
        // show up both in the decoded data and in the list of requests.
        const Bytes& body = request.find(".wvc ") != std::string::npos ? wvc : file;
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        if (c.write(head)) c.write(body.data(), body.size());
    });
    TONAL_Handle net = TONAL_WV_StreamCreateURL((server.baseUrl() + "hy.wv").c_str(), 0, kWvDecode, nullptr, nullptr);
    ASSERT_NE(net, 0u) << TONAL_ErrorGetCode();
    EXPECT_TRUE(readToEnd(net) == lossy);
    std::lock_guard lk(m);
    // Exactly one request: the correction file was not even asked for.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("/hy.wv "), std::string::npos);
}

TEST_F(TonalWv, SeeksLandOnTheirSample) {
    const std::vector<int16_t> src = asInt16(readFileBytes(dir_ + "long.src"));
    TONAL_Handle h = open("long.wv");
    ASSERT_NE(h, 0u);
    // Room for 4410 stereo frames: 8820 samples or 17640 bytes, a tenth of a second at 44100 Hz.
    std::vector<int16_t> got(4410 * 2);
    // The order mixes a jump forward, one back, one further forward and a return to the start,
    // each made from wherever the previous read stopped.
    for (uint64_t frame : {uint64_t{300000}, uint64_t{1234}, uint64_t{500001}, uint64_t{0}}) {
        SCOPED_TRACE(frame);
        // A 16-bit stereo frame takes 4 bytes, so frame 300000 is byte 1200000; in the source,
        // counted in samples, the same frame begins at index 600000.
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 4, TONAL_POS_BYTE | TONAL_POS_INEXACT)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), frame * 4);
        ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size() * 2)), got.size() * 2);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), src.begin() + static_cast<long>(frame * 2)));
    }
    const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    // The end itself is no valid position, so a seek to exactly the length is refused with a
    // position error.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, length, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 1, TONAL_POS_OGG));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    // the stream goes on where the last seek put it
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 4, TONAL_POS_BYTE));
    // The seek to byte 4 skipped one stereo frame, so all but 4 bytes of the source remain. The
    // two refused seeks before it must not have spoiled the channel.
    EXPECT_EQ(readToEnd(h).size(), src.size() * 2 - 4);
}

TEST_F(TonalWv, WavPackIsFoundInsideASelfExtractorWhereItMustBe) {
    const Bytes wv = readFileBytes(dir_ + "st16.wv");
    const Bytes src = readFileBytes(dir_ + "st16.src");
    auto prefixed = [&](Bytes prefix) {
        prefix.insert(prefix.end(), wv.begin(), wv.end());
        return prefix;
    };
    auto exe = [](size_t firstBlock) {
        Bytes b(firstBlock, 0);
        b[0] = 'M', b[1] = 'Z';
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        bool plays;
    };
    // The search runs from 0x6000 in steps of 256 bytes. 0x4000 is step 64, and step 145 (offset
    // 0xF100) is the last one tried, so step 146 (0xF200) is missed. Twelve bytes off a step is
    // missed too, and 512 bytes of junk without "MZ" start no search at all.
    const Case cases[] = {
        {"first block at 0x6000 + 0x4000", prefixed(exe(0x6000 + 0x4000)), true},
        {"first block in the last place searched", prefixed(exe(0x6000 + 145 * 256)), true},
        {"first block past the search", prefixed(exe(0x6000 + 146 * 256)), false},
        {"first block off the 256-byte steps", prefixed(exe(0x6000 + 0x4000 + 12)), false},
        {"leading junk", prefixed(Bytes(512, 'x')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TONAL_Handle h = TONAL_WV_StreamCreateFile(1, c.file.data(), 0, c.file.size(), kWvDecode);
        if (!c.plays) {
            EXPECT_EQ(h, 0u);
            EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
            continue;
        }
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        EXPECT_TRUE(readToEnd(h) == src);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalWv, DsdContentPlaysThroughTheDsdConverter) {
    if (!std::filesystem::exists(dir_ + "dsd64.wv")) GTEST_SKIP() << "no DSD fixture to make dsd64.wv from";
    const std::string dsf = std::string(std::getenv("TONARIC_FIXTURES")) + "/dsd/tone64.dsf";
    TONAL_Handle wv = open("dsd64.wv", kWvFloat);
    ASSERT_NE(wv, 0u) << TONAL_ErrorGetCode();
    // The same recording opened as a DSF file is the reference: it takes the DSD add-on's path
    // without WavPack in between.
    TONAL_Handle direct = TONAL_StreamCreateFile(0, dsf.c_str(), 0, 0, kWvDecode | kWvFloat);
    ASSERT_NE(direct, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo a{}, b{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(wv, &a));
    ASSERT_TRUE(TONAL_ChannelGetInfo(direct, &b));
    EXPECT_EQ(a.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_WV));
    EXPECT_EQ(a.freq, 44100u);
    EXPECT_EQ(a.flags & TONAL_SAMPLE_FLOAT, static_cast<uint32_t>(TONAL_SAMPLE_FLOAT));
    EXPECT_EQ(a.origres, b.origres);
    // the converter's attributes answer through the WavPack channel
    float rate = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(wv, TONAL_ATTRIB_DSD_RATE, &rate)) << TONAL_ErrorGetCode();
    // 2822400 is 64 times 44100, the DSD rate behind the 44100 Hz output checked above.
    EXPECT_EQ(rate, 2822400.0f);
    EXPECT_EQ(TONAL_ChannelGetLength(wv, TONAL_POS_BYTE), TONAL_ChannelGetLength(direct, TONAL_POS_BYTE));
    // The whole reference is kept, because the seek below is checked against a stretch from its
    // middle.
    const Bytes all = readToEnd(direct);
    EXPECT_TRUE(readToEnd(wv) == all);
    // a seek moves the decoder and the converter together
    ASSERT_TRUE(TONAL_ChannelSetPosition(wv, 40000 * 8, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
    std::vector<float> got(200);
    ASSERT_EQ(TONAL_ChannelGetData(wv, got.data(), 800), 800u);
    // Stereo float frames take 8 bytes, so the read begins at byte 320000 and covers 100 frames.
    // The comparison is bit for bit: a converter that kept its history from the old position would
    // give different first samples.
    EXPECT_EQ(std::memcmp(got.data(), all.data() + 40000 * 8, 800), 0);
}

TEST_F(TonalWv, TheCreationFunctionsAndTheOpenerOptionRunTheSameOpener) {
    const Bytes src = readFileBytes(dir_ + "st16.src");
    TONAL_Handle h = TONAL_WV_StreamCreateFile(0, (dir_ + "st16.wv").c_str(), 0, 0, kWvDecode);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_TRUE(readToEnd(h) == src);
    // a file the opener refuses is closed again (the leak check would see it otherwise)
    const Bytes notWv = readFileBytes(dir_ + "st16.src");
    EXPECT_EQ(TONAL_WV_StreamCreateFile(1, notWv.data(), 0, notWv.size(), kWvDecode), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    // Only one of the four callbacks is set, which is refused as a bad parameter before any data
    // is looked at.
    const TONAL_FileProcs procs = {nullptr, nullptr, [](void*, uint32_t, void*) -> uint32_t { return 0; }, nullptr};
    EXPECT_EQ(TONAL_WV_StreamCreateFileUser(1, kWvDecode, &procs, nullptr), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);

    const auto opener = reinterpret_cast<TONAL_WV_Opener>(const_cast<void*>(TONAL_GetConfigPtr(TONAL_CONFIG_WV_OPENER)));
    ASSERT_NE(opener, nullptr);
    const auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    TONAL_File f = svc->fileOpen(0, (dir_ + "st16.wv").c_str(), 0, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    // The opener works on a file object that is already open. From here on the test uses the
    // channel alone and does not touch the file again.
    TONAL_Handle viaOption = opener(f, kWvDecode | kWvFloat, 0);
    ASSERT_NE(viaOption, 0u) << TONAL_ErrorGetCode();
    // The source is 16-bit and the channel gives float, so 2 bytes per sample become 4 and the
    // length doubles.
    EXPECT_EQ(TONAL_ChannelGetLength(viaOption, TONAL_POS_BYTE), src.size() * 2);

    const auto* info = static_cast<const TONAL_PluginInfo*>(TONALWVplugin(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, TONAL_WV_VERSION_WORD);
    // An ASSERT, because the checks below read formats[0].
    ASSERT_EQ(info->formatCount, 1u);
    EXPECT_STREQ(info->formats[0].name, "WavPack");
    EXPECT_STREQ(info->formats[0].extensions, "*.wv");
}

TEST_F(TonalWv, ADownloadStallsWhereItsDataStopsThenPlaysOn) {
    struct Case {
        const char* name;
        size_t first;  // bytes sent before the server holds the rest
    };
    // long.wv comes first because a missing dsd64.wv skips out of the whole test, and by then the
    // plain case has been checked.
    for (const Case c : {Case{"long.wv", 200000}, Case{"dsd64.wv", 400000}}) {
        SCOPED_TRACE(c.name);
        if (!std::filesystem::exists(dir_ + c.name)) GTEST_SKIP() << "no DSD fixture to make dsd64.wv from";
        const Bytes file = readFileBytes(dir_ + c.name);
        TONAL_Handle local = open(c.name);
        ASSERT_NE(local, 0u);
        // A local decode of the same file is what the pieces read around the stall must add up to.
        const Bytes whole = readToEnd(local);
        testsupport::HeldDownload server(file, c.first);
        TONAL_Handle h = TONAL_StreamCreateURL(server.url(c.name).c_str(), 0, kWvDecode, nullptr, nullptr);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        // it decodes what has arrived (the first part may come slowly) and stops short of the
        // held part without blocking
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (got.empty() && std::chrono::steady_clock::now() < deadline) got = readUntilStalled(h);
        EXPECT_GT(got.size(), 0u);
        // A second round picks up data that came in after the first run of empty reads, so the
        // channel has really used up what was sent before the rest is released.
        const Bytes after = readUntilStalled(h);
        got.insert(got.end(), after.begin(), after.end());
        EXPECT_LT(got.size(), whole.size());
        server.release();
        const Bytes rest = readToEnd(h);
        got.insert(got.end(), rest.begin(), rest.end());
        // Equality of the joined pieces shows that nothing was lost, repeated or replaced by
        // silence where the data stopped.
        EXPECT_TRUE(got == whole);
        // The DSD file's output has gone through the converter, so only long.wv is also compared
        // with its PCM source.
        if (std::string(c.name) == "long.wv") {
            EXPECT_TRUE(got == readFileBytes(dir_ + "long.src"));
        }
        TONAL_StreamFree(h);
    }
}

}  // namespace
