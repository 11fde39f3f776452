// A throw-away certificate authority and a server certificate it signed, made
// with OpenSSL for TLS tests (EC P-256, valid for a day).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct TestCertificates {
  std::filesystem::path ca_cert;      // PEM
  std::filesystem::path server_cert;  // PEM, signed by the CA
  std::filesystem::path server_key;   // PEM, unencrypted
};

// Writes <dir>/<name>.crt, <dir>/<name>.key and <dir>/ca.crt. The server
// certificate names every host in `hosts` (DNS names, or IPv4 addresses).
TestCertificates MakeTestCertificates(const std::filesystem::path& dir, const std::string& name,
                                      const std::vector<std::string>& hosts);

}  // namespace testsupport
