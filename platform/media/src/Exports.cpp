// The process-wide engine objects.
#include <memory>
#include <mutex>

#include "EngineImpl.h"
#include "media/Mirthwane.h"

namespace {

// Hands out two objects that belong to one engine, created at the first request and destroyed once
// both have been given back, and a third object that lives apart from it. g_mutex guards all of
// this state.
std::mutex g_mutex;
std::unique_ptr<engine::Engine> g_engine;
// Flags, not counts: after two GetInterface calls a single DeleteInterface already marks the
// interface as returned.
bool g_interfaceOut = false, g_wrapperOut = false;

// The engine goes when neither of its two objects is out any more.
void ReleaseIfUnused(std::unique_lock<std::mutex>& lock) {
  if (g_interfaceOut || g_wrapperOut) return;
  // Moving the engine out empties g_engine while the lock is still held, so a ProcessEngine call
  // during the shutdown cannot get the engine that is stopping.
  auto engine = std::move(g_engine);
  lock.unlock();  // the engine thread may call back while it stops
  engine.reset();
}

class MirthwaneImpl final : public mirthwane::Mirthwane {
 public:
  int Initialize() override { return 0; }
  int Terminate() override { return 0; }
};

std::unique_ptr<MirthwaneImpl> g_mirthwane;

}  // namespace

namespace engine {
Engine* ProcessEngine() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_engine) g_engine = CreateEngine();
  return g_engine.get();
}
}  // namespace engine

engine::Interface* GetInterface() {
  // ProcessEngine takes g_mutex itself and std::mutex is not recursive, so this call has to come
  // before the lock.
  engine::Engine* e = engine::ProcessEngine();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_interfaceOut = true;
  return e->GetInterface();
}

void DeleteInterface() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_interfaceOut = false;
  ReleaseIfUnused(lock);
}

engine::EngineWrapper* GetEngineWrapper() {
  engine::Engine* e = engine::ProcessEngine();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_wrapperOut = true;
  return e->GetWrapper();
}

void DeleteEngineWrapper() {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_wrapperOut = false;
  ReleaseIfUnused(lock);
}

mirthwane::Mirthwane* GetMirthwane() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_mirthwane) g_mirthwane = std::make_unique<MirthwaneImpl>();
  return g_mirthwane.get();
}

void DeleteMirthwane() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_mirthwane.reset();
}
