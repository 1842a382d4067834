// The sound output as the player's screens name it: words a user reads, not the log's.
#include <gtest/gtest.h>

#include "AudioOutputChoice.h"

namespace tonaric::program {
namespace {

TEST(AudioOutputWords, EachOutputIsNamedInTheUsersWords) {
    struct Case {
        const char* spec;
        bool noSoundCard;
        const char* words;
    } cases[] = {
        {"null", false, "No sound"},
        {"none", false, "No sound"},
        {"alsa", false, "The sound card"},
        {"alsa:hw:1,0", false, "The sound card's device hw:1,0"},
        {"wav:/tmp/x.wav", false, "Into the WAV file /tmp/x.wav"},
        {"wav:/home/a/.cache/tonaric/output.wav", true, "No sound card: into the WAV file /home/a/.cache/tonaric/output.wav"},
        {"pulse", false, "\"pulse\" (as asked)"},
    };
    for (const auto& c : cases) EXPECT_EQ(audioOutputInUserWords(c.spec, c.noSoundCard), c.words) << c.spec;
}

}  // namespace
}  // namespace tonaric::program
