// Discussion groups: ad-hoc groups with an id, a name and a member list.
// The list and the name are stored at the group service (the XMPP entity
// "<group id>@<IM domain>", namespace "quorvane:iq:discussgroup"); a new
// name, a new member, a text, a member leaving and an invitation go as
// notices straight from the sending member to every other member. A group
// can run a group voice (DGVoice) and a shared whiteboard (DGWhiteBoard).
//
// Notices are taken only from members of the group as held here; a notice
// for a group not held asks the service for the group and waits, in a
// bounded list, until the stored list arrives (at most kDeferredAge); it is
// then applied when its sender is a member. Nothing blocks a thread while
// it waits. The service's answers count only from the group's own address
// (the XMPP client checks it).
//
// Threads: the interface on its callers' threads; notices and stored lists
// on "ClientBase::ParseThread"; voice and whiteboard events on the threads
// on which those objects see them. Events are raised synchronously under
// the callbacks lock; when the groups lock is held too it was taken first.
// The voice and whiteboard are called with neither lock held.
#pragma once

#include <gloox/tag.h>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "DGVoice.h"
#include "DGWhiteBoard.h"
#include "im/Records.h"
#include "p2p/P2P.h"
#include "xmpp/ClientBase.h"
#include "xmpp/Handlers.h"

namespace p2p {

class DiscussionGroupImpl : public DiscussionGroup,
                            public gloox::IqHandler,
                            public DGVoiceCallback,
                            public DGWhiteBoardCallback {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kDeferredAge{5000};
  static constexpr size_t kMaxDeferredGroups = 256;
  static constexpr size_t kMaxDeferredPerGroup = 32;
  static constexpr int kRequestContext = 0;
  static constexpr int kStoreContext = 1;

  // `clock` (default: the steady clock) ages deferred notices.
  DiscussionGroupImpl(gloox::ClientBase* client, CallMedia media = {}, Clock clock = {});
  ~DiscussionGroupImpl() override;

  // DiscussionGroup.
  int AddCallback(DiscussionGroupCallback* callback) override;
  int RemoveCallback(DiscussionGroupCallback* callback) override;
  std::list<std::string> GetGroupIds() override;
  int GetGroupName(const std::string& id, std::u16string& name) override;
  std::list<im::UID> GetMembers(const std::string& id) override;
  int CreateGroup(const std::u16string& name, std::string& id) override;
  int SetGroupName(const std::string& id, const std::u16string& name) override;
  int InviteUser(const std::string& id, const im::UID& user) override;
  int SendGroupMessage(const std::string& id, std::u16string text) override;
  int LeaveGroup(const std::string& id) override;
  int RequestGroup(const std::string& id) override;
  int QueryVoice(const std::string& id) override;
  int SendInvite(const std::string& id, const im::UID& user) override;
  int StartVoice(const std::string& id) override;
  int StopVoice() override;
  int GetVoiceQuality() override;
  int OpenWhiteBoard(const std::string& id) override;
  int CloseWhiteBoard(const std::string& id) override;
  int WhiteBoardToAll(const std::string& id, const char* data, int length) override;
  int WhiteBoardTo(const std::string& id, const im::UID* member, const char* data,
                   int length) override;
  int WhiteBoardToNearest(const std::string& id, const char* data, int length) override;
  int WhiteBoardToMember(const std::string& id, im::UID member, const char* data,
                         int length) override;
  int VoiceSetting1(im::UID member, int value) override;
  int VoiceSetting2(im::UID member, int value) override;
  int VoiceSetting3(im::UID member, int value) override;
  int VoiceSetting4(int value) override;
  int VoiceSetting5(int* result, im::UID member) override;
  int VoiceSetting6(im::UID member, float value) override;
  int VoiceSetting7(im::UID member, int value) override;
  int VoiceSetting8(int value) override;
  int VoiceSetting9(int value) override;

  // For the P2P manager.
  virtual int Run();
  virtual int Stop();
  virtual int ClearGroups();
  bool RouteMediaRequest(const im::UID& from, const std::string& id, const std::string& profile,
                         gloox::Tag* si);
  void OnUserOffline(const im::UID& user);

  // gloox::IqHandler: notices, and the service's answers.
  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;

  // DGVoiceCallback.
  void OnVoiceQueried(std::list<im::UID> members, const std::string& groupId) override;
  void OnVoiceJoined(im::UID member, const std::string& groupId) override;
  void OnVoiceLeft(im::UID member, const std::string& groupId) override;
  // DGWhiteBoardCallback.
  void OnWhiteBoardData(const DGEntity& group, im::UID from, const char* data, int length) override;
  void OnWhiteBoardMember(const std::string& groupGuid, const im::UID& member, bool connected,
                          int connectedCount) override;

  DGVoice* voice() { return &voice_; }
  DGWhiteBoard* board() { return &board_; }
  bool running();
  size_t deferred_count();
  // "<id>@<IM domain>".
  static std::string GroupJid(const std::string& id);
  // Group ids from the wire: a to z become A to Z.
  static std::string UpperId(std::string id);

 private:
  struct Deferred {
    std::chrono::steady_clock::time_point at;
    im::UID from;
    std::unique_ptr<gloox::Tag> stanza;
  };

  bool IsMember(const std::string& id, const im::UID& user);
  bool StoreGroup(const DGEntity& group);
  // Sends one notice to `to` (never to the own user); `payload` may be null.
  void SendNotice(const im::UID& to, const std::string& id, std::unique_ptr<gloox::Tag> payload);
  // Applies a notice of a held group from a member (groups lock held).
  void ApplyNotice(const std::string& id, const im::UID& from, const gloox::Tag* query);
  // Keeps a notice for a group not held; true when a request for the
  // group is to be sent.
  bool Defer(const std::string& id, const im::UID& from, const gloox::Tag* stanza);
  // Forgets the group's record, closing its whiteboard and stopping its
  // voice first.
  void DropGroupMedia(const DGEntity& group);
  template <class Call>
  void ForEachCallback(Call call);
  im::UID own_user() const;
  std::chrono::steady_clock::time_point Now() const;

  gloox::ClientBase* const client_;
  const Clock clock_;
  DGVoice voice_;
  DGWhiteBoard board_;

  std::recursive_mutex callbacks_lock_;
  std::list<DiscussionGroupCallback*> callbacks_;  // callbacks lock

  std::recursive_mutex groups_lock_;
  std::map<std::string, DGEntity> groups_;                // groups lock
  std::map<std::string, std::deque<Deferred>> deferred_;  // groups lock
  bool running_ = false;                                  // groups lock
};

}  // namespace p2p
