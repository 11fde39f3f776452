// CUIFullScreenFrame: meeting views go full screen by being lent to one
// top-level frame that covers the screen. The owner registers its windows by
// name, the frame takes all of them in, shows the named one filling the
// screen and, when full screen ends, gives every window back to its former
// parent at its former place and visibility (a window other than the one
// shown keeps only its hidden state). A period ends with ExitFullScreen,
// which forgets the registrations and the listener.
//
//   frame.RegisterWindow("switch_video", grid.m_hWnd);
//   frame.SetListener(&meetingWindow);
//   frame.EnterFullScreen("switch_video");
//   …  Esc, Alt+F4 or ExitFullScreen(0)
//
// Threads: the UI thread. The listener is called without the frame's lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "meetingui/video/FullScreenParts.h"
#include "mfc/Wnd.h"

// Follows each step of a full-screen period; called on the UI thread.
class IFullScreenFrame {
 public:
  virtual void OnEnterWindow(const std::string& name, HWND window) = 0;
  virtual void OnEnterBegin() = 0;
  virtual void OnExitWindow(const std::string& name, HWND window) = 0;
  // reason 0: the user's own request; 1: the meeting's events. False keeps
  // full screen.
  virtual bool CanExit(int reason) = 0;
  virtual void OnEnterEnd() = 0;
  virtual void OnWindowEntered(const std::string& name, HWND window) = 0;
  virtual void OnExitEnd() = 0;
  virtual void OnWindowRestored(const std::string& name, HWND window) = 0;
  virtual void OnWindowShown(const std::string& name, HWND window, bool visible) = 0;

 protected:
  ~IFullScreenFrame() = default;
};

class CUIFullScreenFrame : public CWnd {
 public:
  CUIFullScreenFrame();
  ~CUIFullScreenFrame() override;
  // A hidden, unowned pop-up "全屏窗口" the size of the screen, with its
  // tool strip (when the skin has its layout) and its mask.
  bool Create();
  // The meeting controls the view: the strip says so.
  void SetControlled(bool controlled);
  CUIFullScreenFrameTool& ToolStrip() { return tool_; }
  CUIFullScreenMask& Mask() { return mask_; }

  void RegisterWindow(const std::string& name, HWND window);
  void SetListener(IFullScreenFrame* listener);
  bool EnterFullScreen(const std::string& name);
  bool ExitFullScreen(int reason);
  bool IsFullScreen();
  std::string CurrentName();

 protected:
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnPaint() override;

 private:
  struct Entry {
    HWND window = nullptr;
    HWND parent = nullptr;
    gdi::RECT rect;  // in the parent's client area
    bool visible = false;
  };

  // Esc or Alt+F4: the user leaves full screen.
  bool IsLeaveKey(UINT msg, WPARAM key) const;

  std::mutex m_;
  std::map<std::string, Entry> windows_;
  std::string current_;
  IFullScreenFrame* listener_ = nullptr;
  bool entered_ = false;
  CUIFullScreenFrameTool tool_;
  CUIFullScreenMask mask_;
};
