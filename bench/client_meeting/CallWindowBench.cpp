// A one-to-one video call through the program's call windows, beside the IM
// library's own call in the same run: from Alice's invitation to both
// pictures shown in both panes (Bob answering through his pop-up), as a
// ratio to the invitation-to-connected time of two bare call objects; and
// the longest message handler on the windows' thread while the call runs.
// Real call objects, peer-to-peer sessions on loopback and media engines
// on their own clocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "Median.h"
#include "TwoCallWindows.h"
#include "skin/SkinFile.h"

namespace {

using Clock = std::chrono::steady_clock;
using calltest::CallPerson;
using calltest::TwoPeople;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The windows' thread: every message dispatched, the longest handler kept.
struct UiLoop {
  double longest_ms = 0;
  void Pump() {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      const auto start = Clock::now();
      if (!ui::PreTranslateMessage(msg)) {
        ui::TranslateMessage(&msg);
        ui::DispatchMessage(&msg);
      }
      longest_ms = std::max(longest_ms, Ms(Clock::now() - start));
    }
    ui::WaitMessageFor(std::chrono::milliseconds(1));
  }
  // False after a minute (a hang, not a figure).
  bool Until(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (Clock::now() > limit) return false;
      Pump();
    }
    return true;
  }
};

void HangUp(TwoPeople& people, UiLoop& loop) {
  people.alice->call->LeaveVideo();
  people.alice->pane->ResetCallUi();
  loop.Until([&] { return people.bob->events.Has("failed video 10001"); });
  people.bob->pane->ResetCallUi();
  people.wire.Drain();
}

// The IM library alone: invitation, answer on the invitation event, both
// cameras started and sending asked for at once (as a bare client would),
// both media links up.
double InviteToConnected(UiLoop& loop) {
  TwoPeople people(false);
  CallPerson& alice = *people.alice;
  CallPerson& bob = *people.bob;
  const im::UID alice_id(alice.account), bob_id(bob.account);
  const auto start = Clock::now();
  alice.call->Invite(bob_id, true, "");
  alice.call->VideoSetting3();
  alice.call->StartSend(bob_id);
  if (!bob.events.WaitFor("invite 10001 video")) return -1;
  bob.call->Accept();
  bob.call->VideoSetting3();
  bob.call->StartSend(alice_id);
  if (!loop.Until([&] { return alice.Connected() && bob.Connected(); })) return -1;
  const double took = Ms(Clock::now() - start);
  HangUp(people, loop);
  return took;
}

// Through the windows: the calling pane, Bob's pop-up and his answer, video
// mode on both sides, until each pane shows both pictures. Then a second
// of the running call with its timers, clock and pictures.
double InviteToBothPictures(UiLoop& loop, double* longest_in_call_ms) {
  TwoPeople people(false);
  CallPerson& alice = *people.alice;
  CallPerson& bob = *people.bob;
  const auto start = Clock::now();
  alice.call->Invite(im::UID(bob.account), true, "");
  alice.pane->BeginCall(bob.account, true);
  if (!loop.Until([&] { return bob.events.Has("invite 10001 video"); })) return -1;
  bob.popup->SetCaller(alice.account, true);
  bob.popup->LayoutText(bob.chat);
  HWND answer = bob.popup->GetDlgItem(CUIVAInvite::kAccept);
  ui::PostMessage(answer, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(3, 3));
  ui::PostMessage(answer, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(3, 3));
  bool entered[2] = {false, false};
  const bool shown = loop.Until([&] {
    CallPerson* both[2] = {&alice, &bob};
    for (int i = 0; i < 2; ++i) {
      if (entered[i] || !both[i]->Connected()) continue;
      both[i]->pane->OnCallConnected();
      both[i]->pane->EnterVideoMode();
      both[i]->pane->SetWindowPos(nullptr, 0, 0, 640, 400, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
      entered[i] = true;
    }
    // The screens are read once both engines have a picture of the peer.
    return entered[0] && entered[1] && alice.DecodedFromPeer() > 0 && bob.DecodedFromPeer() > 0 &&
           alice.ShowsBothPictures() && bob.ShowsBothPictures();
  });
  if (!shown) return -1;
  const double took = Ms(Clock::now() - start);
  loop.longest_ms = 0;
  const auto running = Clock::now();
  loop.Until([&] { return Clock::now() - running > std::chrono::seconds(1); });
  *longest_in_call_ms = loop.longest_ms;
  HangUp(people, loop);
  return took;
}

void BM_CallWindowInviteToBothPictures(benchmark::State& state) {
  if (!LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE) || !calltest::StartLoopbackNetwork()) {
    state.SkipWithError("no skin or no loopback network");
    return;
  }
  UiLoop loop;
  // Medians of the rounds: a round held up by the shared machine moves them
  // little.
  std::vector<double> connects, windows;
  double longest = 0;
  for (auto _ : state) {
    const double floor = InviteToConnected(loop);
    double in_call = 0;
    const double shown = InviteToBothPictures(loop, &in_call);
    if (floor <= 0 || shown <= 0) {
      state.SkipWithError("a call did not come up");
      break;
    }
    connects.push_back(floor);
    windows.push_back(shown);
    longest = std::max(longest, in_call);
  }
  if (!connects.empty()) {
    const double connect = Median(connects), both = Median(windows);
    state.counters["im_invite_to_connected_ms"] = connect;
    state.counters["invite_to_both_pictures_ms"] = both;
    state.counters["ratio_vs_im_connect"] = both / connect;
    state.counters["longest_ui_handler_ms"] = longest;
    state.counters["ratio_handler_vs_50ms"] = longest / 50.0;
  }
  network::session::ShutdownNetwork();
}
BENCHMARK(BM_CallWindowInviteToBothPictures)->Iterations(7)->UseRealTime();

}  // namespace
