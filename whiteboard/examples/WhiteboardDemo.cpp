// The whiteboard pane alone, without a meeting: open a picture, a TIFF, a
// PDF or an office document into pages, page through it, choose tools and
// styles, save, export and print.
//
//   qv_whiteboard_demo [--open FILE] [--folder DIR] [--printer NAME]
//                      [--shot FILE.png]
//
// --folder answers the folder questions of save and export (default: the
// current folder); --printer is where Print sends the pages (default: the
// printer chosen in the print dialog); --shot writes a picture of the window
// once the document has arrived and ends the program.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "gdi/Codec.h"
#include "os/Guid.h"
#include "print/Print.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "whiteboard/pane/PaneWindows.h"
#include "whiteboard/pane/PrintFrame.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace {

namespace fs = std::filesystem;
using namespace whiteboard::pane;

class DemoPane : public CWhiteBoardPane {
 public:
  DemoPane(fs::path folder, std::string printer)
      : CWhiteBoardPane(1), folder_(std::move(folder)), printer_(std::move(printer)) {
    SetUserID(os::NewGuid());
    SetUserName("demo");
    fs::create_directories(Work());
  }

  void OnFullScreen(int) override {}
  bool IsHost() override { return true; }
  bool IsReady() override { return true; }
  bool CanDraw() override { return true; }
  void SetFlag(long) override {}
  void OnTimerTick() override {}
  void SendWBData(const void*, int, int) override {}  // alone: nobody to send to
  bool ConnectToServer() override { return true; }
  int GetRetryDelay() override { return 1; }
  std::string GetDataPath() override { return (Work() / "data").string(); }
  std::string GetConfigPath() override { return Work().string(); }

  Answer MessageBox(const std::string& text, Buttons buttons) override {
    std::fprintf(stderr, "whiteboard: %s\n", text.c_str());
    return buttons == Buttons::kOk ? Answer::kOk : Answer::kYes;
  }
  fs::path BrowseForFolder(const std::string&) override { return folder_; }
  fs::path ChooseFileToOpen(const std::string&) override { return std::exchange(toOpen, {}); }
  // The commands act on the current document; other menus are dismissed.
  int TrackPopupMenu(const std::vector<MenuItem>& items) override {
    for (const MenuItem& item : items) {
      if (item.command == 2) return 2;
    }
    return 0;
  }
  // The preview window; its Print button sends the pages to the printer
  // --printer names, else to the one the print dialog chooses.
  bool OpenPrintPreview() override {
    preview = std::make_unique<PrintPreviewWindow>(*this, [this] {
      PrintTarget target{printer_, ""};
      if (target.printer.empty()) target = PrintDialogWindow().Ask(preview->m_hWnd);
      std::fprintf(stderr, "whiteboard: printing to \"%s\"\n", target.printer.c_str());
      return target;
    });
    if (preview->Open(nullptr)) return true;
    preview.reset();
    return false;
  }

  std::unique_ptr<PrintPreviewWindow> preview;

  fs::path toOpen;

 private:
  static fs::path Work() { return fs::temp_directory_path() / "quorvane-whiteboard-demo"; }
  fs::path folder_;
  std::string printer_;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path open, shot, folder = fs::current_path();
  std::string printer, skin = QV_SKIN_FILE;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--open") open = argv[i + 1];
    if (option == "--folder") folder = argv[i + 1];
    if (option == "--printer") printer = argv[i + 1];
    if (option == "--shot") shot = argv[i + 1];
    if (option == "--skin") skin = argv[i + 1];
  }
  if (!LibUIDK::CUIMgr::SetUIPath(skin)) {
    std::fprintf(stderr, "whiteboard: the skin cannot be loaded: %s\n",
                 LibUIDK::CUIMgr::LastError().c_str());
    return 1;
  }
  DemoPane pane(folder, printer);
  pane.OnCreate();
  PaneWindow window(pane);
  if (!window.Create({40, 40, 840, 640})) return 1;
  window.ShowWindow(ui::SW_SHOW);
  if (!open.empty()) {
    pane.toOpen = open;
    pane.OnBtnOpen();
  }
  ui::MSG msg;
  while (ui::GetMessage(&msg, nullptr, 0, 0) > 0) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
    if (!shot.empty() && !pane.IsOpening() && !pane.IsConverting()) {
      window.Refresh();
      ui::UpdateWindow(window.m_hWnd);
      auto picture = ui::CaptureWindowSurface(window.m_hWnd);
      std::vector<uint8_t> png;
      const bool saved = picture && gdi::EncodeImage(*picture, gdi::ImageFormat::Png, 0, png) ==
                                        gdi::CodecError::None;
      if (saved) {
        FILE* out = std::fopen(shot.c_str(), "wb");
        if (out) {
          std::fwrite(png.data(), 1, png.size(), out);
          std::fclose(out);
        }
      }
      break;
    }
    if (!ui::IsWindow(window.m_hWnd)) break;
  }
  // The pane's end (its settings file) comes with its window's.
  if (ui::IsWindow(window.m_hWnd)) window.DestroyWindow();
  return 0;
}
