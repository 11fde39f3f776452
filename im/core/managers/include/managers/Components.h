// The seam through which the root object creates the managers that other
// parts of the IM library own (system messages, contacts, groups, file
// sharing, P2P, meetings, files, application properties, settings).
//
// Each of those parts registers a maker for its kind once, before Run (a
// static registrar in its library, or an explicit call):
//
//   im::RegisterComponentMaker(im::ComponentKind::kContacts,
//       [](const im::ComponentContext& context) {
//         return std::make_unique<ContactComponent>(context);
//       });
//
// Until a part registers its maker, Run creates a stand-in that starts and
// stops and serves no interface: its getter hands out null, exactly as
// before Run.
#pragma once

#include <functional>
#include <memory>

#include "im/ManagerBase.h"

namespace gloox {
inline namespace quorvane {
class RosterManager;
}
}  // namespace gloox

namespace im {

class IMClient;

enum class ComponentKind {
  kSystemMessages,
  kContacts,
  kGroups,
  kFileShare,
  kP2P,
  kMeetings,
  kFiles,
  kAppProperties,
  kSettings,
};

// What a component is given at creation. Everything outlives the component.
struct ComponentContext {
  IMClient* client;
  ManagerBase* root;
  AccountManager* account;
  gloox::RosterManager* roster;
};

// A manager as the root object holds it.
class Component {
 public:
  virtual ~Component() = default;

  // Groups, meetings and P2P are initialised by Run after every manager was
  // created; non-zero makes Run fail with 3. Others are never asked.
  virtual int Initialize() { return 0; }
  // Stop, before the component is destroyed (after the link is closed).
  virtual void Stop() {}
  // Contacts: the link was lost; drop what was cached from it (the wide
  // roster snapshot). On the thread that ended the link, after the account
  // callbacks' OnDisconnect.
  virtual void OnLinkLost() {}
  // The account callback Run registers (groups, files, meetings); null for
  // none.
  virtual AccountManagerCallBack* AccountCallBack() { return nullptr; }
  // System messages: waits up to `ms` for the account's service data, which
  // the account manager's GetAccountInfo hands out. 9 when the component
  // does not provide it.
  virtual int WaitUserInfo(AccountInfo& /*info*/, int /*ms*/) { return 9; }

  // The interfaces served; null when the component serves none.
  virtual SystemMessageManager* AsSystemMessageManager() { return nullptr; }
  virtual ContactManager* AsContactManager() { return nullptr; }
  virtual GroupManager* AsGroupManager() { return nullptr; }
  virtual FileShareManager* AsFileShareManager() { return nullptr; }
  virtual p2p::P2PManager* AsP2PManager() { return nullptr; }
  virtual meeting::MeetingManager* AsMeetingManager() { return nullptr; }
  virtual meeting::MeetingArrange* AsMeetingArrange() { return nullptr; }
  virtual FileManager* AsFileManager() { return nullptr; }
  virtual AppPropertyManager* AsAppPropertyManager() { return nullptr; }
  virtual SettingManager* AsSettingManager() { return nullptr; }
};

// Returns the new component, or null when it cannot be created (Run then
// fails with 5).
using ComponentMaker = std::function<std::unique_ptr<Component>(const ComponentContext&)>;

// Any thread, before Run; replaces an earlier maker of that kind. An empty
// maker brings the stand-in back.
void RegisterComponentMaker(ComponentKind kind, ComponentMaker maker);

// Run: the registered maker's component, or the stand-in.
std::unique_ptr<Component> MakeComponent(ComponentKind kind, const ComponentContext& context);

// True when `component` is a stand-in (for diagnostics and tests).
bool IsStandIn(const Component& component);

}  // namespace im
