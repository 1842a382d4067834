/*
 * Checks how login parameters are made from a user name, a password and the server's settings: the
 * hex and the token form, the choice between them, and the separate credentials for Cast devices
 * and for a proxy. These are plain function calls with no server behind them, and tokens are
 * verified by computing the same MD5 in the test. A builder that lacks a credential gives an empty
 * optional, never a partly filled set.
 */
#include "Model/server/SubsonicAuth.h"

#include "support/lib/FakeSubsonicServer.h"

#include <gtest/gtest.h>

#include <cctype>


using namespace tonaric;

TEST(SubsonicAuth, EncodedPasswordIsTwoUpperCaseHexDigitsPerUtf8Byte) {
    EXPECT_EQ(encEncodePassword("sesame"), "enc:736573616D65");
    std::string password = "p\xC3\xA4\xF0\x9F\x8E\xB5";  // "pä🎵": 1 + 2 + 4 bytes
    std::string enc = encEncodePassword(password);
    EXPECT_EQ(enc, "enc:70C3A4F09F8EB5");
    // Four characters of prefix and two for each byte: 7 bytes give 4 + 14 = 18, although the
    // password has just three characters.
    EXPECT_EQ(enc.size(), 4 + 2 * password.size());
}

TEST(SubsonicAuth, ParameterSetsCarryTheirCredentialsOrAreNone) {
    SubsonicParams probe = subsonicProbeParams("");
    EXPECT_EQ(probe.keys(), (std::vector<std::string>{"v", "c", "f"}));
    EXPECT_EQ(probe["v"].string(), "1.9.0");
    EXPECT_EQ(probe["c"].string(), "Tonaric");
    EXPECT_EQ(probe["f"].string(), "json");

    auto a = subsonicTokenParams("admin", "sesame", "Player");
    // The same input twice, so that a salt used again would show up in the comparison below.
    auto b = subsonicTokenParams("admin", "sesame", "Player");
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["u"].string(), "admin");
    EXPECT_EQ((*a)["c"].string(), "Player");
    EXPECT_FALSE(a->contains("p"));
    const std::string& salt = (*a)["s"].string();
    // The salt has the form of a UUID: 32 hex digits and dashes at 8, 13, 18 and 23, which makes
    // 36 characters.
    ASSERT_EQ(salt.size(), 36u);
    for (size_t i = 0; i < salt.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(dash ? salt[i] == '-' : std::isxdigit(static_cast<unsigned char>(salt[i])) && !std::islower(salt[i])) << salt;
    }
    // The token is the MD5 of the password followed by the salt. The salt travels with it, so a
    // server that knows the password can repeat the sum.
    EXPECT_EQ((*a)["t"].string(), testsupport::md5HexOf("sesame" + (*a)["s"].string()));
    EXPECT_NE((*a)["s"], (*b)["s"]);
    EXPECT_NE((*a)["t"], (*b)["t"]);

    auto p = subsonicPasswordParams("admin", "sesame", "");
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["p"].string(), "enc:736573616D65");
    EXPECT_FALSE(p->contains("t"));

    EXPECT_FALSE(subsonicTokenParams("", "x", ""));
    EXPECT_FALSE(subsonicTokenParams("x", "", ""));
    EXPECT_FALSE(subsonicPasswordParams("", "x", ""));
    EXPECT_FALSE(subsonicPasswordParams("x", "", ""));
}

TEST(SubsonicAuth, TokenOnlyWhenSupportedAndTheSchemeAllowsIt) {
    // Schemes 0 and 2 lead to a token, 1, 3 and 4 to the password. The last row shows that scheme
    // 0 cannot force a token on a server without support.
    struct Case {
        bool supported;
        int scheme;
        SubsonicAuthMode mode;
    } cases[] = {
        {true, 0, SubsonicAuthMode::Token},     {true, 2, SubsonicAuthMode::Token},
        {true, 1, SubsonicAuthMode::Password},  {true, 3, SubsonicAuthMode::Password},
        {true, 4, SubsonicAuthMode::Password},  {false, 0, SubsonicAuthMode::Password},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSubsonicAuthMode(c.supported, c.scheme), c.mode) << c.supported << " " << c.scheme;

    EXPECT_TRUE(subsonicApiLevelAtLeast("1.13.0", "1.13.0"));
    EXPECT_TRUE(subsonicApiLevelAtLeast("1.16.1", "1.13.0"));
    // A version with fewer parts is still ordered by its first number: 2 is above 1.
    EXPECT_TRUE(subsonicApiLevelAtLeast("2", "1.13.0"));
    EXPECT_FALSE(subsonicApiLevelAtLeast("1.12.0", "1.13.0"));
    EXPECT_FALSE(subsonicApiLevelAtLeast("1.9", "1.13.0"));  // numeric, not text, order
}

TEST(SubsonicAuth, GoogleCastSetsNeverCarryTheServerUsersPassword) {
    SubsonicServerSettings s;
    s.username = "admin";
    s.password = "sesame";
    // Without a Cast account: the user's token where the server takes tokens, else nothing.
    EXPECT_FALSE(subsonicParams(SubsonicAuthMode::Password, s, "", true));
    auto cast = subsonicParams(SubsonicAuthMode::Token, s, "", true);
    ASSERT_TRUE(cast);
    EXPECT_EQ((*cast)["u"].string(), "admin");
    EXPECT_FALSE((*cast)["p"].exists());
    EXPECT_EQ((*cast)["t"].string(), testsupport::md5HexOf("sesame" + (*cast)["s"].string()));
    s.googleCastUsername = "cast";
    s.googleCastPassword = "tv";
    cast = subsonicParams(SubsonicAuthMode::Password, s, "", true);
    EXPECT_EQ((*cast)["u"].string(), "cast");
    EXPECT_EQ((*cast)["p"].string(), encEncodePassword("tv"));
    // The same settings without the Cast flag log in as the user, so the Cast account stays out of
    // normal requests.
    EXPECT_EQ((*subsonicParams(SubsonicAuthMode::Password, s, ""))["u"].string(), "admin");
    s.password = "";
    EXPECT_FALSE(subsonicParams(SubsonicAuthMode::Token, s, ""));
}

TEST(SubsonicAuth, BasicAuthForTheProxyFallsBackPartByPart) {
    SubsonicServerSettings s;
    s.username = "admin";
    s.password = "sesame";
    EXPECT_FALSE(subsonicBasicAuthCredentials(s));
    s.httpBasicAuthEnabled = true;
    EXPECT_EQ(subsonicBasicAuthCredentials(s), std::make_pair(std::string("admin"), std::string("sesame")));
    s.httpBasicAuthUsername = "proxy";
    EXPECT_EQ(subsonicBasicAuthCredentials(s), std::make_pair(std::string("proxy"), std::string("sesame")));
    s.httpBasicAuthPassword = "door";
    EXPECT_EQ(subsonicBasicAuthCredentials(s), std::make_pair(std::string("proxy"), std::string("door")));
    // With both names cleared there is a password but nobody to log in as, so no credentials come
    // back.
    s.httpBasicAuthUsername = "";
    s.username = "";
    EXPECT_FALSE(subsonicBasicAuthCredentials(s));
}
