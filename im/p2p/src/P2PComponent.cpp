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

  // The contact and account managers are asked for through the root object
  // and each use given back at once; they are stopped after this component,
  // and the root object's getters are not to be called while it stops its
  // components. The account events bring the login that asks the STUN and
  // TURN directories, and the log-out that drops a pending invitation.
  int Initialize() override {
    if (root_ != nullptr) {
      contacts_ = root_->GetContactManager();
      if (contacts_ != nullptr) contacts_->AddCallback(&manager_);
      root_->Release();
      accounts_ = root_->GetAccountManager();
      if (accounts_ != nullptr && accounts_->AddCallBack(&manager_) != 0) accounts_ = nullptr;
      root_->Release();
    }
    return manager_.Run();
  }
  void Stop() override {
    if (accounts_ != nullptr) accounts_->RemoveCallBack(&manager_);
    accounts_ = nullptr;
    if (contacts_ != nullptr) contacts_->RemoveCallback(&manager_);
    contacts_ = nullptr;
    manager_.Stop();
  }
  P2PManager* AsP2PManager() override { return &manager_; }

 private:
  im::ManagerBase* const root_;
  im::ContactManager* contacts_ = nullptr;
  im::AccountManager* accounts_ = nullptr;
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
