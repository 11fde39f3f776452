/*
 * Adds, removes and checks the current user's run-at-logon entry in the registry, whose data is
 * the path of this executable. Failures come back as error codes, and 0 from the query means the
 * entry exists and fits the path buffer.
 */
#include "shell/RunAtLogon.h"

#include "os/Paths.h"
#include "os/Registry.h"

namespace {

constexpr const char* kValueName = "Quorvane";
// Bytes of the buffer the value is read into, its terminating zero counted.
constexpr uint32_t kPathBufferBytes = 260;

}  // namespace

int32_t SetRunAtLogon() {
  std::string program = os::ExecutablePath().string();
  if (program.empty()) return static_cast<int32_t>(os::kErrorFileNotFound);
  return static_cast<int32_t>(os::Registry::SetString(os::RegistryRoot::kCurrentUser,
                                                      os::kRunKeyPath, kValueName, program));
}

int32_t ClearRunAtLogon() {
  return static_cast<int32_t>(
      os::Registry::DeleteValue(os::RegistryRoot::kCurrentUser, os::kRunKeyPath, kValueName));
}

int32_t QueryRunAtLogon() {
  os::RegistryType type;
  uint32_t size = 0;
  long rc = os::Registry::QueryValue(os::RegistryRoot::kCurrentUser, os::kRunKeyPath, kValueName,
                                     type, size);
  if (rc != os::kErrorSuccess) return static_cast<int32_t>(rc);
  // A size of 260 still passes, 261 gives kErrorMoreData; the stored path itself is not compared.
  return size > kPathBufferBytes ? static_cast<int32_t>(os::kErrorMoreData) : 0;
}
