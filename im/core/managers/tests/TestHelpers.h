// Helpers of the manager tests: waiting on conditions, recording account
// events, counting the process's threads and descriptors.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "im/ManagerBase.h"
#include "testsupport/Monitor.h"
#include "testsupport/Threads.h"

namespace managertest {

using namespace std::chrono_literals;

using Monitor = testsupport::Monitor;

// Records every account event as one line of text, in order.
class EventRecorder : public im::AccountManagerCallBack {
 public:
  // An empty field still leaves its separating spaces, so a login with neither email shows three
  // spaces between the id and the phone. Expected texts must match that exactly.
  void OnLogin(const im::UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override {
    Add("login " + uid.ToString() + " " + email + " " + unboundEmail + " " + phone);
  }
  void OnPreLogout() override { Add("prelogout"); }
  void OnLogout() override { Add("logout"); }
  void OnDisconnect(bool conflict, int reason) override {
    // A call with false and 2 is recorded as "disconnect false 2", the form the tests compare
    // against.
    Add(std::string("disconnect ") + (conflict ? "true " : "false ") + std::to_string(reason));
  }
  // The status is recorded as its number and the status text is dropped, so tests cannot tell two
  // presences apart by text.
  void OnPresenceChanged(im::OnlineStatus status, const std::u16string&,
                         const std::string& resource) override {
    Add("presence " + std::to_string(status) + " " + resource);
  }

  std::vector<std::string> Events() {
    // Returns a copy, which the caller can walk while further events arrive.
    return monitor.Read([&] { return events; });
  }
  size_t Count(const std::string& event) {
    return monitor.Read([&] {
      size_t n = 0;
      for (const auto& e : events) n += e == event ? 1 : 0;
      return n;
    });
  }
  // Matches a whole line, and one recorded before the call counts too. To wait for a repeat of the
  // same event, call Clear first or wait on the number of events.
  bool WaitFor(const std::string& event, std::chrono::milliseconds timeout = 20s) {
    return monitor.WaitFor(
        [&] {
          for (const auto& e : events) {
            if (e == event) return true;
          }
          return false;
        },
        timeout);
  }
  void Clear() {
    monitor.Update([&] { events.clear(); });
  }

  // Public so that tests can wait on conditions of their own over the events, such as their
  // number.
  Monitor monitor;
  std::vector<std::string> events;

 private:
  void Add(std::string event) {
    monitor.Update([&] { events.push_back(std::move(event)); });
  }
};

inline size_t CountEntries(const char* folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}
using testsupport::SettledThreadCount;
using testsupport::ThreadCount;
// The descriptor that the directory iterator holds open is counted as well, so compare two results
// instead of reading one as an absolute number.
inline size_t DescriptorCount() { return CountEntries("/proc/self/fd"); }

}  // namespace managertest
