// The tags and the stream description the engine reports for what plays: which of a stream's tag
// blocks answers, the format labels, and the delegate hearing a station's title change.
#include "EngineFixture.h"
#include "IcyServer.h"

#include "AudioLibrary/tonal_addon.h"
#include "AudioPlayback/TonalEngine/StreamInfo.h"
#include "AudioPlayback/tags/IcyTags.h"

#include <chrono>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace engine_test;

// A decoding stream of silence whose tag blocks and channel type the test chooses.
struct FakeStream {
    std::map<uint32_t, std::string> blocks;  // tag type -> block bytes
    uint32_t ctype = 0;
    std::vector<uint32_t> asked;  // the tag types asked for, in order

    static const char* tags(void* inst, uint32_t type) {
        auto* self = static_cast<FakeStream*>(inst);
        self->asked.push_back(type);
        auto it = self->blocks.find(type);
        return it == self->blocks.end() ? nullptr : it->second.data();
    }
    static void info(void* inst, TONAL_ChannelInfo* i) {
        if (auto c = static_cast<FakeStream*>(inst)->ctype) i->ctype = c;
    }
    static uint32_t silence(TONAL_Handle, void* buffer, uint32_t length, void*) {
        std::memset(buffer, 0, length);
        return length;
    }
    TONAL_Handle create() {
        static const TONAL_ChannelFunctions funcs = {0, nullptr, nullptr, &FakeStream::tags, nullptr, &FakeStream::info};
        auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
        return svc->createStream(8000, 2, TONAL_STREAM_DECODE, &FakeStream::silence, this, &funcs);
    }
};

std::string keyValues(std::initializer_list<const char*> entries) {
    std::string b;
    for (const char* e : entries) b += std::string(e) + '\0';
    return b + '\0';
}

std::string id3Title(const std::string& title) {
    const std::string body = std::string("\x03", 1) + title;
    const std::string frame = "TIT2" + std::string("\0\0\0", 3) + char(body.size()) + std::string(2, '\0') + body;
    return std::string("ID3\x04\x00\x00\x00\x00\x00", 9) + char(frame.size()) + frame;
}

// Streams of their own, on the "no sound" device.
class StreamTags : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(TONAL_Init(0, 8000, 0)) << TONAL_ErrorGetCode();
    }
};

TEST_F(StreamTags, TheFirstBlockThatParsesInTheLookUpOrderAnswers) {
    const std::string icyHeaders = keyValues({"icy-name:Loopback FM", "icy-genre:Test"});
    const std::string icyTitle = std::string("StreamTitle='Artist - Song';") + '\0';
    struct Case {
        const char* name;
        std::map<uint32_t, std::string> blocks;
        const char* kind;  // the winning parser's description prefix; nullptr: no tags
        std::optional<std::string> title, streamTitle;
    } cases[] = {
        {"ID3v2 before everything",
         {{1, id3Title("From ID3")}, {7, keyValues({"Title=From MP4"})}, {2, keyValues({"TITLE=From Ogg"})}, {5, icyTitle}},
         "<ID3v2Tags", "From ID3", std::nullopt},
        {"MP4 before Ogg", {{7, keyValues({"Title=From MP4"})}, {2, keyValues({"TITLE=From Ogg"})}}, "<MP4Tags",
         "From MP4", std::nullopt},
        {"an MP4 block without keys lets Ogg answer", {{7, keyValues({"no equals sign"})}, {2, keyValues({"TITLE=From Ogg"})}},
         "<OGGTags", "From Ogg", std::nullopt},
        {"an Ogg block without keys still answers", {{2, keyValues({})}, {5, icyTitle}}, "<OGGTags", std::nullopt,
         std::nullopt},
        {"a damaged ID3v2 tag lets Ogg answer", {{1, std::string("ID3\x09\x00\x00\x00\x00\x00\x05xxxxx", 15)}, {2, keyValues({"TITLE=From Ogg"})}},
         "<OGGTags", "From Ogg", std::nullopt},
        {"APE items have no parser", {{6, keyValues({"Title=From APE"})}}, nullptr, std::nullopt, std::nullopt},
        {"APE items, then the station's title", {{6, keyValues({"Title=From APE"})}, {5, icyTitle}}, "<IcyTags",
         std::nullopt, "Artist - Song"},
        {"the station's title is not hidden by its header block", {{4, icyHeaders}, {5, icyTitle}}, "<IcyTags",
         std::nullopt, "Artist - Song"},
        {"the header block alone", {{4, icyHeaders}}, "<IcyTags", std::nullopt, std::nullopt},
        {"no blocks", {}, nullptr, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStream fake;
        fake.blocks = c.blocks;
        const TONAL_Handle h = fake.create();
        ASSERT_NE(h, 0u);
        auto tags = TonalAudioEnginePlugin::getTagsForStream(h);
        if (!c.kind) {
            EXPECT_EQ(tags, nullptr);
        } else {
            ASSERT_NE(tags, nullptr);
            EXPECT_EQ(tags->description().rfind(c.kind, 0), 0u) << tags->description();
            EXPECT_EQ(tags->title(), c.title);
            EXPECT_EQ(tags->streamTtitle(), c.streamTitle);
        }
        TONAL_StreamFree(h);
    }
    // the order in which the blocks are asked for when none answers
    FakeStream none;
    const TONAL_Handle h = none.create();
    EXPECT_EQ(TonalAudioEnginePlugin::getTagsForStream(h), nullptr);
    EXPECT_EQ(none.asked, (std::vector<uint32_t>{1, 7, 2, 6, 4, 5}));
    TONAL_StreamFree(h);
    EXPECT_EQ(TonalAudioEnginePlugin::getTagsForStream(0), nullptr);
}

TEST_F(StreamTags, FormatLabelsComeFromTheChannelTypeOrThePlatformsCodec) {
    auto codecBlock = [](const char (&id)[5]) {
        uint32_t words[2] = {0x57415645u, uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
                                              uint32_t(uint8_t(id[2])) << 8 | uint8_t(id[3])};
        std::string b(reinterpret_cast<const char*>(words), sizeof words);
        return b + std::string(sizeof(void*), '\0');  // the text pointer
    };
    struct Case {
        uint32_t ctype;
        std::map<uint32_t, std::string> blocks;
        const char* label;
    } cases[] = {
        {0x10005, {}, "MP3"},
        {0x10900, {}, "FLAC"},
        {0x10007, {{11, codecBlock("aac ")}}, "AAC"},
        {0x10007, {{11, codecBlock("ulaw")}}, "\u03BCLaw 2:1"},
        {0x10007, {{11, codecBlock("zzzz")}}, "AudioFormatID=2054847098"},
        {0x10007, {}, ""},
        {0x12345, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctype);
        FakeStream fake;
        fake.ctype = c.ctype;
        fake.blocks = c.blocks;
        const TONAL_Handle h = fake.create();
        EXPECT_EQ(TonalAudioEnginePlugin::formatForTonalChannel(h), c.label);
        TONAL_StreamFree(h);
    }
    EXPECT_EQ(TonalAudioEnginePlugin::formatForTonalChannel(0), "");
    EXPECT_EQ(formatLabelForAudioFormatId(0x6D730011u), "ADPCM");
    EXPECT_EQ(formatLabelForAudioFormatId(0x63616333u), "AC3");  // 'cac3'
}

// What the delegate hears of the stream information: every call, with the thread it came on.
struct InfoEvents : Events {
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMain = false;
    std::vector<std::string> infos;
    std::vector<std::string> titles;       // "-" for tags without a stream title or no tags
    std::vector<std::string> trackTitles;  // the same for the tags' track title
    void didUpdateStreamInfo(TonalAudioEnginePlugin&, const std::string& info,
                             const std::shared_ptr<const tonaric::TagsBase>& tags) override {
        if (std::this_thread::get_id() != mainThread) offMain = true;
        infos.push_back(info);
        titles.push_back(tags && tags->streamTtitle() ? *tags->streamTtitle() : "-");
        trackTitles.push_back(tags && tags->title() ? *tags->title() : "-");
    }
};

class StreamInformation : public EngineFixture {
protected:
    static constexpr uint32_t rate = 8000;
    void makeEngine(uint32_t r) {
        EngineFixture::makeEngine(r);
        info = std::make_shared<InfoEvents>();
        events = info;
        engine->setDelegate(info);
    }
    std::shared_ptr<InfoEvents> info;
};

TEST_F(StreamInformation, AStationsTitleChangeReachesTheDelegateOncePerChangeOnTheMainQueue) {
    makeEngine(rate);
    // 16-bit stereo at 8 kHz: 32000 bytes a second, a metadata block every quarter second. The
    // engine buffers 5 s before it plays, so the first title comes while it buffers; the next two
    // come with the seventh and eighth second of audio, while it plays.
    const uint32_t metaint = 8000;
    const std::string audio = wavBytes(10 * rate, rate, tone(0.05, 9000));
    auto titleAt = [](size_t block) -> std::string {
        if (block == 0) return "StreamTitle='First';";
        if (block == 24) return "StreamTitle='Second';";
        if (block == 28) return "StreamTitle='Third';";
        return "";
    };
    // The station stops after the second title until the test has heard it, so that the third
    // cannot come before the second was told, however the threads run.
    IcyServer station([&](size_t) { return IcyServer::Answer{audio, false, metaint, titleAt, 24}; });
    auto s = engine->createDataSourceForLiveStream(station.url());
    engine->setDataSource(s, "R");
    ASSERT_TRUE(waitFor("started R"));
    auto count = [&](const std::string& t) { return std::count(info->titles.begin(), info->titles.end(), t); };
    // The start is told when the station's stream opens; its first title may still be on its
    // way from the download thread then.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return count("First") > 0; }))
        << "the title that came while the station buffered";
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(info->titles.back(), "First");
    ASSERT_NE(engine->streamTags(), nullptr);
    EXPECT_EQ(engine->streamTags()->streamTtitle(), "First");
    EXPECT_EQ(engine->streamInfo(), "WAV(pcm), 256 kbps");
    const size_t beforePlaying = info->titles.size();
    // Playing makes room in the station's buffer for the audio up to the next title, which then
    // comes in as fast as the loopback carries it. How much must play depends on how far the
    // download had come when the playing began (what is rendered before it arrived plays
    // nothing), so the test plays in small steps until the title was told.
    auto playUntilTold = [&](const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count(title) == 0 && std::chrono::steady_clock::now() < deadline) {
            render(256, rate, 256);
            platform::RunLoop::main().runUntil([&] { return count(title) > 0; }, std::chrono::milliseconds(20));
        }
        return count(title) > 0;
    };
    ASSERT_TRUE(playUntilTold("Second"));
    station.release();
    ASSERT_TRUE(playUntilTold("Third"));
    render(rate / 2, rate, 256);
    EXPECT_EQ(std::vector<std::string>(info->titles.begin() + beforePlaying, info->titles.end()),
              (std::vector<std::string>{"Second", "Third"}));
    EXPECT_EQ(station.connections(), 1u);
    EXPECT_FALSE(info->offMain);
    EXPECT_EQ(engine->streamTags()->streamTtitle(), "Third");
    engine->stop();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(info->titles.back(), "-") << "nothing plays, so there are no tags";
    EXPECT_EQ(info->infos.back(), "");
}

TEST_F(StreamInformation, TheGainTextFollowsTheReplayGainSettings) {
    makeEngine(rate);
    writeWav(dir + "/a.wav", 2 * rate, rate, tone(0.05, 9000));
    start({dir + "/a.wav"});
    platform::RunLoop::main().runUntilIdle();
    const std::string plain = engine->streamInfo();
    EXPECT_EQ(plain.rfind("WAV(pcm)", 0), 0u) << plain;
    EXPECT_EQ(info->infos.back(), plain);
    struct Step {
        const char* name;
        std::function<void()> change;
        std::string suffix;  // after the plain text
        bool told;           // the delegate hears of it
    } steps[] = {
        {"replay gain on", [&] { engine->setReplayGainEnabled(true); }, ", 0.00 dB (D)", true},
        {"another default gain", [&] { engine->setDefaultTrackGain(-4.5); }, ", -4.50 dB (D)", true},
        {"a change too small to count", [&] { engine->setDefaultTrackGain(-4.505); }, ", -4.50 dB (D)", false},
        {"replay gain off", [&] { engine->setReplayGainEnabled(false); }, "", true},
        {"the default gain while it is off", [&] { engine->setDefaultTrackGain(0); }, "", false},
        {"on again at 0 dB", [&] { engine->setReplayGainEnabled(true); }, ", 0.00 dB (D)", true},
        {"off again at 0 dB", [&] { engine->setReplayGainEnabled(false); }, "", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t heard = info->infos.size();
        step.change();
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(engine->streamInfo(), plain + step.suffix);
        EXPECT_EQ(info->infos.size() > heard, step.told);
        EXPECT_EQ(info->infos.back(), plain + step.suffix);
    }
}

TEST_F(StreamInformation, TheNextStreamOfAChainedOggFileIsToldWithItsTags) {
    const char* fixtures = std::getenv("TONARIC_FIXTURES");
    const std::string path = fixtures ? std::string(fixtures) + "/engine/chained.oga" : "";
    if (path.empty() || !std::ifstream(path)) GTEST_SKIP() << "no engine fixtures";
    makeEngine(rate);
    start({path});
    platform::RunLoop::main().runUntilIdle();
    ASSERT_NE(engine->streamTags(), nullptr);
    EXPECT_EQ(engine->streamTags()->title(), "First");
    const size_t atStart = info->trackTitles.size();
    renderToStop(rate, 4 * rate);
    platform::RunLoop::main().runUntilIdle();
    // the second stream's comments once, when it begins; nothing once the file has ended
    const std::vector<std::string> after(info->trackTitles.begin() + atStart, info->trackTitles.end());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "Second");
    EXPECT_EQ(std::count(after.begin(), after.end(), "Second"), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "First"), 0);
    EXPECT_EQ(after.back(), "-");
    EXPECT_FALSE(info->offMain);
}

}  // namespace
