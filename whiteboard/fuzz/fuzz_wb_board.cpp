// Board files (".qwb") from outside: the container is unpacked, the canvas
// reads its pages, and whatever was read must draw, save and send itself.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mfc/Archive.h"
#include "whiteboard/BoardFile.h"
#include "whiteboard/DrawCanvas.h"

namespace {

using namespace whiteboard;

struct Host : CanvasHost {
  Guid GetUserID() const override { return Guid{}; }
  std::string GetUserNameA() const override { return "fuzz"; }
  bool IsNoSend() const override { return false; }
  void SendWBData(const void*, int size, int) override {
    if (size <= 0 || static_cast<size_t>(size) > kMaxSentRecord) __builtin_trap();
  }
  void ShowReachMaxPageMessageBox(int, int) override {}
  void MessageBox(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
};

}  // namespace

// The whiteboard and picture libraries are shared and carry their own copy
// of the static drawing layer, as the program does; the copies are the same
// code, so their duplicate type names are not a fault here.
// AddressSanitizer keeps freed memory aside to catch late uses, 256 MB of it
// by default: pictures of tens of megabytes decoded one after another fill
// that store and alone take the process past the 256 MB the target is held
// to (its rss_limit_mb). A store of 32 MB still catches late uses of the
// last few pictures and leaves the bound to what the program keeps.
extern "C" const char* __asan_default_options() {
  return "detect_odr_violation=0:quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream;
  try {
    stream = UnpackBoardFile(std::span(data, size));
  } catch (const BoardFileError&) {
    return 0;
  }
  Host host;
  CDrawCanvas canvas(&host, Guid{}, "fuzz", false);
  canvas.SetPageArea(64, 48);
  try {
    CArchive ar{std::span<const uint8_t>(stream)};
    canvas.Serialize(ar);
  } catch (const CArchiveException&) {
    return 0;
  }
  canvas.Activate();
  for (size_t i = 0; i < canvas.GetViewCount() && i < 4; ++i) {
    canvas.SelectView(static_cast<int>(i));
    gdi::Bitmap target(64, 48);
    canvas.CurrentView()->Paint(target);
  }
  std::vector<uint8_t> again;
  CArchive out(&again);
  canvas.Serialize(out);
  PackBoardFile(again);
  return 0;
}
