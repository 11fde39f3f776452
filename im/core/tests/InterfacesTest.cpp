// The exported interfaces: which operations have default bodies.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "im/Contacts.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
#include "im/Services.h"
#include "meeting/Meeting.h"
#include "p2p/P2P.h"

namespace {

// Implements only the four pure account operations: OnPreLogout keeps its
// empty body.
class AccountListener final : public im::AccountManagerCallBack {
 public:
  // Counts its calls so that a test can see the virtual call arrive; the other three overrides are
  // empty and only make the class complete.
  void OnLogin(const im::UID&, const std::string&, const std::string&,
               const std::string&) override {
    ++logins;
  }
  void OnLogout() override {}
  void OnDisconnect(bool, int) override {}
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}
  // Copied by the implicit copy constructor, which the copy test relies on.
  int logins = 0;
};

// Creating the object is part of the test: a fifth pure operation in the interface would leave
// AccountListener abstract, and this code would no longer compile.
TEST(InterfacesTest, AccountCallbackNeedsOnlyItsFourPureOperations) {
  EXPECT_TRUE(std::is_abstract_v<im::AccountManagerCallBack>);
  EXPECT_FALSE(std::is_abstract_v<AccountListener>);
  AccountListener listener;
  // Calls go through a reference to the interface, so OnLogin has to be dispatched virtually to
  // reach the counter.
  im::AccountManagerCallBack& base = listener;
  base.OnPreLogout();  // the empty default body
  base.OnLogin(im::UID("a@b"), "", "", "");
  EXPECT_EQ(listener.logins, 1);
  // Deleted through its own type: the interface has no public destructor.
  EXPECT_FALSE(std::is_destructible_v<im::AccountManagerCallBack>);
  // The pointer holds the derived type because its deleter needs a public destructor; a unique_ptr
  // to the interface could not delete the object.
  auto owned = std::make_unique<AccountListener>();
  owned.reset();
}

// Overrides no event, so it can be created only as long as the interface supplies a body for each
// of them. The flag belongs to the test and must outlive the listener, whose destructor writes to
// it.
class FileListener : public im::FileManagerHandler {
 public:
  explicit FileListener(bool* destroyed) : destroyed_(destroyed) {}
  ~FileListener() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(InterfacesTest, FileHandlerHasBodiesForAllAndDeletesThroughItsBase) {
  EXPECT_FALSE(std::is_abstract_v<FileListener>);
  bool destroyed = false;
  // Held through the base on purpose: the delete below is well defined only with a virtual
  // destructor, which is also what lets the derived destructor run and set the flag.
  im::FileManagerHandler* handler = new FileListener(&destroyed);
  // No results are compared here; it is enough that the inherited bodies accept the calls and
  // return.
  handler->OnFileSendProgress("id", 10, 5);
  handler->OnFileRecvProgress("id", 10, 10, "0123456789");
  handler->OnFileSendFailed("id");
  handler->OnFileRecvFailed("id");
  handler->OnFileReady("id");
  // The flag lives on the stack and not in the object, so it can still be read after the delete.
  delete handler;
  EXPECT_TRUE(destroyed);
}

// AccountListener declares no copy constructor, so the implicit one copies the interface part
// first and then logins. It is usable only while the interface lets derived classes copy it, which
// the last check states by itself.
TEST(InterfacesTest, CopyingACallbackCopiesNoRegistration) {
  AccountListener original;
  original.logins = 3;
  AccountListener copy(original);  // the interface part copies nothing
  EXPECT_EQ(copy.logins, 3);       // only the derived class's own state
  EXPECT_TRUE(std::is_copy_constructible_v<AccountListener>);
}

// Type traits are settled at compile time, so no manager has to be created. As EXPECT checks
// rather than static assertions, they report one wrong trait without hiding the others.
TEST(InterfacesTest, ManagerInterfacesAreAbstract) {
  EXPECT_TRUE(std::is_abstract_v<im::ManagerBase>);
  EXPECT_TRUE(std::is_abstract_v<im::AccountManager>);
  EXPECT_TRUE(std::is_abstract_v<im::ConnectionManager>);
  EXPECT_TRUE(std::is_abstract_v<im::ContactManager>);
  EXPECT_TRUE(std::is_abstract_v<im::GroupManager>);
  EXPECT_TRUE(std::is_abstract_v<im::GroupManagerHandler>);
  EXPECT_TRUE(std::is_abstract_v<im::GroupListHandler>);
  EXPECT_TRUE(std::is_abstract_v<im::SystemMessageCallback>);
  EXPECT_TRUE(std::is_abstract_v<im::WideRoster>);
  // Roster items and resources have virtual destructors and so can be deleted through a base
  // pointer, whereas ContactManager cannot be destroyed from outside at all.
  EXPECT_TRUE(std::has_virtual_destructor_v<im::WideRosterItem>);
  EXPECT_TRUE(std::has_virtual_destructor_v<im::WideResource>);
  EXPECT_FALSE(std::is_destructible_v<im::ContactManager>);
}

}  // namespace

namespace {

// A meeting window implements the 17 pure events; the 8 others have bodies.
class MeetingWindow final : public meeting::MeetingManagerHandler {
 public:
  // The override keyword makes the compiler compare each signature with the interface, so a
  // changed parameter there stops the build here instead of leaving an unrelated function behind.
  // The bodies stay empty because the test below calls none of them.
  void OnChatMessage(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                     const std::u16string&, int64_t) override {}
  void OnPrivateChatMessage(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                            const std::u16string&, int64_t) override {}
  void OnMemberPresenceChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&, bool,
                               const std::string&) override {}
  void OnVideoExchanged(meeting::MeetingManager*, const meeting::MID&, int, void*, int,
                        void*) override {}
  void OnMemberVideoChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                            meeting::VideoStatus, int) override {}
  void OnMemberAudioChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                            meeting::AudioStatus) override {}
  void OnScrshareAuthChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                             meeting::ScrshareAuthStatus) override {}
  void OnScreenShareResolutionChanged(meeting::MeetingManager*, const meeting::MID&, uint16_t,
                                      uint16_t) override {}
  void OnMemberListChanged(meeting::MeetingManager*, const meeting::MemberInfo&) override {}
  void OnChatSessionActive(meeting::MeetingManager*, const meeting::MID&) override {}
  void OnMeetingServiceUnavailable(meeting::MeetingManager*, const meeting::MID&,
                                   meeting::MeetingServiceType) override {}
  void OnSessionClosed(meeting::MeetingManager*, const meeting::MID&,
                       meeting::MeetingServiceType) override {}
  void OnSessionConnected(meeting::MeetingManager*, const meeting::MID&,
                          meeting::MeetingServiceType) override {}
  void OnMemberInfoPresenceChanged(meeting::MeetingManager*, const meeting::MID&,
                                   const meeting::MemberInfo&, bool, const std::string&) override {}
  void OnScreenShareCommand(meeting::MeetingManager*, const meeting::MemberInfo&) override {}
  void OnScreenShareAuthorized(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                               bool) override {}
  void OnUICommand(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                   const std::string&, const std::map<std::string, std::string>&) override {}
};

TEST(InterfacesTest, MeetingHandlerHasBodiesForItsEightQuietEvents) {
  // One more pure event in the interface would make MeetingWindow abstract, and the window below
  // could no longer be created.
  EXPECT_FALSE(std::is_abstract_v<MeetingWindow>);
  MeetingWindow window;
  meeting::MeetingManagerHandler& handler = window;
  const meeting::MID mid(int64_t{1});
  const im::UID uid("a@b");
  // MeetingWindow overrides none of these eight events, so the calls run the interface's own
  // bodies. The manager is null in each call, so those bodies must not use the pointer.
  handler.OnMemberTerminalChanged(nullptr, mid, uid, "windows");
  handler.OnAdminOpenVideoRequest(nullptr, mid, uid);
  handler.OnVideoLayoutChanged(nullptr, mid, meeting::VideoLayout2, {1, 2});
  handler.OnSpokesmanChanged(nullptr, mid, uid);
  handler.OnSessionDisconnected(nullptr, mid, meeting::MeetingServiceAudio);
  handler.OnNotifyDeclineOpenVideo(nullptr, mid, uid);
  handler.OnLayoutChanged(nullptr, mid, meeting::MeetingLayoutDefault, meeting::MeetingServiceChat);
  handler.OnNotifyAudioChanged(nullptr, mid, meeting::AudioStatusOpened, uid);
  EXPECT_TRUE(std::is_abstract_v<meeting::ArrangementHandler>);
  EXPECT_TRUE(std::is_abstract_v<meeting::MeetingListHandler>);
  EXPECT_TRUE(std::has_virtual_destructor_v<meeting::WBDataHandler>);
}

TEST(InterfacesTest, MeetingRecordsStartWithTheirDefaults) {
  // The id comes from the constructor argument, while status and isProtected show what a new
  // record holds before anything is filled in.
  const meeting::MeetingInfo info(meeting::MID(int64_t{7}));
  EXPECT_EQ(info.mid.GetID(), 7);
  EXPECT_EQ(info.status, -1);
  EXPECT_FALSE(info.isProtected);
  const meeting::MemberInfo member(meeting::MID(int64_t{7}), im::UID("a@b"));
  // permission starts at -1 but role at 0, so a record filled with zeros would not be the same as
  // a new one.
  EXPECT_EQ(member.permission, -1);
  EXPECT_EQ(member.role, 0);
  // A const object without an initialiser compiles only if its type takes care of initialising the
  // members, so this line already demands defaults. The value 1.0 is exact in a float, so
  // EXPECT_EQ needs no tolerance.
  const meeting::VideoRegion region;
  EXPECT_EQ(region.right, 1.0f);
  EXPECT_EQ(region.bottom, 1.0f);
  const meeting::MeetingRequest request;
  EXPECT_EQ(request.localRect[2], 1.0f);
  EXPECT_EQ(request.videoListWnd, nullptr);
}

// Only OnStartRender and OnStopRender of the call callback have bodies.
class CallHost final : public p2p::P2PCallback {
 public:
  // Twelve operations get empty bodies in this class; leaving out a pure one would make CallHost
  // abstract and stop the test below from creating it.
  void OnInvite(bool, const im::UID&, bool) override {}
  void OnCancel(bool) override {}
  void OnAnsweredElsewhere(bool) override {}
  void OnAccept(bool, const im::UID&) override {}
  void OnRefuse(bool, const im::UID&, std::u16string) override {}
  void OnAddUser(bool, const im::UID&) override {}
  void OnConnectFailed(bool, const im::UID&) override {}
  void OnConnectionLost(bool, const im::UID&) override {}
  void OnStatus(bool, const im::UID&) override {}
  void OnUserCommand(const im::UID&, std::string,
                     const std::map<std::string, std::string>&) override {}
  // Leaves the values behind the pointers untouched, which is enough here because the test does
  // not call it.
  void QueryRenderWindow(const im::UID&, ui::HWND*, int*, float*, float*, float*, float*) override {
  }
  void OnConnected(const im::UID&, bool, bool) override {}
};

TEST(InterfacesTest, CallCallbackHasBodiesOnlyForRenderEvents) {
  EXPECT_FALSE(std::is_abstract_v<CallHost>);
  CallHost host;
  p2p::P2PCallback& callback = host;
  // CallHost does not override the two render events, so the inherited bodies run, once with an
  // empty id and once with a full one.
  callback.OnStartRender(im::UID());
  callback.OnStopRender(im::UID("peer@host"));
  // These two interfaces are checked for being abstract and nothing more; no class here implements
  // them.
  EXPECT_TRUE(std::is_abstract_v<p2p::DiscussionGroupCallback>);
  EXPECT_TRUE(std::is_abstract_v<p2p::P2PImageCallback>);
}

}  // namespace
