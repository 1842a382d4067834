// What a track download's answer is: audio by its type, or by its first bytes whatever the
// type says; a Subsonic error reply or a page never.
#include <gtest/gtest.h>

#include "Cache/AudioReply.h"

using namespace tonaric;

TEST(AudioReply, TheTypeOrTheFirstBytesSayAudio) {
    // Rows that build head from a plain literal end at its first NUL: the DSDIFF row hands over
    // just "FRM8", and the WavPack row six bytes. The MP4 and WAV rows need their NULs and so give
    // the length, 12 and 16. An empty type leaves the decision to the bytes alone. In the frame
    // sync rows the upper half of the third byte is the bit rate index: 9 is a real rate, while F
    // is not allowed, so FF FB F0 is no audio.
    struct Case {
        const char* what;
        const char* type;
        std::string head;
        bool audio;
    } cases[] = {
        {"an audio type", "audio/x-wavpack", "", true},
        {"an audio type with parameters", "Audio/MPEG; charset=binary", "", true},
        {"Ogg", "application/ogg", "", true},
        {"generic binary", "application/octet-stream", "", true},
        {"WavPack labelled as WAP", "application/vnd.wv.csp+wbxml", "wvpk\x20\x01\x00\x00", true},
        {"Musepack labelled as chemistry", "chemical/x-mopac-input", "MPCK\x53\x48", true},
        {"old Musepack", "chemical/x-mopac-input", "MP+\x17", true},
        {"Monkey's Audio", "", "MAC \x96\x0f", true},
        {"WebM", "video/webm", "\x1A\x45\xDF\xA3\x9f", true},
        {"MP4 (AAC, ALAC)", "video/mp4", std::string("\0\0\0\x20" "ftypM4A ", 12), true},
        {"DSD stream file", "", "DSD \x1c\0\0\0", true},
        {"DSDIFF", "", "FRM8\0\0\0\0", true},
        {"WAV", "", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), true},
        {"MP3 without a tag", "text/plain", "\xFF\xFB\x90\x64", true},
        {"ADTS AAC", "", "\xFF\xF1\x50\x80", true},
        {"MP3 with a tag", "", "ID3\x03\0", true},
        {"a JSON error reply", "text/plain", R"({"subsonic-response":{"status":"failed"}})", false},
        {"an XML error reply", "text/xml", "<?xml version=\"1.0\"?><subsonic-response", false},
        {"a page", "text/html", "<html><body>", false},
        {"a frame sync with a bad bit rate", "", "\xFF\xFB\xF0\x64", false},
        {"nothing", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Either test is enough, so a reply counts as not audio only when its type and its first
        // bytes both fail.
        EXPECT_EQ(isAudioOrBinaryMimeType(c.type) || startsLikeAudio(c.head), c.audio);
    }
    EXPECT_FALSE(isAudioOrBinaryMimeType("video/webm")) << "the bytes decide";
}
