/*
 * Checks by table how a replay gain is chosen and how the one-line description of a stream is put
 * together, with no engine or playing stream involved. The first test fills a set of tag values
 * and passes it with the settings to the chooser, comparing both the number and its text. The
 * second turns a channel type into a format label and joins that with the stream's figures.
 */
#include "AudioPlayback/TonalEngine/StreamInfo.h"
#include "AudioPlayback/TonalEngine/TonalDataSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tonal_engine;

// A gain counts only together with its peak. With album gain on, missing album values lead to the
// default even if track values exist; with it off, album values alone give 0 dB, not the default
// of -2.
TEST(ReplayGainChoice, FollowsTheSettingsAndWhatTheTagsHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double trackGain, trackPeak, albumGain, albumPeak;  // NaN: absent
        bool hasValues, album;
        double defaultGain;
        double gain;
        const char* info;
    } cases[] = {
        {"track values, track gain", -6.2, 0.9, nan, nan, true, false, -3.0, -6.2, "-6.20 dB"},
        {"track values only, album gain on: default", -6.2, 0.9, nan, nan, true, true, -3.0, -3.0, "-3.00 dB (D)"},
        {"album values, album gain on", -6.2, 0.9, -3.1, 0.95, true, true, 0.0, -3.1, "-3.10 dB (A)"},
        {"only album values, album gain off: 0 dB", nan, nan, -3.1, 0.95, true, false, -2.0, 0.0, "0.00 dB"},
        {"no tags: default", nan, nan, nan, nan, false, false, 0.0, 0.0, "0.00 dB (D)"},
        {"gain without peak is not valid", -6.2, nan, nan, nan, true, false, -1.5, -1.5, "-1.50 dB (D)"},
        {"clamped tag gain", -80, 0.5, nan, nan, true, false, 0.0, -24.0, "-24.00 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tonaric::TagReplayGainValues v;
        // NaN fields are never set, so the chooser sees them as absent and not as a number.
        if (!std::isnan(c.trackGain)) v.setTrackGain(c.trackGain);
        if (!std::isnan(c.trackPeak)) v.setTrackPeak(c.trackPeak);
        if (!std::isnan(c.albumGain)) v.setAlbumGain(c.albumGain);
        if (!std::isnan(c.albumPeak)) v.setAlbumPeak(c.albumPeak);
        ReplayGainChoice r = chooseReplayGain(c.hasValues ? &v : nullptr, c.album, c.defaultGain);
        EXPECT_DOUBLE_EQ(r.gain, c.gain);
        EXPECT_EQ(r.info, c.info);
    }
}

// Unknown or ordinary figures leave no gap in the text: 16 bit, 44100 Hz and a bit rate of 0 or
// unknownBitRate are dropped together with their comma.
TEST(StreamInfoText, ListsWhatIsKnownOfTheStream) {
    struct Case {
        uint32_t ctype, bits, freq;
        uint64_t kbps;
        std::optional<std::string> gain;
        const char* text;
    } cases[] = {
        {0x10900, 24, 96000, 2800, "-4.50 dB", "FLAC, 24 bit, 96 kHz, 2800 kbps, -4.50 dB"},
        {0x10005, 16, 44100, 320, std::nullopt, "MP3, 320 kbps"},
        {0x50001, 16, 88200, 0, std::nullopt, "WAV(pcm), 88.2 kHz"},
        {0x11200, 0, 48000, TonalDataSource::unknownBitRate, "0.00 dB (D)", "Opus, 48 kHz, 0.00 dB (D)"},
        {0x12345, 32, 22050, 128, std::nullopt, "32 bit, 128 kbps"},
        {0, 0, 0, 0, std::nullopt, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeStreamInfo(formatLabelForChannelType(c.ctype), c.bits, c.freq, c.kbps, c.gain), c.text);
    EXPECT_EQ(formatLabelForChannelType(0x10901), "FLAC");
    EXPECT_EQ(formatLabelForChannelType(0x50003), "WAV(float)");
    // This type has no label of its own; formatForTonalChannel can still name it from the stream's
    // codec block.
    EXPECT_EQ(formatLabelForChannelType(0x10007), "");
}

}  // namespace
