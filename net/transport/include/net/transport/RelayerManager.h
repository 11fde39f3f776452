// The process's registry of the relay server the server announced and of
// the default STUN server. The session layer fills it from the server's
// answers; relay ports reach it through the transport context, which picks a
// relay server by the user's carrier.
//
// Threads: every operation runs on its caller's thread (the XMPP parse
// thread, the message threads); the relay list and the default STUN server
// each have their own lock and no call holds both.
#pragma once

#include <mutex>
#include <vector>

#include "net/base/MessageQueue.h"
#include "net/base/Sigslot.h"
#include "net/base/SocketAddress.h"

namespace network::transport {

struct RelayServerEntry {
  network::base::SocketAddress address;
  int carrier = 255;  // 0 ChinaTelecom, 1 ChinaUnicom, 2 ChinaMobile, 255 any other
};

class RelayerManager : public network::base::MessageHandler, public qvsigslot::has_slots<> {
 public:
  // The registry, made on first use; nullptr after the transport was shut
  // down (until the session layer starts it again).
  static RelayerManager* Instance();
  // Deletes the registry (the transport's shutdown calls it).
  static void DestroyInstance();

  ~RelayerManager() override;

  // Keeps only `entry`, then makes sure the transport context exists.
  void AddTurnServer(const RelayServerEntry& entry);
  // The first entry of `carrier`, else one drawn at random; false when the
  // list is empty.
  bool PickTurnServer(int carrier, RelayServerEntry* entry);
  // Stores the first STUN server given; later calls change nothing.
  void SetDefaultStunServer(const network::base::SocketAddress& server);
  network::base::SocketAddress GetDefaultStunServer();

  // Nobody posts to the registry.
  void OnMessage(network::base::Message*) override {}

 private:
  RelayerManager() = default;

  std::mutex relay_lock_;
  std::vector<RelayServerEntry> relays_;
  std::mutex stun_lock_;
  network::base::SocketAddress default_stun_;
};

}  // namespace network::transport
