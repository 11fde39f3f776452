// A chat page with 1,000 messages, pictures and notices in a window: it
// scrolls, selects everything and copies it. With --shots DIR it writes a
// screenshot of the bottom and of a scrolled-up page and the copied text,
// then exits; without, it stays until the window is closed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gdi/Codec.h"
#include "ui/Clipboard.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "web/HtmlViewWindow.h"
#include "web/PageCall.h"
#include "web/PageResources.h"

namespace {

// Empties the queue without blocking: PeekMessage returns false once nothing is waiting, so
// control comes back to the caller.
void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

// Writes a checkerboard PNG of 8-pixel squares and returns its path. Pixel (0,0) gives 0 and (8,8)
// gives 2, both even and so white; (8,0) gives 1 and takes argb. An existing file of that name is
// overwritten.
std::filesystem::path Picture(const std::filesystem::path& dir, const std::string& name, int w,
                              int h, uint32_t argb) {
  gdi::Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, ((x / 8 + y / 8) % 2) ? argb : 0xFFFFFFFF);
  std::vector<uint8_t> png;
  gdi::EncodeImage(b, gdi::ImageFormat::Png, 100, png);
  auto path = dir / name;
  // The unnamed stream closes at the end of this statement, so the data is flushed before the path
  // is handed out.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return path;
}

// Builds the script text of one page call, with each argument quoted and separated by commas.
// WinCall_Chat alone gets a last, unquoted true or false taken from history; for other functions
// history has no effect.
std::string Call(const std::string& function, const std::vector<std::string>& args,
                 bool history = false) {
  std::string call = function + "(";
  for (size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + web::QuoteCallArg(args[i]);
  if (function == "WinCall_Chat") call += history ? ",true" : ",false";
  return call + ")";
}

bool SaveShot(ui::HWND top, const std::filesystem::path& file) {
  // Painting and pending messages come before the capture, so that the shot shows the latest
  // scroll position and content.
  ui::UpdateWindow(top);
  Drain();
  auto shot = ui::CaptureWindowSurface(top);
  if (!shot) return false;
  std::vector<uint8_t> png;
  if (gdi::EncodeImage(*shot, gdi::ImageFormat::Png, 100, png) != gdi::CodecError::None)
    return false;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path shots;
  // Stopping one short of argc keeps argv[i + 1] a real argument; a --shots with nothing after it
  // leaves the window open as if it were not given.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--shots") shots = argv[i + 1];
  auto pictures = std::filesystem::temp_directory_path() / "quorvane-web-demo";
  std::filesystem::create_directories(pictures);
  auto ann = Picture(pictures, "ann.png", 32, 32, 0xFF3A7BD5);
  auto bob = Picture(pictures, "bob.png", 32, 32, 0xFFD5803A);
  auto photo = Picture(pictures, "photo.png", 1200, 500, 0xFF5AA05A);

  // The window procedure holds this by reference, and the message loop below tests it before
  // waiting for another message.
  bool closed = false;
  ui::HWND top = ui::CreateWindowEx(
      0, "", "Quorvane chat demo", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 60, 60, 800,
      600, nullptr, 0, nullptr,
      [&closed](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_CLOSE) closed = true;
        return ui::DefWindowProc(h, m, w, l);
      });
  web::HtmlViewHost host;
  ui::HWND child = web::CreateHtmlViewWindow(top, ui::RECT{0, 0, 800, 600}, 1226, &host);
  web::HtmlView* view = web::HtmlViewOf(child);
  if (!view || !view->Navigate(web::PageResource(130))) {
    std::fprintf(stderr, "the chat page did not load\n");
    return 1;
  }
  int pictureId = 0;
  for (int i = 0; i < 1000; ++i) {
    std::string day = i < 500 ? "2026-12-16" : "2026-12-17";
    // Hours run from 10 to 19 and minutes from 10 to 59, so both have two digits without padding.
    // Message 125 gives 12:35:00.
    std::string when =
        day + " " + std::to_string(10 + i / 60 % 10) + ":" + std::to_string(10 + i % 50) + ":00";
    // Numbers 50, 150 and so on to 950 become notices instead of chat messages.
    if (i % 100 == 50) {
      view->ExecScript(Call("WinCall_Notify",
                            {"", "Carol joined the meeting (" + std::to_string(i) + ")", when}));
      continue;
    }
    // Senders alternate in runs of three: 0 to 2 are Ann, 3 to 5 Bob.
    bool fromAnn = (i / 3) % 2 == 0;
    std::string sender = fromAnn ? "10001" : "10002";
    std::string content = "Message " + std::to_string(i) + ": 你好, this is a line of chat text.";
    // Multiples of 97 from 0 to 970 carry pictures, with ids pic1 to pic11.
    if (i % 97 == 0) {
      std::string id = "pic" + std::to_string(++pictureId);
      content = "<img id='" + id + "' src='loading.gif' ondblclick='OnDbClickImage(this)' />";
      view->ExecScript(
          Call("WinCall_Chat", {sender + "_" + std::to_string(i), sender, fromAnn ? "Ann" : "Bob",
                                content, when, (fromAnn ? ann : bob).string(), ""}));
      // The element with this id comes from the call above, so the picture is set after it.
      view->SetImage(id, photo);
      continue;
    }
    if (i % 13 == 0)
      content = "<div style='font-family:Arial; font-size:14; color:#c03030; font-weight:bold; '>" +
                content + "</div>";
    view->ExecScript(
        Call("WinCall_Chat", {sender + "_" + std::to_string(i), sender, fromAnn ? "Ann" : "Bob",
                              content, when, (fromAnn ? ann : bob).string(), ""}));
  }
  view->ExecScript("WinCall_ScrollToBottom()");
  ui::InvalidateRect(child, nullptr, 0);
  if (shots.empty()) {
    ui::MSG msg;
    while (!closed && ui::GetMessage(&msg, nullptr, 0, 0) > 0) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
    return 0;
  }
  std::filesystem::create_directories(shots);
  if (!SaveShot(top, shots / "bottom.png")) return 2;
  view->ScrollTo(view->ContentHeight() / 2);
  ui::InvalidateRect(child, nullptr, 0);
  if (!SaveShot(top, shots / "middle.png")) return 2;
  // Selecting comes after both shots, so neither shows the selection.
  view->SelectAll();
  std::ofstream(shots / "copied.txt") << view->SelectedText();
  std::printf("messages 1000 blocks %zu height %d\n", view->BlockCount(), view->ContentHeight());
  ui::DestroyWindow(top);
  return 0;
}
