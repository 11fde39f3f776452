#include "ui/Clipboard.h"

#include <map>
#include <mutex>
#include <string>

#include "ui/Message.h"

namespace ui {

namespace {
std::mutex gMutex;
std::map<UINT, std::vector<uint8_t>> gData;
std::map<std::string, UINT, std::less<>> gFormats;
ThreadId gOpenBy = 0;
}  // namespace

UINT RegisterClipboardFormat(std::string_view name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gFormats.find(name);
  if (it != gFormats.end()) return it->second;
  UINT id = static_cast<UINT>(0xC000 + 0x800 + gFormats.size());  // apart from registered messages
  gFormats.emplace(std::string(name), id);
  return id;
}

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
