// The transport's process-wide state shared by the context and the relay
// registry.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace network::transport {
class RelayerManager;
class TransportContext;

namespace internal {

// Taken shared by every accessor, exclusively while the globals change.
std::shared_mutex& TransportLock();
// Under TransportLock.
TransportContext*& Context();
// Set by ShutdownNetwork until the session layer starts the transport again.
bool TransportShutDown();
void SetTransportShutDown(bool value);
// Guards RelayRegistry().
std::mutex& RelayRegistryLock();
RelayerManager*& RelayRegistry();

}  // namespace internal
}  // namespace network::transport
