// The receipt reader on receipts the test signs with the openssl command: a good receipt, and
// everything that must leave the app without one.
#include "platform/storekit/ReceiptReader.h"

#include "platform/foundation/Files.h"
#include "support/lib/TestReceipts.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::storekit;

namespace {

std::filesystem::path receiptTestHome(const std::string& name) {
    return std::filesystem::path(std::getenv("TONARIC_HOME")) / name;
}

class ReceiptReaderTest : public ::testing::Test {
protected:
    testsupport::TestReceipts receipts{receiptTestHome("receipts")};
    // Sixteen bytes, the length installationIdentifier() gives. Receipts are made and read with
    // this same value, so their hash agrees unless a case changes one side on purpose.
    std::vector<std::uint8_t> installation{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                           0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

    // The root argument picks the certificate the signature is checked against. A missing file is
    // noted with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function that returns a value,
    // and reading goes on with an empty root.
    std::optional<AppReceipt> read(const std::string& der, std::string* why, const std::string& root = "root") {
        const auto rootPem = platform::files::readFile(receipts.rootPath(root));
        EXPECT_TRUE(rootPem);
        return parseAppReceipt(der, {rootPem.value_or(""), "app.tonaric", installation}, why);
    }
};

TEST_F(ReceiptReaderTest, AGoodReceiptGivesItsVersions) {
    const std::string der = receipts.make({}, installation);
    std::string why;
    auto receipt = read(der, &why);
    ASSERT_TRUE(receipt) << why;
    EXPECT_EQ(receipt->bundleIdentifier, "app.tonaric");
    EXPECT_EQ(receipt->applicationVersion, "2019.2");
    EXPECT_EQ(receipt->originalApplicationVersion, "1.5");

    // From files, as the store reads it; and without the original version record.
    const auto file = receipts.write("good.der", der);
    // readAppReceipt() takes paths where parseAppReceipt() takes the bytes; the same receipt has
    // to pass both ways.
    EXPECT_TRUE(readAppReceipt(file, receipts.rootPath(), "app.tonaric", installation, &why)) << why;
    testsupport::ReceiptContent noOriginal;
    // An empty version leaves the record out. The receipt stays valid and only the optional field
    // is empty, whereas a missing hash record makes it no receipt at all.
    noOriginal.originalAppVersion = "";
    receipt = read(receipts.make(noOriginal, installation, "no-original"), &why);
    ASSERT_TRUE(receipt) << why;
    EXPECT_FALSE(receipt->originalApplicationVersion);
}

TEST_F(ReceiptReaderTest, AnythingThatDoesNotCheckOutIsNoReceipt) {
    const std::string good = receipts.make({}, installation);
    // A second root that did not sign anything here, to check an intact receipt against.
    receipts.makeRoot("other-root");

    // A byte of the signed content changed after signing.
    std::string tampered = good;
    const auto at = tampered.find("2019.2");
    // The version lies in the signed bytes as plain text, which is why find() can locate it. The
    // check comes before at is used as an index.
    ASSERT_NE(at, std::string::npos);
    // "2019.2" becomes "3019.2". The length stays the same, so the structure still parses and the
    // signature alone is wrong.
    tampered[at] = '3';

    testsupport::ReceiptContent wrongHash;
    // Forty hex digits, that is twenty zero bytes in place of the computed hash.
    wrongHash.hashHex = std::string(40, '0');
    testsupport::ReceiptContent otherBundle;  // signed and hashed correctly, for another app
    otherBundle.bundleId = "org.example.other";
    testsupport::ReceiptContent bundleNotHashed;  // the bundle changed, the hash made for ours
    bundleNotHashed.bundleId = "app.tonaric2";
    bundleNotHashed.hashedBundleId = "app.tonaric";
    std::vector<std::uint8_t> otherInstallation = installation;
    // Flips the lowest bit of the first byte, 0x10 to 0x11: a single differing bit must be enough
    // for the hash to fail.
    otherInstallation[0] ^= 1;

    struct Case {
        const char* name;
        std::string der;
        const char* root;
        // Must appear in the reason given, so a receipt refused for another cause fails the test.
        // This also fixes the order of the checks: "app.tonaric2" is not our bundle either, yet
        // the hash is named first, and an oversized receipt is refused for its size and not for
        // the bytes after it.
        const char* because;
    } cases[] = {
        {"changed after signing", tampered, "root", "signature"},
        {"signed under another root", good, "other-root", "signature"},
        {"a wrong hash", receipts.make(wrongHash, installation, "wrong-hash"), "root", "hash"},
        {"another app's receipt", receipts.make(otherBundle, installation, "other-bundle"), "root", "not for this app"},
        {"a bundle the hash was not made over", receipts.make(bundleNotHashed, installation, "unhashed"), "root", "hash"},
        {"another installation's receipt", receipts.make({}, otherInstallation, "other-installation"), "root", "hash"},
        {"truncated", good.substr(0, good.size() / 2), "root", "not a DER PKCS#7"},
        {"with bytes after it", good + "x", "root", "not a DER PKCS#7"},
        {"empty", "", "root", "not a DER PKCS#7"},
        {"larger than 1 MiB", good + std::string(kMaxReceiptBytes, '\0'), "root", "larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(read(c.der, &why, c.root));
        EXPECT_NE(why.find(c.because), std::string::npos) << why;
    }
}

TEST_F(ReceiptReaderTest, ContentThatIsNotASetOfRecordsIsNoReceipt) {
    // Signed by the right chain, but the content is not what a receipt holds.
    struct Case {
        const char* name;
        // Input for openssl's ASN.1 generator: "SET:s" takes its members from section [s], and
        // OCTWRAP puts the value inside an OCTET STRING. A proper record has three fields, the
        // first being its type; type 2 holds the bundle and type 3 the hash.
        const char* genconf;
        // Records are counted from 0 in these messages, so the two-field one is "record 0".
        const char* because;
    } cases[] = {
        {"a sequence", "asn1=SEQUENCE:s\n[s]\na=INTEGER:2\n", "not an ASN.1 SET"},
        {"a record of two fields", "asn1=SET:s\n[s]\nr=SEQUENCE:r\n[r]\na=INTEGER:2\nb=INTEGER:1\n", "record 0"},
        {"a text for a type", "asn1=SET:s\n[s]\nr=SEQUENCE:r\n[r]\na=UTF8:x\nb=INTEGER:1\nc=OCTWRAP,UTF8:x\n",
         "INTEGER, INTEGER, OCTET STRING"},
        {"no hash record", "asn1=SET:s\n[s]\nr=SEQUENCE:r\n[r]\na=INTEGER:2\nb=INTEGER:1\nc=OCTWRAP,UTF8:app.tonaric\n",
         "no record of type 3"},
        {"a bundle twice",
         "asn1=SET:s\n[s]\nr=SEQUENCE:r\nt=SEQUENCE:t\n[r]\na=INTEGER:2\nb=INTEGER:1\nc=OCTWRAP,UTF8:a\n"
         "[t]\na=INTEGER:2\nb=INTEGER:1\nc=OCTWRAP,UTF8:b\n",
         "appears twice"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // The counter gives each signed file its own name, raw1 to raw5, so no case reads what
        // another one left.
        EXPECT_FALSE(read(receipts.signRaw(c.genconf, "raw" + std::to_string(++n)), &why));
        EXPECT_NE(why.find(c.because), std::string::npos) << why;
    }
}

TEST(InstallationIdentifier, IsMadeOnceKeptAndNeverReplacedWhenDamaged) {
    const auto file = receiptTestHome("config") / "installation-id";
    platform::Error error;
    auto first = installationIdentifier(file, &error);
    ASSERT_TRUE(first);
    // Sixteen bytes in memory become 33 characters in the file: two for each byte, 2 x 16 = 32,
    // and one more.
    EXPECT_EQ(first->size(), 16u);
    const auto text = platform::files::readFile(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 33u);
    // The second call finds the file and must give the same bytes, or receipts hashed for this
    // installation would stop matching.
    EXPECT_EQ(installationIdentifier(file), first);
    const auto otherFile = receiptTestHome("config2") / "installation-id";
    EXPECT_NE(installationIdentifier(otherFile), first) << "each installation has its own";

    // A damaged file is an error and not a reason to make a new identifier: a new one would
    // quietly turn receipts made for the old one invalid.
    ASSERT_TRUE(platform::files::writeFileAtomically(file, "not an identifier\n"));
    EXPECT_FALSE(installationIdentifier(file, &error));
    EXPECT_EQ(error.domain, "InstallationIdentifier");
    // The file is left exactly as it was found, so what it held can still be looked at or
    // restored.
    EXPECT_EQ(platform::files::readFile(file), "not an identifier\n");
}

}  // namespace
