// CMenu objects over the window layer's menu handles, and the class names
// the library notes for its windows.
#include "mfc/Menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace mfc {
namespace {

std::mutex gMenuObjectsMutex;  // guards the handle-to-object table
// Built on the first call, so it exists even for a CMenu made during static initialisation.
// Callers hold gMenuObjectsMutex for as long as they use the map or an iterator into it.
std::map<HMENU, CMenu*>& MenuObjects() {
  static std::map<HMENU, CMenu*> objects;
  return objects;
}

std::mutex gClassNamesMutex;
std::map<HWND, std::string>& ClassNames() {
  static std::map<HWND, std::string> names;
  return names;
}

}  // namespace

// An empty name drops the entry. CWnd::Dispatch notes a name at WM_NCCREATE and clears it at
// WM_NCDESTROY, so a handle value used again does not inherit the old name.
void NoteClassName(HWND hwnd, std::string_view name) {
  std::lock_guard<std::mutex> lock(gClassNamesMutex);
  if (name.empty())
    ClassNames().erase(hwnd);
  else
    ClassNames()[hwnd] = std::string(name);
}

int GetClassName(HWND hwnd, char* buffer, int count) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(gClassNamesMutex);
    auto it = ClassNames().find(hwnd);
    if (it != ClassNames().end()) name = it->second;
  }
  // With no noted name the window layer answers. Otherwise the copy is cut to fit: "abcdef" with
  // count 4 stores "abc" plus the terminator and returns 3.
  if (name.empty()) return ui::GetClassName(hwnd, buffer, count);
  if (!buffer || count <= 0) return 0;
  size_t n = std::min(name.size(), static_cast<size_t>(count - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace mfc

CMenu::CMenu() = default;

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandle(mfc::HMENU menu) {
  std::lock_guard<std::mutex> lock(mfc::gMenuObjectsMutex);
  auto it = mfc::MenuObjects().find(menu);
  return it == mfc::MenuObjects().end() ? nullptr : it->second;
}

bool CMenu::CreatePopupMenu() { return Attach(ui::CreatePopupMenu()); }

// One object holds one menu at a time, so a second Attach fails until Detach or DestroyMenu has
// run.
bool CMenu::Attach(mfc::HMENU menu) {
  if (m_hMenu || !menu) return false;
  m_hMenu = menu;
  std::lock_guard<std::mutex> lock(mfc::gMenuObjectsMutex);
  mfc::MenuObjects()[menu] = this;
  return true;
}

mfc::HMENU CMenu::Detach() {
  mfc::HMENU h = m_hMenu;
  if (h) {
    std::lock_guard<std::mutex> lock(mfc::gMenuObjectsMutex);
    mfc::MenuObjects().erase(h);
  }
  m_hMenu = nullptr;
  return h;
}

bool CMenu::DestroyMenu() {
  // Detaching first takes the handle out of the table before it dies, so FromHandle cannot find
  // this object under a dead menu. A second call gets a null handle and returns false.
  mfc::HMENU h = Detach();
  return h && ui::DestroyMenu(h);
}
