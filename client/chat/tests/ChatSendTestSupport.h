// Stand-ins for what a chat window gives its send path and media
// bookkeeping: a host that records what the road shows and runs posted UI
// tasks when the test says, and a sender that records deliveries.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "chat/ChatMediaFetch.h"
#include "chat/ChatSendPath.h"
#include "testsupport/Monitor.h"

namespace chattest {

class RecordingHost : public IChatSendHost, public IChatMediaView {
 public:
  struct Own {
    std::string markup, css;
    int64_t time;
  };
  struct Picture {
    std::string key, path;
    bool scroll;
  };

  void ShowOwnMessage(const std::string& markup, const std::string& css, int64_t time) override {
    own.push_back({markup, css, time});
  }
  void ShowPicture(const std::string& key, const std::string& path, bool scroll) override {
    pictures.push_back({key, path, scroll});
  }
  void AddNotice(const std::string& text) override { notices.push_back(text); }
  void ClearInput() override { ++clears; }
  void FocusInput() override { ++focuses; }
  std::string CurrentStyleCss() override { return "font-family:宋体;font-size:13px;color:#000000;"; }
  std::string WrapStyledText(const std::string& css, const std::string& markup) override {
    return "<p style='" + css + "' >" + markup + "</p>";
  }
  std::string EmotionTooltip(const std::string& name) override {
    const auto it = tooltips.find(name);
    return it == tooltips.end() ? std::string() : it->second;
  }
  int64_t CorrectedTime() override { return now; }
  void PostToUi(std::function<void()> task) override {
    tasks.Update([&] { queued.push_back(std::move(task)); });
  }

  // Runs the posted tasks on the test's thread, as the window's loop would.
  void RunTasks() {
    for (;;) {
      std::function<void()> task;
      tasks.Update([&] {
        if (!queued.empty()) {
          task = std::move(queued.front());
          queued.pop_front();
        }
      });
      if (!task) return;
      task();
    }
  }
  bool WaitForTask() {
    return tasks.WaitFor([&] { return !queued.empty(); });
  }

  std::vector<Own> own;
  std::vector<Picture> pictures;
  std::vector<std::string> notices;
  int clears = 0;
  int focuses = 0;
  std::map<std::string, std::string> tooltips;
  int64_t now = 1700000000;

  testsupport::Monitor tasks;
  std::deque<std::function<void()>> queued;  // guarded by tasks
};

class RecordingSender : public IChatMessageSender {
 public:
  Outcome Deliver(const ChatSendRecord& record) override {
    Outcome outcome = Outcome::Sent;
    monitor.Update([&] {
      delivered.push_back(record);
      if (!outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.pop_front();
      }
    });
    return outcome;
  }
  bool WaitForDeliveries(size_t count) {
    return monitor.WaitFor([&] { return delivered.size() >= count; });
  }
  std::vector<ChatSendRecord> Delivered() {
    return monitor.Read([&] { return delivered; });
  }

  testsupport::Monitor monitor;
  std::vector<ChatSendRecord> delivered;  // guarded by monitor
  std::deque<Outcome> outcomes;           // guarded by monitor
};

}  // namespace chattest
