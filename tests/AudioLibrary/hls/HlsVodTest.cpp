// On-demand HLS playlists made by ffmpeg: transport-stream and bare segments, MP3 and AAC,
// encrypted ones, byte ranges, from local files and over HTTP; each decode against ffmpeg's.
// Also what the add-on refuses, the requests it makes and the variant it chooses.
#include "AudioLibrary/hls/HlsPlaylist.h"
#include "AudioLibrary/platform/tonal_platform.h"
#include "AudioLibrary/hls/HlsTestSupport.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/TlsTrust.h"
#include "support/PeakHeap.h"
#include "support/lib/TestCertificates.h"

#include <cstdio>
#include <fstream>

namespace {

using hlstest::Bytes;
using hlstest::FolderServer;
using vorbistest::asInt16;
using vorbistest::readFileBytes;

// Opens playlists as decode-only streams through the public API and judges them from outside: by
// samples, lengths, tags, error codes, sync callbacks and the requests a FolderServer recorded.
// Ready-made playlists, segments and reference samples lie under dir_. Tests that need another
// playlist edit its text and either write it to a scratch folder or have the server give it out
// under a new name. A server's request list grows through the whole test, so checks on a later
// open must filter it or skip what came before. Opens return 0 on failure, and the error code is
// read directly afterwards.
class TonalHls : public hlstest::HlsTest {
protected:
    TONAL_Handle openLocal(const std::string& path, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    TONAL_Handle openUrl(const std::string& url, uint32_t flags = 0) {
        return TONAL_StreamCreateURL(url.c_str(), 0, TONAL_STREAM_DECODE | flags, nullptr, nullptr);
    }
    // A scratch folder of its own for files the test writes.
    std::string scratch() {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's files.
        auto d = std::filesystem::temp_directory_path() /
                 ("tonaric-hls-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Each call starts from an empty folder. A test that calls this once per loop round relies
        // on it, because copy_file fails when the target already exists.
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        scratch_ = d.string();
        return scratch_ + "/";
    }
    void TearDown() override {
        // An empty name means the test never asked for a folder, so there is nothing to delete.
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
        HlsTest::TearDown();
    }
    // Binary mode keeps every byte as given, and the temporary stream closes at the end of the
    // statement, so the file is complete when this returns.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::string scratch_;
};

// Playlists are recognised by their content, not by a file extension: the add-on claims no file
// format, so the probe table never hands it an ordinary audio file.
TEST_F(TonalHls, ClaimsNoFileFormat) {
    const TONAL_PluginInfo* info = TONAL_PluginGetInfo(plugin_);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->formatCount, 0u);
}

// Every playlist is played twice, from disk and from a server over the same folder, against one
// reference, so a difference between the two ways of reading shows up as well.
TEST_F(TonalHls, OnDemandPlaylistsPlayAsFfmpegDecodesThem) {
    FolderServer server(dir_);
    struct Case {
        const char* name;
        uint32_t ctype;
    };
    const Case cases[] = {{"ts_mp3", TONAL_CTYPE_STREAM_MP3}, {"bare_mp3", TONAL_CTYPE_STREAM_MP3},
                          {"ts_aac", TONAL_CTYPE_STREAM_CA}, {"bare_aac", TONAL_CTYPE_STREAM_CA},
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
            EXPECT_EQ(info.ctype, c.ctype);
            ASSERT_NE(info.filename, nullptr);
            // Only the tail is compared, since the name begins with a folder in one case and with
            // the server's address in the other.
            EXPECT_NE(std::string(info.filename).find(std::string(c.name) + "/index.m3u8"), std::string::npos);
            // the playlist's durations give the length before anything is decoded
            const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
            ASSERT_NE(length, ~0ull) << TONAL_ErrorGetCode();
            // The reference counts 16-bit values, hence the doubling to bytes. The tolerance is a
            // tenth of a second: 44100 * 4 * 0.1 = 17640 bytes.
            EXPECT_NEAR(static_cast<double>(length), static_cast<double>(ref.size() * 2), 44100 * 4 * 0.1);
            const std::vector<int16_t> got = hlstest::samples16(hlstest::readAll(h));
            hlstest::expectMatchesReference(got, ref);
            // Up to 4608 interleaved values may differ, which is 2304 per channel or about 52 ms.
            EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 2 * 1152 * 2);
            // This has to come after readAll: the same call gave only the estimate from the
            // playlist before.
            EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), got.size() * 2) << "the end gives the exact length";
            TONAL_StreamFree(h);
        }
    }
}

// Over https the playlist, the key and every segment come through connections that verify
// the server: with the test root trusted for the server's origin the encrypted stream plays
// as over plain http; a server whose certificate does not verify fails the open with the TLS
// error, before any request reaches it.
TEST_F(TonalHls, EncryptedPlaylistOverHttpsPlaysOnlyFromAVerifiedServer) {
    // TONARIC_HOME must be set in the environment, because a path cannot be built from a null
    // pointer.
    testsupport::TestPki pki((std::filesystem::path(std::getenv("TONARIC_HOME")) / "hls-pki").string());
    // Issued for the name localhost and for no IP address, which is why the addresses below are
    // built with that host name.
    const auto named = pki.issue("hls", {"localhost"}, {});
    // Its names do match the host, so the missing trust is the only thing left to make the
    // connection fail.
    const auto self = pki.selfSigned("hls-self", {"localhost"}, {"127.0.0.1"});
    FolderServer verified(dir_, testsupport::FakeHttpServer::Tls{named.certPath, named.keyPath});
    FolderServer unverified(dir_, testsupport::FakeHttpServer::Tls{self.certPath, self.keyPath});
    const std::string base = verified.raw().baseUrlWithHost("localhost");
    // A prefix test: rfind from position 0 can match only at the start. It stops the test from
    // passing over plain http.
    ASSERT_EQ(base.rfind("https://", 0), 0u);
    platform::net::TlsTrust root;
    root.caBundlePath = pki.rootPath();
    // The trust is tied to the origin in the base address and has to be in place before the first
    // open.
    platform::net::setSelectedServerTrust(base, root);
    // Takes the trust back on every way out of the test, including the early return of a failed
    // ASSERT.
    struct ClearTrust {
        ~ClearTrust() { platform::net::clearSelectedServerTrust(); }
    } clearTrust;

    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "enc_iv/ref.s16"));
    TONAL_Handle h = openUrl(base + "enc_iv/index.m3u8");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_MP3));
    const std::vector<int16_t> got = hlstest::samples16(hlstest::readAll(h));
    hlstest::expectMatchesReference(got, ref);
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 2 * 1152 * 2);
    TONAL_StreamFree(h);
    // every segment the playlist names, and its key once, came from the verified server
    const std::string playlist = hlstest::fileText(dir_ + "enc_iv/index.m3u8");
    size_t segments = 0;
    // Finds each ".ts" and goes back to the line break before it to get the whole name. On the
    // very first line rfind gives npos, and adding 1 wraps that to 0, the start of the text.
    for (size_t at = playlist.find(".ts"); at != std::string::npos; at = playlist.find(".ts", at + 1)) {
        const size_t start = playlist.rfind('\n', at) + 1;
        const std::string name = playlist.substr(start, at + 3 - start);
        EXPECT_GE(verified.count("enc_iv/" + name), 1u) << name;
        ++segments;
    }
    // Without this the loop could find no names at all and still pass.
    EXPECT_GE(segments, 2u);
    // A segment may be asked for more than once, but the key and the playlist exactly once.
    EXPECT_EQ(verified.count("enc_iv/key.bin"), 1u);
    EXPECT_EQ(verified.count("enc_iv/index.m3u8"), 1u);

    // the root is trusted for the verified server's origin only: the self-signed one fails
    h = openUrl(unverified.raw().baseUrlWithHost("localhost") + "enc_iv/index.m3u8");
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_SSL);
    // The connection fails in the TLS handshake, so the server never sees an HTTP request.
    EXPECT_EQ(unverified.requests().size(), 0u);
    // The checks above do not end the test, so a handle that was opened against expectation still
    // has to be freed.
    if (h) TONAL_StreamFree(h);
}

TEST_F(TonalHls, RefusesWhatIsNotHlsWithFileFormatError) {
    const std::string d = scratch();
    // transport-stream packets of a video stream only
    std::string ts;
    // 150 packets make 28200 bytes of well-formed sync bytes, so the file is not turned down
    // merely for being short or out of step.
    for (int i = 0; i < 150; ++i) {
        std::string p(188, '\0');
        p[0] = 0x47;
        p[1] = static_cast<char>(0x41 | (i ? 0 : 0x40));
        p[2] = 0x00;
        p[3] = 0x10;
        // Only the first packet carries a PES header, and its stream id 0xE0 is video, so no audio
        // PID is ever chosen.
        if (i == 0) {
            p[4] = 0, p[5] = 0, p[6] = 1, p[7] = static_cast<char>(0xE0);
        }
        ts += p;
    }
    write(d + "video.ts", ts);
    // This list and the next are sound in themselves but name files that were never written; the
    // refusal has to come from failing to open what they name.
    write(d + "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nmissing.m3u8\n");
    write(d + "nosegment.m3u8", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2,\nmissing.ts\n#EXT-X-ENDLIST\n");
    write(d + "notmedia.m3u8", "#EXTM3U\n#EXTINF:2,\nmissing.ts\n");
    // Four different causes, one result: the caller gets the same format error whether the
    // content, the variant or the segment is at fault.
    for (const char* name : {"video.ts", "master.m3u8", "nosegment.m3u8", "notmedia.m3u8"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openLocal(d + name), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }
}

// A 12-byte segment whose first box claims 1.2 GB: read through the inner stream, whose length
// is not known, it had FFmpeg reserve what the box claims, twice, for every segment.
TEST_F(TonalHls, ASegmentWhoseFirstBoxCannotBeRealReservesNothing) {
    const std::string d = scratch();
    // The first four bytes read as a big-endian box size: 0x47401110 is 1195381008. The literal is
    // split before "ftyp" because f is a hex digit and would be taken into \x10. The length 12 is
    // passed because the data holds zero bytes, at which a plain C string would end.
    write(d + "box.bin", std::string("\x47\x40\x11\x10" "ftyp" "\x00\x01\xc1\x00", 12));
    write(d + "box.m3u8", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2,\nbox.bin\n#EXTINF:2,\nbox.bin\n#EXT-X-ENDLIST\n");
    TONAL_Handle h = 0;
    // The limit is 64 MiB, about an eighteenth of what the box claims, so reserving that size even
    // once goes over it. The callback reports whether the open was refused.
    const auto run = tonaric::test::PeakHeap::within(64 << 20, [&] {
        h = openLocal(d + "box.m3u8");
        return h == 0;
    });
    EXPECT_TRUE(run.ok) << "held " << run.peakBytes << " bytes at once; handle " << h;
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
}

TEST_F(TonalHls, LocalPlaylistsNameOnlyFilesInTheirOwnFolder) {
    const std::string d = scratch();
    // The same segment and key lie in both folders. A playlist that reached outside its own would
    // find working files, so a refusal below cannot come from a missing one.
    std::filesystem::create_directories(d + "inner");
    std::filesystem::copy_file(dir_ + "enc_iv/seg0.ts", d + "seg0.ts");
    std::filesystem::copy_file(dir_ + "enc_iv/seg0.ts", d + "inner/seg0.ts");
    std::filesystem::copy_file(dir_ + "enc_iv/key.bin", d + "key.bin");
    std::filesystem::copy_file(dir_ + "enc_iv/key.bin", d + "inner/key.bin");
    auto playlist = [&](const std::string& key, const std::string& segment) {
        return "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key +
               "\",IV=0x00112233445566778899aabbccddeeff\n#EXTINF:2,\n" + segment + "\n#EXT-X-ENDLIST\n";
    };
    // The control case: the same generated text opens when both names stay inside the folder, so
    // the refusals come from the names alone.
    write(d + "inner/ok.m3u8", playlist("key.bin", "./seg0.ts"));
    write(d + "inner/upkey.m3u8", playlist("../key.bin", "seg0.ts"));
    write(d + "inner/upseg.m3u8", playlist("key.bin", "../seg0.ts"));
    // This one and the next point at the outer folder by absolute path, once plainly and once with
    // a scheme, where the two before climb with "..".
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

// A segment of no bytes (plain or encrypted) ends where its read comes back empty: the core
// never sees a local file of unknown length at its end, and the stream used to wait on it for
// good. The segments after it play as if it were not there.
TEST_F(TonalHls, EmptyLocalSegmentsEndAtOnce) {
    // The empty file is met both as a plain segment and under a key, where not even a block of
    // padding arrives.
    for (const char* name : {"ts_mp3", "enc_iv"}) {
        SCOPED_TRACE(name);
        const std::string d = scratch();
        // The whole folder is copied, key and reference samples included, so the edited playlist
        // finds everything beside it.
        for (const auto& entry : std::filesystem::directory_iterator(dir_ + name))
            std::filesystem::copy_file(entry.path(), d + entry.path().filename().string());
        write(d + "empty.ts", "");
        std::string playlist = hlstest::fileText(d + "index.m3u8");
        const size_t after = playlist.find("seg1.ts\n");
        ASSERT_NE(after, std::string::npos);
        // "seg1.ts" and its line break are 8 characters, so the new entry begins on a line of its
        // own between two real segments.
        playlist.insert(after + 8, "#EXTINF:1.0,\nempty.ts\n");
        write(d + "index.m3u8", playlist);
        const std::vector<int16_t> ref = asInt16(readFileBytes(d + "ref.s16"));
        const TONAL_Handle h = openLocal(d + "index.m3u8");
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        const std::vector<int16_t> got = hlstest::samples16(hlstest::readAll(h));
        TONAL_StreamFree(h);
        // The reference was made without the empty segment, so its declared second must add no
        // sound and no silence beyond the usual tolerance.
        EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 2 * 1152 * 2);
        hlstest::expectMatchesReference(got, ref);
    }
}

TEST_F(TonalHls, RangesWithoutAnOffsetFollowThePreviousRange) {
    // the single-file playlist with every offset but the first taken out
    std::string text = hlstest::fileText(dir_ + "single/index.m3u8");
    std::string edited;
    bool first = true;
    // Splitting and joining again gives every line a plain line break, whatever the original used.
    for (const std::string& line : tonal::hls::splitPlaylist(text)) {
        std::string l = line;
        if (l.rfind("#EXT-X-BYTERANGE:", 0) == 0) {
            // Cuts from the @ on, so 35720@35720 becomes 35720. A line without an @ stays whole,
            // as find then gives npos.
            if (!first) l = l.substr(0, l.find('@'));
            first = false;
        }
        edited += l + "\n";
    }
    // Still true would mean that the playlist held no range line and nothing was tested.
    ASSERT_FALSE(first);
    FolderServer server(dir_);
    // Served from the folder of the original, so that the relative name all.ts still resolves.
    server.text("single/noffset.m3u8", edited);
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "single/ref.s16"));
    TONAL_Handle h = openUrl(server.url("single/noffset.m3u8"));
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    hlstest::expectMatchesReference(hlstest::samples16(hlstest::readAll(h)), ref);
    TONAL_StreamFree(h);
    std::vector<std::string> ranges;
    for (const auto& r : server.requests())
        if (r.path == "/single/all.ts" && r.header("Range")) ranges.push_back(*r.header("Range"));
    // Each range starts one byte after the last: 35720 bytes from 0 end at 35719, so the next
    // begins at 35720 and the third at 71440.
    const std::vector<std::string> want = {"bytes=0-35719", "bytes=35720-71439", "bytes=71440-106595"};
    // Further requests are allowed, but the first three must be these, in this order.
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


TEST_F(TonalHls, VariantsAreTriedNearestBandwidthFirst) {
    FolderServer server(dir_);
    // The middle variant has AVERAGE-BANDWIDTH=1 in front of its real value. Matching just the end
    // of an attribute's name would read 1 there and change the order below.
    server.text("master.m3u8",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.34\"\nv64/index.m3u8\n"
                "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=1,BANDWIDTH=128000\nv128/index.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=256000\nv256/index.m3u8\n");
    // the variants' segments are named from the host's root
    std::string media = hlstest::fileText(dir_ + "ts_mp3/index.m3u8");
    // The variants sit in folders that hold no segments, so "seg0.ts" becomes "/ts_mp3/seg0.ts",
    // which resolves to the same file from each of them.
    for (size_t at = 0; (at = media.find("\nseg", at)) != std::string::npos; at += 5) media.insert(at + 1, "/ts_mp3/");
    std::atomic<bool> v128Fails{true};
    auto variant = [&](const std::string& name, bool fails) {
        server.override(name + "/index.m3u8",
                        [&, fails, name](const testsupport::FakeRequest&) -> std::optional<testsupport::FakeReply> {
                            if (fails || (name == "v128" && v128Fails.load())) return testsupport::FakeReply::text(404, "gone");
                            return testsupport::FakeReply::text(200, media, "application/vnd.apple.mpegurl");
                        });
    };
    variant("v64", true);
    variant("v128", false);
    variant("v256", false);
    // Lists the variant playlists in the order they were asked for; master.m3u8 does not match and
    // stays out.
    auto order = [&] {
        std::vector<std::string> seen;
        for (const auto& r : server.requests())
            if (r.path.find("/index.m3u8") != std::string::npos) seen.push_back(r.path);
        return seen;
    };

    // Distances from 150000 are 22000 for v128, 86000 for v64 and 106000 for v256. The first two
    // answer 404, so all three are tried and v256 plays.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_HLS_BANDWIDTH, 150000));
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_HLS_BANDWIDTH), 150000u);
    TONAL_Handle h = openUrl(server.url("master.m3u8"));
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(order(), (std::vector<std::string>{"/v128/index.m3u8", "/v64/index.m3u8", "/v256/index.m3u8"}));
    const char* attrs = TONAL_ChannelGetTags(h, TONAL_TAG_HLS_STREAMINF);
    ASSERT_NE(attrs, nullptr);
    // The tag belongs to the variant that opened, not to the one that was nearest.
    EXPECT_STREQ(attrs, "BANDWIDTH=256000");
    // Reading on shows that the chosen variant's segments can be reached too, not only its
    // playlist.
    EXPECT_GT(hlstest::readAll(h, 200000).size(), 100000u);
    TONAL_StreamFree(h);

    // without a preference: playlist order, the first that opens
    v128Fails = false;
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_HLS_BANDWIDTH, 0));
    // The server still remembers the first three requests, so the second open is judged only by
    // what follows them.
    const size_t before = order().size();
    h = openUrl(server.url("master.m3u8"));
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    const std::vector<std::string> seen = order();
    // v64 still fails and v128 now answers, so v256 must not be asked for at all.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(before), seen.end()),
              (std::vector<std::string>{"/v64/index.m3u8", "/v128/index.m3u8"}));
    EXPECT_STREQ(TONAL_ChannelGetTags(h, TONAL_TAG_HLS_STREAMINF), "AVERAGE-BANDWIDTH=1,BANDWIDTH=128000");
    TONAL_StreamFree(h);
}

TEST_F(TonalHls, HeadersAndCookiesGoOnlyToTheFirstAddressesOrigin) {
    // Two servers give two origins, and the playlist from the first names one segment on each.
    FolderServer server(dir_), other(dir_);
    server.override("list.m3u8", [&](const testsupport::FakeRequest& r) -> std::optional<testsupport::FakeReply> {
        std::string text = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.011422,\nts_mp3/seg0.ts\n"
                           "#EXTINF:2.011433,\n" + other.url("ts_mp3/seg1.ts") + "\n#EXT-X-ENDLIST\n";
        auto reply = testsupport::FakeReply::ranged(r, text, "application/vnd.apple.mpegurl");
        // Two cookies in separate headers, one with attributes, which must reach the segment
        // request as a single line without them.
        reply.headers.emplace_back("Set-Cookie", "a=1; Path=/; HttpOnly");
        reply.headers.emplace_back("Set-Cookie", "b=2");
        return reply;
    });
    server.text("range.m3u8", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\n#EXT-X-BYTERANGE:1000@5000\nsingle/all.ts\n#EXT-X-ENDLIST\n");
    // Request headers follow the address after a line break, each ended by one of its own.
    TONAL_Handle h = openUrl(server.url("list.m3u8") + "\r\nX-Token: t1\r\n");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_STREQ(TONAL_ChannelGetTags(h, 15), "X-Token: t1\r\n");
    // Three seconds of 16-bit stereo are 529200 bytes. Each segment lasts about two seconds, so
    // passing this takes sound from both servers.
    EXPECT_GT(hlstest::readAll(h).size(), 44100u * 4 * 3);
    TONAL_StreamFree(h);
    bool sawSegment = false;
    for (const auto& r : server.requests()) {
        if (r.path != "/ts_mp3/seg0.ts") continue;
        sawSegment = true;
        ASSERT_NE(r.header("Cookie"), nullptr);
        EXPECT_EQ(*r.header("Cookie"), "a=1; b=2");
        ASSERT_NE(r.header("X-Token"), nullptr);
        EXPECT_EQ(*r.header("X-Token"), "t1");
    }
    EXPECT_TRUE(sawSegment);
    // Proves that the second server was really asked; with an empty request list the loop below
    // would check nothing.
    ASSERT_EQ(other.count("ts_mp3/seg1.ts"), 1u);
    for (const auto& r : other.requests()) {
        EXPECT_EQ(r.header("Cookie"), nullptr);
        EXPECT_EQ(r.header("X-Token"), nullptr);
    }

    // a byte range is asked for from its offset to its last byte
    h = openUrl(server.url("range.m3u8"));
    // Whether so short a piece of a segment opens does not matter here; only the request it caused
    // is looked at.
    if (h) TONAL_StreamFree(h);
    std::vector<std::string> ranges;
    for (const auto& r : server.requests())
        if (r.path == "/single/all.ts" && r.header("Range")) ranges.push_back(*r.header("Range"));
    ASSERT_FALSE(ranges.empty());
    // The last byte is inclusive: 5000 + 1000 - 1 = 5999.
    EXPECT_EQ(ranges[0], "bytes=5000-5999");
}

TEST_F(TonalHls, KeysOfAnEndedPlaylistAreFetchedOnceAndShortIvsAreNumbers) {
    FolderServer server(dir_);
    // the key line before every segment, and the IV without its leading zero digits
    std::string text = hlstest::fileText(dir_ + "enc_iv/index.m3u8");
    // 30 digits instead of 32. Read as a number it equals the original IV, so the decoded sound
    // must still match the reference.
    const std::string keyLine = "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x112233445566778899aabbccddeeff";
    std::string edited;
    for (const std::string& line : tonal::hls::splitPlaylist(text)) {
        // The playlist's own key line is dropped and a copy is put before each segment's duration
        // line, so every segment states its key afresh.
        if (line.rfind("#EXT-X-KEY:", 0) == 0) continue;
        if (line.rfind("#EXTINF:", 0) == 0) edited += keyLine + "\n";
        edited += line + "\n";
    }
    server.text("enc_iv/repeated.m3u8", edited);
    TONAL_Handle h = openUrl(server.url("enc_iv/repeated.m3u8"));
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    hlstest::expectMatchesReference(hlstest::samples16(hlstest::readAll(h)), asInt16(readFileBytes(dir_ + "enc_iv/ref.s16")));
    TONAL_StreamFree(h);
    // The key line comes up for every segment, yet the key is asked for once; the count for the
    // last segment shows that playback got that far.
    EXPECT_EQ(server.count("enc_iv/key.bin"), 1u);
    EXPECT_EQ(server.count("enc_iv/seg4.ts"), 1u);

    // an IV of more than 32 digits or with a letter that is no digit fails the key line
    for (const char* iv : {"0x00112233445566778899aabbccddeeff0", "0x0011223344556677889zaabbccddeeff"}) {
        SCOPED_TRACE(iv);
        std::string bad = text;
        // Replaces "0x" and 32 digits, 34 characters in all. Each round starts from the unedited
        // text, so the two faults do not mix.
        bad.replace(bad.find("IV=") + 3, 34, iv);
        server.text("enc_iv/bad.m3u8", bad);
        EXPECT_EQ(openUrl(server.url("enc_iv/bad.m3u8")), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }
}

TEST_F(TonalHls, SegmentSyncsTagsAndBitRate) {
    const std::string d = scratch();
    std::string text = hlstest::fileText(dir_ + "ts_mp3/index.m3u8");
    // Placed before the first segment so that the date belongs to it. The added word must not
    // reach the tag, which ends at the space.
    text.insert(text.find("#EXTINF:"), "#EXT-X-PROGRAM-DATE-TIME:2026-12-13T18:00:00Z trailing\n");
    write(d + "index.m3u8", text);
    for (int i = 0; i < 5; ++i)
        std::filesystem::copy_file(dir_ + "ts_mp3/seg" + std::to_string(i) + ".ts", d + "seg" + std::to_string(i) + ".ts");
    const TONAL_Handle h = openLocal(d + "index.m3u8");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    std::atomic<int> opened{0};
    // The lambda captures nothing, as a plain function pointer requires, so the counter travels
    // through the user pointer.
    const TONAL_Handle sync = TONAL_ChannelSetSync(
        h, TONAL_SYNC_HLS_SEGMENT, 0, [](TONAL_Handle, TONAL_Handle, uint32_t, void* user) { ++*static_cast<std::atomic<int>*>(user); },
        &opened);
    ASSERT_NE(sync, 0u) << TONAL_ErrorGetCode();
    EXPECT_STREQ(TONAL_ChannelGetTags(h, TONAL_TAG_HLS_DATE), "2026-12-13T18:00:00Z");
    float kbps = 0;
    EXPECT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps));
    EXPECT_NEAR(kbps, 128, 1);
    // The bit rate can be read but not set, and the refusal has its own error code.
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_BITRATE, 64));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    hlstest::readAll(h);
    // the inner buffer holds less than three segments: at least the last two open after the sync is set
    EXPECT_GE(opened.load(), 2);
    // The first of the five segments was opened together with the stream, before the sync existed,
    // so at most four are left to count.
    EXPECT_LE(opened.load(), 4);
    // After the end the tag still holds the last segment's line, with the comma that closes the
    // duration.
    EXPECT_STREQ(TONAL_ChannelGetTags(h, TONAL_TAG_HLS_EXTINF), "1.005456,");
    EXPECT_EQ(TONAL_StreamGetFilePosition(h, TONAL_FILEPOS_HLS_SEGMENT), 5u) << "past the last segment";
    TONAL_StreamFree(h);
}

}  // namespace
