#pragma once
// The texts the engine shows about what plays: the replay gain it chose for a track and the
// short stream description ("FLAC, 24 bit, 96 kHz, 2800 kbps, -4.50 dB").

#include "AudioPlayback/tags/TagReplayGainValues.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tonal_engine {

struct ReplayGainChoice {
    double gain = 0;   // dB
    std::string info;  // "-6.20 dB", "-3.10 dB (A)", "0.00 dB (D)"
};

// values: the track's replay-gain values from its tags, or nullptr when it has none. With album
// gain on, a track without an album gain gets the default gain (never its track gain).
ReplayGainChoice chooseReplayGain(const tonaric::TagReplayGainValues* values, bool albumGainEnabled,
                                  double defaultTrackGain);

// The label of a library channel type ("MP3", "FLAC", "WAV(pcm)"...); empty when unknown.
std::string formatLabelForChannelType(uint32_t ctype);

// The label of a platform decoder's audio format identifier (four characters, big-endian, as
// 'aac ' or 'alac'); "AudioFormatID=<number>" for one without a label.
std::string formatLabelForAudioFormatId(uint32_t formatId);

// Joins the label, the resolution above 16 bits, the rate above 44.1 kHz, a known bit rate and
// the replay-gain text with ", ". bitRate: kbps, 0 or unknownBitRate when not known.
std::string composeStreamInfo(const std::string& label, uint32_t bits, uint32_t freq, uint64_t bitRate,
                              const std::optional<std::string>& replayGainInfo);

}  // namespace tonal_engine
