// Makes the smaller services the root object's components: files, system
// messages, file sharing, application properties and settings.
#include <memory>
#include <string>

#include "AppPropertyManagerImpl.h"
#include "FileManagerImpl.h"
#include "FileShareManagerImpl.h"
#include "SettingManagerImpl.h"
#include "SystemMessageManagerImpl.h"
#include "managers/Components.h"
#include "managers/Settings.h"
#include "xmpp/IMClient.h"

namespace im {
namespace {

// A configured address wins. Otherwise the prefix is put before the client's domain: "file." and
// "example.org" give "file.example.org". Without a client an empty setting stays empty.
std::string ServiceJid(const std::string& configured, const char* prefix, IMClient* client) {
  if (!configured.empty() || client == nullptr) return configured;
  return prefix + client->imDomain();
}

// Holds the manager by value, so the pointers handed out here are valid only as long as the
// component. The manager is also handed out as account callback, which is how it can hear of
// logins.
class FileComponent : public Component {
 public:
  explicit FileComponent(const ComponentContext& context)
      : manager_(context.client,
                 ServiceJid(GetClientSettings().fileServiceJid, "file.", context.client)) {}
  void Stop() override { manager_.Stop(); }
  AccountManagerCallBack* AccountCallBack() override { return &manager_; }
  FileManager* AsFileManager() override { return &manager_; }

 private:
  FileManagerImpl manager_;
};

// Unlike the file component it hands out no account callback, because the manager registers itself
// with the account it is given.
class SystemMessageComponent : public Component {
 public:
  explicit SystemMessageComponent(const ComponentContext& context)
      : manager_(context.client, context.account,
                 ServiceJid(GetClientSettings().systemServiceJid, "system.", context.client)) {}
  void Stop() override { manager_.Stop(); }
  int WaitUserInfo(AccountInfo& info, int ms) override { return manager_.WaitUserInfo(info, ms); }
  SystemMessageManager* AsSystemMessageManager() override { return &manager_; }

 private:
  SystemMessageManagerImpl manager_;
};

// Like the two components after it, this one needs only the client: no service address and no
// account.
class FileShareComponent : public Component {
 public:
  explicit FileShareComponent(const ComponentContext& context) : manager_(context.client) {}
  void Stop() override { manager_.Stop(); }
  FileShareManager* AsFileShareManager() override { return &manager_; }

 private:
  FileShareManagerImpl manager_;
};

class AppPropertyComponent : public Component {
 public:
  explicit AppPropertyComponent(const ComponentContext& context) : manager_(context.client) {}
  void Stop() override { manager_.Stop(); }
  AppPropertyManager* AsAppPropertyManager() override { return &manager_; }

 private:
  AppPropertyManagerImpl manager_;
};

class SettingComponent : public Component {
 public:
  explicit SettingComponent(const ComponentContext& context) : manager_(context.client) {}
  void Stop() override { manager_.Stop(); }
  SettingManager* AsSettingManager() override { return &manager_; }

 private:
  SettingManagerImpl manager_;
};

// The lambda captures nothing and makes a new C for each call; C must be constructible from a
// ComponentContext.
template <class C>
void Register(ComponentKind kind) {
  RegisterComponentMaker(kind, [](const ComponentContext& context) {
    return std::make_unique<C>(context);
  });
}

// The value is of no interest: its initialiser runs the registrations during static
// initialisation, before main when linked into the program. A further service in this group needs
// its own Register line here.
const bool kRegistered = [] {
  Register<FileComponent>(ComponentKind::kFiles);
  Register<SystemMessageComponent>(ComponentKind::kSystemMessages);
  Register<FileShareComponent>(ComponentKind::kFileShare);
  Register<AppPropertyComponent>(ComponentKind::kAppProperties);
  Register<SettingComponent>(ComponentKind::kSettings);
  return true;
}();

}  // namespace
}  // namespace im
