// A contact cache host for tests and benchmarks of the chat windows: a
// logged-in session whose vCard, avatar and group requests all go unanswered,
// with a fixed corrected time.
#pragma once

#include <cstdint>
#include <string>

#include "chat/ContactCacheHost.h"

class QuietContactHost : public ContactCacheHost {
 public:
  explicit QuietContactHost(int64_t now, std::string databaseKey = "user key")
      : now_(now), databaseKey_(std::move(databaseKey)) {}
  bool IsSessionAlive() override { return true; }
  std::string GetSelfAccount() override { return "alice@localhost"; }
  std::string GetUserDatabaseKey() override { return databaseKey_; }
  std::string GetSkinFolder() override { return "/skin"; }
  int64_t GetCorrectedTime() override { return now_; }
  bool RequestVCard(const std::string&) override { return false; }
  bool DownloadAvatar(const std::string&) override { return false; }
  int GetVCard(const im::UID&, im::WideVCard*, int) override { return 4; }
  int QueryAvatarInfo(const std::list<std::string>&, std::map<im::UID, int64_t>*, int) override {
    return 0;
  }
  int GetGroupInfo(im::Group&, int) override { return 4; }

 private:
  const int64_t now_;
  const std::string databaseKey_;
};
