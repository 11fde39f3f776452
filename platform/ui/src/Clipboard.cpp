#include "ui/Clipboard.h"

#include <map>
#include <mutex>
#include <string>

#include "os/RegisteredMessage.h"
#include "ui/Message.h"

namespace ui {

namespace {
std::mutex gMutex;
std::map<UINT, std::vector<uint8_t>> gData;
ThreadId gOpenBy = 0;
}  // namespace

// Clipboard formats and window messages share one table of names, as on
// the system, so a format means the same in every process of the user.
UINT RegisterClipboardFormat(std::string_view name) { return os::RegisterMessage(name); }

BOOL OpenClipboard(HWND) {
  std::lock_guard<std::mutex> lock(gMutex);
  ThreadId me = GetCurrentThreadId();
  if (gOpenBy && gOpenBy != me) return 0;
  gOpenBy = me;
  return 1;
}

BOOL CloseClipboard() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOpenBy != GetCurrentThreadId()) return 0;
  gOpenBy = 0;
  return 1;
}

BOOL EmptyClipboard() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOpenBy != GetCurrentThreadId()) return 0;
  gData.clear();
  return 1;
}

BOOL SetClipboardData(UINT format, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOpenBy != GetCurrentThreadId() || format == 0) return 0;
  gData[format] = std::move(data);
  return 1;
}

std::optional<std::vector<uint8_t>> GetClipboardData(UINT format) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gOpenBy != GetCurrentThreadId()) return std::nullopt;
  auto it = gData.find(format);
  if (it == gData.end()) return std::nullopt;
  return it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard<std::mutex> lock(gMutex);
  return gData.count(format) ? 1 : 0;
}

}  // namespace ui
