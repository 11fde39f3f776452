// The UI thread during the dialogs' IM requests: a 5 ms timer on the UI
// thread records the longest gap between its ticks while the password
// change and the avatar upload run against a server that answers after
// 300 ms. Goal: never blocked longer than 50 ms (ratio = longest gap / 50 ms
// <= 1); the same timer's longest gap while the thread is idle is reported
// beside it as the floor. Part of bench_client_shell (main in
// shell_bench.cpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "gdi/Codec.h"
#include "os/PasswordDigest.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/ModifyAvatarDlg.h"
#include "widgets/PasswordChangeDlg.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kServerDelay = std::chrono::milliseconds(300);

// Ticks every 5 ms on the calling (UI) thread; each tick also runs check.
class Watchdog {
 public:
  Watchdog() {
    wnd_ = ui::CreateWindowEx(0, "", "watchdog", ui::WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr,
                              [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                if (m == ui::WM_TIMER) {
                                  Tick();
                                  return 0;
                                }
                                return ui::DefWindowProc(h, m, w, l);
                              });
    ui::SetTimer(wnd_, 1, 5);
  }
  ~Watchdog() {
    ui::KillTimer(wnd_, 1);
    ui::DestroyWindow(wnd_);
  }
  void Start() {
    last_ = Clock::now();
    longest_ = 0;
    running_ = true;
  }
  double Stop() {
    running_ = false;
    return longest_;
  }
  std::function<void()> check;

 private:
  void Tick() {
    const auto now = Clock::now();
    if (running_)
      longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
    // A copy: the check may replace itself.
    if (std::function<void()> run = check) run();
  }
  HWND wnd_ = nullptr;
  Clock::time_point last_;
  double longest_ = 0;
  bool running_ = false;
};

void PumpFor(std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(1));
  }
}

double PasswordChangeGap(Watchdog& dog) {
  PasswordChangeServices services;
  services.changePassword = [](const std::string&, const std::string&, int) {
    std::this_thread::sleep_for(kServerDelay);  // the server's answer time
    return 0;
  };
  CUIPasswordChange d(nullptr, os::HashPassword("secret1"), services);
  double gap = 0;
  ui::PostToThread(ui::GetCurrentThreadId(), [&] {
    d.GetSkinControl(CUIPasswordChange::kOld)->SetWindowText("secret1");
    d.GetSkinControl(CUIPasswordChange::kNew)->SetWindowText("newpass1");
    d.GetSkinControl(CUIPasswordChange::kConfirm)->SetWindowText("newpass1");
    dog.Start();
    d.SendMessage(ui::WM_COMMAND, CUIPasswordChange::kSubmit, 0);
    dog.check = [&] {
      if (d.GetSkinControl(CUIPasswordChange::kStatus)->GetWindowText() != "修改密码成功!") return;
      dog.check = nullptr;
      gap = dog.Stop();
      d.EndDialog(2);
    };
  });
  d.DoModal();
  return gap;
}

double AvatarUploadGap(Watchdog& dog, const std::string& picture) {
  im::ContactAvatarCallback* callback = nullptr;
  std::thread server;
  AvatarServices services;
  services.addCallback = [&](im::ContactAvatarCallback* c) { callback = c; };
  services.removeCallback = [](im::ContactAvatarCallback*) {};
  services.upload = [&](int, const std::vector<uint8_t>& bytes) {
    const int size = static_cast<int>(bytes.size());
    server = std::thread([&callback, size] {
      std::this_thread::sleep_for(kServerDelay);
      callback->OnAvatarUploadProgress(im::UID("alice@example.org"), size, size);
    });
    return 0;
  };
  CUIModifyAvatar d(nullptr, services);
  double gap = 0;
  ui::PostToThread(ui::GetCurrentThreadId(), [&] {
    d.LoadPicture(picture, true);
    dog.Start();
    d.SendMessage(ui::WM_COMMAND, CUIModifyAvatar::kSave, 0);
  });
  const int result = d.DoModal();  // ends with IDOK when the upload completes
  gap = dog.Stop();
  if (server.joinable()) server.join();
  return result == 1 ? gap : 1e9;
}

void BM_UIThreadLongestWaitDuringDialogRequests_Goal50ms(benchmark::State& state) {
  setenv("QUORVANE_DISPLAY", "headless", 0);
  LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE);
  const std::string picture = (std::filesystem::temp_directory_path() /
                               ("qv-watchdog-" + std::to_string(getpid()) + ".png"))
                                  .string();
  {
    gdi::Bitmap b(800, 600);
    b.Fill(0xFF3070C0);
    std::vector<uint8_t> png;
    gdi::EncodeImage(b, gdi::ImageFormat::Png, 90, png);
    FILE* f = std::fopen(picture.c_str(), "wb");
    if (f) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
  }
  Watchdog dog;
  double idle = 0, password = 0, avatar = 0;
  for (auto _ : state) {
    dog.Start();
    PumpFor(std::chrono::milliseconds(300));
    idle = dog.Stop();
    password = PasswordChangeGap(dog);
    avatar = AvatarUploadGap(dog, picture);
  }
  std::filesystem::remove(picture);
  state.counters["idle_gap_ms"] = idle;
  state.counters["password_gap_ms"] = password;
  state.counters["avatar_gap_ms"] = avatar;
  state.counters["ratio"] = std::max(password, avatar) / 50.0;
}
BENCHMARK(BM_UIThreadLongestWaitDuringDialogRequests_Goal50ms)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
