// Makes the P2P manager the root object's P2P component, and keeps the
// media engine the program gave for calls.
#include <atomic>
#include <memory>

#include "P2PManagerImpl.h"
#include "managers/Components.h"
#include "xmpp/IMClient.h"

namespace p2p {

namespace {
std::atomic<engine::Interface*> g_engine_interface{nullptr};
std::atomic<engine::EngineWrapper*> g_engine_wrapper{nullptr};
}  // namespace

void SetCallMediaEngine(engine::Interface* engine_interface, engine::EngineWrapper* wrapper) {
  g_engine_interface.store(engine_interface);
  g_engine_wrapper.store(wrapper);
}

engine::Interface* CallEngineInterface() { return g_engine_interface.load(); }
engine::EngineWrapper* CallEngineWrapper() { return g_engine_wrapper.load(); }

namespace {

class P2PComponent : public im::Component {
 public:
  explicit P2PComponent(const im::ComponentContext& context)
      : root_(context.root),
        manager_(context.client, std::string(), std::string(),
                 [root = context.root] { return root != nullptr && root->IsConnected(); }) {}

  // The contact manager is asked for through the root object and the use
  // given back at once; it is stopped after this component, and the root
  // object's getters are not to be called while it stops its components.
  int Initialize() override {
    if (root_ != nullptr) {
      contacts_ = root_->GetContactManager();
      if (contacts_ != nullptr) contacts_->AddCallback(&manager_);
      root_->Release();
    }
    return manager_.Run();
  }
  void Stop() override {
    if (contacts_ != nullptr) contacts_->RemoveCallback(&manager_);
    contacts_ = nullptr;
    manager_.Stop();
  }
  im::AccountManagerCallBack* AccountCallBack() override { return &manager_; }
  P2PManager* AsP2PManager() override { return &manager_; }

 private:
  im::ManagerBase* const root_;
  im::ContactManager* contacts_ = nullptr;
  P2PManagerImpl manager_;
};

const bool kRegistered = [] {
  im::RegisterComponentMaker(im::ComponentKind::kP2P, [](const im::ComponentContext& context) {
    return std::make_unique<P2PComponent>(context);
  });
  return true;
}();

}  // namespace
}  // namespace p2p
