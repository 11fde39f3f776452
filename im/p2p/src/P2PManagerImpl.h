// The root of the P2P calls inside the IM library: it owns the relay
// registration, the voice and video call objects, the discussion groups
// and the free-meeting port, routes every incoming
// stream-initiation request by its profile, asks the STUN and TURN
// directories for their servers at login and hands them to the network
// layer, and drops pending invitations when the user logs out or the
// inviting contact goes offline.
//
// Threads: requests and answers on "ClientBase::ParseThread"; Run and Stop
// on the thread that runs or stops the root object; the account callbacks
// on the login and logout threads; presence on the parse thread.
#pragma once

#include <gloox/tag.h>

#include <memory>
#include <mutex>
#include <string>

#include "DiscussionGroupImpl.h"
#include "FreeMeetingPort.h"
#include "P2PRelayerManager.h"
#include "P2PVideoImpl.h"
#include "P2PVoiceImpl.h"
#include "im/Contacts.h"
#include "im/ManagerBase.h"
#include "p2p/P2P.h"
#include "xmpp/ClientBase.h"
#include "xmpp/Handlers.h"

namespace p2p {

class P2PManagerImpl : public gloox::IqHandler,
                       public im::AccountManagerCallBack,
                       public im::ContactManagerCallback,
                       public P2PManager {
 public:
  static constexpr int kStunContext = 0;
  static constexpr int kTurnContext = 1;

  // The addresses of the STUN and TURN directories (empty: "stun." and
  // "turn." followed by the IM domain); `connected` tells whether the
  // library is logged in.
  P2PManagerImpl(gloox::ClientBase* client, std::string stun_directory, std::string turn_directory,
                 std::function<bool()> connected, CallMedia media = {});
  ~P2PManagerImpl() override;

  // 0 (also when running), 2 when a part cannot start.
  int Run();
  int Stop();
  bool running();

  // P2PManager.
  DiscussionGroup* GetDiscussionGroup() override;
  P2PVoice* GetP2PVoice() override;
  P2PVideo* GetP2PVideo() override;
  int QueryVideoPair(int pair[2]) override;

  // The stream-initiation requests, routed by profile.
  bool handleIq(gloox::Tag* stanza) override;
  // The directories' answers (contexts 0 and 1); always false.
  bool handleIqID(gloox::Tag* stanza, int context) override;

  // Account events.
  void OnLogin(const im::UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnLogout() override;
  void OnDisconnect(bool conflict, int reason) override;
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}

  // Contact events: only an unavailable presence matters.
  void OnRosterReceived(im::WideRoster*) override {}
  void OnSubscription(const im::UID&, int&, const std::u16string&) override {}
  void OnContactRemoved(const im::UID&) override {}
  void OnChatMessage(const im::UID&, const std::u16string&, const std::u16string&,
                     int64_t) override {}
  void OnRosterPresence(im::WideRosterItem& item, const std::string& resource, int presence,
                        const std::u16string& status) override;
  void OnNonRosterPresence(im::UID uid, const std::string& resource, int presence,
                           const std::u16string& status) override;

  P2PVoiceImpl* voice();
  DiscussionGroupImpl* groups();
  FreeMeetingPort* free_meeting();
  P2PVideoImpl* video();

 private:
  void AskDirectory(std::string directory, int context);
  // The contact went offline: its invitations and group links go.
  void OnContactOffline(const im::UID& user);

  gloox::ClientBase* const client_;
  const std::string stun_directory_;
  const std::string turn_directory_;
  const std::function<bool()> connected_;
  const CallMedia media_;

  std::recursive_mutex lock_;
  bool running_ = false;                           // lock
  std::unique_ptr<P2PRelayerManager> relayer_;     // lock
  std::unique_ptr<P2PVoiceImpl> voice_;            // lock
  std::unique_ptr<P2PVideoImpl> video_;            // lock
  std::unique_ptr<DiscussionGroupImpl> groups_;    // lock
  std::unique_ptr<FreeMeetingPort> free_meeting_;  // lock
};

// The carrier number of a TURN item's "isp": 0 ChinaTelecom, 1 ChinaUnicom,
// 2 ChinaMobile, 255 any other.
int CarrierOf(const std::string& isp);

}  // namespace p2p
