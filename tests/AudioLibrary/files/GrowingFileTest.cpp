// A file the application still writes while it is decoded (TONAL_StreamCreateFileUser, system 0,
// whose length procedure tells the whole length from the start), for every format the library
// decodes: decoding that catches up with the written bytes waits there, without ending, and
// goes on when more is written, sample for sample what the whole file decodes to.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/ape/tonal_ape.h"
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/flac/tonal_flac.h"
#include "AudioLibrary/mpc/tonal_mpc.h"
#include "AudioLibrary/opus/tonal_opus.h"
#include "AudioLibrary/wavpack/tonal_wv.h"
#include "AudioLibrary/webm/tonal_webm.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The application's procedures over a file of which only the first `written` bytes are there.
struct GrowingFile {
    std::string data;
    size_t written = 0;
    size_t pos = 0;
    bool failed = false;  // the download stopped for good: the file ends where it is

    static TONAL_FileProcs table() {
        TONAL_FileProcs p{};
        p.close = [](void*) {};
        p.length = [](void* u) -> uint64_t {
            auto* g = static_cast<GrowingFile*>(u);
            return g->failed ? g->written : g->data.size();
        };
        p.read = [](void* buffer, uint32_t length, void* u) -> uint32_t {
            auto* g = static_cast<GrowingFile*>(u);
            const size_t n = std::min<size_t>(length, g->written - std::min(g->pos, g->written));
            std::memcpy(buffer, g->data.data() + g->pos, n);
            g->pos += n;
            return static_cast<uint32_t>(n);
        };
        p.seek = [](uint64_t offset, void* u) -> TONAL_Bool {
            auto* g = static_cast<GrowingFile*>(u);
            if (offset >= (g->failed ? g->written : g->data.size())) return 0;
            g->pos = offset;
            return 1;
        };
        return p;
    }
};

struct Format {
    const char* name;
    const char* file;  // under the generated fixtures
};

// One file of every format. An MPEG-4 file is played while it downloads only with its index in
// front: one with the index behind its audio opens when the whole file is there.
const Format kFormats[] = {
    {"WAV", "webm/st48.wav"},
    {"MP3", "mpeg/long_vbr.mp3"},
    {"MP2", "mpeg/l2_44100_s_192k.mp2"},
    {"Ogg Vorbis", "vorbis/long.ogg"},
    {"Opus", "opus/long.opus"},
    {"FLAC", "flac/tone.flac"},
    {"FLAC, six channels", "vorbis/ch6-lfe.flac"},
    {"WavPack", "wavpack/long.wv"},
    {"Monkey's Audio", "ape/long.ape"},
    {"Monkey's Audio, insane", "ape/insane.ape"},
    {"Musepack", "mpc/long.mpc"},
    {"DSD (DSF)", "dsd/tone64.dsf"},
    {"DSD (DFF)", "dsd/tone64.dff"},
    {"WebM", "webm/opus.webm"},
    {"WebM, cues in front", "webm/cuesfront.webm"},
    {"Matroska MP3", "webm/mp3.mkv"},
    {"AAC in MPEG-4", "platform/sweep20.m4a"},
    {"ADTS", "platform/adts.aac"},
    {"ALAC", "platform/alac16front.m4a"},
};

class TonalGrowingFiles : public tonaltest::ManualDevice, public ::testing::WithParamInterface<Format> {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        const char* root = std::getenv("TONARIC_FIXTURES");
        ASSERT_TRUE(root) << "TONARIC_FIXTURES is not set";
        path_ = std::string(root) + "/" + GetParam().file;
        ASSERT_TRUE(std::filesystem::exists(path_)) << path_ << " was not generated";
        for (TONAL_PluginEntry e : {&TONALFLACplugin, &TONALOPUSplugin, &TONALWVplugin, &TONAL_APEplugin, &TONAL_MPCplugin,
                                    &TONALDSDplugin, &TONALWEBMplugin}) {
            if (!TONAL_PluginLoad(reinterpret_cast<const char*>(e), 0)) {
                ASSERT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
            }
        }
    }
    std::string path_;
};

constexpr uint32_t kChunk = 8192;

// Reads until a read brings nothing (the stream waits) or the stream ends; what came. A read
// may come back short on its way to either.
std::vector<uint8_t> readUntilStalledOrEnded(TONAL_Handle h, bool& ended) {
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(kChunk);
    ended = false;
    for (;;) {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), kChunk);
        if (n == 0xFFFFFFFFu) {
            ended = true;
            break;
        }
        if (n == 0) break;
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    return got;
}

TEST_P(TonalGrowingFiles, DecodingWaitsAtTheWrittenEdgeAndGoesOnWhenMoreIsWritten) {
    const TONAL_Handle whole = TONAL_StreamCreateFile(0, path_.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    ASSERT_NE(whole, 0u) << TONAL_ErrorGetCode();
    const auto expected = tonaltest::readChannel<std::vector<uint8_t>>(whole, kChunk);
    TONAL_StreamFree(whole);
    ASSERT_GT(expected.size(), 44100u * sizeof(float));

    GrowingFile g;
    {
        std::ifstream in(path_, std::ios::binary);
        g.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // What the application has when it opens the stream: as much as the play-while-caching
    // source waits for, or less of a short file.
    g.written = std::min<size_t>(g.data.size() * 2 / 5, 100001);
    const TONAL_FileProcs procs = GrowingFile::table();
    const TONAL_Handle h = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, &procs, &g);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();

    std::vector<uint8_t> got;
    int stalls = 0;
    bool ended = false;
    while (!ended) {
        auto part = readUntilStalledOrEnded(h, ended);
        got.insert(got.end(), part.begin(), part.end());
        if (ended) break;
        ASSERT_LT(g.written, g.data.size()) << "a stall with the whole file written";
        ++stalls;
        // Waiting: more reads bring nothing and do not end the stream.
        bool endedMeanwhile = false;
        EXPECT_TRUE(readUntilStalledOrEnded(h, endedMeanwhile).empty());
        ASSERT_FALSE(endedMeanwhile) << "ended at the written edge, after " << got.size() << " of " << expected.size();
        EXPECT_EQ(TONAL_ChannelIsActive(h), static_cast<uint32_t>(TONAL_ACTIVE_PLAYING));
        g.written = std::min(g.data.size(), g.written + g.data.size() / 4);
    }
    EXPECT_GE(stalls, 1) << "the stream never caught up with the written bytes";
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the decode differs from the whole file's";
    TONAL_StreamFree(h);
}

// A download that stops for good shortens the file to what was written: the stream plays
// that far and ends.
TEST_P(TonalGrowingFiles, AFileShortenedToWhatWasWrittenEndsThere) {
    GrowingFile g;
    {
        std::ifstream in(path_, std::ios::binary);
        g.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    g.written = g.data.size() / 2;
    const TONAL_FileProcs procs = GrowingFile::table();
    const TONAL_Handle h = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, &procs, &g);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    bool ended = false;
    auto first = readUntilStalledOrEnded(h, ended);
    ASSERT_FALSE(ended);
    g.failed = true;
    auto rest = tonaltest::readChannel<std::vector<uint8_t>>(h, kChunk);
    EXPECT_EQ(TONAL_ChannelIsActive(h), static_cast<uint32_t>(TONAL_ACTIVE_STOPPED)) << "ended at the shortened end";
    EXPECT_GT(first.size() + rest.size(), 0u);
    TONAL_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, TonalGrowingFiles, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

}  // namespace
