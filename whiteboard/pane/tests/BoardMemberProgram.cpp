// One member of a meeting's whiteboard as a program of its own, for tests
// that run several members as separate processes: a pane with its drawing
// canvases behind its own meeting host, history folder and hall session.
// It is scripted line by line on stdin and answers on stdout:
//
//   qv_board_member --port DISCOVERY_PORT --channel N --name NAME --folder DIR
//
//   join                     → "joined" once the history is replayed and
//                              the hall's history taken in
//   page                     → "paged": a new page of the own canvas
//   draw TOOL X0 Y0 X1 Y1    → "drawn": a mouse drag with the tool
//                              (TOOL_TYPE number) on the own shown page
//   state                    → "state CANVASES CONTENT PIXELS UNSENT ...": the
//                              number of canvases, a digest of every page's
//                              content (objects and background) and one of
//                              every page's pixels (canvases in id order),
//                              and the records not yet acknowledged; then,
//                              for a reader of a failure, the host's last
//                              number, the records the pane sent, and each
//                              canvas's owner with its pages' object
//                              counts, content digests and picture sizes
//   quit (or end of input)   → ends
//
// The host's timers (drain, replay, watchdog) run in the main loop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "HallLink.h"
#include "MeetingPane.h"
#include "mfc/Archive.h"
#include "network/session/SessionEntry.h"
#include "whiteboard/pane/MeetingBoardPane.h"
#include "whiteboard/pane/PaneCanvas.h"

namespace {

using namespace whiteboard::pane;
constexpr unsigned kLeftButton = 0x1;
const std::string kMeeting = "12";

uint64_t Fnv(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

class Member {
 public:
  Member(uint16_t port, uint16_t channel, const std::string& name,
         const std::filesystem::path& folder)
      : pane_(folder),
        seam_(pane_),
        history_([folder] {
          return std::optional<wbhost::BoardAccount>(wbhost::BoardAccount{folder, "key"});
        }),
        link_(port, channel, kMeeting) {
    pane_.SetUserName(name.c_str());
    wbhost::BoardHostOptions options;
    options.account = std::to_string(channel);
    options.user_name = name;
    host_ = std::make_unique<wbhost::EBoardHost>(seam_, link_, history_, options);
    pane_.host = host_.get();
    link_.Attach(host_.get());
    pane_.OnCreate();
  }
  ~Member() {
    link_.Attach(nullptr);
    pane_.host = nullptr;
    host_.reset();
  }

  // The host's timers.
  void Tick() {
    seam_.ApplyPending();
    host_->OnDrainTick();
    if (host_->Replaying()) host_->OnReplayTick();
    if (host_->SyncInProgress()) host_->OnWatchdogTick();
  }

  std::string Run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "join") {
      // Well inside the test's bound of one answer.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(25);
      if (!link_.WaitUntilValidated()) return "error no hall";
      host_->SetMeeting(kMeeting, 1);
      host_->StartHistoryReplay();
      while ((host_->Replaying() || host_->SyncInProgress()) &&
             std::chrono::steady_clock::now() < limit) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return host_->SyncInProgress() ? "error history" : "joined";
    }
    if (command == "page") {
      pane_.OnBtnNew();
      CDrawCanvas& canvas = pane_.Own()->Canvas();
      canvas.SetPageArea(320, 240);
      canvas.Activate();
      return "paged";
    }
    if (command == "draw") {
      int tool = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      words >> tool >> x0 >> y0 >> x1 >> y1;
      if (!pane_.Own() || !pane_.Own()->Canvas().CurrentView()) return "error no page";
      // Others' live drawings make their canvases current: the member goes
      // back to the own one first, as by its tab.
      pane_.SelectCanvas(pane_.GetUserID());
      if (pane_.SetTool(static_cast<network::session::TOOL_TYPE>(tool)) != 1) return "error tool";
      pane_.now += 500;
      CDrawView* page = pane_.Own()->Canvas().CurrentView();
      page->OnLButtonDown(kLeftButton, x0, y0);
      for (int step = 1; step <= 6; ++step)
        page->OnMouseMove(kLeftButton, x0 + (x1 - x0) * step / 6, y0 + (y1 - y0) * step / 6);
      page->OnLButtonUp(0, x1, y1);
      return "drawn";
    }
    if (command == "state") return State();
    return "error unknown";
  }

 private:
  // The content of a page: its objects and its background. Not its extent:
  // that is the layout a page gets once it is shown, so it depends on
  // which pages a member happened to show.
  static uint64_t PageContent(CDrawView& page) {
    std::vector<uint8_t> stream;
    CArchive ar(&stream);
    page.Objects().Serialize(ar, &page);
    ar << static_cast<int32_t>(page.Background() ? 1 : 0);
    if (page.Background()) page.Background()->Serialize(ar);
    return Fnv(1469598103934665603ull, stream.data(), stream.size());
  }

  std::string State() {
    std::vector<PaneCanvas*> canvases;
    for (int i = 0; i < pane_.GetCanvasCount(); ++i)
      canvases.push_back(dynamic_cast<PaneCanvas*>(pane_.GetCanvas(i)));
    std::sort(canvases.begin(), canvases.end(), [](PaneCanvas* a, PaneCanvas* b) {
      return os::GuidToString(a->CanvasGuid()) < os::GuidToString(b->CanvasGuid());
    });
    uint64_t content = 1469598103934665603ull, pixels = content;
    // For a reader of a failure: each canvas's owner, then each page's
    // object count, content digest and picture size.
    std::string pages;
    for (PaneCanvas* canvas : canvases) {
      pages += " " + canvas->OwnerName() + ":";
      const std::string id = os::GuidToString(canvas->CanvasGuid());
      content = Fnv(content, id.data(), id.size());
      for (int index = 0; index < canvas->PageCount(); ++index) {
        CDrawView& page = *canvas->Page(index);
        const uint64_t own = PageContent(page);
        content = Fnv(content, &own, sizeof own);
        char text[64];
        std::snprintf(text, sizeof text, "%s%zu/%08llx", index ? "," : "",
                      page.Objects().GetCount(), static_cast<unsigned long long>(own & 0xffffffff));
        pages += text;
        std::unique_ptr<gdi::Bitmap> picture = page.PrintImage();
        if (!picture) continue;
        pages += "@" + std::to_string(picture->Width()) + "x" + std::to_string(picture->Height());
        const uint8_t* rows = picture->Data();
        for (int y = 0; y < picture->Height(); ++y) {
          pixels = Fnv(pixels, rows + static_cast<size_t>(y) * picture->Stride(),
                       static_cast<size_t>(picture->Width()) * sizeof(uint32_t));
        }
      }
    }
    char line[160];
    std::snprintf(line, sizeof line, "state %zu %016llx %016llx %d last %u sent %zu%s%s",
                  canvases.size(), static_cast<unsigned long long>(content),
                  static_cast<unsigned long long>(pixels), host_->QueuedRecords(),
                  host_->LastNumber(), pane_.sent.size(), host_->SendEnabled() ? "" : " closed",
                  host_->SyncInProgress() ? " syncing" : "");
    return line + pages;
  }

  testing::MeetingPane pane_;
  MeetingBoardPane seam_;
  wbhost::CEBoardMgr history_;
  wbhost_test::HallLink link_;
  std::unique_ptr<wbhost::EBoardHost> host_;
};

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0, channel = 0;
  std::string name = "member";
  std::filesystem::path folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--port") port = static_cast<uint16_t>(std::stoul(argv[i + 1]));
    if (flag == "--channel") channel = static_cast<uint16_t>(std::stoul(argv[i + 1]));
    if (flag == "--name") name = argv[i + 1];
    if (flag == "--folder") folder = argv[i + 1];
  }
  if (port == 0 || channel == 0 || folder.empty()) {
    std::fprintf(stderr, "qv_board_member: --port, --channel and --folder are needed\n");
    return 2;
  }
  // The reader thread reads the input while the main thread answers: the
  // input must not flush the output before each read (its tie) from the
  // reader's thread.
  std::cin.tie(nullptr);
  std::mutex lock;
  std::deque<std::string> commands;
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard<std::mutex> hold(lock);
      commands.push_back(line);
    }
    ended = true;
  });
  {
    Member member(port, channel, name, folder);
    for (;;) {
      std::deque<std::string> now;
      {
        std::lock_guard<std::mutex> hold(lock);
        now.swap(commands);
      }
      bool quit = false;
      for (const std::string& command : now) {
        if (command == "quit") {
          quit = true;
          break;
        }
        std::cout << member.Run(command) << std::endl;
      }
      if (quit || (ended && now.empty())) break;
      member.Tick();
      // The drain timer's period, shortened.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  network::session::ShutdownSingletons();
  // "quit" comes before the end of the input, which ends the reader.
  reader.join();
  return 0;
}
