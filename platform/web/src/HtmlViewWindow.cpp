/*
 * Puts an HtmlView inside a child window. CreateHtmlViewWindow makes the view and a window
 * procedure that holds it, and ViewProc turns window messages into calls on the view. Drawing is
 * done under WM_PAINT, which resizing, scrolling and dragging ask for by invalidating the window.
 * From WM_NCCREATE to WM_NCDESTROY the window's user data points to the view, which is how
 * HtmlViewOf finds it.
 */
#include "web/HtmlViewWindow.h"

#include <cairo.h>

#include <mutex>

#include "ui/Clipboard.h"

namespace web {
namespace {

constexpr int kWheelStep = 60;  // pixels per wheel notch

// Letter key codes equal the ASCII capitals, so they are compared as characters. A key with no
// entry becomes Other and still reaches the view.
ViewKey KeyOf(ui::WPARAM vk) {
  if (vk >= 'A' && vk <= 'Z') {
    switch (vk) {
      case 'A':
        return ViewKey::A;
      case 'C':
        return ViewKey::C;
      case 'V':
        return ViewKey::V;
      case 'X':
        return ViewKey::X;
      case 'P':
        return ViewKey::P;
      case 'F':
        return ViewKey::F;
      case 'N':
        return ViewKey::N;
      default:
        return ViewKey::Other;
    }
  }
  switch (vk) {
    case ui::VK_RETURN:
      return ViewKey::Enter;
    case ui::VK_F5:
      return ViewKey::F5;
    case ui::VK_UP:
      return ViewKey::Up;
    case ui::VK_DOWN:
      return ViewKey::Down;
    case ui::VK_PRIOR:
      return ViewKey::PageUp;
    case ui::VK_NEXT:
      return ViewKey::PageDown;
    case ui::VK_HOME:
      return ViewKey::Home;
    case ui::VK_END:
      return ViewKey::End;
    default:
      return ViewKey::Other;
  }
}

// Empty text returns before EmptyClipboard, so a key that copies nothing leaves the clipboard as
// it was.
void CopyText(ui::HWND hwnd, const std::string& text) {
  if (text.empty() || !ui::OpenClipboard(hwnd)) return;
  ui::EmptyClipboard();
  ui::SetClipboardData(ui::CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
  ui::CloseClipboard();
}

ui::LRESULT ViewProc(HtmlView* view, ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
  int x = ui::GET_X_LPARAM(l), y = ui::GET_Y_LPARAM(l);
  switch (msg) {
    case ui::WM_SIZE:
      view->Resize(static_cast<int>(ui::LOWORD(l)), static_cast<int>(ui::HIWORD(l)));
      ui::InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case ui::WM_ERASEBKGND:
      return 1;  // the page paints every pixel: no flash of another colour
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(hwnd, &ps);
      cairo_t* cr = dc->NewCairo();
      view->Paint(cr);
      cairo_destroy(cr);
      ui::EndPaint(hwnd, &ps);
      return 0;
    }
    case ui::WM_MOUSEWHEEL: {
      // The high word is signed, hence the cast. From scroll position 100, a delta of 120 scrolls
      // to 40 and -120 to 160; from 30, a delta of 120 gives -30, raised to 0.
      int delta = static_cast<int16_t>(ui::HIWORD(w));
      view->ScrollTo(std::max(0, view->ScrollY() - delta * kWheelStep / 120));
      ui::InvalidateRect(hwnd, nullptr, 0);
      return 0;
    }
    case ui::WM_LBUTTONDOWN:
      ui::SetFocus(hwnd);
      // Capture keeps mouse moves coming once the pointer leaves the window, and WM_MOUSEMOVE
      // takes it as the sign of a drag.
      ui::SetCapture(hwnd);
      view->MouseDown(x, y);
      ui::InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case ui::WM_MOUSEMOVE:
      if (ui::GetCapture() != hwnd) return 0;
      view->MouseMove(x, y);
      ui::InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case ui::WM_LBUTTONUP:
      if (ui::GetCapture() == hwnd) ui::ReleaseCapture();
      view->MouseUp(x, y);
      ui::InvalidateRect(hwnd, nullptr, 0);
      return 0;
    case ui::WM_LBUTTONDBLCLK:
      view->DoubleClick(x, y);
      return 0;
    case ui::WM_RBUTTONUP:
      view->RightClick(x, y);
      return 0;
    case ui::WM_KEYDOWN: {
      bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
      std::string copied;
      bool used = view->KeyDown(KeyOf(w), ctrl, &copied);
      CopyText(hwnd, copied);
      // A key the view did not use goes on to DefWindowProc; text it copied is handled before
      // that.
      if (!used) break;
      ui::InvalidateRect(hwnd, nullptr, 0);
      return 0;
    }
    case ui::WM_DROPFILES:
      return 0;  // a file dropped on the page is never opened
    default:
      break;
  }
  return ui::DefWindowProc(hwnd, msg, w, l);
}

}  // namespace

ui::HWND CreateHtmlViewWindow(ui::HWND parent, const ui::RECT& rect, ui::UINT_PTR id,
                              HtmlViewHost* host, HtmlViewOptions options) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    ui::WNDCLASS wc;
    // WM_LBUTTONDBLCLK is sent only to windows whose class has this style.
    wc.style = ui::CS_DBLCLKS;
    wc.lpfnWndProc = [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
      return ui::DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = kHtmlViewClass;
    ui::RegisterClass(wc);
  });
  std::shared_ptr<HtmlView> view = HtmlView::Create(host, options);
  view->Resize(rect.right - rect.left, rect.bottom - rect.top);
  // The lambda's copy of the shared pointer keeps the view alive as long as the window keeps its
  // procedure.
  ui::HWND hwnd = ui::CreateWindowEx(
      0, kHtmlViewClass, "", ui::WS_CHILD | ui::WS_VISIBLE, rect.left, rect.top,
      rect.right - rect.left, rect.bottom - rect.top, parent, id, nullptr,
      [view](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_NCCREATE)
          ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(view.get()));
        if (m == ui::WM_NCDESTROY) ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, 0);
        return ViewProc(view.get(), h, m, w, l);
      });
  return hwnd;
}

// The window must come from CreateHtmlViewWindow, since its user data is cast unchecked. The
// caller gets no ownership: the pointer is good only while the window lives.
HtmlView* HtmlViewOf(ui::HWND hwnd) {
  if (!hwnd || !ui::IsWindow(hwnd)) return nullptr;
  return reinterpret_cast<HtmlView*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
}

}  // namespace web
