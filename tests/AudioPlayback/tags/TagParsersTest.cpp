// The tag parsers over byte fixtures built here: ID3v2.3/2.4 frames and refusals, Vorbis
// comments, MP4 items, ICY metadata, and the replay-gain values they give.
#include "AudioPlayback/tags/ID3v2Tags.h"
#include "AudioPlayback/tags/IcyTags.h"
#include "AudioPlayback/tags/MP4Tags.h"
#include "AudioPlayback/tags/OGGTags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace tonaric;
using namespace std::string_literals;

// Writes the most significant byte first. Each cast keeps only the low eight bits, so be32(100)
// gives 00 00 00 64.
std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Puts seven bits in each byte and leaves the top bit clear: 2048 is 16 * 128, so it becomes 00 00
// 10 00. Four bytes carry 28 bits; higher bits of the value are dropped.
std::string synchsafe(uint32_t v) {
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// One frame of the given version with `payload` as its data.
std::string frame(int version, const std::string& id, const std::string& payload) {
    // The size field is the only part that depends on the version, and the two forms part from 128
    // bytes on: a payload of 200 is 00 00 01 48 in 2.4 and 00 00 00 C8 in 2.3. The two flag bytes
    // need the s suffix, since a plain literal would end at its first NUL and add nothing.
    return id + (version == 4 ? synchsafe(static_cast<uint32_t>(payload.size())) : be32(static_cast<uint32_t>(payload.size()))) +
           "\0\0"s + payload;
}
// The leading byte 3 declares the text as UTF-8. The tests use it in 2.3 tags as well, so the
// parser has to take it in both versions.
std::string textFrame(int version, const std::string& id, const std::string& utf8) {
    return frame(version, id, "\x03"s + utf8);
}
// The payload is an encoding byte 0 (Latin-1), the name, a NUL and the value. The s suffix keeps
// that first NUL; without it the name's first letter would stand where the encoding belongs.
std::string txxx(int version, const std::string& name, const std::string& value) {
    return frame(version, "TXXX", "\x00"s + name + "\0"s + value);
}
// Like txxx, but a three-letter language code stands between the encoding byte and the
// description, and the text follows the NUL after the description.
std::string comm(int version, const std::string& description, const std::string& text) {
    return frame(version, "COMM", "\x00"s + "eng" + description + "\0"s + text);
}

// A whole tag: header, frames, then zero padding up to `size` bytes after the header.
std::string tag(int version, const std::string& frames, uint32_t size = 0, uint8_t flags = 0) {
    // Zero stands for an exact fit without padding. A tag without frames therefore needs an
    // explicit size to have any body.
    if (size == 0) size = static_cast<uint32_t>(frames.size());
    // The ten header bytes are the letters, the major version, a zero revision, the flags and the
    // size. The size is synchsafe in both versions, unlike the frame sizes, and does not count the
    // header itself.
    std::string t = "ID3"s + static_cast<char>(version) + "\0"s + static_cast<char>(flags) + synchsafe(size) + frames;
    // This pads when size is larger than the frames, but it also cuts them when size is smaller,
    // so pass at least frames.size() unless a cut tag is wanted.
    t.resize(10 + size, '\0');
    return t;
}

// Passes the length along with the pointer because the blocks are full of NUL bytes. The result is
// null for a block that is refused, so check it before use.
std::shared_ptr<ID3v2Tags> parse(const std::string& bytes) { return ID3v2Tags::newWithCharBuffer(bytes.data(), bytes.size()); }

TEST(ID3v2Tags, ReadsTextFramesOfBothVersionsUpToThePadding) {
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        // Covers the four text encodings: byte 0 is Latin-1, where F8 comes out as the UTF-8 pair
        // C3 B8; 1 is UTF-16 with a byte order mark, here FF FE for little-endian; 2 is UTF-16
        // big-endian without a mark; 3 is UTF-8. The TPE2 literal is split after \xFE because the
        // hex escape would otherwise swallow the A and B that follow.
        const std::string frames = textFrame(version, "TIT2", "Title") + textFrame(version, "TPE1", "Artist") +
                                   textFrame(version, "TALB", "Album") + textFrame(version, "TRCK", "3/12") +
                                   frame(version, "TCOM", "\x00Sm\xF8rgrav"s) +
                                   frame(version, "TPE2", "\x01\xFF\xFE" "A\0B\0"s) +
                                   frame(version, "TCON", "\x02\0R\0o\0c\0k"s) + textFrame(version, "TIT2", "Second");
        const std::string bytes = tag(version, frames, 2048);  // size bytes 00 00 10 00
        // Pins the helper before the parser is tried. The size tells the two readings apart: these
        // bytes mean 2048 as a synchsafe number but 4096 as a plain one.
        ASSERT_EQ(bytes.substr(6, 4), "\x00\x00\x10\x00"s);
        auto t = parse(bytes);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->id3v2version(), static_cast<uint64_t>(version));
        EXPECT_EQ(t->tagSize(), 2048u);
        EXPECT_EQ(t->id3Frames().size(), 8u);  // the padding ends the list
        EXPECT_EQ(t->title(), "Title");        // the first TIT2
        EXPECT_EQ(t->artist(), "Artist");
        EXPECT_EQ(t->album(), "Album");
        EXPECT_EQ(t->trackNumber(), "3/12");
        EXPECT_EQ(t->composer(), "Sm\xC3\xB8rgrav");
        EXPECT_EQ(t->albumArtist(), "AB");
        EXPECT_EQ(t->genre(), "Rock");
        // No frame in the fixture holds a date, and a missing field reads as no value rather than
        // as an empty string.
        EXPECT_EQ(t->year(), std::nullopt);
    }
}

TEST(ID3v2Tags, RefusesWhatItCannotReadAndStaysInsideTheBlock) {
    // The frame count is compared only for accepted blocks. A refused block gives null, which is a
    // different result from a tag with zero frames.
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        size_t frames;
    };
    const std::string one = textFrame(3, "TIT2", "x");
    std::string truncated = tag(3, one + textFrame(3, "TPE1", "artist"));
    // The tag header still claims 12 + 17 = 29 bytes, and the second frame claims seven data bytes
    // of which four remain. The parser has to compare both sizes with the block's real length, and
    // keeps the first frame.
    truncated.resize(truncated.size() - 3);  // the block ends inside the second frame
    // A wrong signature, an unknown version, a short header or the 2.3 unsynchronisation flag
    // refuses the whole block. A bad frame size only ends the list, so the tag is accepted with
    // the frames before it. In the row with the oversized frame, substr keeps just the ten header
    // bytes, which announce 14, and the frame put after them claims 100 while holding four. The
    // last row claims 100000 bytes but still gives its one complete frame.
    const Case cases[] = {
        {"not an ID3 block", "ID4\x03\0\0\0\0\0\0"s + one, false, 0},
        {"version 5", tag(5, one), false, 0},
        {"unsynchronised 2.3", tag(3, one, 0, 0x80), false, 0},
        {"unsynchronised 2.4 goes on", tag(4, textFrame(4, "TIT2", "x"), 0, 0x80), true, 1},
        {"shorter than a header", "ID3\x03"s, false, 0},
        {"no frames at all", tag(3, "", 64), true, 0},
        {"frame larger than the tag", tag(3, frame(3, "TIT2", "\x03" "abc"s)).substr(0, 10) +
                                          "TIT2" + be32(100) + "\0\0\x03" "abc"s, true, 0},
        {"block cut inside a frame", truncated, true, 1},
        {"frame of 10 MiB", tag(3, "TIT2"s + be32(0xA00000) + "\0\0"s), true, 0},
        {"tag size beyond the block", "ID3\x03\0\0"s + synchsafe(100000) + one, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = parse(c.bytes);
        // The pointer may be null here, so the frame count below is read only after this has
        // matched and t is set.
        ASSERT_EQ(t != nullptr, c.accepted);
        if (t) {
            EXPECT_EQ(t->id3Frames().size(), c.frames);
        }
    }
}

TEST(ID3v2Tags, SkipsTheExtendedHeaderAsEachVersionSizesIt) {
    // 2.3: a plain size that does not count its own four bytes; 2.4: a synchsafe size that does
    const std::string ext3 = be32(6) + "\0\0\0\0\0\0"s;
    // Both size fields say 6, yet the 2.3 header takes 4 + 6 = 10 bytes and this one 6 in all.
    // Using one version's rule for the other would start reading frames four bytes off and lose
    // the title.
    const std::string ext4 = synchsafe(6) + "\x01\x00"s;
    // Flag 0x40 announces the extended header. The block is a temporary that ends with this
    // statement, while the title is read later, so the tags must not depend on the caller's
    // buffer.
    auto t3 = parse(tag(3, ext3 + textFrame(3, "TIT2", "three"), 0, 0x40));
    auto t4 = parse(tag(4, ext4 + textFrame(4, "TIT2", "four"), 0, 0x40));
    ASSERT_TRUE(t3 && t4);
    EXPECT_EQ(t3->title(), "three");
    EXPECT_EQ(t4->title(), "four");
    // The claimed size is 5 MiB plus one byte in a body of six bytes. The tag is refused as a
    // whole instead of being accepted without frames.
    EXPECT_FALSE(parse(tag(4, synchsafe(0x500001) + "\0\0"s, 0, 0x40)));  // absurd extended header
}

TEST(ID3v2Tags, ReplayGainFromTxxxElseFromTheItunesComment) {
    // The first two parts are loudness numbers: the larger, hex 2710, is 10000, and -10 *
    // log10(10000 / 1000) is -10 dB. The seventh and eighth are peaks: the larger, hex 4000, is
    // 16384, and 16384 / 32768 is 0.5.
    const std::string norm = " 00002710 00000100 0 0 0 0 00004000 00002000 0 0";  // -10 dB, peak 0.5
    // An empty field means that the value is not compared, not that it must be absent. A row with
    // no gain at all expects no values object.
    struct Case {
        const char* name;
        std::string frames;
        std::optional<double> trackGain, trackPeak, albumGain;
    };
    // A gain and its peak count only as a pair. With -3 dB but no peak, the iTunNORM comment
    // supplies both numbers, hence -10 and not -3. A gain of -80 is raised to the lower bound of
    // -24, while an infinite one is dropped, which leaves a lone peak and so nothing. The short
    // iTunNORM comment has three parts instead of ten, yet it still displaces the good one before
    // it.
    const Case cases[] = {
        {"TXXX names compared in lower case",
         txxx(3, "REPLAYGAIN_TRACK_GAIN", "-6.20 dB") + txxx(3, "replaygain_track_peak", "0.98"), -6.2, 0.98, {}},
        {"a later TXXX frame overwrites",
         txxx(3, "replaygain_track_gain", "-1 dB") + txxx(3, "replaygain_track_peak", "0.5") +
             txxx(3, "replaygain_track_gain", "-2 dB"),
         -2.0, 0.5, {}},
        {"TXXX without a peak falls back to iTunNORM",
         txxx(3, "replaygain_track_gain", "-3 dB") + comm(3, "iTunNORM", norm), -10.0, 0.5, {}},
        {"album values alone are valid",
         txxx(3, "replaygain_album_gain", "+1.5 dB") + txxx(3, "replaygain_album_peak", "0.7"), {}, {}, 1.5},
        {"gains are clamped", txxx(3, "replaygain_track_gain", "-80 dB") + txxx(3, "replaygain_track_peak", "1"),
         -24.0, 1.0, {}},
        {"non-finite gains are ignored",
         txxx(3, "replaygain_track_gain", "inf dB") + txxx(3, "replaygain_track_peak", "1"), {}, {}, {}},
        {"the last iTunNORM comment wins even when it gives nothing",
         comm(3, "iTunNORM", norm) + comm(3, "iTunNORM", " 0 0 0"), {}, {}, {}},
        {"iTunNORM of zeros gives nothing", comm(3, "iTunNORM", " 0 0 0 0 0 0 0 0 0 0"), {}, {}, {}},
        {"other comments are not iTunNORM", comm(3, "", norm), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = parse(tag(3, c.frames));
        ASSERT_TRUE(t);
        auto v = t->replayGainValues();
        // A peak alone never makes a result, so only the two gains decide whether an object is
        // expected.
        const bool expectValues = c.trackGain || c.albumGain;
        ASSERT_EQ(v != nullptr, expectValues);
        if (!v) continue;
        EXPECT_TRUE(v->isValid());
        if (c.trackGain) {
            EXPECT_NEAR(*v->trackGain(), *c.trackGain, 1e-9);
        }
        if (c.trackPeak) {
            EXPECT_NEAR(*v->trackPeak(), *c.trackPeak, 1e-9);
        }
        if (c.albumGain) {
            EXPECT_NEAR(*v->albumGain(), *c.albumGain, 1e-9);
        }
    }
}

TEST(TagReplayGainValues, ItunesNormalisation) {
    struct Case {
        const char* text;
        std::optional<double> gain, peak;
    };
    // Hex 3E8 is 1000, the reference loudness, so it gives 0 dB, and hex 8000 is 32768, which
    // gives a peak of 1. In the second row hex 10000 would give 65536 / 32768 = 2 and is capped;
    // its missing leading blank and its trailing one do not change the count of ten parts. Two
    // zero loudness numbers are refused because zero has no logarithm. In the last row the
    // unreadable part counts as 0, the second number still gives 0 dB, and a peak of 0 is allowed.
    const Case cases[] = {
        {" 000003E8 000002EE 0 0 0 0 00008000 0 0 0", 0.0, 1.0},
        {"00002710 00000001 0 0 0 0 00001000 00010000 0 0 ", -10.0, 1.0},  // peak capped at full scale
        {" 000003E8 000002EE 0 0 0 0 00008000 0 0", {}, {}},              // 9 parts
        {"", {}, {}},
        {" 0 0 0 0 0 0 00004000 0 0 0", {}, {}},  // both loudness numbers 0
        {" zz 000003E8 0 0 0 0 0 0 0 0", 0.0, 0.0},  // not hexadecimal: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = TagReplayGainValues::newFromiTunNORM(c.text);
        ASSERT_EQ(v != nullptr, c.gain.has_value());
        if (!v) continue;
        EXPECT_NEAR(*v->trackGain(), *c.gain, 1e-9);
        EXPECT_NEAR(*v->trackPeak(), *c.peak, 1e-9);
        // The iTunNORM text describes a single track, so the album gain stays empty even when the
        // parse succeeds.
        EXPECT_FALSE(v->albumGain());
    }
}

// Builds the form shared by the Vorbis and MP4 parsers: each entry ends with a NUL, and an empty
// string closes the list. One entry "A=b" thus ends in two NULs, and an empty list is a single NUL
// byte.
std::string block(std::initializer_list<std::string> entries) {
    std::string b;
    for (const auto& e : entries) b += e + '\0';
    return b + '\0';
}

TEST(OGGTags, KeysAreExactButNumbersAlsoUnderLowerCase) {
    // Twelve entries leave eight keys. COMMENT, NOEQUALS and the entry with bad UTF-8 are dropped
    // (C3 must be followed by a byte from 80 to BF, and 28 is not), and the second ALBUM replaces
    // the first. TITLE and title stay two separate keys.
    const std::string b = block({"TITLE=Song", "title=lower", "ARTIST=Band", "DATE=1999", "TRACKNUMBER=4",
                                 "COMMENT=a=b", "NOEQUALS", "\xC3\x28=bad utf8", "replaygain_track_gain=-7.04 dB",
                                 "REPLAYGAIN_TRACK_PEAK=0.9", "ALBUM=First", "ALBUM=Second"});
    auto t = OGGTags::newWithCharBuffer(b.data(), b.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title(), "Song");
    EXPECT_EQ(t->artist(), "Band");
    EXPECT_EQ(t->album(), "Second");
    EXPECT_EQ(t->year(), "1999");
    EXPECT_EQ(t->trackNumber(), "4");
    EXPECT_EQ(t->albumArtist(), std::nullopt);
    EXPECT_EQ(t->tags().count("COMMENT"), 0u);  // a "=" inside the value: ignored as a whole
    EXPECT_EQ(t->tags().size(), 8u);  // two ALBUM entries make one key
    // The block holds this key only in lower case, so the number is found through the lower-case
    // form of the name asked for.
    EXPECT_NEAR(*t->getNumberForTag("REPLAYGAIN_TRACK_GAIN"), -7.04, 1e-9);
    auto v = t->replayGainValues();
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v->trackGain(), -7.04, 1e-9);

    // Text fields have no such second lookup: a lower-case title alone leaves title() without a
    // value.
    const std::string lowerOnly = block({"title=lower"});
    auto l = OGGTags::newWithCharBuffer(lowerOnly.data(), lowerOnly.size());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->title(), std::nullopt);
    EXPECT_FALSE(l->replayGainValues());

    const std::string empty = block({});
    EXPECT_TRUE(OGGTags::newWithCharBuffer(empty.data(), empty.size()));  // accepted with no keys
}

// A block without its closing empty string, or with a last string cut short, is read up to the
// given length and no further.
TEST(OGGTags, ReadsOnlyInsideTheGivenLength) {
    // The 20 bytes end right after "Ba" with no NUL among them. The terminator that std::string
    // keeps behind them lies outside the length passed on.
    const std::string b = "TITLE=Song\0ARTIST=Ba"s;
    auto t = OGGTags::newWithCharBuffer(b.data(), b.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title(), "Song");
    EXPECT_EQ(t->artist(), "Ba");
    // With length 0 not even the first byte may be read, although the pointer is valid. The result
    // is an object without keys, not null.
    auto none = OGGTags::newWithCharBuffer(b.data(), 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->tags().empty());
}

TEST(MP4Tags, NumbersUpToTheirSeparatorsAndReplayGain) {
    // Track and disc numbers end at the slash and the date at its first hyphen, so only the year
    // is left. The ID3 parser, by contrast, returns "3/12" whole.
    const std::string b = block({"Title=T", "Artist=A", "AlbumArtist=AA", "Track=3/12", "Disc=1/2", "Date=2001-05-01",
                                 "iTunNORM= 000003E8 000002EE 0 0 0 0 00004000 0 0 0"});
    auto t = MP4Tags::newWithCharBuffer(b.data(), b.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->trackNumber(), "3");
    EXPECT_EQ(t->discNumber(), "1");
    EXPECT_EQ(t->year(), "2001");
    EXPECT_EQ(t->albumArtist(), "AA");
    EXPECT_EQ(t->composer(), std::nullopt);
    auto v = t->replayGainValues();
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v->trackGain(), 0.0, 1e-9);
    EXPECT_NEAR(*v->trackPeak(), 0.5, 1e-9);

    // The all-zero iTunNORM gives no values, so the result has to come from the replaygain
    // entries. The album gain has an empty text, which must read as missing and not as 0 dB.
    const std::string direct = block({"iTunNORM= 0 0 0 0 0 0 0 0 0 0", "replaygain_track_gain=-4.5 dB",
                                      "replaygain_track_peak=0.8", "replaygain_album_gain="});
    auto d = MP4Tags::newWithCharBuffer(direct.data(), direct.size());
    ASSERT_TRUE(d);
    auto dv = d->replayGainValues();
    ASSERT_TRUE(dv);
    EXPECT_NEAR(*dv->trackGain(), -4.5, 1e-9);
    EXPECT_FALSE(dv->albumGain());

    // Without any key and value the MP4 parser returns null, where the Vorbis parser returns an
    // object with no keys.
    const std::string nothing = block({"novalue"});
    EXPECT_FALSE(MP4Tags::newWithCharBuffer(nothing.data(), nothing.size()));
}

TEST(IcyTags, StreamTitleIsPrettifiedAndMixedEntriesIgnored) {
    struct Case {
        const char* name;
        std::string bytes;
        bool single;
        std::optional<std::string> title;
    };
    // In the second row the blanks, quotes, backtick, semicolon, line end and acute accents (C2
    // B4) are stripped from both ends. The entry with title and address has two equals signs and
    // is ignored as a whole, like COMMENT=a=b above. In the fourth row the first NUL comes after
    // "x", so the title behind it is not seen.
    const Case cases[] = {
        {"title only", "StreamTitle='Artist - Song';\0"s, true, "Artist - Song"},
        {"quotes, accents and blanks", "StreamTitle= \"\xC2\xB4`Song'\xC2\xB4 ;\r\n\0"s, true, "Song"},
        {"title and address in one entry", "StreamTitle='A - B';StreamUrl='http://x';\0"s, true, std::nullopt},
        {"nothing after the first NUL is read", "x\0StreamTitle='A'\0\0"s, true, std::nullopt},
        {"header lines without =", "icy-name:Radio\0icy-br:128\0\0"s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = IcyTags::newWithCharBuffer(c.bytes.data(), c.bytes.size(), c.single);
        // Input without a usable title still gives an object; only the title is missing.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->streamTtitle(), c.title);
    }
    // Trimming works from the ends only: a value made of quotes shrinks to nothing, while the
    // apostrophe between two letters stays.
    IcyTags icy;
    EXPECT_EQ(icy.prettifyValue("''"), "");
    EXPECT_EQ(icy.prettifyValue(" a'b "), "a'b");
}

TEST(TagsDescriptions, NameTheClassAndTheirEntries) {
    const std::string b = block({"TITLE=Song"});
    auto t = OGGTags::newWithCharBuffer(b.data(), b.size());
    const std::string d = t->description();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The address after 0x changes from run to run and is left out.
    EXPECT_EQ(d.rfind("<OGGTags 0x", 0), 0u) << d;
    EXPECT_NE(d.find("\n  TITLE = Song\n>"), std::string::npos) << d;
    auto id3 = parse(tag(3, textFrame(3, "TIT2", "x")));
    // Only the end of the text is compared, since what stands before it is not fixed.
    EXPECT_NE(id3->id3Frames()[0]->description().find(": TIT2, x>"), std::string::npos);
    // Ten parts with loudness 1000 and peak 32768 give 0 dB and 1; the album values that iTunNORM
    // lacks are printed as (null).
    auto v = TagReplayGainValues::newFromiTunNORM(" 000003E8 0 0 0 0 0 00008000 0 0 0");
    EXPECT_NE(v->description().find("tg=0, tp=1, ag=(null), ap=(null)>"), std::string::npos) << v->description();
}

}  // namespace
