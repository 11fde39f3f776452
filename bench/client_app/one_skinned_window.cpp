// The floor of the cold-start figure: a program that loads the same skin and
// maps one skinned window of the login window's size, then says so on
// standard error and ends.
#include <iostream>

#include "os/Debug.h"
#include "skin/UIWnd.h"

namespace {
class OneWindow : public LibUIDK::CUIWnd {
 public:
  UINT WindowID() override { return 1176; }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!LibUIDK::CUIMgr::SetUIPath(std::string(argv[1]) + "/Resource/Skins/Black/the.ui")) return 1;
  OneWindow window;
  if (!window.CreateEx(0, LibUIDK::kUIWndClass, "one", ui::WS_POPUP, gdi::RECT{}, nullptr, 0)) {
    return 1;
  }
  window.ShowWindow(ui::SW_SHOW);
  ui::UpdateWindow(window.m_hWnd);
  std::cerr << "shown" << std::endl;
  return 0;
}
