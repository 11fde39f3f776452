#include "ui/Tray.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "SniTray.h"
#include "X11Tray.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {

namespace {

std::mutex gMutex;
std::vector<TrayIcon> gIcons;

// At most kTrayTipMaxChars characters, never cutting a UTF-8 sequence.
std::string CutTip(const std::string& tip) {
  size_t chars = 0, i = 0;
  while (i < tip.size() && chars < kTrayTipMaxChars) {
    unsigned char c = static_cast<unsigned char>(tip[i]);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    if (i + len > tip.size()) break;
    i += len;
    ++chars;
  }
  return tip.substr(0, i);
}

// On the x11 backend the icons also sit in the desktop's system tray.
bool OnX11() { return DisplayName() == "x11"; }

// The icons shown as StatusNotifierItems (gMutex).
std::set<std::pair<HWND, UINT>> gOnBus;

// The desktop's tray for the icon: an XEmbed tray where one runs, else a
// StatusNotifierItem host's (through the session bus's watcher), else the
// XEmbed icon waits for a tray to come. gMutex held.
void ShowOnDesktop(const TrayIcon& icon);

// A watcher that comes later (a panel started after the program) or goes
// (a panel that ends) moves the icons.
void ShowAllAgain() {
  std::lock_guard<std::mutex> lock(gMutex);
  for (const TrayIcon& icon : gIcons)
    if (IsWindow(icon.hwnd)) ShowOnDesktop(icon);
}

void ShowOnDesktop(const TrayIcon& icon) {
  const std::pair<HWND, UINT> key{icon.hwnd, icon.id};
  if (!detail::X11TrayOwned()) {
    static std::once_flag follow;
    std::call_once(follow, [] { detail::SniOnWatcherChange(&ShowAllAgain); });
    if (detail::SniTrayUpdate(icon.hwnd, icon.id, icon.callbackMessage, icon.icon, icon.tip)) {
      if (gOnBus.insert(key).second) detail::X11TrayRemove(icon.hwnd, icon.id);
      return;
    }
  }
  if (gOnBus.erase(key)) detail::SniTrayRemove(icon.hwnd, icon.id);
  detail::X11TrayUpdate(icon.hwnd, icon.id, icon.callbackMessage, icon.icon);
}

void RemoveFromDesktop(HWND hwnd, UINT id) {
  if (gOnBus.erase({hwnd, id})) detail::SniTrayRemove(hwnd, id);
  detail::X11TrayRemove(hwnd, id);
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA& data) {
  if (!IsWindow(data.hWnd)) return 0;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = std::find_if(gIcons.begin(), gIcons.end(), [&](const TrayIcon& i) {
    return i.hwnd == data.hWnd && i.id == data.uID;
  });
  switch (message) {
    case NIM_ADD:
      if (it != gIcons.end()) return 0;
      gIcons.push_back(TrayIcon{data.hWnd, data.uID, 0, nullptr, {}});
      it = gIcons.end() - 1;
      break;
    case NIM_MODIFY:
      if (it == gIcons.end()) return 0;
      break;
    case NIM_DELETE:
      if (it == gIcons.end()) return 0;
      gIcons.erase(it);
      if (OnX11()) RemoveFromDesktop(data.hWnd, data.uID);
      return 1;
    default:
      return 0;
  }
  if (data.uFlags & NIF_MESSAGE) it->callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) it->icon = data.hIcon;
  if (data.uFlags & NIF_TIP) it->tip = CutTip(data.szTip);
  if (OnX11()) ShowOnDesktop(*it);
  return 1;
}

uint32_t TrayIconXWindow(HWND hwnd, UINT id) {
  return OnX11() ? detail::X11TrayWindow(hwnd, id) : 0;
}

BOOL Shell_NotifyIconGetRect(HWND hwnd, UINT id, RECT* rect) {
  if (!rect || !OnX11()) return 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gOnBus.count({hwnd, id})) return 0;
  }
  return detail::X11TrayRect(hwnd, id, rect) ? 1 : 0;
}

std::vector<TrayIcon> GetTrayIcons() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::vector<TrayIcon> alive;
  for (const TrayIcon& i : gIcons)
    if (IsWindow(i.hwnd)) alive.push_back(i);
  return alive;
}

bool InjectTrayMouse(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = std::find_if(gIcons.begin(), gIcons.end(),
                           [&](const TrayIcon& i) { return i.hwnd == hwnd && i.id == id; });
    if (it == gIcons.end() || !it->callbackMessage) return false;
    callback = it->callbackMessage;
  }
  return PostMessage(hwnd, callback, id, static_cast<LPARAM>(mouseMessage)) != 0;
}

}  // namespace ui
