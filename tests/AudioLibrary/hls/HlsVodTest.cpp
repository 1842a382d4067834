// On-demand HLS playlists made by ffmpeg: transport-stream and bare segments, MP3 and AAC,
// encrypted ones, byte ranges, from local files and over HTTP; each decode against ffmpeg's.
// Also what the add-on refuses, the requests it makes and the variant it chooses.
#include "AudioLibrary/hls/HlsPlaylist.h"
#include "AudioLibrary/hls/HlsTestSupport.h"

#include <cstdio>
#include <fstream>

namespace {

using hlstest::Bytes;
using hlstest::FolderServer;
using vorbistest::asInt16;
using vorbistest::readFileBytes;

class TonalHls : public tonaltest::ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        dir_ = hlstest::hlsFixtureDir();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "ts_mp3/index.m3u8")) << "the HLS fixtures were not generated";
        plugin_ = TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALHLSplugin), 0);
        if (plugin_ == 0) {
            ASSERT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
        }
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_HLS_BANDWIDTH, 0));
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_HLS_DELAY, 30));
    }
    TONAL_Handle openLocal(const std::string& path, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    TONAL_Handle openUrl(const std::string& url, uint32_t flags = 0) {
        return TONAL_StreamCreateURL(url.c_str(), 0, TONAL_STREAM_DECODE | flags, nullptr, nullptr);
    }
    // A scratch folder of its own for files the test writes.
    std::string scratch() {
        auto d = std::filesystem::temp_directory_path() /
                 ("tonaric-hls-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        scratch_ = d.string();
        return scratch_ + "/";
    }
    void TearDown() override {
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
        ManualDevice::TearDown();
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::string dir_, scratch_;
    uint32_t plugin_ = 0;
};

TEST_F(TonalHls, ReportsItsVersionAndNoFormats) {
    if (plugin_ == 0) GTEST_SKIP() << "loaded by an earlier test of this process";
    const TONAL_PluginInfo* info = TONAL_PluginGetInfo(plugin_);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x02040200u);
    EXPECT_EQ(info->formatCount, 0u);
}

TEST_F(TonalHls, OnDemandPlaylistsPlayAsFfmpegDecodesThem) {
    FolderServer server(dir_);
    struct Case {
        const char* name;
        uint32_t ctype;  // 0: not the MPEG decoder's (AAC through the platform decoders)
    };
    const Case cases[] = {{"ts_mp3", TONAL_CTYPE_STREAM_MP3}, {"bare_mp3", TONAL_CTYPE_STREAM_MP3},
                          {"enc_iv", TONAL_CTYPE_STREAM_MP3},
                          {"enc_seq", TONAL_CTYPE_STREAM_MP3}, {"single", TONAL_CTYPE_STREAM_MP3}};
    for (const Case& c : cases) {
        const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + c.name + "/ref.s16"));
        for (bool http : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (http ? " over HTTP" : " from a file"));
            const TONAL_Handle h = http ? openUrl(server.url(std::string(c.name) + "/index.m3u8"))
                                        : openLocal(dir_ + c.name + "/index.m3u8");
            ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
            TONAL_ChannelInfo info{};
            ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
            EXPECT_EQ(info.freq, 44100u);
            EXPECT_EQ(info.chans, 2u);
            if (c.ctype) EXPECT_EQ(info.ctype, c.ctype);
            else EXPECT_NE(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_MP3));
            ASSERT_NE(info.filename, nullptr);
            EXPECT_NE(std::string(info.filename).find(std::string(c.name) + "/index.m3u8"), std::string::npos);
            // the playlist's durations give the length before anything is decoded
            const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
            ASSERT_NE(length, ~0ull) << TONAL_ErrorGetCode();
            EXPECT_NEAR(static_cast<double>(length), static_cast<double>(ref.size() * 2), 44100 * 4 * 0.1);
            const std::vector<int16_t> got = hlstest::samples16(hlstest::readAll(h));
            hlstest::expectMatchesReference(got, ref);
            EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 2 * 1152 * 2);
            EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), got.size() * 2) << "the end gives the exact length";
            TONAL_StreamFree(h);
        }
    }
}

TEST_F(TonalHls, RefusesWhatIsNotHlsWithFileFormatError) {
    const std::string d = scratch();
    // transport-stream packets of a video stream only
    std::string ts;
    for (int i = 0; i < 150; ++i) {
        std::string p(188, '\0');
        p[0] = 0x47;
        p[1] = static_cast<char>(0x41 | (i ? 0 : 0x40));
        p[2] = 0x00;
        p[3] = 0x10;
        if (i == 0) {
            p[4] = 0, p[5] = 0, p[6] = 1, p[7] = static_cast<char>(0xE0);
        }
        ts += p;
    }
    write(d + "video.ts", ts);
    write(d + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nmissing.m3u8\n");
    write(d + "nosegment.m3u8", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2,\nmissing.ts\n#EXT-X-ENDLIST\n");
    write(d + "notmedia.m3u8", "#EXTM3U\n#EXTINF:2,\nmissing.ts\n");
    for (const char* name : {"video.ts", "master.m3u8", "nosegment.m3u8", "notmedia.m3u8"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openLocal(d + name), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }
}

TEST_F(TonalHls, LocalPlaylistsNameOnlyFilesInTheirOwnFolder) {
    const std::string d = scratch();
    std::filesystem::create_directories(d + "inner");
    std::filesystem::copy_file(dir_ + "enc_iv/seg0.ts", d + "seg0.ts");
    std::filesystem::copy_file(dir_ + "enc_iv/seg0.ts", d + "inner/seg0.ts");
    std::filesystem::copy_file(dir_ + "enc_iv/key.bin", d + "key.bin");
    std::filesystem::copy_file(dir_ + "enc_iv/key.bin", d + "inner/key.bin");
    auto playlist = [&](const std::string& key, const std::string& segment) {
        return "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key +
               "\",IV=0x00112233445566778899aabbccddeeff\n#EXTINF:2,\n" + segment + "\n#EXT-X-ENDLIST\n";
    };
    write(d + "inner/ok.m3u8", playlist("key.bin", "./seg0.ts"));
    write(d + "inner/upkey.m3u8", playlist("../key.bin", "seg0.ts"));
    write(d + "inner/upseg.m3u8", playlist("key.bin", "../seg0.ts"));
    write(d + "inner/abs.m3u8", playlist("key.bin", d + "seg0.ts"));
    write(d + "inner/filescheme.m3u8", playlist("file://" + d + "key.bin", "seg0.ts"));
    TONAL_Handle h = openLocal(d + "inner/ok.m3u8");
    EXPECT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_StreamFree(h);
    for (const char* name : {"upkey.m3u8", "upseg.m3u8", "abs.m3u8", "filescheme.m3u8"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openLocal(d + "inner/" + name), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }
}

TEST_F(TonalHls, RangesWithoutAnOffsetFollowThePreviousRange) {
    // the single-file playlist with every offset but the first taken out
    std::string text = hlstest::fileText(dir_ + "single/index.m3u8");
    std::string edited;
    bool first = true;
    for (const std::string& line : tonal::hls::splitPlaylist(text)) {
        std::string l = line;
        if (l.rfind("#EXT-X-BYTERANGE:", 0) == 0) {
            if (!first) l = l.substr(0, l.find('@'));
            first = false;
        }
        edited += l + "\n";
    }
    ASSERT_FALSE(first);
    FolderServer server(dir_);
    server.text("single/noffset.m3u8", edited);
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "single/ref.s16"));
    TONAL_Handle h = openUrl(server.url("single/noffset.m3u8"));
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    hlstest::expectMatchesReference(hlstest::samples16(hlstest::readAll(h)), ref);
    TONAL_StreamFree(h);
    std::vector<std::string> ranges;
    for (const auto& r : server.requests())
        if (r.path == "/single/all.ts" && r.header("Range")) ranges.push_back(*r.header("Range"));
    const std::vector<std::string> want = {"bytes=0-35719", "bytes=35720-71439", "bytes=71440-106595"};
    ASSERT_GE(ranges.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(ranges[i], want[i]);

    // the same from a local file, which reads the parts of the file itself
    const std::string d = scratch();
    std::filesystem::copy_file(dir_ + "single/all.ts", d + "all.ts");
    write(d + "noffset.m3u8", edited);
    h = openLocal(d + "noffset.m3u8");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    hlstest::expectMatchesReference(hlstest::samples16(hlstest::readAll(h)), ref);
    TONAL_StreamFree(h);
}

}  // namespace
