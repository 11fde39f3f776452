/*
 * Drives the client side of an XMPP stream from the server's feature list to the first presence.
 * handleStreamFeatures settles TLS first, then either starts the non-SASL login or declares the
 * stream ready. Once authenticated, streamReady reports the login and asks for the roster, and
 * rosterReceived sends the presence and ends the sequence. mutex_ guards the settings, the
 * callbacks and the login object, and is released before calls that may come back into the client.
 * disconnect and cleanup reset the per-connection flags.
 */
#include "xmpp/IMClient.h"

#include "xmpp/NonSaslAuth.h"

namespace im {
namespace {

using gloox::Tag;

const char* const kStreamNamespace = "http://etherx.jabber.org/streams";
const char* const kTlsNamespace = "urn:ietf:params:xml:ns:xmpp-tls";
const char* const kSaslNamespace = "urn:ietf:params:xml:ns:xmpp-sasl";
const char* const kBindNamespace = "urn:ietf:params:xml:ns:xmpp-bind";
const char* const kSessionNamespace = "urn:ietf:params:xml:ns:xmpp-session";
const char* const kIqAuthFeatureNamespace = "http://jabber.org/features/iq-auth";
const char* const kIqRegisterFeatureNamespace = "http://jabber.org/features/iq-register";
const char* const kCompressFeatureNamespace = "http://jabber.org/features/compress";
const char* const kCompressNamespace = "http://jabber.org/protocol/compress";

// Looks at direct children only, and needs both name and namespace to match, so an element of the
// same name from another extension does not count.
bool HasChild(const Tag* tag, const std::string& name, const std::string& xmlns) {
  for (const Tag* child : tag->children()) {
    if (child->name() == name && child->xmlns() == xmlns) return true;
  }
  return false;
}

}  // namespace

IMClient::IMClient(const std::string& imDomain)
    : gloox::ClientBase("jabber:client", imDomain, -1), im_domain_(imDomain) {
  setJidServer(imDomain);
  disco()->setIdentity("client", "bot");
}

IMClient::~IMClient() {
  // Threads are stopped before the login object goes, and without mutex_, because methods they may
  // be running take it themselves.
  stopThreads();
  os::PlainMutexLock lock(mutex_);
  non_sasl_.reset();
}

void IMClient::setServerHost(const std::string& host) {
  setServer(host);
  // Set again after setServer, so the JID keeps the IM domain whatever host the client connects
  // to.
  setJidServer(im_domain_);
}

void IMClient::setLoginCallback(LoginCallback* callback) {
  os::PlainMutexLock lock(mutex_);
  login_callback_ = callback;
}

LoginCallback* IMClient::loginCallback() const {
  // The lock protects the pointer, not the object behind it: streamReady calls it after the lock
  // is released, so the callback must outlive its use.
  os::PlainMutexLock lock(mutex_);
  return login_callback_;
}

void IMClient::setPresence(int presence, const std::string& status) {
  os::PlainMutexLock lock(mutex_);
  presence_ = presence;
  status_ = status;
}

void IMClient::setPriority(int priority) {
  os::PlainMutexLock lock(mutex_);
  priority_ = priority;
}

int IMClient::presence() const {
  os::PlainMutexLock lock(mutex_);
  return presence_;
}

void IMClient::setRosterRequest(std::function<void()> request) {
  os::PlainMutexLock lock(mutex_);
  roster_request_ = std::move(request);
}

// Folds the feature list into a bit mask. A server offering the PLAIN mechanism and bind gives
// kFeatureSaslPlain | kFeatureBind; unknown mechanisms and features add nothing.
int IMClient::parseStreamFeatures(const Tag* features) {
  int bits = 0;
  if (HasChild(features, "starttls", kTlsNamespace)) bits |= kFeatureStartTls;
  for (const Tag* child : features->children()) {
    if (child->name() == "mechanisms" && child->xmlns() == kSaslNamespace) {
      for (const Tag* mechanism : child->children()) {
        if (mechanism->name() != "mechanism") continue;
        const std::string& name = mechanism->cdata();
        if (name == "DIGEST-MD5") bits |= kFeatureSaslDigestMd5;
        if (name == "PLAIN") bits |= kFeatureSaslPlain;
        if (name == "ANONYMOUS") bits |= kFeatureSaslAnonymous;
        if (name == "EXTERNAL") bits |= kFeatureSaslExternal;
        if (name == "GSSAPI") bits |= kFeatureSaslGssapi;
      }
    }
    if (child->name() == "compression" && child->xmlns() == kCompressFeatureNamespace) {
      for (const Tag* method : child->children()) {
        if (method->name() != "method") continue;
        if (method->cdata() == "zlib") bits |= kFeatureCompressZlib;
        if (method->cdata() == "lzw") bits |= kFeatureCompressDclz;
      }
    }
  }
  if (HasChild(features, "bind", kBindNamespace)) bits |= kFeatureBind;
  if (HasChild(features, "session", kSessionNamespace)) bits |= kFeatureSession;
  if (HasChild(features, "auth", kIqAuthFeatureNamespace)) bits |= kFeatureIqAuth;
  if (HasChild(features, "register", kIqRegisterFeatureNamespace)) bits |= kFeatureIqRegister;
  // A list with nothing recognised counts as offering the non-SASL login, so startLogin can still
  // go ahead.
  return bits == 0 ? kFeatureIqAuth : bits;
}

// Returns true when the element was consumed here, even if handling it ended in a disconnect, and
// false to leave it to the caller.
bool IMClient::handleStreamFeatures(Tag* tag) {
  const std::string& name = tag->name();
  // Every stanza passes here: the namespace (a copy, looked up through the
  // element's ancestors) only for the names handled below.
  if (name != "features" && name != "proceed" && name != "failure") return false;
  const std::string xmlns = tag->xmlns();
  if (name == "features" && xmlns == kStreamNamespace) {
    const int features = parseStreamFeatures(tag);
    stream_features_.store(features);
    const bool starttls_offered = (features & kFeatureStartTls) != 0;
    // TLS is decided before any login. On a stream that is already encrypted both TLS branches are
    // skipped, and the same feature list leads on to the login.
    if (tlsPolicy() == gloox::TLSRequired && !encryptionActive() &&
        (!encryptionImpl() || !starttls_offered)) {
      logInstance().log(gloox::LogLevelError, gloox::LogAreaClassClient,
                        "Client is configured to require TLS but either the server didn't offer "
                        "TLS or TLS support is not compiled in.");
      disconnect(gloox::ConnTlsNotAvailable);
    } else if (tlsPolicy() != gloox::TLSDisabled && starttls_offered && !encryptionActive()) {
      if (!encryptionImpl()) {
        // The server offers TLS and ours cannot start: never fall back to a
        // plain stream, the login would send the password digest in clear.
        logInstance().log(gloox::LogLevelError, gloox::LogAreaClassClient,
                          "the server offers TLS but the TLS engine could not be initialised");
        disconnect(gloox::ConnTlsNotAvailable);
        return true;
      }
      // Only the request goes out here; the handshake waits until the server answers with
      // "proceed", handled below.
      notifyStreamEvent(gloox::kStreamEventEncryption);
      sendText("<starttls xmlns='" + std::string(kTlsNamespace) + "'/>");
    } else if (authed()) {
      // No stream restart follows the non-SASL login; nothing to bind.
      handshakeDone();
    } else if (loginRequested() && (!username().empty() || !email().empty() || !phone().empty()) &&
               !password().empty()) {
      handshakeDone();
      if (!startLogin()) {
        logInstance().log(gloox::LogLevelError, gloox::LogAreaClassClient,
                          "the server doesn't support any auth mechanisms we know about");
        disconnect(gloox::ConnNoSupportedAuth);
      }
    } else {
      handshakeDone();
      notifyStreamEvent(gloox::kStreamEventFinished);
      streamReady();
    }
    return true;
  }
  if (name == "proceed" && xmlns == kTlsNamespace) {
    logInstance().log(gloox::LogLevelDebug, gloox::LogAreaClassClient, "starting TLS handshake...");
    if (encryptionImpl()) {
      // Raised before handshake(), so whatever runs during the handshake already sees encryption
      // as active.
      setEncryptionActive(true);
      if (!encryptionImpl()->handshake()) {
        logInstance().log(gloox::LogLevelError, gloox::LogAreaClassClient, "TLS handshake failed!");
        disconnect(gloox::ConnTlsFailed);
      }
    }
    return true;
  }
  if (name == "failure" && xmlns == kTlsNamespace) {
    logInstance().log(gloox::LogLevelError, gloox::LogAreaClassClient,
                      "TLS handshake failed (server-side)!");
    disconnect(gloox::ConnTlsFailed);
    return true;
  }
  if (name == "failure" && xmlns == kCompressNamespace) {
    logInstance().log(gloox::LogLevelError, gloox::LogAreaClassClient,
                      "stream compression init failed!");
    disconnect(gloox::ConnCompressionFailed);
    return true;
  }
  // One of the three names in some other namespace, such as a SASL failure, ends up here
  // unconsumed.
  return false;
}

bool IMClient::startLogin() {
  // The non-SASL login is forced: SASL is never negotiated, whatever the
  // server offers.
  if (force_non_sasl_ || (streamFeatures() & kFeatureIqAuth)) {
    notifyStreamEvent(gloox::kStreamEventAuthentication);
    startNonSaslAuth();
    return true;
  }
  return false;
}

void IMClient::startNonSaslAuth() {
  IMNonSaslAuth* auth;
  {
    os::PlainMutexLock lock(mutex_);
    // Created on the first login and reused for later ones. Only the destructor releases it, which
    // keeps the raw pointer valid after the lock is dropped.
    if (!non_sasl_) non_sasl_ = std::make_unique<IMNonSaslAuth>(this);
    auth = non_sasl_.get();
  }
  auth->doAuth(streamId());
}

void IMClient::cancelLogin() {
  // Cleared before the cancel, so a handler finishing meanwhile already finds the request
  // withdrawn.
  login_requested_.store(false);
  // Cancelling waits for an answer being handled, whose handler may take
  // mutex_: not under it. The login object lives as long as the client.
  IMNonSaslAuth* auth;
  {
    os::PlainMutexLock lock(mutex_);
    auth = non_sasl_.get();
  }
  if (auth) auth->cancel();
}

// Without authentication this only reports the connection. With it, the login result comes first,
// then the roster request, and the presence last.
void IMClient::streamReady() {
  if (!authed()) {
    notifyStreamEvent(gloox::kStreamEventFinished);
    notifyOnConnect();
    return;
  }
  if (LoginCallback* callback = loginCallback()) callback->OnLoginResult(true);
  std::function<void()> request;
  {
    os::PlainMutexLock lock(mutex_);
    // Copied so that it runs without the lock: the request may then call setPresence or
    // setRosterRequest without locking mutex_ twice, and replacing it meanwhile does not destroy
    // the running one.
    request = roster_request_;
  }
  if (request) {
    notifyStreamEvent(gloox::kStreamEventRoster);
    // The presence is held back on this path until rosterReceived is called, so whoever handles
    // the roster answer has to call it.
    request();
  } else {
    rosterReceived();
  }
}

void IMClient::rosterReceived() {
  sendPresence();
  notifyStreamEvent(gloox::kStreamEventFinished);
}

// Takes one consistent copy of the three settings, then builds the stanza without the lock.
void IMClient::sendPresence() {
  int presence;
  std::string status;
  int priority;
  {
    os::PlainMutexLock lock(mutex_);
    presence = presence_;
    status = status_;
    priority = priority_;
  }
  // An unset presence or a client that is not connected sends nothing. The stored values stay, and
  // go out with the next call that finds the stream connected.
  if (presence == kUnknown || state() != gloox::StateConnected) return;
  Tag* stanza = new Tag("presence");
  // Indexed by the presence value, so kChat to kXa must stay in step with positions 2 to 5: a
  // value of 3 sends "away". Other values send no show element.
  static const char* const kShow[] = {"", "", "chat", "away", "dnd", "xa"};
  if (presence >= kChat && presence <= kXa) new Tag(stanza, "show", kShow[presence]);
  if (presence == kUnavailable) stanza->addAttribute("type", "unavailable");
  if (!status.empty()) new Tag(stanza, "status", status);
  // An unavailable presence carries the type attribute and perhaps a status, but no priority.
  if (presence != kUnavailable) new Tag(stanza, "priority", std::to_string(priority));
  send(stanza);
}

void IMClient::disconnect(gloox::ConnectionError reason) {
  // The state is reset before the base class disconnects, so code it calls on the way already sees
  // a client that is logged out and has no features.
  resource_bound_.store(false);
  setAuthed(false);
  stream_features_.store(0);
  login_requested_.store(false);
  gloox::ClientBase::disconnect(reason);
}

// Unlike disconnect, this leaves login_requested_ alone and also resets encryption, so the next
// stream starts in plain text and negotiates TLS anew.
void IMClient::cleanup() {
  setAuthed(false);
  resource_bound_.store(false);
  stream_features_.store(0);
  if (encryptionImpl()) encryptionImpl()->cleanup();
  setEncryptionActive(false);
}

}  // namespace im
