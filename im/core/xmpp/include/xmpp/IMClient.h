// The IM library's XMPP client: stream negotiation on top of the client base
// (features, STARTTLS, stream ready), the non-SASL login in the operator's
// form, the roster request after login and the initial presence.
//
// How the root object and the account manager drive it:
//
//   im::IMClient client("example.org");          // the IM domain
//   client.setServerHost("10.0.0.5"); client.setPort(5222);
//   client.setCACerts({"/etc/quorvane/ca.pem"});
//   client.setConnectionKey(key_from_configuration);
//   client.registerConnectionListener(&root);     // onConnect: stream is up
//   client.setLoginRequested(false);
//   std::thread connect([&] { client.connect(true); });   // "IM.ConnectThread"
//   ... root.onConnect() fires on the parse thread ...
//   client.setLoginCallback(&account_manager);
//   client.setUsername("10001");  // or setEmail / setPhone, the others empty
//   client.setPassword(digest64hex); client.setResource("windows");
//   client.setPresence(1, ""); client.setPriority(0);
//   client.setLoginRequested(true);
//   client.startLogin();   // OnLoginResult(true/false) on the parse thread
//   ... on time-out: client.cancelLogin(); client.disconnect(gloox::ConnUserDisconnected);
//
// Threads: stream handling runs on "ClientBase::ParseThread"; startLogin,
// sendPresence, setServerHost, cancelLogin and disconnect may be called on
// any thread and only queue stanzas or change fields.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "xmpp/ClientBase.h"
#include "os/Sync.h"

namespace im {

class IMNonSaslAuth;

// The login outcome, told to the account manager on "ClientBase::ParseThread".
class LoginCallback {
 public:
  virtual void OnLoginResult(bool success) = 0;

 protected:
  ~LoginCallback() = default;
};

class IMClient : public gloox::ClientBase {
 public:
  // Stream feature bits.
  enum Feature {
    kFeatureBind = 1,
    kFeatureSession = 2,
    kFeatureStartTls = 8,
    kFeatureIqRegister = 16,
    kFeatureIqAuth = 32,
    kFeatureCompressZlib = 64,
    kFeatureCompressDclz = 128,
    kFeatureSaslDigestMd5 = 256,
    kFeatureSaslPlain = 512,
    kFeatureSaslAnonymous = 1024,
    kFeatureSaslExternal = 2048,
    kFeatureSaslGssapi = 4096,
  };
  // Presence values as the account manager passes them.
  enum PresenceValue { kUnknown = 0, kAvailable, kChat, kAway, kDnd, kXa, kUnavailable };

  explicit IMClient(const std::string& imDomain);
  ~IMClient() override;

  // The host to connect to; the JID's server part stays the IM domain.
  void setServerHost(const std::string& host);
  const std::string& imDomain() const { return im_domain_; }

  // Starts the non-SASL login with the login fields set beforehand. Always
  // takes the non-SASL path and returns true.
  bool startLogin();
  // Forgets a login whose answer did not come in time: a late answer is then
  // ignored and never leaves the client half logged in.
  void cancelLogin();
  void sendPresence();
  void disconnect(gloox::ConnectionError reason) override;
  // Called when the roster has arrived: initial presence, then "finished".
  void rosterReceived() override;
  // The login succeeded (authed) or the stream is up (not authed).
  void streamReady();

  void setLoginRequested(bool requested) { login_requested_.store(requested); }
  bool loginRequested() const { return login_requested_.load(); }
  void setLoginCallback(LoginCallback* callback);
  LoginCallback* loginCallback() const;
  void setPresence(int presence, const std::string& status);
  void setPriority(int priority);
  int presence() const;
  // The roster manager's fetch, called after a successful login; it calls
  // rosterReceived() when the roster is in. Without one the initial presence
  // goes out at once.
  void setRosterRequest(std::function<void()> request);
  int streamFeatures() const { return stream_features_.load(); }

  static int parseStreamFeatures(const gloox::Tag* features);

  // For the login object.
  void markAuthed(bool authed) { setAuthed(authed); }
  void recordAuthFailure(int error) { setAuthFailure(error); }
  void reportStreamEvent(int event) { notifyStreamEvent(event); }

 protected:
  void handleStreamStart() override {}
  bool handleStreamFeatures(gloox::Tag* tag) override;
  void cleanup() override;

 private:
  void startNonSaslAuth();

  std::string im_domain_;
  mutable os::PlainMutex mutex_;
  std::unique_ptr<IMNonSaslAuth> non_sasl_ GUARDED_BY(mutex_);
  LoginCallback* login_callback_ GUARDED_BY(mutex_) = nullptr;
  std::function<void()> roster_request_ GUARDED_BY(mutex_);
  int presence_ GUARDED_BY(mutex_) = kAvailable;
  std::string status_ GUARDED_BY(mutex_);
  int priority_ GUARDED_BY(mutex_) = 0;
  std::atomic<bool> resource_bound_{false};
  const bool force_non_sasl_ = true;
  std::atomic<bool> login_requested_{false};
  std::atomic<int> stream_features_{0};
};

}  // namespace im
