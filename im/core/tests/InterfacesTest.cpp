// The exported interfaces: which operations have default bodies.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "im/Contacts.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
#include "im/Services.h"

namespace {

// Implements only the four pure account operations: OnPreLogout keeps its
// empty body.
class AccountListener final : public im::AccountManagerCallBack {
 public:
  void OnLogin(const im::UID&, const std::string&, const std::string&,
               const std::string&) override {
    ++logins;
  }
  void OnLogout() override {}
  void OnDisconnect(bool, int) override {}
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}
  int logins = 0;
};

TEST(InterfacesTest, AccountCallbackNeedsOnlyItsFourPureOperations) {
  EXPECT_TRUE(std::is_abstract_v<im::AccountManagerCallBack>);
  EXPECT_FALSE(std::is_abstract_v<AccountListener>);
  AccountListener listener;
  im::AccountManagerCallBack& base = listener;
  base.OnPreLogout();  // the empty default body
  base.OnLogin(im::UID("a@b"), "", "", "");
  EXPECT_EQ(listener.logins, 1);
  // Deleted through its own type: the interface has no public destructor.
  EXPECT_FALSE(std::is_destructible_v<im::AccountManagerCallBack>);
  auto owned = std::make_unique<AccountListener>();
  owned.reset();
}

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
  im::FileManagerHandler* handler = new FileListener(&destroyed);
  handler->OnFileSendProgress("id", 10, 5);
  handler->OnFileRecvProgress("id", 10, 10, "0123456789");
  handler->OnFileSendFailed("id");
  handler->OnFileRecvFailed("id");
  handler->OnFileReady("id");
  delete handler;
  EXPECT_TRUE(destroyed);
}

TEST(InterfacesTest, CopyingACallbackCopiesNoRegistration) {
  AccountListener original;
  original.logins = 3;
  AccountListener copy(original);  // the interface part copies nothing
  EXPECT_EQ(copy.logins, 3);       // only the derived class's own state
  EXPECT_TRUE(std::is_copy_constructible_v<AccountListener>);
}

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
  EXPECT_TRUE(std::has_virtual_destructor_v<im::WideRosterItem>);
  EXPECT_TRUE(std::has_virtual_destructor_v<im::WideResource>);
  EXPECT_FALSE(std::is_destructible_v<im::ContactManager>);
}

}  // namespace
