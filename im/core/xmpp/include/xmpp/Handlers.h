// Handler interfaces of the XMPP client base. Stanzas reach handlers as
// gloox::Tag elements owned by the client: a handler must not delete or keep
// the pointer (clone() what it keeps).
//
// Every handler below is called on "ClientBase::ParseThread", one stanza at
// a time in the order the server sent them, except where a comment says
// otherwise. A handler must not wait there for another XMPP answer: only that
// thread dispatches answers.
#pragma once

#include <gloox/gloox.h>
#include <gloox/tag.h>

#include <string>

namespace gloox {

class JID;

inline namespace quorvane {

class MessageSession;

// Stanza kinds and subtypes as the client base counts and dispatches them.
enum StanzaKind { kStanzaIq = 1, kStanzaMessage = 2, kStanzaSubscription = 3, kStanzaPresence = 4 };
enum IqSubtype { kIqGet = 1, kIqSet = 2, kIqResult = 4, kIqError = 8 };

// Stream events, numbered as the login sequence reports them.
enum ClientStreamEvent {
  kStreamEventConnecting = 0,
  kStreamEventEncryption = 1,
  kStreamEventCompression = 2,
  kStreamEventAuthentication = 3,
  kStreamEventSessionInit = 4,
  kStreamEventResourceBinding = 5,
  kStreamEventSessionCreation = 6,
  kStreamEventRoster = 7,
  kStreamEventFinished = 8,
};

// Authentication errors recorded by the login.
enum ClientAuthError {
  kAuthErrorUndefined = 0,
  kNonSaslConflict = 8,
  kNonSaslNotAcceptable = 9,
  kNonSaslNotAuthorized = 10,
};

class IqHandler {
 public:
  virtual ~IqHandler() = default;
  // An IQ whose child carries the namespace this handler registered for.
  // Returns true when handled (a get/set nobody handles is answered with
  // service-unavailable).
  virtual bool handleIq(Tag* stanza) = 0;
  // The answer (result or error) to a request tracked with trackID.
  virtual bool handleIqID(Tag* stanza, int context) = 0;
};

class PresenceHandler {
 public:
  virtual ~PresenceHandler() = default;
  virtual void handlePresence(Tag* stanza) = 0;
};

class SubscriptionHandler {
 public:
  virtual ~SubscriptionHandler() = default;
  virtual void handleSubscription(Tag* stanza) = 0;
};

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // `session` is the message session the message was routed to, or null
  // for messages that reach the general message handlers.
  virtual void handleMessage(Tag* stanza, MessageSession* session) = 0;
};

// Receives the message sessions the client opens for messages from new
// senders (registerMessageSessionHandler). Takes no ownership: the session
// belongs to the client until disposeMessageSession.
class MessageSessionHandler {
 public:
  virtual ~MessageSessionHandler() = default;
  virtual void handleMessageSession(MessageSession* session) = 0;
};

// Receives multi-user-chat invitations.
class MUCInvitationHandler {
 public:
  virtual ~MUCInvitationHandler() = default;
  virtual void handleMUCInvitation(const JID& room, const JID& from, const std::string& reason,
                                   const std::string& body, const std::string& password,
                                   bool cont) = 0;
};

class ConnectionListener {
 public:
  virtual ~ConnectionListener() = default;
  // Parse thread: the stream is up (after the features, and after TLS).
  virtual void onConnect() = 0;
  // The thread that ends the connection: the connect thread (read errors,
  // the peer closed, write errors), the parse thread (stream and parse
  // errors) or the caller of disconnect. Reported once per connection.
  virtual void onDisconnect(ConnectionError reason) = 0;
  virtual void onResourceBindError(int /*error*/) {}
  virtual void onSessionCreateError(int /*error*/) {}
  // Connect thread: the TLS handshake succeeded and the certificate verified
  // against the configured CA; return false to refuse it anyway.
  virtual bool onCertificateCheck(const CertInfo& info) = 0;
  // Parse thread (and the login caller's thread for the authentication event).
  virtual void onStreamEvent(int /*event*/) {}
};

// Byte and stanza counters of one connection.
struct StatisticsStruct {
  long int totalBytesSent = 0;
  long int totalBytesReceived = 0;
  int compressedBytesSent = 0;
  int compressedBytesReceived = 0;
  int uncompressedBytesSent = 0;
  int uncompressedBytesReceived = 0;
  int totalStanzasSent = 0;
  int totalStanzasReceived = 0;
  int iqStanzasSent = 0;
  int iqStanzasReceived = 0;
  int messageStanzasSent = 0;
  int messageStanzasReceived = 0;
  int s10nStanzasSent = 0;
  int s10nStanzasReceived = 0;
  int presenceStanzasSent = 0;
  int presenceStanzasReceived = 0;
  bool encryption = false;
  bool compression = false;
};

class StatisticsHandler {
 public:
  virtual ~StatisticsHandler() = default;
  // The thread that sent or dispatched the stanza.
  virtual void handleStats(StatisticsStruct stats) = 0;
};

}  // namespace quorvane
}  // namespace gloox
