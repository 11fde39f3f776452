// The signalling of one-to-one calls over XMPP stream-initiation requests
// ("http://jabber.org/protocol/si") with the call object's own profile:
// invitations and their answers, cancel, leave, member announcements, the
// session ids and transport candidates of the media, and user commands. It
// keeps the call's state, its id and the table of its members; the voice
// and video call objects derive from it and add callbacks and media.
//
// Requests for the call come in through handleIq (from, si, request id)
// (the P2P manager routes them by profile); answers to the own invitation through
// handleIqID. Both run on "ClientBase::ParseThread"; the request
// operations run on the caller's thread. Sending only queues the stanza,
// so the state lock is held while sending.
//
// A request is taken only from a member of the call, for the running call
// id ("invite" aside); while an invitation waits for the answer only its
// sender can cancel it. Candidates must name a dotted IPv4 address that is
// not 0.0.0.0 with a port from 1 to 65535.
#pragma once

#include <gloox/tag.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "im/Types.h"
#include "xmpp/ClientBase.h"
#include "xmpp/Handlers.h"

namespace p2p {

constexpr char kSiNamespace[] = "http://jabber.org/protocol/si";
constexpr char kStanzaTextNamespace[] = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr char kVoiceProfile[] = "http://jabber.org/protocol/si/profile/VoiceSession";
constexpr char kVideoProfile[] = "http://jabber.org/protocol/si/profile/VideoSession";
// The refusal an invitation gets while the call object is busy.
constexpr char16_t kBusyReason[] = u"busy";

enum class CallState : int32_t { kIdle = 0, kInvited = 1, kActive = 2 };
enum class MemberStatus { kWaiting, kConnected };

// A transport candidate as the peer announced it, checked.
struct PeerCandidate {
  uint32_t ip = 0;  // host order
  uint16_t port = 0;
};
// "a.b.c.d:port" with four decimal parts 0..255 (not all zero) and a port
// 1..65535; false for anything else.
bool ParseCandidateAddress(const std::string& text, PeerCandidate* out);

// A stream-initiation request ("set") of `profile` to `to` with session id
// `sid`, holding the media element of `action` (returned through `media`).
// Null without a client or a user to send to.
std::unique_ptr<gloox::Tag> MakeSiRequest(gloox::ClientBase* client, const im::UID& to,
                                          const std::string& sid, const std::string& profile,
                                          const std::string& action, gloox::Tag** media);

class P2PBase : public gloox::IqHandler {
 public:
  // `connected` tells whether the IM library is logged in (candidates go
  // out only then). The profile is announced in the client's features.
  P2PBase(std::string profile, gloox::ClientBase* client, std::function<bool()> connected);
  ~P2PBase() override;
  P2PBase(const P2PBase&) = delete;
  P2PBase& operator=(const P2PBase&) = delete;

  // gloox::IqHandler: requests come through the parser below instead.
  bool handleIq(gloox::Tag*) override { return true; }
  // The answer to the own invitation: result accepts, error refuses.
  bool handleIqID(gloox::Tag* stanza, int context) override;

  // The request parser: the "si" element of a request from `from` (a full
  // JID) with the request's id. False when the request is not for this
  // call object or not allowed; the client then answers it by default.
  bool handleIq(const im::UID& from, gloox::Tag* si, const std::string& request_id);

  // Request operations; true when sent. Not virtual: the call objects'
  // public interfaces have operations of these names with result codes.
  bool Invite(const im::UID& peer, const std::string& call_id, const std::string& user_message);
  bool Cancel(const im::UID& peer);
  bool Accept();
  bool Refuse(const std::u16string& reason);
  bool Hangup();

  bool SendCandidate(const im::UID& peer, const std::string& session_type, int type, int protocol,
                     const std::string& address);
  bool SendSessionID(const im::UID& peer, int session_id, const std::string& session_type,
                     bool need_reply);
  bool SendUserCommand(const im::UID& peer, const std::map<std::string, std::string>& fields,
                       const std::string& command);

  CallState state();
  std::string call_id();
  im::UID inviter();
  // A copy of the member table (the own user is never in it).
  std::map<im::UID, MemberStatus> members();
  const std::string& profile() const { return profile_; }

 protected:
  // Events of requests and answers (parse thread). The base keeps the
  // state; derived call objects call it first and add their own work.
  virtual bool OnInvite(const im::UID& from, gloox::Tag* media, const std::string& call_id,
                        const std::string& request_id);
  // answered_elsewhere: the call was taken by another session of the own
  // account, not withdrawn by the caller.
  virtual bool OnCancel(const im::UID& from, bool answered_elsewhere);
  virtual bool OnAccept(const im::UID& from);
  virtual bool OnRefuse(const im::UID& from, const std::u16string& reason);
  virtual void OnSessionID(const im::UID&, int, const std::string&, bool) {}
  virtual void OnCandidate(const im::UID&, const std::string&, int, const std::string&, int) {}
  virtual void OnAddUser(const im::UID& from, gloox::Tag* media);
  virtual void OnDelUser(const im::UID& from, gloox::Tag* media);
  virtual void OnStatus(const im::UID& from, gloox::Tag* media);
  virtual void OnUserCommand(const im::UID&, gloox::Tag*) {}
  virtual void SendAddUser(const im::UID& to, const im::UID& joiner);
  virtual void SendDelUser(const im::UID& to, const im::UID& joiner);
  virtual void SendStatus(const im::UID& to, const im::UID& joiner, bool connected);

  // A new request to `to` with the si and media elements in place; `media`
  // receives the media element to fill. Null when it cannot be built.
  gloox::Tag* BuildRequest(const im::UID& to, const std::string& action, gloox::Tag** media);
  // The answers to an invitation request.
  void SendAcceptAnswer(const im::UID& to, const std::string& request_id);
  void SendRefuseAnswer(const im::UID& to, const std::string& request_id,
                        const std::u16string& reason);
  // Ends the call without telling anybody (log-out, the inviter offline).
  void Reset();
  // Takes `peer` out of the member table (its media session closed); true
  // when it was a member. The last one ends the call: `*now_idle`.
  bool RemoveMember(const im::UID& peer, bool* now_idle);
  im::UID own_user() const;
  gloox::ClientBase* client() const { return client_; }
  std::recursive_mutex& lock() { return lock_; }

 private:
  bool IsMember(const im::UID& user);  // lock held
  void ClearCall();                    // lock held

  gloox::ClientBase* const client_;
  const std::string profile_;
  const std::function<bool()> connected_;

  std::recursive_mutex lock_;
  std::string call_id_;                      // lock
  im::UID inviter_;                          // lock
  std::string invite_request_id_;            // lock
  CallState state_ = CallState::kIdle;       // lock
  std::map<im::UID, MemberStatus> members_;  // lock
};

}  // namespace p2p
