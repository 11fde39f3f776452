// The contact manager behind the root object's factory seam.
#include <memory>

#include "ContactManagerImpl.h"
#include "managers/Components.h"

namespace im::contacts {
namespace {

class ContactComponent : public Component {
 public:
  explicit ContactComponent(const ComponentContext& context)
      : manager_(context.client, context.root, context.account, context.roster) {}

  ContactManager* AsContactManager() override { return &manager_; }
  void OnLinkLost() override { manager_.DropCachedRoster(); }

 private:
  ContactManagerImpl manager_;
};

// Linking the part is enough: the maker registers itself before main.
const bool kRegistered = [] {
  RegisterComponentMaker(ComponentKind::kContacts, [](const ComponentContext& context) {
    return std::make_unique<ContactComponent>(context);
  });
  return true;
}();

}  // namespace
}  // namespace im::contacts
