/*
 * Checks the hash, base64 and UUID helpers. Digests and encodings are compared with known text,
 * and encoded text is decoded again to show that both directions agree. Version 4 UUIDs are
 * random, so their layout and distinctness are checked instead of fixed values.
 */
#include "platform/foundation/Digest.h"

#include <gtest/gtest.h>

#include <set>

TEST(Digest, PublishedTestVectors) {
    // RFC 1321 and FIPS 180 examples.
    struct Case {
        const char* input;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::md5Hex(c.input), c.md5) << c.input;
        EXPECT_EQ(platform::sha1Hex(c.input), c.sha1) << c.input;
    }
}

TEST(Digest, Base64EncodesAndDecodesRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : cases) {
        EXPECT_EQ(platform::base64Encode(std::string_view(plain)), encoded);
        auto back = platform::base64Decode(encoded);
        // Stops here on an empty result, because the next line dereferences it.
        ASSERT_TRUE(back) << encoded;
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
    // The umlaut takes two bytes in UTF-8, so the input is ten bytes: three full groups and one
    // byte left over, hence sixteen characters ending in two pads.
    EXPECT_EQ(platform::base64Encode(std::string_view("user:p\xC3\xA4ss")), "dXNlcjpww6Rzcw==");
    // In turn: a character outside the alphabet, a lone character that carries only six bits, data
    // after padding, and one pad too many.
    for (const char* bad : {"Zm9v!", "Z", "Zg=a", "Zg==="}) EXPECT_FALSE(platform::base64Decode(bad)) << bad;
    EXPECT_TRUE(platform::base64Decode("Zm9v\nYmFy"));
}

TEST(Digest, UuidsAreUpperCaseVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string u = platform::uuidString();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_EQ(u[8], '-');
        EXPECT_EQ(u[14], '4');
        // This digit holds the variant: its top two bits are 10, which leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos);
        for (char c : u) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
}
