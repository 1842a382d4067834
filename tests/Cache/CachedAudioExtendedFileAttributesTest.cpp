/*
 * Checks how a cached file remembers its request address and bit rate in extended attributes.
 * Setting the address strips the credentials, stores what is left, and derives the bit rate
 * attribute from the address. One test reads the result back through an external tool, and the
 * last one also uses the plain attribute class underneath for its edge cases. The folder in
 * TONARIC_HOME must be on a file system that supports user attributes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Cache/CachedAudioExtendedFileAttributes.h"

namespace fs = std::filesystem;
using tonaric::CachedAudioExtendedFileAttributes;

namespace {

// A fresh file on the test's real disk folder (TONARIC_HOME), which takes user attributes.
std::string makeAudioFile(const char* name) {
    fs::path p = fs::path(std::getenv("TONARIC_HOME")) / name;
    std::ofstream(p) << "audio";
    return p.string();
}

// Returns the command's standard output and ignores its exit status. The pointer closes the pipe
// on return, and a pipe that could not be opened gives an empty string.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

TEST(CachedAudioExtendedFileAttributes, StoresTheAddressWithoutCredentialsAndTheBitRate) {
    auto attrs = CachedAudioExtendedFileAttributes::newWithPath(makeAudioFile("k.mp3"));
    // The user and password before the host go, and so do the items u, p, t and s. The others keep
    // their order and spelling, and the bit rate is found although its name is in capitals.
    ASSERT_TRUE(attrs->setCacheRequestUrl(
        "http://bob:pw@h:4040/rest/stream.view?u=bob&p=enc:7077&t=abc&s=def&id=42&MAXBITRATE=128"));
    EXPECT_EQ(attrs->cacheRequestUrl(), "http://h:4040/rest/stream.view?id=42&MAXBITRATE=128");
    EXPECT_EQ(attrs->bitrate(), 128u);
    EXPECT_TRUE(attrs->isTranscoded());

    // What another tool sees on the file.
    if (!fs::exists("/usr/bin/getfattr")) GTEST_SKIP() << "getfattr is not installed";
    std::string dump = run("getfattr -d -m - '" + attrs->path() + "' 2>/dev/null");
    EXPECT_NE(dump.find("user.org.tonaric.cacherequesturl=\"http://h:4040/rest/stream.view?id=42&MAXBITRATE=128\""),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("user.org.tonaric.bitrate=\"128\""), std::string::npos) << dump;
    // The attributes, without the "# file:" line: the random folder name may hold "pw" or "bob".
    const std::string values = dump.substr(dump.find('\n') + 1);
    EXPECT_EQ(values.find("pw"), std::string::npos) << dump;
    EXPECT_EQ(values.find("bob"), std::string::npos) << dump;
}

TEST(CachedAudioExtendedFileAttributes, BitRateItemsInTheAddress) {
    struct Row {
        const char* address;
        std::uint64_t bitrate;
    };
    // The item's name is matched without regard to case. A number is read as far as its digits go,
    // so "160kbps" gives 160, while a negative one counts as 0.
    const Row rows[] = {
        {"http://h/rest/stream.view?id=1&maxBitRate=320", 320},
        {"http://h/rest/stream.view?id=1&maxbitrate=96", 96},
        {"http://h/rest/stream.view?id=1&maxBitRate=0", 0},
        {"http://h/rest/stream.view?id=1", 0},
        {"http://h/rest/stream.view?maxBitRate=128=1", 0},        // three parts: ignored
        {"http://h/rest/stream.view?maxBitRate=128&maxBitRate=64", 64},  // the later one wins
        {"http://h/rest/stream.view?maxBitRate=-5", 0},
        {"http://h/rest/stream.view?maxBitRate=160kbps", 160},
    };
    auto attrs = CachedAudioExtendedFileAttributes::newWithPath(makeAudioFile("k.flac"));
    // Starts from a rate that no row expects. All rows write to the same file, so each must
    // replace or remove what the one before it left; after 320 and 96, the row with 0 has to
    // delete the attribute.
    ASSERT_TRUE(attrs->setBitrate(999));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        ASSERT_TRUE(attrs->setCacheRequestUrl(std::string(row.address)));
        EXPECT_EQ(attrs->bitrate(), row.bitrate);
        EXPECT_EQ(attrs->isTranscoded(), row.bitrate != 0);
        // No bit rate means no attribute at all, not a stored "0".
        EXPECT_EQ(attrs->valueForAttribute(CachedAudioExtendedFileAttributes::kBitrateAttribute).has_value(),
                  row.bitrate != 0);
    }
}

TEST(CachedAudioExtendedFileAttributes, FileWithoutAttributesAndRemoval) {
    auto attrs = CachedAudioExtendedFileAttributes::newWithPath(makeAudioFile("plain.mp3"));
    EXPECT_EQ(attrs->cacheRequestUrl(), std::nullopt);
    EXPECT_EQ(attrs->bitrate(), 0u);
    EXPECT_FALSE(attrs->isTranscoded());

    ASSERT_TRUE(attrs->setCacheRequestUrl("http://h/rest/stream.view?id=1&maxBitRate=64"));
    // Setting no address removes the derived bit rate along with it.
    ASSERT_TRUE(attrs->setCacheRequestUrl(std::nullopt));
    EXPECT_EQ(attrs->cacheRequestUrl(), std::nullopt);
    EXPECT_EQ(attrs->bitrate(), 0u);

    // Not a URL: nothing stored, and no credential-bearing text either.
    EXPECT_FALSE(attrs->setCacheRequestUrl("http://h/x?p=my secret"));
    EXPECT_EQ(attrs->cacheRequestUrl(), std::nullopt);

    tonaric::ExtendedFileAttributes raw(attrs->path());
    // An attribute without a name can be neither written nor read.
    EXPECT_FALSE(raw.setValue("x", ""));
    EXPECT_EQ(raw.valueForAttribute(""), std::nullopt);
    ASSERT_TRUE(raw.setValue("", "user.test.empty"));
    EXPECT_EQ(raw.valueForAttribute("user.test.empty"), std::nullopt);  // empty reads as none
    // The bytes FF and FE never occur in UTF-8. Writing takes any bytes, but reading gives only
    // valid text.
    ASSERT_TRUE(raw.setValue("\xff\xfe", "user.test.binary"));
    EXPECT_EQ(raw.valueForAttribute("user.test.binary"), std::nullopt);  // not UTF-8
    ASSERT_TRUE(raw.setValue("wert ä", "user.test.text"));
    EXPECT_EQ(raw.valueForAttribute("user.test.text"), "wert ä");
    EXPECT_TRUE(raw.removeAttribute("user.test.text"));
    // Removing an attribute that is already gone reports failure, so false does not mean that it
    // is still there.
    EXPECT_FALSE(raw.removeAttribute("user.test.text"));

    // A path with no file behind it makes the write fail and the read give no value.
    tonaric::ExtendedFileAttributes missing(attrs->path() + ".missing");
    EXPECT_FALSE(missing.setValue("x", "user.test.x"));
    EXPECT_EQ(missing.valueForAttribute("user.test.x"), std::nullopt);
}

}  // namespace
