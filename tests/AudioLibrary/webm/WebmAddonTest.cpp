// The WebM add-on on files made by ffmpeg and mkvmerge: each codec plays as the same stream
// taken out of its container does in our own decoders; the video-first file, laced blocks, the
// length with and without a Duration, seeks, tags, attributes and the plug-in record.
#include "AudioLibrary/opus/tonal_opus.h"
#include "AudioLibrary/platform/tonal_platform.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "AudioLibrary/webm/MatroskaDemuxer.h"
#include "AudioLibrary/webm/MkvBuilder.h"
#include "AudioLibrary/webm/WebmStream.h"
#include "AudioLibrary/webm/tonal_webm.h"
#include "support/lib/Gate.h"
#include "support/lib/RawHttpServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using vorbistest::asFloat;
using vorbistest::Bytes;
using vorbistest::readFileBytes;
using vorbistest::readToEnd;

std::string webmDir() {
    const char* dir = std::getenv("TONARIC_FIXTURES");
    return dir ? std::string(dir) + "/webm/" : std::string();
}

class TonalWebm : public tonaltest::ManualDevice {
protected:
    uint32_t rate() const override { return 48000; }
    void SetUp() override {
        ManualDevice::SetUp();
        dir_ = webmDir();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "opus.webm")) << "the WebM fixtures were not generated";
        // the inner channels of Opus tracks are the Opus add-on's (loaded once per process)
        for (TONAL_PluginEntry e : {&TONALOPUSplugin, &TONALWEBMplugin})
            ASSERT_TRUE(TONAL_PluginLoad(reinterpret_cast<const char*>(e), 0) || TONAL_ErrorGetCode() == TONAL_ERROR_ALREADY);
    }
    TONAL_Handle open(const std::string& name, uint32_t flags = TONAL_SAMPLE_FLOAT) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    TONAL_Handle openBytes(const std::string& name, const Bytes& data, uint32_t flags = TONAL_SAMPLE_FLOAT) {
        const std::string path = (std::filesystem::path(std::getenv("TONARIC_HOME")) / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
        return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    std::string dir_;
};

double webmMaxDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0, size_t count = SIZE_MAX) {
    double worst = 0;
    const size_t end = std::min({a.size(), b.size(), count == SIZE_MAX ? SIZE_MAX : from + count});
    for (size_t i = from; i < end; ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

// Packets of the file's first audio track that hold more than one frame.
int lacedPackets(const Bytes& file) {
    tonal::webm::MemoryIo io(file.data(), file.size());
    auto m = tonal::webm::MatroskaDemuxer::open(io);
    if (!m) return -1;
    tonal::webm::MkvPacket p;
    int laced = 0;
    while (m->readPacket(p) == 1) laced += p.frames.size() > 1;
    return laced;
}

TEST_F(TonalWebm, EachCodecPlaysAsItsStreamTakenOutDoes) {
    struct Case {
        const char* file;
        const char* ref;
        uint32_t ctype;
    };
    const Case cases[] = {
        {"opus.webm", "opus.ogg", TONAL_CTYPE_STREAM_OPUS},
        {"vorbis.mka", "vorbis.ogg", TONAL_CTYPE_STREAM_VORBIS},
        {"mp3.mkv", "mp3.mp3", TONAL_CTYPE_STREAM_MP3},
        {"aac.mkv", "aac.aac", TONAL_CTYPE_STREAM_CA},
        {"video-first.mkv", "video-first.ogg", TONAL_CTYPE_STREAM_OPUS},
        {"streamed.webm", "streamed.ogg", TONAL_CTYPE_STREAM_OPUS},
        {"vorbis-mkvmerge.mka", "vorbis.ogg", TONAL_CTYPE_STREAM_VORBIS},
        {"mp3-mkvmerge.mka", "mp3.mp3", TONAL_CTYPE_STREAM_MP3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TONAL_Handle ref = open(c.ref);
        ASSERT_NE(ref, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo refInfo{};
        TONAL_ChannelGetInfo(ref, &refInfo);
        const Bytes wantBytes = readToEnd(ref);
        TONAL_StreamFree(ref);
        ASSERT_GT(wantBytes.size(), 48000u * 4);

        TONAL_Handle h = open(c.file);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_EQ(info.ctype, refInfo.ctype);
        EXPECT_EQ(info.freq, refInfo.freq);
        EXPECT_EQ(info.chans, refInfo.chans);
        EXPECT_TRUE(info.flags & TONAL_SAMPLE_FLOAT);
        const Bytes gotBytes = readToEnd(h);
        ASSERT_EQ(gotBytes.size(), wantBytes.size());
        EXPECT_EQ(webmMaxDifference(asFloat(gotBytes), asFloat(wantBytes)), 0.0);
        TONAL_StreamFree(h);
    }
    // 16-bit output comes from the inner channel's format too
    TONAL_Handle h = open("opus.webm", 0);
    ASSERT_NE(h, 0u);
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    EXPECT_FALSE(info.flags & TONAL_SAMPLE_FLOAT);
    const Bytes got16 = readToEnd(h);
    TONAL_StreamFree(h);
    h = open("opus.ogg", 0);
    EXPECT_EQ(got16, readToEnd(h));
    TONAL_StreamFree(h);
}

TEST_F(TonalWebm, TheLacedFixturesAreLaced) {
    // mkvmerge laces Vorbis (Xiph) and MPEG audio (EBML); ffmpeg does not lace
    EXPECT_GT(lacedPackets(readFileBytes(dir_ + "vorbis-mkvmerge.mka")), 0);
    EXPECT_GT(lacedPackets(readFileBytes(dir_ + "mp3-mkvmerge.mka")), 0);
    EXPECT_EQ(lacedPackets(readFileBytes(dir_ + "opus.webm")), 0);
}

TEST_F(TonalWebm, LengthFromTheDurationOrFromTheLastCluster) {
    for (const char* name : {"opus.webm", "streamed.webm"}) {
        SCOPED_TRACE(name);
        const Bytes file = readFileBytes(dir_ + name);
        tonal::webm::MemoryIo io(file.data(), file.size());
        auto m = tonal::webm::MatroskaDemuxer::open(io);
        ASSERT_TRUE(m);
        const bool streamed = std::string(name) == "streamed.webm";
        EXPECT_EQ(m->duration().has_value(), !streamed);
        EXPECT_EQ(m->hasCues(), !streamed);

        TONAL_Handle h = open(name);
        ASSERT_NE(h, 0u);
        const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
        ASSERT_NE(length, ~0ull) << TONAL_ErrorGetCode();
        const uint64_t decoded = readToEnd(h).size();
        // the container's times end with the last packet; the decoder drops the pre-skip
        const uint64_t packetBytes = 960 * 8;
        EXPECT_NEAR(static_cast<double>(length), static_cast<double>(decoded), 2.0 * packetBytes);
        // a length found from the clusters becomes what came out once the end is reached;
        // one from the Duration stays
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), streamed ? decoded : length);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalWebm, TagsAttributesAndThePluginRecord) {
    TONAL_Handle h = open("opus.webm");
    ASSERT_NE(h, 0u);
    auto list = [](const char* t) {
        std::vector<std::string> out;
        for (; t && *t; t += std::strlen(t) + 1) out.emplace_back(t);
        return out;
    };
    const auto fileTags = list(TONAL_ChannelGetTags(h, TONAL_TAG_WEBM));
    EXPECT_NE(std::find(fileTags.begin(), fileTags.end(), "ARTIST=Fixture Band"), fileTags.end());
    const auto trackTags = list(TONAL_ChannelGetTags(h, TONAL_TAG_WEBM_TRACK));
    ASSERT_FALSE(trackTags.empty());
    EXPECT_TRUE(std::any_of(trackTags.begin(), trackTags.end(), [](const std::string& t) { return t.rfind("DURATION=", 0) == 0; }));
    EXPECT_EQ(std::find(trackTags.begin(), trackTags.end(), "ARTIST=Fixture Band"), trackTags.end());
    // other types come from the inner channel: the re-wrapped stream's comments are empty
    EXPECT_EQ(TONAL_ChannelGetTags(h, 2), nullptr);

    float v = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_WEBM_TRACK, &v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_WEBM_TRACKS, &v));
    EXPECT_EQ(v, 1.0f);
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_WEBM_TRACK, 2));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    EXPECT_FALSE(TONAL_ChannelGetAttribute(h, 0x16002, &v));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
    TONAL_StreamFree(h);

    h = open("video-first.mkv");
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_WEBM_TRACK, &v));
    EXPECT_EQ(v, 2.0f);
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_WEBM_TRACKS, &v));
    EXPECT_EQ(v, 2.0f);
    TONAL_StreamFree(h);

    EXPECT_EQ(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALWEBMplugin), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    const auto* info = static_cast<const TONAL_PluginInfo*>(TONALWEBMplugin(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x00000006u);
    ASSERT_EQ(info->formatCount, 1u);
    EXPECT_EQ(info->formats[0].ctype, 0xFFFFFFFFu);
    EXPECT_STREQ(info->formats[0].extensions, "*.webm;*.mkv;*.mka");
}

TEST_F(TonalWebm, FilesThatDoNotPlaySayWhy) {
    using namespace mkvtest;
    const Bytes header = ebmlHeader("matroska");
    // video only: no audio track
    const Bytes videoOnly = cat({header, segment(cat({info(), tracks({TrackSpec{1, 1, "V_VP8", {}, 0, 0, 0, {}}}),
                                                     cluster(0, simpleBlock(1, 0, filled(100, 7)))}))});
    EXPECT_EQ(openBytes("video-only.mkv", videoOnly), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_WEBM_NOAUDIO);
    // a Vorbis track whose private data announces four header packets
    const Bytes badVorbis = cat({header, segment(cat({info(), tracks({TrackSpec{1, 2, "A_VORBIS", {3, 1, 1, 1, 9, 9, 9, 9}, 44100, 2, 0, {}}}),
                                                      cluster(0, simpleBlock(1, 0, filled(100, 7)))}))});
    EXPECT_EQ(openBytes("bad-vorbis.mka", badVorbis), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_CODEC);
    // an Opus track whose first block claims 1 GiB: refused before anything is read into memory
    const Bytes opusHead = readFileBytes(dir_ + "opus.webm");
    tonal::webm::MemoryIo io(opusHead.data(), opusHead.size());
    auto m = tonal::webm::MatroskaDemuxer::open(io);
    ASSERT_TRUE(m);
    bool ok = false;
    const auto priv = m->codecPrivate(0, ok);
    ASSERT_TRUE(ok);
    const Bytes hostile = cat({header, segment(cat({info(), tracks({TrackSpec{1, 2, "A_OPUS", Bytes(priv[0].first, priv[0].first + priv[0].second), 48000, 2, 0, {}}}),
                                                    elUnknown(0x1F43B675), uintEl(0xE7, 0), elHeader(0xA3, uint64_t{1} << 30),
                                                    blockBody(1, 0, 0x80, filled(64, 1))}))});
    EXPECT_EQ(openBytes("hostile.webm", hostile), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_CODEC);
    // not Matroska at all: the add-on passes, the core's own decoders take it
    TONAL_Handle wav = open("../vorbis/st44.wav");
    if (std::filesystem::exists(dir_ + "../vorbis/st44.wav")) {
        EXPECT_NE(wav, 0u);
        TONAL_StreamFree(wav);
    }
}

// How many frames later than `from` in `ref` the samples of `got` stand (within +-range), with
// the summed difference at that offset.
std::pair<long, double> webmAlignment(const std::vector<float>& got, const std::vector<float>& ref, size_t from,
                                      uint32_t chans, long range) {
    std::pair<long, double> best{0, 1e300};
    const size_t start = got.size() / 2, count = std::min<size_t>(4000, got.size() - start);
    for (long d = -range; d <= range; ++d) {
        double e = 0;
        for (size_t i = start; i < start + count && e < best.second; ++i) {
            const long j = static_cast<long>(from + i) + d * static_cast<long>(chans);
            if (j < 0 || static_cast<size_t>(j) >= ref.size()) {
                e = 1e300;
                break;
            }
            e += std::fabs(double(got[i]) - ref[static_cast<size_t>(j)]);
        }
        if (e < best.second) best = {d, e};
    }
    return best;
}

TEST_F(TonalWebm, SeeksLandOnThePacketAtOrBeforeTheTarget) {
    struct Case {
        const char* file;
        double packetMs;  // the longest packet
        double error;     // what the decoder may differ by once it restarts mid-stream
    };
    // streamed.webm has no cues: its seeks use the index built while it played
    const Case cases[] = {{"opus.webm", 20, 0.5}, {"streamed.webm", 20, 0.5}, {"mp3.mkv", 26.2, 1e-9}, {"vorbis.mka", 23.3, -1},
                          {"aac.mkv", 23.3, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TONAL_Handle h = open(c.file);
        ASSERT_NE(h, 0u);
        const std::vector<float> ref = asFloat(readToEnd(h));
        TONAL_ChannelInfo info{};
        TONAL_ChannelGetInfo(h, &info);
        const uint64_t frameBytes = info.chans * 4;
        for (double at : {2.5, 0.7, 4.01}) {
            SCOPED_TRACE(at);
            const uint64_t target = TONAL_ChannelSeconds2Bytes(h, at);
            ASSERT_TRUE(TONAL_ChannelSetPosition(h, target, TONAL_POS_BYTE | TONAL_POS_INEXACT)) << TONAL_ErrorGetCode();
            const uint64_t landed = TONAL_ChannelGetPosition(h, TONAL_POS_BYTE);
            ASSERT_LE(landed, target);
            EXPECT_LT(static_cast<double>(target - landed) / frameBytes / info.freq * 1000, c.packetMs);
            std::vector<uint8_t> buf(info.freq * frameBytes / 4);
            const uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
            ASSERT_EQ(n, buf.size());
            if (c.error >= 0) {
                // the same samples as played straight through, within a millisecond of timestamp
                // rounding (and, for Opus, once its decoder has settled again)
                const auto [offset, sum] = webmAlignment(asFloat(buf), ref, landed / 4, info.chans, 100);
                EXPECT_LE(std::abs(offset), static_cast<long>(info.freq / 1000 + 1));
                EXPECT_LE(sum / 4000, c.error / 10);
            }
            ASSERT_TRUE(TONAL_ChannelSetPosition(h, target, TONAL_POS_BYTE));
            EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), target);
        }
        // at or past the end
        EXPECT_FALSE(TONAL_ChannelSetPosition(h, TONAL_ChannelGetLength(h, TONAL_POS_BYTE), TONAL_POS_BYTE));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalWebm, AGrowingDownloadSeeksWithinWhatCameAndStallsUntilTheRest) {
    // its cues come before its clusters: a download that has begun holds them
    const Bytes file = readFileBytes(dir_ + "cuesfront.webm");
    // the same seek in the whole file gives what the download must give
    TONAL_Handle local = open("cuesfront.webm");
    ASSERT_NE(local, 0u);
    const uint64_t target = TONAL_ChannelSeconds2Bytes(local, 1.0);
    ASSERT_TRUE(TONAL_ChannelSetPosition(local, target, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
    const Bytes want = readToEnd(local);
    TONAL_StreamFree(local);
    ASSERT_GT(want.size(), 48000u * 8 * 4);

    const size_t held = file.size() / 2;  // about three seconds of the six
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::RawHttpServer server([&file, held, gate](const std::string&, testsupport::RawHttpServer::Connection& c) {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: video/webm\r\nContent-Length: " +
                                 std::to_string(file.size()) + "\r\n\r\n";
        if (!c.write(head) || !c.write(file.data(), held)) return;
        gate->wait();
        c.write(file.data() + held, file.size() - held);
    });
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    const TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "cuesfront.webm").c_str(), 0,
                                                 TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    ASSERT_TRUE(tonaltest::eventually([&] { return TONAL_StreamGetFilePosition(h, 1) >= held; }));
    // a cue past the downloaded part cannot be gone to yet; one inside it can
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, TONAL_ChannelSeconds2Bytes(h, 5.0), TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, target, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
    // what came plays, then the channel stalls (without ending) until the rest comes
    Bytes got = vorbistest::readUntilStalled(h);
    EXPECT_GT(got.size(), 48000u * 8);
    EXPECT_LT(got.size(), want.size() / 2);
    gate->release();
    const Bytes rest = readToEnd(h);
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(webmMaxDifference(asFloat(got), asFloat(want)), 0.0);
    TONAL_StreamFree(h);
}

TEST(WebmAdts, HeadersCarryTheRateIndexChannelsAndFrameLength) {
    struct Case {
        double rate;
        uint64_t channels;
        size_t frame;
        std::vector<uint8_t> header;
    };
    const Case cases[] = {
        {44100, 2, 0x179, {0xFF, 0xF9, 0x50, 0x80, 0x30, 0x00, 0xFC}},  // L = 0x180
        {48000, 1, 100, {0xFF, 0xF9, 0x4C, 0x40, 0x0D, 0x60, 0xFC}},
        {37800, 2, 100, {0xFF, 0xF9, 0x70, 0x80, 0x0D, 0x60, 0xFC}},   // not listed: index 12
        {96000, 8, 8000, {0xFF, 0xF9, 0x41, 0xC3, 0xE8, 0xE0, 0xFC}},  // 8 channels: configuration 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        uint8_t tmpl[7], h[7];
        tonal::webm::webmAdtsTemplate(c.rate, c.channels, tmpl);
        ASSERT_TRUE(tonal::webm::webmAdtsHeader(tmpl, c.frame, h));
        EXPECT_EQ(std::vector<uint8_t>(h, h + 7), c.header);
    }
    uint8_t tmpl[7], h[7];
    tonal::webm::webmAdtsTemplate(44100, 2, tmpl);
    EXPECT_TRUE(tonal::webm::webmAdtsHeader(tmpl, 0x1FFF - 7, h));
    EXPECT_FALSE(tonal::webm::webmAdtsHeader(tmpl, 0x1FFF - 6, h));  // no room in 13 bits
}

}  // namespace
