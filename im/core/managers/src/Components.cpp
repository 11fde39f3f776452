#include "managers/Components.h"

#include <map>
#include <mutex>

namespace im {
namespace {

// Serves nothing and does nothing: the part that owns this kind is not in
// the library yet.
class StandInComponent final : public Component {};

std::mutex& MakersMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<ComponentKind, ComponentMaker>& Makers() {
  static std::map<ComponentKind, ComponentMaker> makers;
  return makers;
}

}  // namespace

void RegisterComponentMaker(ComponentKind kind, ComponentMaker maker) {
  std::lock_guard<std::mutex> lock(MakersMutex());
  if (maker) {
    Makers()[kind] = std::move(maker);
  } else {
    Makers().erase(kind);
  }
}

std::unique_ptr<Component> MakeComponent(ComponentKind kind, const ComponentContext& context) {
  ComponentMaker maker;
  {
    std::lock_guard<std::mutex> lock(MakersMutex());
    const auto found = Makers().find(kind);
    if (found != Makers().end()) maker = found->second;
  }
  // The maker runs outside the lock: it may build a large manager.
  if (!maker) return std::make_unique<StandInComponent>();
  return maker(context);
}

bool IsStandIn(const Component& component) {
  return dynamic_cast<const StandInComponent*>(&component) != nullptr;
}

}  // namespace im
