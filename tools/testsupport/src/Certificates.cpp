/*
 * Makes a short-lived test CA and a server certificate signed by it with OpenSSL, and writes both
 * certificates and the server's key as PEM files. Each certificate is built in the same order:
 * key, basic fields, issuer, extensions and the signature last, as it covers all the rest.
 * Failures of the checked steps are thrown as std::runtime_error, and the smart pointers release
 * the OpenSSL objects on the way out.
 */
#include "testsupport/Certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(FILE* p) const { std::fclose(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;
using FilePtr = std::unique_ptr<FILE, Deleter>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EC key generation");
  return key;
}

// The context lets OpenSSL derive values from the certificates: "hash" is computed from the public
// key of cert, so that key must be set before. X509_add_ext stores a copy, hence the free
// afterwards.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Leaves the issuer, extensions and signature to the caller, so the result is not usable as it is.
CertPtr NewCert(EVP_PKEY* key, const std::string& common_name, long serial) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, which tolerates a slightly slow clock, until 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quorvane tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return cert;
}

// Either pointer may be null to leave that part out. The key is written without a passphrase, so a
// server can load it unattended.
void WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FilePtr f(std::fopen(path.c_str(), "w"));
  Check(f != nullptr, "open for writing");
  if (cert != nullptr) Check(PEM_write_X509(f.get(), cert) == 1, "PEM_write_X509");
  if (key != nullptr) {
    Check(PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_PrivateKey");
  }
}

bool IsIpv4(const std::string& host) {
  in_addr addr;
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

}  // namespace

TestCertificates MakeTestCertificates(const std::filesystem::path& dir, const std::string& name,
                                      const std::vector<std::string>& hosts) {
  std::filesystem::create_directories(dir);
  KeyPtr ca_key = NewKey();
  CertPtr ca = NewCert(ca_key.get(), "Quorvane test CA", 1);
  // Subject and issuer are the same, which makes this the self-signed root.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, not 1, so success is anything above 0.
  Check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

  KeyPtr key = NewKey();
  // Serial 2, as the CA has used 1 and serials must differ under one issuer.
  CertPtr cert = NewCert(key.get(), hosts.empty() ? name : hosts.front(), 2);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  AddExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  std::string alt_names;
  for (const auto& host : hosts) {
    if (!alt_names.empty()) alt_names += ",";
    alt_names += (IsIpv4(host) ? "IP:" : "DNS:") + host;
  }
  // Without hosts the extension is left out, since an empty list is no valid value.
  if (!alt_names.empty()) AddExtension(cert.get(), ca.get(), NID_subject_alt_name, alt_names);
  Check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");

  // The CA's key is not among the files and is freed on return, so no further certificate can be
  // signed by this CA.
  TestCertificates out{dir / "ca.crt", dir / (name + ".crt"), dir / (name + ".key")};
  WritePem(out.ca_cert, ca.get(), nullptr);
  WritePem(out.server_cert, cert.get(), nullptr);
  WritePem(out.server_key, nullptr, key.get());
  return out;
}

}  // namespace testsupport
