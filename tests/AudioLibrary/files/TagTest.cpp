// Tag blocks found when a file opens: trailing ID3v1, Lyrics3 v2, ID3v2 with footer and APE v2
// (which end the audio data before them), MP4 'ilst' items and RIFF tag chunks. Files are built
// byte by byte so that each case shows exactly the layout it tests.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

#include <algorithm>
#include <string>

namespace {

using tonaltest::ManualDevice;
using Bytes = std::vector<uint8_t>;

// Takes the length from the string, so zero bytes inside it are kept if the caller built it with
// an explicit length.
void put(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
using tonaltest::putLe32;
void putBe32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes 28 bits as four bytes of 7 bits each, highest first: 300 becomes 0, 0, 2, 44, since 2 *
// 128 + 44 = 300.
void putSyncsafe(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>((v >> (7 * i)) & 0x7F));
}
using tonaltest::operator+;

struct ApeItem {
    std::string key;
    std::string value;
    // Bits 1 and 2 give the kind of value: 0 is text, 1 << 1 binary and 2 << 1 a locator.
    uint32_t flags = 0;
};

// Builds the items followed by a 32-byte footer, and on request a header of the same layout in
// front. Version 2000 is the one the library has to accept.
Bytes apeTag(const std::vector<ApeItem>& items, bool withHeader, uint32_t version = 2000) {
    Bytes body;
    for (const auto& i : items) {
        putLe32(body, static_cast<uint32_t>(i.value.size()));
        putLe32(body, i.flags);
        put(body, i.key);
        body.push_back(0);
        put(body, i.value);
    }
    auto frame = [&](uint32_t flags) {
        Bytes f;
        put(f, "APETAGEX");
        putLe32(f, version);
        // The size counts the items and the footer but not the header, as APE v2 lays down.
        putLe32(f, static_cast<uint32_t>(body.size() + 32));
        putLe32(f, static_cast<uint32_t>(items.size()));
        putLe32(f, flags);
        // These 8 reserved bytes bring the block to 32: 8 for the name, 16 for the four numbers
        // and 8 here.
        f.insert(f.end(), 8, 0);
        return f;
    };
    Bytes out;
    // Bit 31 says that the tag has a header, and bit 29 marks this block as the header itself. The
    // footer carries bit 31 alone, or 0 when there is no header.
    if (withHeader) out = frame(0xA0000000u);
    return out + body + frame(withHeader ? 0x80000000u : 0);
}

Bytes id3v1(const std::string& title) {
    Bytes t;
    put(t, "TAG");
    put(t, title);
    // Pads with zeros to the fixed 128 bytes; anything longer would be cut.
    t.resize(128, 0);
    return t;
}

Bytes lyrics3(const std::string& lyrics) {
    Bytes b;
    put(b, "LYRICSBEGIN");
    // The field size is written as five digits, so "la la" becomes LYR00005la la. Lyrics of more
    // than 99999 bytes do not fit, as the count of padding zeros would go below zero.
    put(b, "LYR" + std::string(5 - std::to_string(lyrics.size()).size(), '0') + std::to_string(lyrics.size()) + lyrics);
    char size[7];
    // The six digits count everything from LYRICSBEGIN up to here but not themselves: for "la la"
    // 11 + 3 + 5 + 5 = 24, written as 000024.
    std::snprintf(size, sizeof size, "%06zu", b.size());
    put(b, size);
    put(b, "LYRICS200");
    return b;
}

// An ID3v2.4 tag with a footer; its body is one text byte run.
Bytes id3v2WithFooter(const std::string& body) {
    Bytes b;
    put(b, "ID3");
    // Version 2.4.0 with flag 0x10, which announces the footer. The size that follows covers the
    // body only, without the 10 bytes of header and of footer.
    b.insert(b.end(), {4, 0, 0x10});
    putSyncsafe(b, static_cast<uint32_t>(body.size()));
    put(b, body);
    put(b, "3DI");
    b.insert(b.end(), {4, 0, 0x10});
    putSyncsafe(b, static_cast<uint32_t>(body.size()));
    return b;
}

// The strings of a name=value list.
std::vector<std::string> textList(const char* block) {
    std::vector<std::string> out;
    if (!block) return out;
    // Each string ends with a zero byte and an empty string ends the list. A null block counts as
    // an empty list, so a missing tag can be compared like any other.
    for (const char* p = block; *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

// Opens bytes as a file object with tag scanning and reads it to its end.
struct Opened {
    // Stays null when the open fails, so tests check it before they ask for tags.
    TONAL_File file = nullptr;
    Bytes data;
    explicit Opened(const Bytes& bytes) {
        // Some callers pass a temporary that is gone once the constructor returns, so all of the
        // audio data is read here and only tags are asked for later.
        file = tonaltest::addonServices()->fileOpen(1, bytes.data(), 0, bytes.size(), 0, 1);
        if (!file) return;
        uint8_t buf[1000];
        for (uint32_t n; (n = tonaltest::addonServices()->fileRead(file, buf, sizeof buf)) != 0;) data.insert(data.end(), buf, buf + n);
    }
    // Each object owns one open file; a copy would close it a second time.
    ~Opened() {
        if (file) tonaltest::addonServices()->fileClose(file);
    }
    // Types used here are 0 for ID3v1, 1 for ID3v2, 6 for APE text, 7 for MP4 items, 10 for
    // Lyrics3, 256 for RIFF INFO and 0x1000 upwards for binary APE items.
    const char* tag(uint32_t type) const { return tonaltest::addonServices()->fileGetTags(file, type); }
};

class TonalTags : public ManualDevice {};

TEST_F(TonalTags, TrailingTagsAreKeptAndTheAudioEndsBeforeThem) {
    Bytes audio(3000);
    // A changing pattern, so data that is shifted or cut at the wrong place cannot compare equal.
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7 + 1);
    const Bytes ape = apeTag({{"Artist", "Someone"}}, true);
    const Bytes apeNoHeader = apeTag({{"Artist", "Someone"}}, false);
    const Bytes v1 = id3v1("Title");
    const Bytes lyr = lyrics3("la la");
    const Bytes v2 = id3v2WithFooter("TIT2 body");
    struct Case {
        const char* name;
        Bytes trailer;
        std::vector<uint32_t> present;
        // Types named in neither list are not checked for that case.
        std::vector<uint32_t> absent;
    } cases[] = {
        {"none", {}, {}, {0, 1, 6, 10}},
        {"ID3v1", v1, {0}, {1, 6, 10}},
        {"APE with header, ID3v1", ape + v1, {0, 6}, {10}},
        {"APE without header", apeNoHeader, {6}, {0}},
        {"Lyrics3, ID3v1", lyr + v1, {0, 10}, {6}},
        {"APE, ID3v2 with footer, Lyrics3, ID3v1", ape + v2 + lyr + v1, {0, 1, 6, 10}, {}},
        {"ID3v2 with footer", v2, {1}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened f(audio + c.trailer);
        ASSERT_NE(f.file, nullptr) << TONAL_ErrorGetCode();
        // Whatever stands behind the audio, the file object has to deliver the audio bytes and
        // nothing of the trailer.
        EXPECT_EQ(f.data, audio);
        for (uint32_t t : c.present) EXPECT_NE(f.tag(t), nullptr) << "type " << t;
        for (uint32_t t : c.absent) EXPECT_EQ(f.tag(t), nullptr) << "type " << t;
        if (const char* t = f.tag(0)) {
            EXPECT_EQ(std::memcmp(t, v1.data(), 128), 0);
        }
        if (const char* t = f.tag(10)) {
            EXPECT_EQ(std::string(t), std::string(lyr.begin(), lyr.end()));
        }
        if (const char* t = f.tag(1)) {
            // Compares header and body only; the last 10 bytes of v2 are its footer.
            EXPECT_EQ(std::memcmp(t, v2.data(), v2.size() - 10), 0);
        }
        if (const char* t = f.tag(6)) {
            EXPECT_EQ(textList(t), std::vector<std::string>{"Artist=Someone"});
        }
    }
}

// One field is damaged per case. A tag that does not hold together must not be cut off, because
// its bytes could just as well be audio.
TEST_F(TonalTags, DamagedTrailingTagsAreIgnoredAndLeaveTheDataWhole) {
    Bytes audio(500, 0x55);
    Bytes badLyrics = lyrics3("words");
    badLyrics[0] = 'X';  // no LYRICSBEGIN where the size says
    Bytes apeTooLong = apeTag({{"A", "b"}}, false);
    // The footer is the last 32 bytes and its size field sits at offset 12, lowest byte first, so
    // byte 15 is the highest and adds 0x10000000 to the size.
    apeTooLong[apeTooLong.size() - 32 + 15] = 0x10;  // size beyond the file
    Bytes apeFlags = apeTag({{"A", "b"}}, false);
    apeFlags[apeFlags.size() - 32 + 20] = 0x08;  // a reserved flag bit
    Bytes headerDisagrees = id3v2WithFooter("TIT2 body");
    // Byte 9 is the lowest byte of the header's size, which turns from 9 into 100 while the footer
    // still says 9.
    headerDisagrees[9] = 100;  // the header claims more than the footer
    Bytes footerTooLong = id3v2WithFooter("x");
    // The second last byte counts in steps of 128, so the size becomes 127 * 128 + 1 = 16257, far
    // more than the file holds.
    footerTooLong[footerTooLong.size() - 2] = 0x7F;
    struct Case {
        const char* name;
        Bytes trailer;
        size_t kept;  // bytes of the trailer still read as data
        std::vector<uint32_t> present;
    } cases[] = {
        {"Lyrics3 without its start marker", badLyrics + id3v1("t"), badLyrics.size(), {0}},
        {"APE version 1000", apeTag({{"A", "b"}}, false, 1000), 0, {}},
        {"APE size past the start", apeTooLong, apeTooLong.size(), {}},
        {"APE reserved flags", apeFlags, apeFlags.size(), {}},
        {"ID3v2 footer size past the start", footerTooLong, footerTooLong.size(), {}},
        {"ID3v2 header and footer disagree", headerDisagrees, headerDisagrees.size(), {}},
    };
    // The tag of this row is built in place, so its size can be taken only after the table exists.
    // Version 1000 is not accepted, and the whole trailer stays data.
    cases[1].kept = cases[1].trailer.size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = audio + c.trailer;
        Opened f(file);
        ASSERT_NE(f.file, nullptr);
        EXPECT_EQ(f.data.size(), audio.size() + c.kept);
        EXPECT_EQ(f.tag(6), nullptr);
        EXPECT_EQ(f.tag(10), nullptr);
        EXPECT_EQ(f.tag(1), nullptr);
        for (uint32_t t : c.present) EXPECT_NE(f.tag(t), nullptr);
    }
    // a file shorter than any tag
    Opened tiny(Bytes{'T', 'A', 'G'});
    // Three bytes carry the marker but cannot hold the 128 bytes of an ID3v1 tag, so they remain
    // data.
    EXPECT_EQ(tiny.data.size(), 3u);
    EXPECT_EQ(tiny.tag(0), nullptr);
}

TEST_F(TonalTags, ApeItemsBecomeTextAndBinaryBlocks) {
    // The explicit length keeps the zero byte, which separates the values of one item; the text
    // block has to show it as a slash.
    const std::string multi("a\0b", 3);
    const std::string cover("\x89PNG\0\x01", 6);
    Bytes tag = apeTag({{"Artist", multi},
                        {"", "no key"},
                        {"Empty", ""},
                        {"Cover Art (Front)", cover, 1u << 1},
                        {"Locator", "http://x", 2u << 1},
                        {"Album", "Ok"}},
                       true);
    Opened f(Bytes(100, 1) + tag);
    ASSERT_NE(f.file, nullptr);
    // The item without a key, the empty one and the locator are left out, and the binary one is
    // handed out separately below.
    EXPECT_EQ(textList(f.tag(6)), (std::vector<std::string>{"Artist=a/b", "Album=Ok"}));
    // Binary items are numbered from 0x1000 in a row of their own. There is one here, so 0x1001
    // has to be null.
    auto* bin = reinterpret_cast<const TONAL_TagBinary*>(f.tag(0x1000));
    ASSERT_NE(bin, nullptr);
    EXPECT_STREQ(bin->key, "Cover Art (Front)");
    ASSERT_EQ(bin->length, cover.size());
    EXPECT_EQ(std::memcmp(bin->data, cover.data(), cover.size()), 0);
    // Key and data lie in one run of memory, with the data right behind the key's terminating
    // zero.
    EXPECT_EQ(static_cast<const char*>(bin->data), bin->key + std::strlen(bin->key) + 1);
    EXPECT_EQ(f.tag(0x1001), nullptr);
    EXPECT_EQ(f.data.size(), 100u);

    // an item whose value size runs past the footer ends the list there
    Bytes broken = apeTag({{"One", "1"}, {"Two", "2"}, {"Three", "3"}}, false);
    broken[4 + 4 + 4 + 1] = 200;  // the value size of "Two", after the 13 bytes of "One"
    Opened g(Bytes(10, 1) + broken);
    // "Three" is intact but lies behind the damaged item, and without a valid size its start
    // cannot be found.
    EXPECT_EQ(textList(g.tag(6)), std::vector<std::string>{"One=1"});
}

// MP4 boxes: size, type and content.
Bytes box(const char* type, const Bytes& content) {
    Bytes b;
    // The size includes the 8 bytes of size and type, so 4 bytes of content give 12.
    putBe32(b, static_cast<uint32_t>(content.size() + 8));
    put(b, std::string(type, 4));
    return b + content;
}
// The content is a type number, four zero bytes and then the payload. Types used below are 1 for
// text, 0 for raw bytes, 21 for an integer and 13 for a JPEG picture.
Bytes dataAtom(uint32_t type, const Bytes& payload) {
    Bytes d;
    putBe32(d, type);
    putBe32(d, 0);
    return box("data", d + payload);
}
// A literal passed in directly ends at its first zero byte, so a prefix of zeros has to come as a
// std::string of explicit length.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Nests the items as moov, udta, meta, ilst, the path on which the library has to find them. The
// media data can come first, so that the walk must step over it to reach the movie box.
Bytes m4a(const Bytes& items, bool withMdatFirst = false) {
    Bytes ftyp = box("ftyp", text("M4A \0\0\0\0isom"));
    Bytes hdlr = box("hdlr", Bytes(25, 0));
    // The four zero bytes are the version and flags of the meta box; its inner boxes start behind
    // them.
    Bytes meta = box("meta", Bytes(4, 0) + hdlr + box("ilst", items));
    Bytes moov = box("moov", box("mvhd", Bytes(100, 0)) + box("udta", meta));
    Bytes mdat = box("mdat", Bytes(2000, 0x21));
    return withMdatFirst ? ftyp + mdat + moov : ftyp + moov + mdat;
}

TEST_F(TonalTags, Mp4ItemsBecomeNamedValues) {
    // Eight items go in and six values come out: the cover and the free-form item with raw data
    // are not text. Track bytes 0, 3, 0, 12 become 3/12, while the disc total of 0 is dropped and
    // leaves just 1.
    Bytes items = box("\xA9nam", dataAtom(1, text("Song"))) +
                  box("trkn", dataAtom(0, {0, 0, 0, 3, 0, 12, 0, 0})) +
                  box("disk", dataAtom(0, {0, 0, 0, 1, 0, 0})) +
                  box("tmpo", dataAtom(21, {0, 120})) +
                  box("covr", dataAtom(13, Bytes(300, 0xFF))) +
                  box("----", box("mean", text("\0\0\0\0com.apple.iTunes")) +
                                  box("name", text(std::string("\0\0\0\0", 4) + "REPLAYGAIN_TRACK_GAIN")) +
                                  dataAtom(1, text("-6.5 dB"))) +
                  box("----", box("name", text(std::string("\0\0\0\0", 4) + "BINARY")) + dataAtom(0, {1, 2})) +
                  box("aART", dataAtom(1, text("Band")));
    const std::vector<std::string> expected = {"Title=Song", "Track=3/12", "Disc=1", "Tempo=120",
                                               "REPLAYGAIN_TRACK_GAIN=-6.5 dB", "AlbumArtist=Band"};
    for (bool mdatFirst : {false, true}) {
        SCOPED_TRACE(mdatFirst ? "media data before the movie box" : "movie box first");
        Opened f(m4a(items, mdatFirst));
        ASSERT_NE(f.file, nullptr);
        EXPECT_EQ(textList(f.tag(7)), expected);
    }
    // an item box claiming more than its list holds ends the list
    Bytes bad = box("\xA9nam", dataAtom(1, text("Song"))) + box("\xA9" "ART", dataAtom(1, text("X")));
    // The second item is 25 bytes long, 8 + 8 + 8 + 1, so its size field starts 25 from the end.
    // This changes the second byte of it and adds 0x7F0000 to the size.
    bad[bad.size() - 24] = 0x7F;
    Opened g(m4a(bad));
    EXPECT_EQ(textList(g.tag(7)), std::vector<std::string>{"Title=Song"});
    // a box size below 8 ends the walk before the items
    Bytes stop = box("ftyp", text("M4A ")) + Bytes{0, 0, 0, 4, 'f', 'r', 'e', 'e'} + m4a(items);
    // A box must hold at least its own 8-byte header, so a size of 4 gives no place to continue
    // from and the movie box behind it is never reached.
    Opened h(stop);
    EXPECT_EQ(h.tag(7), nullptr);
}

// A WAVE file of 100 frames of 16-bit mono at 8000 Hz, then the given chunks.
Bytes wave(const char* riff, const Bytes& chunks) {
    Bytes fmt;
    // PCM with one channel; the lines below add the rate, 16000 bytes per second, 2 bytes per
    // frame and 16 bits.
    fmt.insert(fmt.end(), {1, 0, 1, 0});
    putLe32(fmt, 8000);
    putLe32(fmt, 16000);
    fmt.insert(fmt.end(), {2, 0, 16, 0});
    Bytes body = text("WAVE");
    Bytes riffChunk = [&] {
        Bytes c = text(std::string("fmt ", 4));
        putLe32(c, 16);
        c = c + fmt;
        Bytes d = text("data");
        putLe32(d, 200);
        // 200 bytes are 100 frames. The constant 0x10 lets a test recognise the start of the audio
        // data.
        d.insert(d.end(), 200, 0x10);
        return c + d;
    }();
    body = body + riffChunk + chunks;
    Bytes out = text(riff);
    putLe32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}
// Chunks start on even offsets, so odd content gets a zero byte that the size does not count:
// "Art" is stored with size 3 in 4 bytes.
Bytes chunk(const char* id, const Bytes& content) {
    Bytes c = text(std::string(id, 4));
    putLe32(c, static_cast<uint32_t>(content.size()));
    c = c + content;
    if (content.size() & 1) c.push_back(0);
    return c;
}

TEST_F(TonalTags, RiffChunksBecomeTagBlocks) {
    // The value of INAM has to end at its zero byte, and the odd length of IART checks that
    // padding is stepped over.
    Bytes info = text("INFO") + chunk("INAM", text(std::string("Song\0junk", 9))) + chunk("IART", text("Art"));
    Bytes disp;
    // DISP starts with a 4-byte format number; the tag block has to leave it out and begin with
    // the text.
    putLe32(disp, 1);
    disp = disp + text("Shown");
    Bytes cue;
    // A cue chunk is a count followed by 24 bytes per point, so one point makes 28 bytes.
    putLe32(cue, 1);
    cue.insert(cue.end(), 24, 7);
    Bytes shortCue;
    putLe32(shortCue, 2);  // two points but room for one
    shortCue.insert(shortCue.end(), 24, 7);
    Bytes smpl(36, 0);
    Bytes id3 = id3v2WithFooter("TIT2 in a chunk");
    Bytes chunks = chunk("LIST", info) + chunk("bext", text("Description")) + chunk("cart", Bytes(3000, 'c')) +
                   chunk("DISP", disp) + chunk("cue ", cue) + chunk("smpl", smpl) + chunk("id3 ", id3);
    Bytes file = wave("RIFF", chunks);
    TONAL_Handle h = TONAL_StreamCreateFile(1, file.data(), 0, file.size(), TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(textList(TONAL_ChannelGetTags(h, 256)), (std::vector<std::string>{"INAM=Song", "IART=Art"}));
    const char* bext = TONAL_ChannelGetTags(h, 257);
    ASSERT_NE(bext, nullptr);
    EXPECT_STREQ(bext, "Description");
    // Only 11 bytes were stored, yet the fixed part of the block up to offset 602 must be readable
    // and zero.
    EXPECT_EQ(bext[602], 0);  // the block has its full layout
    const char* cart = TONAL_ChannelGetTags(h, 258);
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart[2999], 'c');
    // A zero byte follows the content, so the block can also be used as a string.
    EXPECT_EQ(cart[3000], 0);
    EXPECT_STREQ(TONAL_ChannelGetTags(h, 259), "Shown");
    ASSERT_NE(TONAL_ChannelGetTags(h, 260), nullptr);
    EXPECT_EQ(std::memcmp(TONAL_ChannelGetTags(h, 260), cue.data(), cue.size()), 0);
    EXPECT_NE(TONAL_ChannelGetTags(h, 261), nullptr);
    const char* v2 = TONAL_ChannelGetTags(h, 1);
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(std::memcmp(v2, id3.data(), id3.size() - 10), 0);
    // a memory source hands out its data at the start offset (here: the data chunk)
    const char* start = TONAL_ChannelGetTags(h, 0xFFFFFFFFu);
    ASSERT_NE(start, nullptr);
    // The first sample byte rather than the R of RIFF proves that the pointer is past the header.
    EXPECT_EQ(start[0], 0x10);
    TONAL_StreamFree(h);

    // a cue chunk too short for its points is left out; RF64 files carry no RIFF-only chunks
    Bytes bad = wave("RIFF", chunk("cue ", shortCue) + chunk("smpl", Bytes(20, 0)));
    h = TONAL_StreamCreateFile(1, bad.data(), 0, bad.size(), TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetTags(h, 260), nullptr);
    // Belongs to the call for type 260 just above; the next call may replace the error.
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    EXPECT_EQ(TONAL_ChannelGetTags(h, 261), nullptr);
    TONAL_StreamFree(h);
    Bytes rf64 = wave("RF64", chunk("bext", text("Description")) + chunk("id3 ", id3));
    h = TONAL_StreamCreateFile(1, rf64.data(), 0, rf64.size(), TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(TONAL_ChannelGetTags(h, 257), nullptr);
    // The ID3v2 chunk is not tied to RIFF and is still handed out here, although bext is not.
    EXPECT_NE(TONAL_ChannelGetTags(h, 1), nullptr);
}

TEST_F(TonalTags, TaggedMp3PlaysLikeTheUntaggedFile) {
    MPEG_FIXTURE(mp3, "l3_44100_s_b128.mp3");
    // The 4000-byte title makes the trailer large enough to lengthen the estimate clearly if its
    // bytes were counted as audio.
    const Bytes tagged = mp3 + apeTag({{"Artist", "Someone"}, {"Title", std::string(4000, 't')}}, true) +
                         lyrics3("words") + id3v1("Title");
    // Decodes the file to its end and returns the bytes. The length is taken before the first
    // read, and apeItems is the number of APE entries the file has to show.
    auto decode = [](const Bytes& file, uint64_t* length, size_t apeItems) {
        TONAL_Handle h = TONAL_StreamCreateFile(1, file.data(), 0, file.size(), TONAL_STREAM_DECODE);
        EXPECT_NE(h, 0u) << TONAL_ErrorGetCode();
        *length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
        Bytes all;
        Bytes buf(20000);
        // Both 0 and 0xFFFFFFFF end the loop, so the error value is never used as a byte count.
        for (uint32_t n; (n = TONAL_ChannelGetData(h, buf.data(), 20000)) != 0 && n != 0xFFFFFFFFu;)
            all.insert(all.end(), buf.begin(), buf.begin() + n);
        EXPECT_EQ(textList(TONAL_ChannelGetTags(h, 6)).size(), apeItems);
        TONAL_StreamFree(h);
        return all;
    };
    uint64_t plainLength = 0, taggedLength = 0;
    const Bytes plain = decode(mp3, &plainLength, 0);
    const Bytes withTags = decode(tagged, &taggedLength, 2);
    EXPECT_EQ(taggedLength, plainLength);  // the estimate comes from the audio bytes only
    EXPECT_EQ(withTags, plain);
}

// Files tagged by ffmpeg: the blocks hold what the tool wrote, and the audio data of the MP3
// ends before its ID3v1 tag.
TEST_F(TonalTags, BlocksOfFilesTaggedByARealTool) {
    const char* root = std::getenv("TONARIC_FIXTURES");
    const std::string dir = std::string(root ? root : "") + "/audiolib/tags/";
    // An empty result means that the file could not be read; this one file stands for the whole
    // set, and without it the test is skipped instead of failed.
    if (tonal::mpeg::test::readFile(dir + "song.m4a").empty()) GTEST_SKIP() << "tag fixtures not generated";
    struct Case {
        const char* file;
        uint32_t type;
        std::vector<std::string> entries;  // each must be in the list
    } cases[] = {
        {"song.m4a", 7, {"Title=Fixture Song", "Artist=Fixture Artist", "Track=3/12", "Disc=1/2"}},
        {"song.wv", 6, {"title=Fixture Song", "artist=Fixture Artist", "track=3/12"}},
        {"song.wav", 256, {"INAM=Fixture Song", "IART=Fixture Artist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Opened f(tonal::mpeg::test::readFile(dir + c.file));
        ASSERT_NE(f.file, nullptr);
        const std::vector<std::string> list = textList(f.tag(c.type));
        // Order does not matter and further entries are allowed, since the tool may add some of
        // its own.
        for (const auto& e : c.entries) EXPECT_NE(std::find(list.begin(), list.end(), e), list.end()) << e;
    }
    const Bytes mp3 = tonal::mpeg::test::readFile(dir + "song.mp3");
    Opened f(mp3);
    ASSERT_NE(f.file, nullptr);
    const auto* v1 = reinterpret_cast<const uint8_t*>(f.tag(0));
    ASSERT_NE(v1, nullptr);
    // The title follows the 3-byte marker; 12 is the length of the expected text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v1) + 3, 12), "Fixture Song");
    const auto* v2 = reinterpret_cast<const uint8_t*>(f.tag(1));
    ASSERT_NE(v2, nullptr);
    // Puts the size together from 7 bits per byte and adds the 10-byte header: bytes 0, 0, 2, 44
    // would give 300 + 10 = 310.
    const size_t v2Size = ((v2[6] & 0x7Fu) << 21 | (v2[7] & 0x7Fu) << 14 | (v2[8] & 0x7Fu) << 7 | (v2[9] & 0x7Fu)) + 10;
    ASSERT_GT(mp3.size(), v2Size + 128);
    // What remains is the part between the leading tag and the 128 bytes of ID3v1 at the end.
    EXPECT_EQ(f.data.size(), mp3.size() - v2Size - 128);
    EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), mp3.begin() + static_cast<long>(v2Size)));
}

}  // namespace
