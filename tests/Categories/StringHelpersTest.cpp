/*
 * Pins down the text helpers with fixed inputs and outputs: digests, Base64, hex, URL escaping,
 * genre matching, cover art filtering and index letters. The helpers are independent of each
 * other, so each test stands alone. Non-ASCII inputs are written as UTF-8 byte escapes, which
 * keeps them independent of the source encoding.
 */
#include "Categories/StringHelpers.h"

#include <gtest/gtest.h>

using namespace tonaric;

TEST(StringHelpers, DigestsAndBase64OfUtf8Text) {
    EXPECT_EQ(MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(SHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The token of Subsonic's documentation: md5("sesame" + "c19b2d").
    EXPECT_EQ(MD5("sesamec19b2d"), "26719a1196d2a940705a59634eb18eab");
    // These two bytes are one letter, ä; the digest covers its UTF-8 bytes.
    EXPECT_EQ(MD5("\xC3\xA4"), "8419b71c87a225a2c70b50486fbee545");
    EXPECT_EQ(asBase64EncodedString("user:pass"), "dXNlcjpwYXNz");
}

TEST(StringHelpers, HexClearsTheBufferItWrote) {
    std::uint8_t buf[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(toHexString(buf, 4), "000fa0ff");
    // The input is zeroed after reading, so a caller who still needs the bytes must copy them
    // first.
    for (auto b : buf) EXPECT_EQ(b, 0);
    EXPECT_EQ(toHexString(buf, 0), "");
}

TEST(StringHelpers, QueryValueEncoding) {
    EXPECT_EQ(stringByURLEncodingString("a b&c=d"), "a%20b%26c%3Dd");
    EXPECT_EQ(stringByURLEncodingString("\xC3\xA4"), "%C3%A4");
    // These characters pass unchanged; the separators in the next check must be escaped, or they
    // could split the query value or change its meaning.
    EXPECT_EQ(stringByURLEncodingString("AZaz09-._~!'()*"), "AZaz09-._~!'()*");
    EXPECT_EQ(stringByURLEncodingString("+/:@$,;?"), "%2B%2F%3A%40%24%2C%3B%3F");
}

TEST(StringHelpers, AudioBookGenres) {
    EXPECT_EQ(audioBookGenresArray().size(), 15u);
    EXPECT_EQ(audioBookGenresArray().front(), "audio book");
    EXPECT_EQ(audioBookGenresArray().back(), "audiotheatre");
    EXPECT_EQ(audioBookGenresSet().size(), 15u);
    EXPECT_TRUE(isAudioBookGenre("Audio Book"));
    EXPECT_TRUE(isAudioBookGenre("Spoken Word"));
    EXPECT_TRUE(isAudioBookGenre("SPEECH & SPOKEN"));
    // Only case is folded: without the space this doesn't match the listed "audio book".
    EXPECT_FALSE(isAudioBookGenre("Audiobooks"));
    EXPECT_FALSE(isAudioBookGenre(" comedy"));
    EXPECT_FALSE(isAudioBookGenre(""));
}

TEST(StringHelpers, PlaceholderCoverArt) {
    EXPECT_TRUE(tn_isBlacklistCoverArtUrl("http://any.host/i/u/300x300/2a96cbd8b46e442fc41c2b86b821562f.png"));
    EXPECT_TRUE(tn_isBlacklistCoverArtUrl("https://lastfm.freetls.fastly.net/i/u/174s/abc.jpg"));
    EXPECT_FALSE(tn_isBlacklistCoverArtUrl("https://example.com/cover.png"));
    // The host alone isn't enough for a match; scheme and path differ from the matching address
    // above.
    EXPECT_FALSE(tn_isBlacklistCoverArtUrl("http://lastfm.freetls.fastly.net/x.png"));
    EXPECT_FALSE(tn_isBlacklistCoverArtUrl(""));
}

TEST(StringHelpers, IndexLetters) {
    // The result can be longer than one code point: a combining accent stays with its base letter
    // and isn't composed.
    const std::pair<const char*, const char*> cases[] = {
        {"\xC3\xA9" "a", "\xC3\x89"},  // éa gives É
        {"e\xCC\x81" "a", "E\xCC\x81"},  // with a combining accent
        {"\xC3\x9Fx", "SS"},             // ßx gives SS
        {"1x", "#"},
        {"!x", "#"},
        {"", "#"},
        {"abba", "A"},
        {"\xD0\xB6", "\xD0\x96"},        // Cyrillic ж
        {"\xE6\x97\xA5", "\xE6\x97\xA5"},  // a CJK letter is a letter
        {"\xF0\x9F\x98\x80", "#"},       // an emoji is not
    };
    for (auto [key, letter] : cases) EXPECT_EQ(indexLetter(key), letter) << key;
}
