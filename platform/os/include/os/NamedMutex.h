// Mutexes that other processes of the same user can find by name (the
// program's instance mutex "QuorvaneInstanceMutex", the updater's
// "QuorvaneUpdater").
//
// A named mutex exists while at least one process keeps a NamedMutex of that
// name open; the kernel drops a process's hold when it ends, also by a crash.
// The objects live as lock files in os::RuntimeDir(). Names are limited to
// letters, digits, '_', '-' and '.' (not first), so a name cannot reach
// another folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace os {

class NamedMutex {
 public:
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the named mutex, or opens it when it exists already
  // (*alreadyExisted tells which). nullptr for an invalid name or when the
  // runtime folder cannot be used.
  static std::unique_ptr<NamedMutex> Create(std::string_view name, bool* alreadyExisted = nullptr);
  // Opens the named mutex only when some process has it open; else nullptr.
  static std::unique_ptr<NamedMutex> Open(std::string_view name);
  static bool IsValidName(std::string_view name);

  // Ownership across processes (not re-entrant). TryLock does not wait.
  bool TryLock();
  void Lock();
  void Unlock();

  const std::string& name() const { return name_; }

 private:
  NamedMutex(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

  std::string name_;
  int fd_;
};

}  // namespace os
