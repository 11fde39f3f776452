// CWnd: a C++ object bound to one window of the window layer, with virtual
// handlers for the messages the program's windows react to.
//
//   class CMyWnd : public CWnd {
//     int OnCreate(ui::CREATESTRUCT* cs) override { ...; return CWnd::OnCreate(cs); }
//     void OnTimer(ui::UINT_PTR id) override { ... }
//   };
//
// Messages reach WindowProc, which calls the matching On… handler; a handler
// that is not overridden runs Default(), the window's previous procedure
// (DefWindowProc for windows made by CreateEx). Derived classes may also
// override WindowProc itself for messages without a handler.
//
// Threads: a CWnd is used on the thread that created (or subclassed) its
// window; every handler runs there. FromHandle may be called anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gdi/Types.h"
#include "ui/Menu.h"
#include "ui/Message.h"
#include "ui/Window.h"

using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::MSG;
using ui::UINT;
using ui::UINT_PTR;
using ui::WPARAM;

// Messages and structures the class library adds to the window layer's set.
namespace mfc {
using ui::BOOL;
using ui::DWORD;
using ui::MN_SIZEWINDOW;
using ui::NCCALCSIZE_PARAMS;
using ui::WINDOWPOS;
using ui::WM_DRAWITEM;
using ui::WM_MEASUREITEM;
using ui::WM_MENUSELECT;
using ui::WM_NCCALCSIZE;
using ui::WM_NCPAINT;
using ui::WS_EX_DLGMODALFRAME;
using ui::WS_EX_WINDOWEDGE;
enum : UINT {
  WM_NCLBUTTONDBLCLK = 0x00A3,
  WM_NCRBUTTONDOWN = 0x00A4,
  WM_NCRBUTTONDBLCLK = 0x00A6,
  WM_NCMBUTTONDOWN = 0x00A7,
  WM_NCMBUTTONDBLCLK = 0x00A9,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_PRINT = 0x0317,
};
enum : int { HTERROR = -2, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2 };
enum : UINT { BN_CLICKED = 0, EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300 };

// Asking for WM_MOUSELEAVE when the mouse leaves a window of the calling
// thread (the next mouse move that goes to another window of the thread,
// or outside the window while it has the capture). TME_HOVER is accepted;
// WM_MOUSEHOVER is not generated.
enum : DWORD { TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000 };
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
}  // namespace mfc

class CWnd {
 public:
  CWnd();
  // Destroys the window if it still exists (on its owner thread).
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The object bound to hwnd, or null (no temporary objects are made).
  static CWnd* FromHandle(HWND hwnd);

  // Registers (once) a window class with these attributes and returns its
  // name, as the framework's class registration does.
  static std::string RegisterWndClass(UINT classStyle, ui::HCURSOR cursor,
                                      std::optional<gdi::COLORREF> background);

  virtual bool CreateEx(ui::DWORD exStyle, std::string_view className, std::string_view windowName,
                        ui::DWORD style, const gdi::RECT& rect, HWND parent, UINT id);
  // Binds an existing window (its procedure is replaced; the old one becomes
  // Default()).
  bool SubclassWindow(HWND hwnd);
  HWND UnsubclassWindow();
  bool DestroyWindow();

  // Called with the creation parameters before the window is made.
  virtual bool PreCreateWindow(ui::CREATESTRUCT& cs);
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // The previous procedure with the message being handled now.
  LRESULT Default();
  // Asked for every message to this window or its descendants before it is
  // dispatched; true swallows it.
  virtual bool PreTranslateMessage(MSG* msg);
  // After WM_NCDESTROY, with m_hWnd already cleared.
  virtual void PostNcDestroy() {}

  // ---- Handlers (each defaults to Default()).
  virtual int OnCreate(ui::CREATESTRUCT* cs);
  virtual void OnDestroy();
  virtual void OnPaint();
  virtual bool OnEraseBkgnd(ui::HDC dc);
  virtual void OnTimer(UINT_PTR id);
  // WM_COMMAND: LOWORD(wParam) the id, HIWORD the notification code, lParam
  // the control. True when handled.
  virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
  virtual void OnShowWindow(bool show, UINT status);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnClose();
  virtual void OnSetFocus(HWND old);
  virtual void OnKillFocus(HWND next);
  virtual LRESULT OnNcHitTest(gdi::POINT screen);
  virtual void OnMouseMove(UINT flags, gdi::POINT pt);
  virtual void OnLButtonDown(UINT flags, gdi::POINT pt);
  virtual void OnLButtonUp(UINT flags, gdi::POINT pt);
  virtual void OnMouseLeave();
  virtual void OnMouseHover(UINT flags, gdi::POINT pt);
  virtual void OnMeasureItem(int ctlId, void* measure);
  virtual void OnDrawItem(int ctlId, void* draw);

  // ---- Window operations on m_hWnd.
  bool ShowWindow(int cmd) const { return ui::ShowWindow(m_hWnd, cmd); }
  bool IsWindowVisible() const { return ui::IsWindowVisible(m_hWnd); }
  bool EnableWindow(bool enable) const { return ui::EnableWindow(m_hWnd, enable); }
  bool IsWindowEnabled() const { return ui::IsWindowEnabled(m_hWnd); }
  void SetWindowText(std::string_view text) const { ui::SetWindowText(m_hWnd, text); }
  std::string GetWindowText() const { return ui::GetWindowText(m_hWnd); }
  gdi::RECT GetWindowRect() const;
  gdi::RECT GetClientRect() const;
  void ScreenToClient(gdi::RECT* r) const;
  void ScreenToClient(gdi::POINT* p) const { ui::ScreenToClient(m_hWnd, p); }
  void ClientToScreen(gdi::POINT* p) const { ui::ClientToScreen(m_hWnd, p); }
  bool MoveWindow(const gdi::RECT& r, bool repaint = true) const;
  bool SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) const {
    return ui::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  void Invalidate(bool erase = true) const { ui::InvalidateRect(m_hWnd, nullptr, erase); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) const { return ui::SetTimer(m_hWnd, id, elapseMs); }
  bool KillTimer(UINT_PTR id) const { return ui::KillTimer(m_hWnd, id); }
  LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const {
    return ui::SendMessage(m_hWnd, msg, w, l);
  }
  bool PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const {
    return ui::PostMessage(m_hWnd, msg, w, l);
  }
  HWND GetDlgItem(int id) const { return ui::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return static_cast<int>(ui::GetWindowLongPtr(m_hWnd, ui::GWLP_ID)); }
  ui::DWORD GetStyle() const {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_hWnd, ui::GWL_STYLE));
  }
  ui::DWORD GetExStyle() const {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_hWnd, ui::GWL_EXSTYLE));
  }
  void ModifyStyle(ui::DWORD remove, ui::DWORD add) const;
  void ModifyStyleEx(ui::DWORD remove, ui::DWORD add) const;
  HWND GetParent() const { return ui::GetParent(m_hWnd); }
  HWND SetFocus() const { return ui::SetFocus(m_hWnd); }
  // Centres on the owner (or parent) window, else on the screen's work area.
  void CenterWindow(HWND alternate = nullptr) const;

 protected:
  // The message WindowProc is handling now (for Default()).
  struct Current {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };

 private:
  LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  ui::WNDPROC MakeProc();

  ui::WNDPROC oldProc_;
  Current current_{};
  bool subclassed_ = false;
};

// A static control: a CWnd with the "Static" class behaviour (paints
// nothing of its own, passes hit tests to its parent's area).
class CStatic : public CWnd {
 public:
  bool Create(std::string_view text, ui::DWORD style, const gdi::RECT& rect, HWND parent, UINT id);
};
