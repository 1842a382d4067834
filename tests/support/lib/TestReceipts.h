#pragma once
// App receipts made at test time with the openssl command: a test root, an intermediate and a
// signer below it, receipt content written with "asn1parse -genconf" and signed with
// "smime -sign -binary -nodetach -outform DER" (the intermediate travels in the container).
// Every file goes into a folder the test owns; a failing command fails the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Digest.h"

namespace testsupport {

struct ReceiptContent {
    std::string bundleId = "app.tonaric";
    std::string appVersion = "2019.2";
    std::string originalAppVersion = "1.5";  // empty: no such record
    std::string opaqueHex = "a1b2c3d4e5f60718";
    // The hash record; empty: the right one for `hashedBundleId` and the installation.
    std::string hashHex;
    // The bundle identifier the hash is made over; empty: `bundleId`.
    std::string hashedBundleId;
};

class TestReceipts {
public:
    explicit TestReceipts(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        makeRoot("root");
    }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path rootPath(const std::string& root = "root") const { return folder_ / (root + ".pem"); }

    // A second, unrelated root.
    void makeRoot(const std::string& name) {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj '/CN=" + name +
            "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout " + q(name + ".key") +
            " -out " + q(name + ".pem"));
    }

    // A DER receipt signed by a signer under an intermediate of `root`.
    std::string make(const ReceiptContent& content, const std::vector<std::uint8_t>& installationId,
                     const std::string& name = "receipt", const std::string& root = "root") {
        return signRaw(genconf(content, installationId), name, root);
    }

    // Any content, written from an "asn1parse -genconf" configuration, signed the same way.
    std::string signRaw(const std::string& genconfText, const std::string& name, const std::string& root = "root") {
        issue("inter-" + name, root, true);
        issue("signer-" + name, "inter-" + name, false);
        std::ofstream(folder_ / (name + ".cnf")) << genconfText;
        run("openssl asn1parse -genconf " + q(name + ".cnf") + " -noout -out " + q(name + ".content"));
        run("openssl smime -sign -binary -nodetach -outform DER -md sha256 -in " + q(name + ".content") + " -signer " +
            q("signer-" + name + ".pem") + " -inkey " + q("signer-" + name + ".key") + " -certfile " +
            q("inter-" + name + ".pem") + " -out " + q(name + ".der"));
        std::ifstream in(folder_ / (name + ".der"), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The DER of a UTF8String: the bytes a text record's value holds.
    static std::string utf8Der(const std::string& text) {
        return std::string{'\x0c', static_cast<char>(text.size())} + text;
    }

private:
    void issue(const std::string& name, const std::string& issuer, bool ca) {
        std::ofstream(folder_ / (name + ".ext"))
            << (ca ? "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n"
                   : "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n");
        run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name + "' -keyout " +
            q(name + ".key") + " -out " + q(name + ".csr"));
        run("openssl x509 -req -days 30 -set_serial " + std::to_string(++serial_) + " -in " + q(name + ".csr") + " -CA " +
            q(issuer + ".pem") + " -CAkey " + q(issuer + ".key") + " -extfile " + q(name + ".ext") + " -out " +
            q(name + ".pem"));
    }

    std::string genconf(const ReceiptContent& c, const std::vector<std::uint8_t>& installationId) const {
        std::string hashHex = c.hashHex;
        if (hashHex.empty()) {
            std::string input(installationId.begin(), installationId.end());
            input += fromHex(c.opaqueHex);
            input += utf8Der(c.hashedBundleId.empty() ? c.bundleId : c.hashedBundleId);
            hashHex = platform::sha1Hex(input);
        }
        std::string out = "asn1=SET:receipt\n[receipt]\nr1=SEQUENCE:bundle\nr2=SEQUENCE:version\nr3=SEQUENCE:opaque\n"
                          "r4=SEQUENCE:hash\nr5=SEQUENCE:other\n";
        if (!c.originalAppVersion.empty()) out += "r6=SEQUENCE:original\n";
        auto record = [&](const char* section, int type, const std::string& value) {
            out += std::string("[") + section + "]\ntype=INTEGER:" + std::to_string(type) + "\nversion=INTEGER:1\nvalue=" +
                   value + "\n";
        };
        record("bundle", 2, "OCTWRAP,UTF8:" + c.bundleId);
        record("version", 3, "OCTWRAP,UTF8:" + c.appVersion);
        record("opaque", 4, "FORMAT:HEX,OCTETSTRING:" + c.opaqueHex);
        record("hash", 5, "FORMAT:HEX,OCTETSTRING:" + hashHex);
        record("other", 12, "OCTWRAP,IA5:2026-01-01T12:00:00Z");  // a record the reader does not use
        if (!c.originalAppVersion.empty()) record("original", 19, "OCTWRAP,UTF8:" + c.originalAppVersion);
        return out;
    }

    static std::string fromHex(const std::string& hex) {
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    }

    std::string q(const std::string& file) const { return "'" + (folder_ / file).string() + "'"; }
    static void run(const std::string& command) {
        const int rc = std::system((command + " >/dev/null 2>&1").c_str());
        ASSERT_EQ(rc, 0) << command;
    }

    std::filesystem::path folder_;
    int serial_ = 1;
};

}  // namespace testsupport
