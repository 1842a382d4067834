// The Opus add-on on files made by opusenc: against opusdec's decodes in float and 16-bit, the
// WAVE channel order, headers of later versions, the output gain, chained files with and
// without the pre-scan, seeks, and a download whose length is known only once it ends.
#include "AudioLibrary/opus/tonal_opus.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "support/lib/Gate.h"
#include "support/lib/RawHttpServer.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using namespace vorbistest;
using testsupport::Gate;
using testsupport::RawHttpServer;

// An unset variable gives an empty folder name; the existence check in SetUp then reports the
// missing fixtures.
std::string opusDir() {
    const char* dir = std::getenv("TONARIC_FIXTURES");
    return dir ? std::string(dir) + "/opus/" : std::string();
}

// The file with its identification header (alone on the first page) changed by `edit`, whose
// size may change; every other page stays as it was.
Bytes withEditedHead(const Bytes& file, const std::function<void(std::vector<uint8_t>&)>& edit) {
    // libogg takes the first page apart and builds a new one, since a page carries a checksum and
    // a table of its packet's size that a change in place would leave wrong. The result is empty
    // if no page or packet is found.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buf, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_page first;
    Bytes result;
    if (ogg_sync_pageout(&sync, &first) == 1) {
        // The original size of the first page, header and body, marks where the untouched rest of
        // the file begins. The edited page may have another size.
        const size_t firstSize = static_cast<size_t>(first.header_len + first.body_len);
        ogg_stream_state in, out;
        ogg_stream_init(&in, ogg_page_serialno(&first));
        // The new page keeps the serial number, because the pages after it carry the same one and
        // would otherwise belong to another logical stream.
        ogg_stream_init(&out, ogg_page_serialno(&first));
        ogg_stream_pagein(&in, &first);
        ogg_packet op;
        if (ogg_stream_packetout(&in, &op) == 1) {
            // The packet's bytes belong to the input stream, so the edit works on a copy that is
            // free to grow.
            std::vector<uint8_t> head(op.packet, op.packet + op.bytes);
            edit(head);
            op.packet = head.data();
            op.bytes = static_cast<long>(head.size());
            ogg_stream_packetin(&out, &op);
            ogg_page page;
            // A flush puts out the page although it is nearly empty; ogg_stream_pageout would hold
            // so small a packet back for more data. The header must stay alone on its page.
            while (ogg_stream_flush(&out, &page)) {
                result.insert(result.end(), page.header, page.header + page.header_len);
                result.insert(result.end(), page.body, page.body + page.body_len);
            }
            result.insert(result.end(), file.begin() + static_cast<long>(firstSize), file.end());
        }
        ogg_stream_clear(&in);
        ogg_stream_clear(&out);
    }
    ogg_sync_clear(&sync);
    return result;
}

// Opens the fixtures as decoding channels, which the tests read directly instead of playing them.
// The device runs at 48000 Hz, the rate Opus decodes to.
class TonalOpus : public tonaltest::ManualDevice {
protected:
    uint32_t rate() const override { return 48000; }
    void SetUp() override {
        ManualDevice::SetUp();
        dir_ = opusDir();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "st48.opus")) << "the Opus fixtures were not generated";
        // The add-on is part of the test program, so the address of its entry takes the place of a
        // file name.
        ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALOPUSplugin), 0), 0u);
    }
    TONAL_Handle open(const std::string& name, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    TONAL_Handle openBytes(const std::string& name, const Bytes& data, uint32_t flags = 0) {
        const std::string path = (std::filesystem::path(std::getenv("TONARIC_HOME")) / name).string();
        // The stream is a temporary, gone at the end of this statement, so the file is flushed and
        // closed before the library opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
        return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    std::string dir_;
};

// Compares the part both have in common and gives 0 if either is empty, so callers check the sizes
// as well.
double maxFloatDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

TEST_F(TonalOpus, DecodesAsOpusdecDoesInFloatAnd16Bit) {
    for (const char* name : {"st48", "mono44", "long"}) {
        SCOPED_TRACE(name);
        const std::vector<float> refFloat = asFloat(readFileBytes(dir_ + name + ".f32"));
        const std::vector<int16_t> ref16 = asInt16(readFileBytes(dir_ + name + ".s16"));
        ASSERT_GT(refFloat.size(), 10000u);
        TONAL_Handle h = open(std::string(name) + ".opus", TONAL_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_OPUS));
        EXPECT_EQ(info.freq, 48000u);
        // Four bytes for each float of the reference: the length has to be exact before anything
        // is decoded.
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), refFloat.size() * 4);
        const std::vector<float> got = asFloat(readToEnd(h));
        EXPECT_EQ(got.size(), refFloat.size());
        EXPECT_LE(maxFloatDifference(got, refFloat), 1e-6);
        TONAL_StreamFree(h);

        h = open(std::string(name) + ".opus");
        ASSERT_NE(h, 0u);
        const std::vector<int16_t> got16 = asInt16(readToEnd(h));
        EXPECT_EQ(got16.size(), ref16.size());
        // One step of 16 bits is allowed for rounding, where the float decode has to agree to
        // within 1e-6.
        EXPECT_LE(maxDifference(got16, ref16), 1);
    }
    TONAL_Handle h = open("st48.opus");
    const char* c = TONAL_ChannelGetTags(h, 2);
    ASSERT_NE(c, nullptr);
    std::vector<std::string> comments;
    // The comments lie one after another, each with its own terminator, and an empty string ends
    // the list. The step is therefore the length plus 1.
    for (; *c; c += std::strlen(c) + 1) comments.emplace_back(c);
    EXPECT_NE(std::find(comments.begin(), comments.end(), "title=Opus Sweep"), comments.end());
    ASSERT_NE(TONAL_ChannelGetTags(h, 9), nullptr);
    EXPECT_NE(std::string(TONAL_ChannelGetTags(h, 9)).find("libopus"), std::string::npos);
    float rate = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_OPUS_ORIGFREQ, &rate));
    EXPECT_EQ(rate, 48000.0f);
    // The original rate describes the file the encoder was given and can be read but not set.
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_OPUS_ORIGFREQ, 44100));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
}

TEST_F(TonalOpus, EveryChannelLandsWhereTheWaveOrderPutsIt) {
    for (const char* name : {"ch6-lfe.opus", "ch8-lfe.opus"}) {
        SCOPED_TRACE(name);
        TONAL_Handle h = open(name, TONAL_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        TONAL_ChannelGetInfo(h, &info);
        const std::vector<float> pcm = asFloat(readToEnd(h));
        // At least 40000 frames, so a short or empty decode fails here and not in the tone check.
        ASSERT_GT(pcm.size(), info.chans * 40000u);
        expectToneOfEachWaveChannel(pcm, info.chans, info.freq);
    }
}

TEST_F(TonalOpus, HeaderVersionsAndTheirExtraBytes) {
    const Bytes file = readFileBytes(dir_ + "st48.opus");
    struct Case {
        uint8_t version;
        size_t extra;
        bool plays;
    };
    // The upper four bits of the version decide whether the layout is compatible: 15 is 0x0F and
    // plays, 16 is 0x10 and is refused. Extra bytes are accepted from version 2 on, while version
    // 1 has a fixed size and fails with even one.
    for (const Case c : {Case{1, 0, true}, Case{1, 1, false}, Case{2, 3, true}, Case{15, 0, true}, Case{16, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << ", " << c.extra << " extra bytes");
        const Bytes edited = withEditedHead(file, [&](std::vector<uint8_t>& p) {
            // The version follows the eight letters of the header's signature.
            p[8] = c.version;
            p.insert(p.end(), c.extra, 0x55);
        });
        TONAL_Handle h = openBytes("edited.opus", edited);
        EXPECT_EQ(h != 0, c.plays) << TONAL_ErrorGetCode();
        if (!h) {
            EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
        }
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalOpus, TheOutputGainOfTheHeaderAndOfTheAttribute) {
    const std::vector<float> plain = asFloat(readFileBytes(dir_ + "st48.f32"));
    TONAL_Handle h = open("st48.opus", TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    // The gain is set before the first read, so it applies to every sample compared below. -6 dB
    // is a factor of 10^(-6/20) = 0.501187.
    ASSERT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_OPUS_GAIN, -6));
    float db = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_OPUS_GAIN, &db));
    EXPECT_NEAR(db, -6.0f, 1e-4);
    std::vector<float> got = asFloat(readToEnd(h));
    ASSERT_EQ(got.size(), plain.size());
    // The odd stride switches between the channels of the interleaved samples: 1000 is a left
    // sample, 1997 a right one.
    for (size_t i = 1000; i < got.size(); i += 997)
        EXPECT_NEAR(got[i], plain[i] * 0.501187f, 2e-6) << i;
    // a header gain of 256 (1 dB in Q7.8)
    const Bytes louder = withEditedHead(readFileBytes(dir_ + "st48.opus"), [](std::vector<uint8_t>& p) {
        // The gain is stored with its low byte first, so 0 and 1 read as 0 + 1 * 256.
        p[16] = 0;
        p[17] = 1;
    });
    h = openBytes("louder.opus", louder, TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    // The attribute starts out with the header's gain. The factor below is 10^(1/20) = 1.122018.
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_OPUS_GAIN, &db));
    EXPECT_NEAR(db, 1.0f, 1e-4);
    got = asFloat(readToEnd(h));
    ASSERT_EQ(got.size(), plain.size());
    for (size_t i = 1000; i < got.size(); i += 997) EXPECT_NEAR(got[i], plain[i] * 1.122018f, 2e-6) << i;
}

TEST_F(TonalOpus, ChainedFilesWithAndWithoutThePrescan) {
    // The length of each song on its own gives the numbers that the chained file is checked
    // against.
    uint64_t lengths[2];
    for (int i = 0; i < 2; ++i) {
        TONAL_Handle s = open("song" + std::to_string(i + 1) + ".opus");
        lengths[i] = TONAL_ChannelGetLength(s, TONAL_POS_BYTE);
        ASSERT_NE(lengths[i], ~0ull);
        TONAL_StreamFree(s);
    }
    TONAL_Handle h = open("chained.opus");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), lengths[0] + lengths[1]);
    // In this mode the length is the number of bitstreams, not of bytes.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_OGG), 2u);
    int changes = 0;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_OGG_CHANGE, 0,
                                   [](TONAL_Handle, TONAL_Handle, uint32_t, void* u) { ++*static_cast<int*>(u); }, &changes),
              0u);
    // Bitstreams count from 0, so 1 is the second song and 2 is already past the end. The change
    // is announced by the seek itself, before any data is read.
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 1, TONAL_POS_OGG)) << TONAL_ErrorGetCode();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), lengths[0]);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 2, TONAL_POS_OGG));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    // The refused seek left the position alone: exactly the second song remains.
    EXPECT_EQ(readToEnd(h).size(), lengths[1]);
    TONAL_StreamFree(h);

    // The setting has to be made before the file is opened, as the scan is part of opening it.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_OggPrescan, 0));
    h = open("chained.opus");
    ASSERT_NE(h, 0u);
    // Without the scan the number of bitstreams is not known, and ~0 reports that as an error
    // rather than as a count.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_OGG), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    // A position further in is refused for the same reason, but going back to the start still
    // works.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 96000, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_TRUE(TONAL_ChannelSetPosition(h, 0, TONAL_POS_BYTE));
    // played through: both songs, the second announced
    changes = 0;
    TONAL_ChannelSetSync(h, TONAL_SYNC_OGG_CHANGE, 0,
                         [](TONAL_Handle, TONAL_Handle, uint32_t, void* u) { ++*static_cast<int*>(u); }, &changes);
    EXPECT_EQ(readToEnd(h).size(), lengths[0] + lengths[1]);
    EXPECT_EQ(changes, 1);
}

TEST_F(TonalOpus, SeeksLandOnTheirFrame) {
    const std::vector<float> ref = asFloat(readFileBytes(dir_ + "long.f32"));
    TONAL_Handle h = open("long.opus", TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    // near the start: decoded from the first page, the frames before it skipped: exact
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 1000 * 8, TONAL_POS_BYTE));
    // 4800 stereo frames, a tenth of a second. A frame is 8 bytes but two floats, so the seek to
    // byte 8000 is frame 1000 and matches the reference from index 2000.
    std::vector<float> got(4800 * 2);
    ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size() * 4)), got.size() * 4);
    EXPECT_LE(maxFloatDifference(got, std::vector<float>(ref.begin() + 2000, ref.begin() + 2000 + 9600)), 1e-6);
    // further in: half a second of decoding before the target settles the decoder
    for (double seconds : {12.5, 3.0, 19.0}) {
        SCOPED_TRACE(seconds);
        // For 12.5 seconds this is frame 600000: byte 4800000 of the stream and index 1200000 of
        // the reference.
        const uint64_t frame = static_cast<uint64_t>(seconds * 48000);
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 8, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), frame * 8);
        ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size() * 4)), got.size() * 4);
        const std::vector<float> want(ref.begin() + static_cast<long>(frame * 2), ref.begin() + static_cast<long>(frame * 2 + got.size()));
        EXPECT_LE(maxFloatDifference(got, want), 1e-3);
    }
}

TEST_F(TonalOpus, ADownloadsLengthIsPendingUntilItEnds) {
    const Bytes file = readFileBytes(dir_ + "long.opus");
    // The handler holds its own share of the gate, so the gate lives as long as a connection may
    // still be waiting on it.
    auto gate = std::make_shared<Gate>();
    RawHttpServer server([&, gate](const std::string&, RawHttpServer::Connection& c) {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n";
        // The client gets enough to recognise the file, then the transfer stops. If it hangs up
        // early, the handler ends without waiting.
        if (!c.write(head) || !c.write(file.data(), 60000)) return;
        gate->wait();
        c.write(file.data() + 60000, file.size() - 60000);
    });
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "long.opus").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // The byte count of the file is known from the HTTP header, but the playing time of an Ogg
    // stream stands in its last page, which has not arrived.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    gate->release();
    // This position reads 0 once the download is over. The length is asked for only after that,
    // since release() merely lets the server go on.
    ASSERT_TRUE(tonaltest::eventually([&] { return TONAL_StreamGetFilePosition(h, 4) == 0; }));
    // The stream was opened without the float flag, so its length is that of the 16-bit reference.
    const uint64_t exact = readFileBytes(dir_ + "long.s16").size();
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), exact);
    EXPECT_EQ(readToEnd(h).size(), exact);
}

}  // namespace
