// A recording stand-in for the IM library's file manager, shared by the
// tests of the chat code that moves files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "im/Services.h"
#include "testsupport/Monitor.h"

namespace chattest {

// Records the IM calls; answers them with the scripted results (0 when none
// is left).
class FakeFileManager : public im::FileManager {
 public:
  struct Sent {
    std::string receiver;
    int kind;
    int type;
    std::string key;
    size_t size;
  };
  int AddHandler(im::FileManagerHandler* h) override { return Change([&] { handler = h; }); }
  int RemoveHandler(im::FileManagerHandler*) override { return Change([&] { handler = nullptr; }); }
  int SendFile(const std::string& to, int kind, int type, const std::string& key, const void*,
               int length) override {
    int result = 0;
    monitor.Update([&] {
      sent.push_back({to, kind, type, key, static_cast<size_t>(length)});
      result = NextResult();
    });
    return result;
  }
  int DownloadFile(int kind, const std::string& key) override {
    int result = 0;
    monitor.Update([&] {
      downloads.emplace_back(kind, key);
      result = NextResult();
    });
    return result;
  }
  template <typename F>
  int Change(F&& f) {
    monitor.Update(f);
    return 0;
  }
  int NextResult() {
    if (results.empty()) return 0;
    const int r = results.front();
    results.erase(results.begin());
    return r;
  }

  testsupport::Monitor monitor;
  im::FileManagerHandler* handler = nullptr;  // guarded by monitor
  std::vector<Sent> sent;                     // guarded by monitor
  std::vector<std::pair<int, std::string>> downloads;
  std::vector<int> results;
};

}  // namespace chattest
