// Replay gain read from a track's own tags and heard in the output.
#include "EngineFixture.h"

namespace {

using namespace engine_test;

// Packs a size into four bytes of seven bits each, highest group first, so that no byte has its
// top bit set. 200 is 128 + 72 and becomes 00 00 01 48 in hex. Bits from the 28th up are dropped,
// so the size must stay below 2^28.
std::string syncsafe(size_t v) {
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// The id must be four characters long. The size counts the body alone, not the ten header bytes,
// and the two zero bytes are the frame's flags.
std::string frame(const std::string& id, const std::string& body) {
    return id + syncsafe(body.size()) + std::string(2, '\0') + body;
}

// An ID3v2.4 tag with the given frames.
std::string id3(const std::string& frames) { return std::string("ID3\x04\x00\x00", 6) + syncsafe(frames.size()) + frames; }

// The leading 3 marks the text as UTF-8, and the zero byte ends the key so that the value can
// follow it.
std::string txxx(const std::string& key, const std::string& value) {
    return frame("TXXX", std::string("\x03", 1) + key + std::string(1, '\0') + value);
}

// A WAV file carrying the tag in an "id3 " chunk after its data.
void writeTaggedWav(const std::string& path, uint32_t frames, uint32_t rate, const std::string& tag) {
    std::string wav = wavBytes(frames, rate, tone(0.05, 9000));
    std::string chunk = tag;
    // RIFF chunks start at even offsets. The pad byte is written but not counted, which is why the
    // size below comes from the tag and not from the padded chunk.
    if (chunk.size() % 2) chunk.push_back('\0');
    wav += "id3 ";
    testsupport::appendLE(wav, static_cast<uint32_t>(tag.size()), 4);
    wav += chunk;
    // The RIFF size leaves out its own eight header bytes and has to be renewed now that a chunk
    // was appended.
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    std::memcpy(&wav[4], &riff, 4);
    std::ofstream(path, std::ios::binary).write(wav.data(), static_cast<std::streamsize>(wav.size()));
}

using ReplayGainFromTags = EngineFixture;

TEST_F(ReplayGainFromTags, TheTagsGainIsHeardAndUnsafeValuesAreRefused) {
    const uint32_t rate = 8000, frames = rate;
    struct Case {
        const char* name;
        std::string tag;
        const char* info;
        // The gain expected in the sound, after clamping: a tag of -60 dB is heard as -24.
        double dB;
    } cases[] = {
        {"track gain", id3(txxx("REPLAYGAIN_TRACK_GAIN", "-6.00 dB") + txxx("REPLAYGAIN_TRACK_PEAK", "0.9")), "-6.00 dB", -6},
        {"far too low: clamped", id3(txxx("REPLAYGAIN_TRACK_GAIN", "-60 dB") + txxx("REPLAYGAIN_TRACK_PEAK", "0.9")),
         "-24.00 dB", -24},
        {"iTunNORM of zeros: the default gain",
         id3(frame("COMM", std::string("\x03" "eng" "iTunNORM", 12) + std::string(1, '\0') +
                               " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000")),
         "-3.00 dB (D)", -3},
        {"no tag: the default gain", "", "-3.00 dB (D)", -3},
    };
    writeWav(dir + "/plain.wav", frames, rate, tone(0.05, 9000));
    double refLevel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine(rate);
        engine->setReplayGainEnabled(true);
        engine->setDefaultTrackGain(-3.0);
        const std::string path = dir + "/tagged.wav";
        if (c.tag.empty()) writeWav(path, frames, rate, tone(0.05, 9000));
        else writeTaggedWav(path, frames, rate, c.tag);
        start({path});
        // Measured once, in the first case, from the untagged file with the same tone; 0 means not
        // measured yet.
        if (refLevel == 0) refLevel = rms(referenceMix(dir + "/plain.wav", rate), 100, frames - 100);
        ASSERT_GT(refLevel, 0.1);
        EXPECT_EQ(engine->replayGainInfo(), c.info);
        renderToStop(rate, 3 * rate);
        auto got = capture(rate);
        ASSERT_GE(got.size(), 2u * frames);
        // Decibels become an amplitude ratio: -6 dB gives about 0.501, -24 dB about 0.063.
        EXPECT_NEAR(rms(got, 100, frames - 100) / refLevel, std::pow(10.0, c.dB / 20.0), 0.002);
    }
}

}  // namespace
