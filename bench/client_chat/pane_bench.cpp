// Contact tree and contacts pane figures, each beside a floor timed in the
// same run:
// - 2,000 member inserts under 20 groups beside the same rows inserted into
//   the bare skinned tree (goal: ratio <= 2);
// - the paint of one visible page beside a bare list of the same rows drawn
//   with the same drawing calls (goal: ratio <= 2);
// - a burst of 1,000 presence updates from a library thread while the
//   window thread runs its loop (goal: no message waits above 100 ms);
// - a 1,000-contact roster built into the friends tree (goal: under 1 s);
// - a login's whole cost by the number of contacts, beside the IM library's
//   own delivery of the same roster from Prosody (goals below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchPane.h"
#include "FakeManagers.h"
#include "Median.h"
#include "RosterDelivery.h"
#include "chat/MainMemberListPane.h"
#include "chat/MemberTree.h"
#include "shell/PictureHelpers.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Frame {
  Frame() {
    frame.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0xFFFFFF), "bench", ui::WS_POPUP | ui::WS_VISIBLE,
                   gdi::RECT{0, 0, 240, 320}, nullptr, 0);
  }
  CWnd frame;
};

void BM_TreeInsert2000(benchmark::State& state) {
  UseHeadlessDisplay();
  // Round by round, the two take turns going first, and the median round's
  // ratio is reported: one round is a millisecond or two, so the shared
  // machine's load moves a single one a lot.
  std::vector<double> treeMs, bareMs, ratios;
  for (auto _ : state) {
    Frame f;
    double bare = 0, member = 0;
    auto insertBare = [&] {
      LibUIDK::CSkinTreeCtrl tree;
      tree.Create(kMemberTreeStyle, gdi::RECT{0, 0, 240, 320}, f.frame.m_hWnd, 1);
      const auto start = Clock::now();
      for (int g = 0; g < 20; ++g) {
        HTREEITEM group = tree.InsertItem("group" + std::to_string(g), nullptr, 0);
        for (int i = 0; i < 100; ++i)
          tree.InsertItem("user" + std::to_string(g * 100 + i) + "@localhost", group, 0);
      }
      bare = Ms(Clock::now() - start);
    };
    auto insertMembers = [&] {
      CMemberTree tree;
      tree.Create(kMemberTreeStyle, gdi::RECT{0, 0, 240, 320}, f.frame.m_hWnd, 1111);
      const auto start = Clock::now();
      for (int g = 0; g < 20; ++g) {
        const std::string gid = "group" + std::to_string(g);
        MemberTreeItem* group = tree.InsertMember(nullptr, true, gid, gid, "", nullptr, 6, "", 0);
        for (int i = 0; i < 100; ++i) {
          const std::string id = "user" + std::to_string(g * 100 + i) + "@localhost";
          tree.InsertMember(group->item, false, id, id, "", nullptr, i % 3 ? 1 : 6, "windows", 26);
        }
      }
      member = Ms(Clock::now() - start);
    };
    if (treeMs.size() % 2 == 0) {
      insertBare();
      insertMembers();
    } else {
      insertMembers();
      insertBare();
    }
    treeMs.push_back(member);
    bareMs.push_back(bare);
    ratios.push_back(member / bare);
  }
  state.counters["insert_ms"] = Median(treeMs);
  state.counters["bare_ms"] = Median(bareMs);
  state.counters["ratio_to_bare"] = Median(ratios);
}
BENCHMARK(BM_TreeInsert2000)->Iterations(31)->Unit(benchmark::kMillisecond);

// The rows one page shows, drawn by the member tree and by a bare loop that
// makes the same calls: background, avatar, marker, name.
void BM_PaintOnePage(benchmark::State& state) {
  UseHeadlessDisplay();
  const std::string skin = std::string(QV_SKIN_DIR);
  Picture avatar(LoadImageFromFile(skin + "/male.png"));
  Picture marker(LoadImageFromFile(skin + "/state_online.png"));
  Frame f;
  CMemberTree tree;
  tree.Create(kMemberTreeStyle, gdi::RECT{0, 0, 240, 320}, f.frame.m_hWnd, 1111);
  tree.SetItemHeight(26);
  tree.SetStateImage(1, skin + "/state_online.png");
  for (int i = 0; i < 200; ++i) {
    const std::string id = "user" + std::to_string(i);
    tree.InsertMember(nullptr, false, id, "联系人" + std::to_string(i), "", avatar, 1, "", 26);
  }
  const int rows = 320 / 26 + 1;
  double treeMs = 0, bareMs = 0;
  gdi::Bitmap surface(240, 320);
  for (auto _ : state) {
    auto start = Clock::now();
    ui::InvalidateRect(tree.m_hWnd, nullptr, false);
    ui::UpdateWindow(tree.m_hWnd);
    treeMs += Ms(Clock::now() - start);

    start = Clock::now();
    {
      gdi::Bitmap page(240, 320);
      gdi::DC dc(&page);
      dc.FillSolidRect(gdi::RECT{0, 0, 240, 320}, 0xD2D2D2);
      gdi::plus::Graphics g(&dc);
      g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
      for (int r = 0; r < rows; ++r) {
        const float top = static_cast<float>(r * 26 + 1);
        g.DrawImage(*avatar, gdi::plus::RectF{26, top + 3, 20, 20});
        g.DrawImage(*marker, gdi::plus::RectF{36, top + 13, 10, 10});
        gdi::RECT text{57, static_cast<int>(top), 212, static_cast<int>(top) + 25};
        dc.SetBkMode(gdi::TRANSPARENT);
        dc.DrawText("联系人" + std::to_string(r), text,
                    gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
      }
      gdi::DC target(&surface);
      target.BitBlt(0, 0, 240, 320, dc, 0, 0, gdi::SRCCOPY);
    }
    bareMs += Ms(Clock::now() - start);
  }
  state.counters["paint_ms"] = treeMs / state.iterations();
  state.counters["bare_ms"] = bareMs / state.iterations();
  state.counters["ratio_to_bare"] = treeMs / bareMs;
}
BENCHMARK(BM_PaintOnePage)->Iterations(50)->Unit(benchmark::kMillisecond);

using Pane = BenchPane;

void BM_Roster1000Built(benchmark::State& state) {
  UseHeadlessDisplay();
  double buildMs = 0;
  for (auto _ : state) {
    Pane p;
    const auto start = Clock::now();
    p.pane->LoadRoster();
    buildMs += Ms(Clock::now() - start);
  }
  state.counters["build_ms"] = buildMs / state.iterations();
  state.counters["goal_ms"] = 1000;
  state.counters["ratio_to_goal"] = buildMs / state.iterations() / 1000;
}
BENCHMARK(BM_Roster1000Built)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PresenceBurst1000(benchmark::State& state) {
  UseHeadlessDisplay();
  double worstGapMs = 0, applyMs = 0;
  for (auto _ : state) {
    Pane p;
    p.pane->LoadRoster();
    const uint64_t before = p.pane->AppliedJobs();
    const auto start = Clock::now();
    std::thread library([&] {
      for (int i = 0; i < 1000; ++i) {
        panetest::RosterItem item("user" + std::to_string(i) + "@localhost", u"", {});
        p.pane->OnRosterPresence(item, "windows", i % 2 ? 1 : 3, u"");
      }
    });
    // The window thread's loop: a message posted to it waits this long at
    // most before it runs (input would wait as long).
    while (p.pane->AppliedJobs() < before + 1000) {
      const auto posted = Clock::now();
      bool ran = false;
      ui::PostToThread(ui::GetCurrentThreadId(), [&] {
        worstGapMs = std::max(worstGapMs, Ms(Clock::now() - posted));
        ran = true;
      });
      while (!ran) {
        ui::MSG m;
        if (!ui::GetMessage(&m)) break;
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      }
    }
    applyMs += Ms(Clock::now() - start);
    library.join();
  }
  state.counters["worst_ui_wait_ms"] = worstGapMs;
  state.counters["goal_gap_ms"] = 100;
  state.counters["ratio_to_goal"] = worstGapMs / 100;
  state.counters["apply_ms"] = applyMs / state.iterations();
}
BENCHMARK(BM_PresenceBurst1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// A login's whole cost in the contacts pane by the size of the contact
// list: the roster built into the friends tree on a worker, then every
// contact's presence from a library thread applied and the tree sorted,
// while the window thread runs its loop and paints. Goals: at 20,000 contacts at most 1.5 s and
// at most 3x `roster_delivery_ms`, the IM library's own delivery of a roster
// as long from a local Prosody measured in the same run
// (`ratio_to_roster_delivery`); `ratio_per_contact_to_1k` (the cost per
// contact against the 1,000-contact list measured in the same run) at most
// 1.5, i.e. linear; no message of the window thread waits above 50 ms.
struct LoginCost {
  double ms = 0;
  double rosterMs = 0;  // the friends tree built from the roster
  double worstGapMs = 0;
};

LoginCost LoginWithContacts(int contacts) {
  Pane p(contacts);
  LoginCost cost;
  const auto start = Clock::now();
  const uint64_t before = p.pane->AppliedJobs();
  std::atomic<bool> built{false};
  // As in the program: the roster is built on a worker of its own, then the
  // library's thread delivers the presences; the window thread runs its
  // loop all along.
  std::thread library([&] {
    p.pane->LoadRoster();
    // Both groups open, as the user looks at them: every presence changes a
    // shown row.
    CMemberTree& tree = p.pane->FriendsTree();
    for (const char* group : {"Work", "Family"}) tree.Expand(tree.FindItem(group), LibUIDK::TVE_EXPAND);
    cost.rosterMs = Ms(Clock::now() - start);
    built = true;
    for (int i = 0; i < contacts; ++i) {
      panetest::RosterItem item("user" + std::to_string(i) + "@localhost", u"", {});
      p.pane->OnRosterPresence(item, "windows", i % 2 ? 1 : 3, u"");
    }
  });
  while (!built || p.pane->AppliedJobs() < before + static_cast<uint64_t>(contacts)) {
    const auto posted = Clock::now();
    bool ran = false;
    ui::PostToThread(ui::GetCurrentThreadId(), [&] {
      cost.worstGapMs = std::max(cost.worstGapMs, Ms(Clock::now() - posted));
      ran = true;
    });
    while (!ran) {
      ui::MSG m;
      if (!ui::GetMessage(&m)) break;
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
  }
  library.join();
  cost.ms = Ms(Clock::now() - start);
  return cost;
}

void BM_LoginContactsByCount(benchmark::State& state) {
  UseHeadlessDisplay();
  const int contacts = static_cast<int>(state.range(0));
  LoginCost cost, small;
  for (auto _ : state) {
    small = LoginWithContacts(1000);
    cost = LoginWithContacts(contacts);
  }
  const double floorMs = rosterfloor::RosterDeliveredMs(contacts);
  if (floorMs <= 0) return state.SkipWithError("the roster's delivery from Prosody failed");
  state.counters["login_ms"] = cost.ms;
  state.counters["roster_build_ms"] = cost.rosterMs;
  state.counters["roster_delivery_ms"] = floorMs;
  state.counters["ratio_to_roster_delivery"] = cost.ms / floorMs;
  state.counters["worst_ui_wait_ms"] = cost.worstGapMs;
  state.counters["ratio_per_contact_to_1k"] = (cost.ms / contacts) / (small.ms / 1000);
}
BENCHMARK(BM_LoginContactsByCount)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
