// TLS client engine of the XMPP connection, on OpenSSL with memory BIOs: the
// client base feeds it socket bytes (`decrypt`) and plaintext (`encrypt`), and
// receives ciphertext, plaintext and the handshake outcome through its
// gloox::TLSHandler.
//
// The server certificate is always verified: against the CA files given with
// `setCACerts` (or the system's store when none are given) and against the
// name given at construction (the XMPP domain). A certificate that does not
// verify fails the handshake.
//
// Threads: any thread may call in; one engine mutex serialises every use of
// the TLS session, and ciphertext leaves in the order OpenSSL produced it
// (the engine hands its output over under a second, ordered mutex). Handler
// callbacks run on the calling thread with the engine mutex released:
// handleEncryptedData and handleHandshakeResult may come from any caller,
// handleDecryptedData only from the thread that calls `decrypt`.
#pragma once

#include <gloox/tlsbase.h>
#include <gloox/tlshandler.h>

#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace gloox {
inline namespace quorvane {

class OpenSSLClient : public TLSBase {
 public:
  OpenSSLClient(TLSHandler* handler, const std::string& server);
  ~OpenSSLClient() override;

  // Checks that the CA and client certificate files (when given) load.
  bool init(const std::string& clientKey = EmptyString,
            const std::string& clientCerts = EmptyString,
            const StringList& cacerts = StringList()) override;
  bool encrypt(const std::string& data) override;
  // Returns the number of bytes consumed, or -1 after a TLS failure.
  int decrypt(const std::string& data) override;
  void cleanup() override;
  bool handshake() override;
  void setCACerts(const StringList& cacerts) override;
  void setClientCert(const std::string& clientKey, const std::string& clientCerts) override;
  const CertInfo& fetchTLSInfo() const override { return m_certInfo; }

 private:
  bool BuildContextLocked();
  void FillCertInfoLocked(bool verified);
  std::string TakeOutputLocked();
  // Moves from the engine mutex to the flush mutex and writes `cipher`, so
  // output of two threads reaches the socket in the order it was produced.
  void Flush(std::unique_lock<std::mutex>& engine_lock, const std::string& cipher);

  std::mutex engine_mutex_;
  std::mutex flush_mutex_;
  SSL_CTX* context_ = nullptr;
  bool context_stale_ = true;
  SSL* session_ = nullptr;
  BIO* input_ = nullptr;   // owned by session_
  BIO* output_ = nullptr;  // owned by session_
  bool handshake_done_ = false;
  bool failed_ = false;
  std::string pending_plain_;  // written as soon as the handshake is done
};

}  // namespace quorvane
}  // namespace gloox
