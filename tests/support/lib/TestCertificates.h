#pragma once
// Certificates made at test time: a test root and server certificates it signs, or
// self-signed ones, each with the host names and IP addresses it is valid for. PEM files
// are written into a folder the test owns.

#include <string>
#include <vector>

namespace testsupport {

struct TestCertificate {
    std::string certPath;
    std::string keyPath;
    std::string certPem;
};

class TestPki {
public:
    // Makes the root in `folder` (created when missing).
    explicit TestPki(std::string folder);

    // The root's certificate, to trust it: a CA bundle path.
    const std::string& rootPath() const { return root_.certPath; }

    // A server certificate signed by the root.
    TestCertificate issue(const std::string& name, const std::vector<std::string>& dnsNames,
                          const std::vector<std::string>& ipAddresses, int validDays = 30);
    // A certificate that signs itself.
    TestCertificate selfSigned(const std::string& name, const std::vector<std::string>& dnsNames,
                               const std::vector<std::string>& ipAddresses);

private:
    std::string folder_;
    TestCertificate root_;
};

}  // namespace testsupport
