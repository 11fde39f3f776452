// The contact cache's view of a logged-in session for tests that run the
// IM library in this process: the own account and the database key, and no
// vCards or avatars from the server.
#pragma once

#include <list>
#include <map>
#include <string>

#include "chat/ContactCacheHost.h"

namespace chattest {

class SessionHost : public ContactCacheHost {
 public:
  SessionHost(std::string self, std::string databaseKey)
      : self_(std::move(self)), key_(std::move(databaseKey)) {}
  bool IsSessionAlive() override { return true; }
  std::string GetSelfAccount() override { return self_; }
  std::string GetUserDatabaseKey() override { return key_; }
  std::string GetSkinFolder() override { return "/skin"; }
  int64_t GetCorrectedTime() override { return 0; }
  bool RequestVCard(const std::string&) override { return false; }
  bool DownloadAvatar(const std::string&) override { return false; }
  int GetVCard(const im::UID&, im::WideVCard*, int) override { return 4; }
  int QueryAvatarInfo(const std::list<std::string>&, std::map<im::UID, int64_t>*, int) override { return 4; }
  int GetGroupInfo(im::Group&, int) override { return 4; }

 private:
  const std::string self_;
  const std::string key_;
};

}  // namespace chattest
