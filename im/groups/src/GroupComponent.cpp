// Makes the group manager the root object's groups component.
#include <memory>

#include "GroupManagerImpl.h"
#include "managers/Components.h"
#include "managers/Settings.h"
#include "xmpp/IMClient.h"

namespace im {
namespace {

// Wraps one group manager as a registered component, serving as its lifecycle, its account
// callback and its groups interface, with the service host settled once at construction.
class GroupComponent : public Component {
 public:
  explicit GroupComponent(const ComponentContext& context)
      : manager_(context.client, ServiceHost(context.client)) {}

  int Initialize() override { return manager_.Initialize(); }
  void Stop() override { manager_.Stop(); }
  AccountManagerCallBack* AccountCallBack() override { return &manager_; }
  GroupManager* AsGroupManager() override { return &manager_; }

 private:
  static std::string ServiceHost(IMClient* client) {
    std::string host = GetClientSettings().groupServiceHost;
    // The configured host wins. With none set, a client on server "example" gives "group.example",
    // and a null client leaves the host empty.
    if (host.empty() && client != nullptr) host = "group." + client->jid().server();
    return host;
  }

  GroupManagerImpl manager_;
};

// Registration is a side effect of initialising this constant, so nothing needs to read it.
const bool kRegistered = [] {
  RegisterComponentMaker(ComponentKind::kGroups, [](const ComponentContext& context) {
    return std::make_unique<GroupComponent>(context);
  });
  return true;
}();

}  // namespace
}  // namespace im
