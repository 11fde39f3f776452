/*
 * Runs the client side of TLS entirely in memory, without touching a socket. handshake() starts a
 * session, the caller feeds received bytes to decrypt(), and bytes for the server leave through
 * the handler's handleEncryptedData(). decrypt() also finishes the handshake, reports its result
 * and delivers plain text; encrypt() queues data until then. Settings only mark the context stale,
 * and it is rebuilt by init() or the next handshake(). engine_mutex_ guards the session, and
 * flush_mutex_ keeps the outgoing bytes in order.
 */
#include "xmpp/OpenSSLClient.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>

namespace gloox {
inline namespace quorvane {
namespace {

bool Readable(const std::string& path) { return std::ifstream(path).good(); }

std::string NameText(X509_NAME* name) {
  if (!name) return {};
  char text[512] = {};
  X509_NAME_oneline(name, text, sizeof text);
  return text;
}

}  // namespace

OpenSSLClient::OpenSSLClient(TLSHandler* handler, const std::string& server)
    : TLSBase(handler, server) {
  // Until a handshake has filled in the details, the certificate counts as invalid.
  m_certInfo.status = CertInvalid;
  m_certInfo.chain = false;
  m_certInfo.date_from = 0;
  m_certInfo.date_to = 0;
}

OpenSSLClient::~OpenSSLClient() {
  cleanup();
  if (context_) SSL_CTX_free(context_);
}

// An empty cacerts keeps the list given earlier to setCACerts(). The context is marked stale
// before the files are tested, so after a failure here the next handshake() builds anew instead of
// using the old settings.
bool OpenSSLClient::init(const std::string& clientKey, const std::string& clientCerts,
                         const StringList& cacerts) {
  std::lock_guard<std::mutex> lock(engine_mutex_);
  if (!cacerts.empty()) m_cacerts = cacerts;
  m_clientKey = clientKey;
  m_clientCerts = clientCerts;
  context_stale_ = true;
  for (const auto& file : m_cacerts) {
    if (!Readable(file)) return false;
  }
  if (!m_clientCerts.empty() && (!Readable(m_clientCerts) || !Readable(m_clientKey))) return false;
  m_valid = BuildContextLocked();
  return m_valid;
}

void OpenSSLClient::setCACerts(const StringList& cacerts) {
  std::lock_guard<std::mutex> lock(engine_mutex_);
  m_cacerts = cacerts;
  context_stale_ = true;
}

void OpenSSLClient::setClientCert(const std::string& clientKey, const std::string& clientCerts) {
  std::lock_guard<std::mutex> lock(engine_mutex_);
  m_clientKey = clientKey;
  m_clientCerts = clientCerts;
  context_stale_ = true;
}

// The caller holds engine_mutex_. The new context replaces the old one only after everything has
// loaded; on failure the stale mark stays and the next handshake() tries again.
bool OpenSSLClient::BuildContextLocked() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return false;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // With peer verification on, a certificate that fails its check ends the handshake instead of
  // merely being noted.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  bool ok = true;
  if (m_cacerts.empty()) {
    ok = SSL_CTX_set_default_verify_paths(context) == 1;
  } else {
    for (const auto& file : m_cacerts) {
      ok = ok && SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) == 1;
    }
  }
  if (ok && !m_clientCerts.empty()) {
    ok = SSL_CTX_use_certificate_chain_file(context, m_clientCerts.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(context, m_clientKey.c_str(), SSL_FILETYPE_PEM) == 1;
  }
  // SSL_get_error() also looks at the thread's error queue, so an entry left here could make a
  // later, harmless result look fatal.
  ERR_clear_error();
  if (!ok) {
    SSL_CTX_free(context);
    return false;
  }
  if (context_) SSL_CTX_free(context_);
  context_ = context;
  context_stale_ = false;
  return true;
}

// True means the handshake has begun, not that it succeeded: that comes later through
// handleHandshakeResult(). A restart drops the old session and its queued text, so data for the
// new session must be passed to encrypt() after this call.
bool OpenSSLClient::handshake() {
  std::unique_lock<std::mutex> lock(engine_mutex_);
  if (session_) {
    SSL_free(session_);
    session_ = nullptr;
  }
  handshake_done_ = false;
  failed_ = false;
  m_secure = false;
  pending_plain_.clear();
  if ((context_stale_ || !context_) && !BuildContextLocked()) return false;
  session_ = SSL_new(context_);
  if (!session_) return false;
  input_ = BIO_new(BIO_s_mem());
  output_ = BIO_new(BIO_s_mem());
  // The session now owns both BIOs and SSL_free() releases them; input_ and output_ are borrowed
  // and must not be freed separately.
  SSL_set_bio(session_, input_, output_);
  SSL_set_connect_state(session_);
  SSL_set_tlsext_host_name(session_, m_server.c_str());
  // The host name becomes part of certificate verification, so a valid certificate for another
  // host fails too. The flag below refuses patterns such as w*.host but still accepts *.host.
  SSL_set1_host(session_, m_server.c_str());
  SSL_set_hostflags(session_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const int result = SSL_do_handshake(session_);
  const int error = SSL_get_error(session_, result);
  // Wanting to read is the normal outcome here: the first message lies in output_ and the server
  // has yet to answer.
  if (result != 1 && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    failed_ = true;
    return false;
  }
  Flush(lock, TakeOutputLocked());
  return true;
}

std::string OpenSSLClient::TakeOutputLocked() {
  std::string out;
  if (!output_) return out;
  char chunk[4096];
  int n;
  // Reads until the BIO is empty: 10000 waiting bytes come out as 4096, 4096 and 1808.
  while ((n = BIO_read(output_, chunk, sizeof chunk)) > 0)
    out.append(chunk, static_cast<size_t>(n));
  return out;
}

void OpenSSLClient::Flush(std::unique_lock<std::mutex>& engine_lock, const std::string& cipher) {
  // flush_mutex_ is taken before the engine lock is released. Otherwise a second thread could
  // produce later records and send them first, and the server would reject the stream. It stays
  // held during the callback, so handleEncryptedData() must not call back into encrypt(),
  // decrypt() or handshake() on the same thread.
  std::unique_lock<std::mutex> flush_lock(flush_mutex_);
  engine_lock.unlock();
  if (!cipher.empty() && m_handler) m_handler->handleEncryptedData(this, cipher);
}

void OpenSSLClient::FillCertInfoLocked(bool verified) {
  m_certInfo = CertInfo{};
  const long verify = SSL_get_verify_result(session_);
  X509* peer = SSL_get1_peer_certificate(session_);
  int status = CertOk;
  // The verify result is also X509_V_OK when the server sent no certificate, so its absence is
  // tested separately.
  if (!peer) status |= CertInvalid;
  if (verify != X509_V_OK) {
    status |= CertInvalid;
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH) status |= CertWrongPeer;
    if (verify == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
        verify == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
        verify == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN)
      status |= CertSignerUnknown;
    // The flags add up: an expired certificate yields CertInvalid and CertExpired, with chain
    // false.
    if (verify == X509_V_ERR_CERT_HAS_EXPIRED) status |= CertExpired;
    if (verify == X509_V_ERR_CERT_NOT_YET_VALID) status |= CertNotActive;
  }
  if (!verified) status |= CertInvalid;
  m_certInfo.status = status;
  m_certInfo.chain = verify == X509_V_OK;
  if (peer) {
    m_certInfo.issuer = NameText(X509_get_issuer_name(peer));
    m_certInfo.server = NameText(X509_get_subject_name(peer));
    X509_free(peer);
  }
  m_certInfo.protocol = SSL_get_version(session_);
  const SSL_CIPHER* cipher = SSL_get_current_cipher(session_);
  m_certInfo.cipher = cipher ? SSL_CIPHER_get_name(cipher) : "";
  m_certInfo.date_from = 0;
  m_certInfo.date_to = 0;
}

bool OpenSSLClient::encrypt(const std::string& data) {
  std::unique_lock<std::mutex> lock(engine_mutex_);
  if (!session_ || failed_) return false;
  if (!handshake_done_) {
    pending_plain_ += data;
    return true;
  }
  // SSL_write() is not defined for zero bytes, so empty data skips it.
  if (!data.empty() && SSL_write(session_, data.data(), static_cast<int>(data.size())) <= 0) {
    ERR_clear_error();
    failed_ = true;
    return false;
  }
  Flush(lock, TakeOutputLocked());
  return true;
}

// Returns the input size, or -1 when there is no session or it has failed, now or earlier.
int OpenSSLClient::decrypt(const std::string& data) {
  std::unique_lock<std::mutex> lock(engine_mutex_);
  if (!session_ || failed_) return -1;
  BIO_write(input_, data.data(), static_cast<int>(data.size()));

  enum class Outcome { kNone, kSucceeded, kFailed } outcome = Outcome::kNone;
  if (!handshake_done_) {
    const int result = SSL_do_handshake(session_);
    if (result == 1) {
      handshake_done_ = true;
      m_secure = true;
      FillCertInfoLocked(true);
      outcome = Outcome::kSucceeded;
      if (!pending_plain_.empty()) {
        SSL_write(session_, pending_plain_.data(), static_cast<int>(pending_plain_.size()));
        pending_plain_.clear();
      }
    } else {
      const int error = SSL_get_error(session_, result);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        FillCertInfoLocked(false);
        failed_ = true;
        outcome = Outcome::kFailed;
      }
    }
    ERR_clear_error();
  }

  std::string plain;
  bool broken = false;
  // Not an else branch: the bytes that finish the handshake may be followed by application data in
  // the same input.
  if (handshake_done_ && !failed_) {
    char chunk[4096];
    for (;;) {
      const int n = SSL_read(session_, chunk, sizeof chunk);
      if (n > 0) {
        plain.append(chunk, static_cast<size_t>(n));
        continue;
      }
      const int error = SSL_get_error(session_, n);
      // Wanting more input just means the records are used up, and a zero return is the server's
      // orderly close. Anything else breaks the session, though text read before it is still
      // delivered.
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_ZERO_RETURN) broken = true;
      break;
    }
    ERR_clear_error();
    if (broken) failed_ = true;
  }
  // Copied while the engine lock is held, because Flush() releases it and another thread may then
  // change m_certInfo.
  const CertInfo info = m_certInfo;
  // Done after a failed handshake as well, so that a TLS alert still reaches the server.
  Flush(lock, TakeOutputLocked());

  // The result comes before any plain text. Both callbacks run with neither mutex held, so the
  // handler can call encrypt() from them.
  if (outcome != Outcome::kNone && m_handler) {
    CertInfo copy = info;
    m_handler->handleHandshakeResult(this, outcome == Outcome::kSucceeded, copy);
  }
  if (!plain.empty() && m_handler) m_handler->handleDecryptedData(this, plain);
  return (broken || outcome == Outcome::kFailed) ? -1 : static_cast<int>(data.size());
}

void OpenSSLClient::cleanup() {
  std::lock_guard<std::mutex> lock(engine_mutex_);
  // Frees the two BIOs as well, hence the cleared pointers. context_ survives for the next
  // handshake().
  if (session_) SSL_free(session_);
  session_ = nullptr;
  input_ = nullptr;
  output_ = nullptr;
  handshake_done_ = false;
  failed_ = false;
  m_secure = false;
  pending_plain_.clear();
}

}  // namespace quorvane
}  // namespace gloox
