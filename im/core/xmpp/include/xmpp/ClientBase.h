// The XMPP client base: one TCP connection to the server with the operator's
// connection challenge, STARTTLS on OpenSSL, and stanza dispatch to the
// managers' handlers.
//
//   client.setServer("xmpp.example.org"); client.setPort(5222);
//   client.setCACerts({"/path/ca.pem"});
//   client.connect(true);   // on "IM.ConnectThread": returns when the link ends
//
// Threads:
// - The thread that calls connect(true) runs the receive loop. It only
//   answers the challenge and queues received text (decrypting it first).
// - "ClientBase::ParseThread" feeds the XML parser; every handler, IQ answer
//   and stream event runs on it.
// - "ClientBase::SendThread" writes the send queue, so send() never blocks.
// Both named threads live from construction to destruction.
#pragma once

#include <gloox/gloox.h>
#include <gloox/jid.h>
#include <gloox/logsink.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <gloox/tlsbase.h>
#include <gloox/tlshandler.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "os/ListenerList.h"
#include "xmpp/Challenge.h"
#include "xmpp/Connection.h"
#include "xmpp/Disco.h"
#include "xmpp/Handlers.h"
#include "os/Sync.h"

namespace gloox {
inline namespace quorvane {

class StanzaLimits;

// The client's log sink: the XMPP library's, plus a cheap question whether
// anybody listens at a level in an area, so that text made only for a log
// line (a whole stanza serialised) is not made for nobody. Handlers are
// registered and removed before and after a connection, not during one.
// wants() is asked for every stanza: it reads one atomic word, kept up to
// date by registration and removal.
class ClientLogSink : public LogSink {
 public:
  void registerLogHandler(LogLevel level, int areas, LogHandler* handler);
  void removeLogHandler(LogHandler* handler);
  bool wants(LogLevel level, LogArea area) const;

 private:
  static constexpr int kLevels = LogLevelError + 1;
  // Recomputes wanted_ from handlers_; mutex_ held.
  void UpdateWanted();

  mutable std::mutex mutex_;
  std::map<LogHandler*, std::pair<LogLevel, int>> handlers_;
  // By level: the areas some handler listens to at that level.
  std::atomic<int> wanted_[kLevels] = {};
};

class ClientBase : public TagHandler, public ConnectionDataHandler, public TLSHandler {
 public:
  // Received text queued for the parser beyond this many bytes ends the
  // connection (a peer faster than the handlers must not exhaust memory).
  static constexpr size_t kMaxParseQueueBytes = 16u * 1024u * 1024u;
  // Disconnect waits this long for the send queue to drain.
  static constexpr unsigned kDrainTimeoutMs = 10000;
  // and then this long for the server to end its side of the stream.
  static constexpr unsigned kServerEndTimeoutMs = 3000;
  // Plaintext is handed to TLS in pieces of at most this size.
  static constexpr size_t kTlsPieceBytes = 4000;

  ClientBase(const std::string& ns, const std::string& server, int port = -1);
  ClientBase(const std::string& ns, const std::string& password, const std::string& server,
             int port = -1);
  ~ClientBase() override;
  ClientBase(const ClientBase&) = delete;
  ClientBase& operator=(const ClientBase&) = delete;

  // Parse thread: one parsed top-level element.
  void handleTag(Tag* tag) override;

  // Login fields: set by the account manager before IMClient::startLogin and
  // not changed while a login runs; e-mail, unbound e-mail and phone are
  // filled in from the login result before the login callback fires.
  virtual const std::string& username() const { return username_; }
  virtual const std::string& phone() const { return phone_; }
  virtual const std::string& email() const { return email_; }
  virtual const std::string& unboundEmail() const { return unbound_email_; }
  virtual const std::string& password() const { return password_; }

  // Any thread: queues the stanza (dropped unless connected), counts it and
  // deletes it. Takes ownership; null is ignored.
  virtual void send(Tag* tag);
  // Any thread: orderly close. Queues "</stream:stream>" (not for reason
  // 13), waits up to 10 s for the queue to drain and, while a receive loop
  // runs on another thread (connect(true)), up to 3 s for the server to end
  // its side (its closing tag or the end of the connection): a server that
  // sees the connection end before it has read the last stanzas may drop
  // them. Then closes the socket and reports `reason` to the connection
  // listeners.
  virtual void disconnect(ConnectionError reason);

  // A server that ends the link after the challenge answer without a byte of
  // its stream has refused the answer: the connection key is not the
  // server's. Such an end is reported as this reason (the challenge
  // gateway is the proxy the key authenticates the client to).
  static constexpr ConnectionError kWrongConnectionKey = ConnProxyAuthFailed;

  // The connect thread: connects; with `block` returns when the link ends.
  // Returns false at once when the attempt was cancelled before it began.
  bool connect(bool block = true);
  // Connect attempts that another thread may give up (the root object's
  // connect with a time-out). beginConnectAttempt: any thread, while no
  // connect runs; clears an earlier cancel. cancelConnectAttempt: any
  // thread; ends the attempt whatever its stage (not yet begun, connecting,
  // waiting for the challenge, connected): its connect returns promptly and
  // its end is reported once, as ConnUserDisconnected.
  void beginConnectAttempt();
  void cancelConnectAttempt();

  ConnectionState state() const;
  ConnectionError recv(int timeout_us = -1);

  StatisticsStruct getStatistics();
  void registerStatisticsHandler(StatisticsHandler* handler);
  void removeStatisticsHandler();

  // Waits until every received text has been parsed and handled
  // (0xFFFFFFFF: without limit). Must not be called on the parse thread.
  bool waitForParsingCompleted(unsigned ms);
  // Waits until the send thread has written everything queued.
  bool waitForSendingCompleted(unsigned ms);

  // Settings (set before connect).
  void setServer(const std::string& server);
  void setPort(int port) { port_ = port; }
  int port() const { return port_; }
  const std::string& server() const { return server_; }
  void setTls(TLSPolicy tls) { tls_policy_ = tls; }
  void setTls(bool tls) { tls_policy_ = tls ? TLSOptional : TLSDisabled; }
  bool tls() const { return tls_policy_ != TLSDisabled; }
  TLSPolicy tlsPolicy() const { return tls_policy_; }
  void setSasl(bool sasl) { sasl_ = sasl; }
  bool sasl() const { return sasl_; }
  void setCompression(bool compression) { compression_wanted_ = compression; }
  bool compression() const { return compression_wanted_; }
  void setXmlLang(const std::string& lang) { xml_lang_ = lang; }
  const std::string& xmlLang() const { return xml_lang_; }
  void setClientCert(const std::string& clientKey, const std::string& clientCerts);
  void setCACerts(const StringList& cacerts) { cacerts_ = cacerts; }
  void setSASLMechanisms(int mechanisms) { sasl_mechanisms_ = mechanisms; }
  void setAuthzid(const JID& authzid);
  // The connection key answering the server's challenge (20 characters,
  // shared with the servers). Unless set here for this client alone (tests
  // that speak to several gateways), it is the process's key, which the
  // root object sets from the configuration (crypto::SetConnectionKey).
  void setConnectionKey(const std::string& key);
  // How long the stream handshake (challenge, stream header, TLS, features)
  // may take once the TCP connection is up; beyond it the link ends with
  // ConnIoError, as a TCP connect that takes too long does.
  void setHandshakeTimeout(int ms) { handshake_timeout_ms_ = ms; }
  std::string connectionKey() const;

  // The client's address (the authorisation id when one is set). A copy:
  // the login changes the address while other threads read it.
  JID jid() const;
  void setJidServer(const std::string& server);
  void setJidUsername(const std::string& username);
  void setResource(const std::string& resource);
  void setPassword(const std::string& password) { password_ = password; }
  void setUsername(const std::string& username) { username_ = username; }
  void setEmail(const std::string& email) { email_ = email; }
  void setPhone(const std::string& phone) { phone_ = phone; }
  void setUnboundEmail(const std::string& email) { unbound_email_ = email; }
  bool authed() const { return authed_.load(); }
  int authError() const { return auth_error_.load(); }
  int streamError() const;
  std::string streamErrorText(const std::string& lang = "default") const;
  std::string streamErrorCData() const;
  // A copy of the application-specific element of the last stream error, or
  // null; the caller owns it.
  Tag* streamErrorAppCondition() const;
  bool isLan() const { return lan_; }
  bool encryptionActive() const { return encryption_active_.load(); }
  std::string streamId() const;

  ClientLogSink& logInstance() { return log_; }
  ConnectionBase* connectionImpl() const { return connection_.get(); }
  TLSBase* encryptionImpl() const { return encryption_.get(); }
  void setConnectionImpl(ConnectionBase* connection);
  void setEncryptionImpl(TLSBase* encryption);

  void whitespacePing();
  void xmppPing(const JID& to);

  // --- Handler registries and IQ tracking --------------------------------
  // Removal (remove…Handler, removeConnectionListener, disposeMessageSession,
  // removeMUCInvitationHandler, removeTagHandler, removeStatisticsHandler and
  // registering another message-session handler over one) takes effect at
  // once: when it returns, the handler is not called again and no call into
  // it on another thread is still running, so the caller may destroy it.
  // Calls running on the removing thread itself (a handler removing itself
  // or another one) are not waited for: they finish, and no later ones
  // start. A caller must not hold a lock the handler takes while removing it.
  //
  // Fresh IQ id: "uid" and eight lowercase hex digits, unique within the
  // process and not predictable from earlier ids.
  std::string getID();
  void registerIqHandler(IqHandler* handler, const std::string& xmlns);
  void removeIqHandler(const std::string& xmlns);
  // Any thread, before sending the request. The answer is routed to
  // handler->handleIqID(answer, context) once, and only when it comes from
  // the address the request was sent to.
  void trackID(IqHandler* handler, const std::string& id, int context);
  void removeIDHandler(IqHandler* handler);
  // Cancels one tracked request: its answer is no longer delivered unless it
  // is already being handled (this one does not wait for that call).
  void removeIDHandler(const std::string& id);
  // How many tracked requests still wait for their answer (what a
  // long-running session keeps registered).
  size_t TrackedRequestCount();
  void registerPresenceHandler(PresenceHandler* handler);
  // A JID without a user part (a service host) receives the presences of
  // every address on that host; a user JID those of that user.
  void registerPresenceHandler(const JID& jid, PresenceHandler* handler);
  void removePresenceHandler(PresenceHandler* handler);
  void removePresenceHandler(const JID& jid, PresenceHandler* handler);
  void registerSubscriptionHandler(SubscriptionHandler* handler);
  void removeSubscriptionHandler(SubscriptionHandler* handler);
  void registerMessageHandler(MessageHandler* handler);
  void removeMessageHandler(MessageHandler* handler);
  // Message sessions register themselves at construction; the client owns
  // them from then on. disposeMessageSession deletes one (any thread; a
  // session being handled on the parse thread goes when its call returns).
  void registerMessageSession(MessageSession* session);
  void disposeMessageSession(MessageSession* session);
  // Sets the handler that receives a new session for a message from a new
  // sender, for each message type bit given (0: all four types).
  void registerMessageSessionHandler(MessageSessionHandler* handler, int types = 0);
  void registerMUCInvitationHandler(MUCInvitationHandler* handler);
  void removeMUCInvitationHandler();
  // The service-discovery responder (identity, features, software version).
  Disco* disco() const { return disco_.get(); }
  void registerTagHandler(TagHandler* handler, const std::string& tag, const std::string& xmlns);
  void removeTagHandler(TagHandler* handler, const std::string& tag, const std::string& xmlns);
  void registerConnectionListener(ConnectionListener* listener);
  void removeConnectionListener(ConnectionListener* listener);

  // ConnectionDataHandler (connect thread).
  void handleReceivedData(const ConnectionBase* connection, const std::string& data) override;
  void handleConnect(const ConnectionBase* connection) override;
  void handleDisconnect(const ConnectionBase* connection, ConnectionError reason) override;
  // TLSHandler (see OpenSSLClient.h for the threads).
  void handleEncryptedData(const TLSBase* base, const std::string& data) override;
  void handleDecryptedData(const TLSBase* base, const std::string& data) override;
  void handleHandshakeResult(const TLSBase* base, bool success, CertInfo& certinfo) override;

  // Accepts a stream version: major number at most 1.
  static bool checkStreamVersion(const std::string& version);

 protected:
  virtual void handleStreamStart() = 0;
  // Parse thread: every element except the stream header and stream errors
  // is offered here first; true = consumed.
  virtual bool handleStreamFeatures(Tag* tag) = 0;
  virtual void rosterReceived() = 0;
  virtual void cleanup() {}

  void init();
  // Ends the parse and send threads; a subclass calls it first thing in its
  // destructor, so no handler runs on a half-destroyed client.
  void stopThreads();
  // Queues raw text (challenge answer, headers, closing tag, stanzas).
  void sendText(const std::string& text);
  void header();
  void setAuthed(bool authed) { authed_.store(authed); }
  void setAuthFailure(int error) { auth_error_.store(error); }
  // The stream is negotiated: its handshake deadline no longer applies.
  void handshakeDone();
  void notifyOnConnect();
  void notifyOnDisconnect(ConnectionError reason);
  void notifyOnResourceBindError(int error);
  void notifyOnSessionCreateError(int error);
  void notifyStreamEvent(int event);
  bool notifyOnTLSConnect(const CertInfo& info);
  // Resets the parser on the parse thread before the next queued text.
  void queueParserReset();
  void setEncryptionActive(bool active) { encryption_active_.store(active); }
  bool onParseThread() const;

  mutable ClientLogSink log_;

 private:
  struct ParseItem {
    std::string text;
    bool reset = false;
    uint64_t link = 0;  // the link the text came from
  };
  struct TrackedIq {
    IqHandler* handler = nullptr;
    int context = 0;
    bool sent = false;
    std::string to;  // the address the request went to ("" = own account)
  };
  struct JidPresenceHandler {
    JID jid;
    PresenceHandler* handler;
  };
  struct TagHandlerEntry {
    TagHandler* handler;
    std::string tag;
    std::string xmlns;
  };

  void ParseLoop();
  void SendLoop();
  void parse(const std::string& text);
  // Parse thread: hands one received text to the parser, or ends the stream
  // when the text is malformed or breaks the stanza limits. The parser may
  // change `text` (it puts what it kept of the previous text in front).
  void FeedParser(std::string& text);
  // Parse thread: hands the memory of a freed large stanza back to the system.
  void ReturnFreedMemory();
  void AnswerChallenge(const std::string& data);
  void DeliverReceived(const std::string& data);
  void StoreByteCounters();
  void handleStreamError(Tag* tag);
  // Whether a stanza's sender is the server itself (no "from", or the domain).
  bool FromTheServer(const std::string& from) const;
  void notifyIqHandlers(Tag* tag);
  void notifyPresenceHandlers(Tag* tag);
  void notifySubscriptionHandlers(Tag* tag);
  void notifyMessageHandlers(Tag* tag);
  bool RouteToMessageSession(Tag* tag, int type_bit);
  void RecordSentIq(const Tag* tag);
  bool AnswerComesFromRequestTarget(const std::string& from, const std::string& to) const;
  // Adds one to `counter` (none when null) and hands a copy of the figures
  // to the statistics handler, if there is one.
  void ReportStatistics(int StatisticsStruct::*counter = nullptr);
  bool ClaimDisconnectReport();
  // The server ended its side of the current link: its closing tag came in
  // or the connection ended.
  void NoteServerEnd();
  bool WaitForServerEnd(unsigned ms);
  // Calls `call` unless `registered` (checked under the registry lock) says
  // the handler is gone; while it runs the handler counts as being called on
  // this thread. Returns whether it was called.
  template <typename Registered, typename Call>
  bool CallIfRegistered(const void* handler, Registered registered, Call call);
  void EndCall(const void* handler);
  // Calls each connection listener still registered, until `call` returns false.
  void ForEachConnectionListener(const std::function<bool(ConnectionListener*)>& call);
  // With the registry lock held: waits until no other thread is calling into
  // `handler` (the lock is released while waiting).
  void WaitForCallsOn(std::unique_lock<std::recursive_mutex>& lock, const void* handler);

  mutable os::PlainMutex jid_mutex_;
  JID jid_ GUARDED_BY(jid_mutex_);
  JID authzid_ GUARDED_BY(jid_mutex_);
  std::unique_ptr<ConnectionBase> connection_;
  std::unique_ptr<TLSBase> encryption_;
  std::unique_ptr<Parser> parser_;
  std::unique_ptr<StanzaLimits> limits_;  // parse thread only, beside the parser
  bool limits_refused_ = false;           // parse thread only: the refusal was sent
  std::unique_ptr<Disco> disco_;
  std::string client_key_;
  std::string client_certs_;
  StringList cacerts_;
  std::string namespace_;
  std::string unbound_email_, email_, phone_, username_, password_;
  std::string xml_lang_ = "en";
  std::string server_;
  std::string stream_id_;
  std::optional<std::string> connection_key_;  // empty: the process's key
  std::atomic<bool> compression_active_{false};
  std::atomic<bool> encryption_active_{false};
  bool compression_wanted_ = true;
  std::atomic<bool> authed_{false};
  bool block_ = false;
  bool sasl_ = true;
  TLSPolicy tls_policy_ = TLSOptional;
  int port_ = -1;
  int handshake_timeout_ms_ = ConnectionTCPClient::kConnectTimeoutSeconds * 1000;
  int sasl_mechanisms_ = 0xFFFF;
  bool lan_ = false;

  // Parse queue (receive thread → parse thread).
  std::mutex parse_mutex_;
  std::condition_variable parse_cv_;
  std::deque<ParseItem> parse_queue_;
  size_t parse_queue_bytes_ = 0;
  bool input_refused_ = false;
  bool parsing_ = false;
  // Send queue (any thread → send thread). Each text belongs to the link it
  // was queued for: what an ended link left unsent is dropped, never written
  // into the next link (where it would stand before the challenge answer).
  struct Outgoing {
    uint64_t link;
    std::string text;
  };
  std::mutex send_mutex_;
  std::condition_variable send_cv_;
  std::deque<Outgoing> send_queue_;
  bool writing_ = false;
  std::atomic<bool> running_{false};
  // The server's end of the current link (set per link by handleConnect).
  std::mutex server_end_mutex_;
  std::condition_variable server_end_cv_;
  bool server_ended_ = false;
  bool receive_loop_ = false;          // a blocking receive loop runs
  std::thread::id receive_thread_id_;  // on this thread
  std::thread parse_thread_;
  std::thread send_thread_;
  std::thread::id parse_thread_id_;

  // Registries. The IQ tracking map has its own mutex because requests are
  // tracked from any thread (taken after the registry lock, never before);
  // the other registries are guarded by one lock and copied before handlers
  // are called, and each handler is looked up again right before its call.
  mutable std::recursive_mutex registry_mutex_;
  std::map<std::string, IqHandler*> iq_handlers_;
  std::list<PresenceHandler*> presence_handlers_;
  std::list<JidPresenceHandler> jid_presence_handlers_;
  std::list<SubscriptionHandler*> subscription_handlers_;
  std::list<MessageHandler*> message_handlers_;
  // Shared only so that a session stays alive while the parse thread hands
  // it a message; the client is its one owner.
  std::list<std::shared_ptr<MessageSession>> message_sessions_;
  std::map<int, MessageSessionHandler*> session_handlers_;  // by message type bit
  MUCInvitationHandler* muc_invitation_handler_ = nullptr;
  // Fire on "ClientBase::ParseThread"; onCertificateCheck on the connect
  // thread and onDisconnect on the thread that ends the link.
  os::ListenerList<ConnectionListener> connection_listeners_;
  std::list<TagHandlerEntry> tag_handlers_;
  // Handler calls in progress, so that a removal can wait for them; marked
  // under the registry lock, waited for without it.
  os::CallTracker calls_;
  os::PlainMutex track_mutex_;
  // Hashed: a login keeps tens of thousands of requests in flight, whose ids
  // share long prefixes (a tree compared them over and over).
  std::unordered_map<std::string, TrackedIq> tracked_ GUARDED_BY(track_mutex_);

  mutable os::PlainMutex state_mutex_;  // statistics, stream error
  StatisticsStruct stats_ GUARDED_BY(state_mutex_);
  StatisticsHandler* statistics_handler_ GUARDED_BY(state_mutex_) = nullptr;
  int stream_error_ GUARDED_BY(state_mutex_) = 0;
  std::map<std::string, std::string> stream_error_text_ GUARDED_BY(state_mutex_);
  std::string stream_error_cdata_ GUARDED_BY(state_mutex_);
  std::unique_ptr<Tag> stream_error_app_ GUARDED_BY(state_mutex_);
  std::atomic<int> auth_error_{kAuthErrorUndefined};

  // Connection challenge (receive thread only).
  bool challenge_answered_ = false;
  // Something came after the challenge: the server took the answer.
  bool server_spoke_ = false;
  std::string challenge_buffer_;
  // Set while a connection is up and its end has not been reported.
  std::atomic<bool> link_open_{false};
  // Counts the links: text and stream events of an earlier link never act on
  // a later one.
  std::atomic<uint64_t> link_generation_{0};
  // Held by the send thread from the check of a text's link to the end of
  // its write, and by connect while it counts a new link.
  std::mutex link_write_mutex_;
  uint64_t parsing_link_ = 0;  // parse thread only: the link of the text being parsed
  // The current connect attempt.
  std::mutex attempt_mutex_;
  bool attempt_cancelled_ = false;
  bool attempt_started_ = true;
};

}  // namespace quorvane
}  // namespace gloox
