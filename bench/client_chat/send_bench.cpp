// The send side of a chat window.
//
// BM_SendPathOnUiThread: the send command's work on the UI thread (plain text,
// rate limit, the own message handed to the page, the record queued, the
// upload handed to the file manager) for text and picture messages; goal: a
// p99 under 20 ms. The floor is the least the command must do on that thread,
// parsing the markup and queueing a copy under a lock, timed in the same run
// (`ratio_p99_to_floor`); `ratio_p99_to_goal_20ms` ≤ 1 is the goal.
//
// BM_TypingInChatBoxWithThreePictures: one typed character (edit and
// repaint of the chat box window) in a box holding 1,000 characters and
// three pictures; goal: at most 2 ms per key (`ratio_to_goal_2ms` ≤ 1). The
// floor is the same key in an empty box of the same size (`ratio_to_empty`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "chat/ChatMarkup.h"
#include "chat/ChatSendPath.h"
#include "chat/RichEditEx.h"
#include "richedit/RichEdit.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double P99(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

class NullHost : public IChatSendHost {
 public:
  void ShowOwnMessage(const std::string& markup, const std::string& css, int64_t) override {
    shown += markup.size() + css.size();
  }
  void ShowPicture(const std::string&, const std::string&, bool) override {}
  void AddNotice(const std::string&) override {}
  void ClearInput() override {}
  void FocusInput() override {}
  std::string CurrentStyleCss() override { return "font-family:宋体;font-size:13px;color:#000000;"; }
  std::string WrapStyledText(const std::string& css, const std::string& markup) override {
    return "<p style='" + css + "' >" + markup + "</p>";
  }
  std::string EmotionTooltip(const std::string&) override { return "微笑"; }
  int64_t CorrectedTime() override { return 1700000000; }
  void PostToUi(std::function<void()>) override {}
  size_t shown = 0;
};

class NullSender : public IChatMessageSender {
 public:
  Outcome Deliver(const ChatSendRecord&) override { return Outcome::Sent; }
};

// Answers every upload at once, as a fast file service would.
class InstantFiles : public im::FileManager {
 public:
  int AddHandler(im::FileManagerHandler* h) override {
    handler = h;
    return 0;
  }
  int RemoveHandler(im::FileManagerHandler*) override { return 0; }
  int SendFile(const std::string&, int, int, const std::string& key, const void*, int length) override {
    handler->OnFileSendProgress(key, length, length);
    return 0;
  }
  int DownloadFile(int, const std::string&) override { return 0; }
  im::FileManagerHandler* handler = nullptr;
};

void BM_SendPathOnUiThread_P99Under20ms(benchmark::State& state) {
  testsupport::TempDir dir("qv-bench-send");
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  InstantFiles im;
  CFileMgr files(FileManagerAccess{[&] { return &im; }, [] {}}, nullptr, std::chrono::milliseconds(0));
  files.Init("alice@localhost");
  const std::string picture = (dir.path() / "pic.png").string();
  std::ofstream(picture, std::ios::binary) << std::string(20000, 'p');

  NullHost host;
  NullSender sender;
  std::vector<double> path;
  std::vector<double> floor;
  std::mutex lock;
  std::deque<std::string> bareQueue;
  uint32_t tick = 0;
  for (auto _ : state) {
    SendRateLimit limit;  // a fresh guard: every send is accepted
    ChatSendPath send(ChatTargetContact, "bob@localhost", host, &files, sender, limit);
    send.Start();
    for (int i = 0; i < 200; ++i) {
      ChatSendContent content;
      if (i % 4 == 0) {
        const std::string key = "0A1B2C3D-4E5F-6071-8293-" + std::to_string(100000000000 + i);
        content.pictures[key] = picture;
        content.markup = "看这个[i:" + key + ":png]";
      } else {
        content.markup = "你好，今天的会议改到下午三点 [e:微笑:] see you & bring a&amp;b " + std::to_string(i);
      }
      tick += 1000;
      auto start = Clock::now();
      benchmark::DoNotOptimize(send.OnSend(content, tick));
      path.push_back(Seconds(Clock::now() - start));

      start = Clock::now();
      const ChatMarkup parsed = ChatMarkup::Parse(content.markup);
      {
        std::lock_guard<std::mutex> hold(lock);
        bareQueue.push_back(parsed.ToString());
        if (bareQueue.size() > 64) bareQueue.pop_front();
      }
      floor.push_back(Seconds(Clock::now() - start));
    }
  }
  files.UnInit();
  const double p99 = P99(path);
  state.counters["p99_ms"] = p99 * 1e3;
  state.counters["floor_p99_us"] = P99(floor) * 1e6;
  state.counters["ratio_p99_to_floor"] = p99 / P99(floor);
  // The goal is absolute: the table checks this one.
  state.counters["ratio_p99_to_goal_20ms"] = p99 * 1e3 / 20.0;
}
BENCHMARK(BM_SendPathOnUiThread_P99Under20ms)->Unit(benchmark::kMillisecond)->Iterations(5);

double TypeSeconds(ui::HWND box, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    ui::SendMessage(box, ui::WM_CHAR, static_cast<ui::WPARAM>('a' + i % 26), 0);
    ui::UpdateWindow(box);
  }
  return Seconds(Clock::now() - start) / count;
}

void BM_TypingInChatBoxWithThreePictures_Goal2ms(benchmark::State& state) {
  ui::HWND parent = ui::CreateWindowEx(0, "", "send box", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 520, 130,
                                       nullptr, 0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                                         return ui::DefWindowProc(h, m, w, l);
                                       });
  CRichEditEx full(nullptr, nullptr);
  CRichEditEx empty(nullptr, nullptr);
  full.Create(parent, 1, {0, 32, 520, 130});
  empty.Create(parent, 2, {0, 32, 520, 130});
  double withPictures = 0;
  double bare = 0;
  for (auto _ : state) {
    ui::SendMessage(empty.GetSafeHwnd(), ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
    bare = TypeSeconds(empty.GetSafeHwnd(), 50);
    ui::SendMessage(full.GetSafeHwnd(), ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
    for (int i = 0; i < 3; ++i) {
      const std::string run(300, static_cast<char>('k' + i));
      ui::SendMessage(full.GetSafeHwnd(), richedit::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(run.c_str()));
      full.InsertImage("", "/pictures/p" + std::to_string(i) + ".png", false, 0);
    }
    ui::SendMessage(full.GetSafeHwnd(), richedit::EM_SETSEL, 450, 450);
    withPictures = TypeSeconds(full.GetSafeHwnd(), 50);
  }
  ui::DestroyWindow(parent);
  state.counters["per_key_ms"] = withPictures * 1e3;
  state.counters["empty_per_key_ms"] = bare * 1e3;
  state.counters["ratio_to_empty"] = withPictures / bare;
  // The goal is absolute: the table checks this one.
  state.counters["ratio_to_goal_2ms"] = withPictures * 1e3 / 2.0;
}
BENCHMARK(BM_TypingInChatBoxWithThreePictures_Goal2ms)->Unit(benchmark::kMillisecond);

}  // namespace
