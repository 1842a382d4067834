/*
 * Builds the short text that describes a stream. A label comes from one of two numbering schemes,
 * a channel type or a four-character format id, and the gain choice supplies both a number and its
 * text. composeStreamInfo joins these with the bit depth, sample rate and bit rate, leaving out
 * what is ordinary or unknown. Nothing is kept between calls.
 */
#include "AudioPlayback/TonalEngine/StreamInfo.h"

#include "AudioPlayback/TonalEngine/TonalDataSource.h"

#include <cstdio>
#include <vector>

namespace tonal_engine {

// The suffix tells where the gain came from: (D) for the default, (A) for the album value, none
// for the track value. With album gain enabled but absent, the default stays: a default of -6
// gives "-6.00 dB (D)" even if a track gain exists.
ReplayGainChoice chooseReplayGain(const tonaric::TagReplayGainValues* values, bool albumGainEnabled,
                                  double defaultTrackGain) {
    double gain = defaultTrackGain;
    const char* suffix = " (D)";
    if (values && values->isValid()) {
        if (albumGainEnabled) {
            if (values->albumGain()) {
                gain = *values->albumGain();
                suffix = " (A)";
            }
        } else {
            gain = values->trackGain().value_or(0.0);
            suffix = "";
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f dB%s", gain, suffix);
    return {gain, buf};
}

// An unlisted type gives an empty label, which composeStreamInfo drops without leaving a stray
// comma.
std::string formatLabelForChannelType(uint32_t ctype) {
    switch (ctype) {
        case 0x10002: return "OGG";
        case 0x10003: return "MP1";
        case 0x10004: return "MP2";
        case 0x10005: return "MP3";
        case 0x10006: return "AIFF";
        case 0x10008: return "MF";
        case 0x10500: return "WV";
        case 0x10700: return "APE";
        case 0x10800: return "Mixer";
        case 0x10801: return "Split";
        case 0x10900:
        case 0x10901: return "FLAC";
        case 0x10A00: return "MPC";
        case 0x11200: return "Opus";
        case 0x11700: return "DSD";
        case 0x40000: return "WAV";
        case 0x50001: return "WAV(pcm)";
        case 0x50003: return "WAV(float)";
        default: return "";
    }
}

std::string formatLabelForAudioFormatId(uint32_t formatId) {
    // Packs four characters with the first in the highest byte: "alac" becomes 0x616C6163. The
    // parameter type demands exactly four characters and the terminator, so a shorter id needs its
    // space, as in "aac ". The step through uint8_t prevents sign extension.
    constexpr auto fourcc = [](const char (&c)[5]) {
        return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint8_t>(c[3]);
    };
    static const struct {
        uint32_t id;
        const char* label;
    } kLabels[] = {
        {fourcc(".mp1"), "MP1"},       {fourcc(".mp2"), "MP2"},       {fourcc(".mp3"), "MP3"},
        {fourcc("AUDB"), "AUDB"},      {fourcc("MAC3"), "MACE 3:1"},  {fourcc("MAC6"), "MACE 6:1"},
        {fourcc("QDM2"), "QDM2"},      {fourcc("QDMC"), "QDMC"},      {fourcc("Qclp"), "QCPV"},
        {fourcc("aac "), "AAC"},       {fourcc("aace"), "AAC-ELD"},   {fourcc("aacf"), "AAC-SBR"},
        {fourcc("aacg"), "AAC-ELDv2"}, {fourcc("aach"), "AAC-HE"},    {fourcc("aacl"), "AAC-LD"},
        {fourcc("aacp"), "AAC-HEv2"},  {fourcc("aacs"), "AAC-S"},     {fourcc("ac-3"), "AC3"},
        {fourcc("cac3"), "AC3"},       {fourcc("aes3"), "AES3"},      {fourcc("alac"), "ALAC"},
        {fourcc("alaw"), "aLaw 2:1"},  {fourcc("apvs"), "APVS"},      {fourcc("celp"), "CELP"},
        {fourcc("ec-3"), "eAC3"},      {fourcc("flac"), "FLAC"},      {fourcc("hvxc"), "HVXC"},
        {fourcc("ilbc"), "iLBC"},      {fourcc("ima4"), "IMA4"},      {fourcc("lpcm"), "LPCM"},
        {fourcc("midi"), "MIDI"},      {0x6D730011u, "ADPCM"},        {0x6D730031u, "GSM"},
        {fourcc("opus"), "OPUS"},      {fourcc("samr"), "AMR"},       {fourcc("sawb"), "AMR-WB"},
        {fourcc("time"), "TIME"},      {fourcc("twvq"), "TwinVQ"},    {fourcc("ulaw"), "\u03BCLaw 2:1"},
    };
    for (const auto& l : kLabels)
        if (l.id == formatId) return l.label;
    // Unlike the channel type lookup, an unknown id is shown as a decimal number, so this result
    // is never empty.
    return "AudioFormatID=" + std::to_string(formatId);
}

// For example, FLAC with 24 bits, 96000 Hz and 2304 kbps gives "FLAC, 24 bit, 96 kHz, 2304 kbps".
// At 16 bits and 44100 Hz both of those parts are left out, since only higher values are shown.
std::string composeStreamInfo(const std::string& label, uint32_t bits, uint32_t freq, uint64_t bitRate,
                              const std::optional<std::string>& replayGainInfo) {
    std::vector<std::string> parts;
    char buf[64];
    if (!label.empty()) parts.push_back(label);
    if (bits > 16) parts.push_back(std::to_string(bits) + " bit");
    if (freq > 44100) {
        // Whole kilohertz are written without a decimal: 96000 gives "96 kHz", 88200 gives "88.2
        // kHz".
        if (freq % 1000 == 0) std::snprintf(buf, sizeof buf, "%.f kHz", freq / 1000.0);
        else std::snprintf(buf, sizeof buf, "%.1f kHz", freq / 1000.0);
        parts.push_back(buf);
    }
    // Both 0 and the data source's unknown marker mean there is no rate to show; without the
    // second test the marker would be printed as a number.
    if (bitRate != 0 && bitRate != TonalDataSource::unknownBitRate) parts.push_back(std::to_string(bitRate) + " kbps");
    if (replayGainInfo) parts.push_back(*replayGainInfo);
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before each part but the first, so one part stands alone and no parts
        // give an empty string.
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

}  // namespace tonal_engine
