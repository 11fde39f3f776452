// Small windows that show a short text: a centred notice that fades out by
// itself (CUILayerNotify), a modeless titled message window (CUIMessageBox),
// a modal box that closes itself after three seconds (CUIMessageBox1) and
// the base of the notice that rises at the bottom-right corner of the
// screen (CUINotify).
//
// Threads: all of them run on the UI thread that created them; their timers
// fire there.
#pragma once

#include <string>

#include "gdi/Font.h"
#include "skin/UIWnd.h"

class CUILayerNotify : public CWnd {
 public:
  static constexpr UINT_PTR kFadeTimer = 1;
  static constexpr UINT kFadeTickMs = 50;

  CUILayerNotify();
  // Made as a pop-up over the calling thread's main window (AfxGetMainWnd).
  bool Create();
  // Shows the text centred over the owner window and starts the fade.
  void ShowText(const std::string& text);

  const std::string& Text() const { return text_; }
  uint8_t Opacity() const { return opacity_; }

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  std::string text_;
  uint8_t opacity_ = 255;
  uint8_t step_ = 1;
  gdi::Font font_;
  HWND owner_ = nullptr;
};

class CUIMessageBox : public LibUIDK::CUIWnd {
 public:
  explicit CUIMessageBox(HWND parent);
  UINT WindowID() override { return 1467; }
  std::string title;
  std::string message;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CUIMessageBox1 : public LibUIDK::CUIWnd {
 public:
  static constexpr UINT_PTR kCloseTimer = 1;
  static constexpr UINT kCloseAfterMs = 3000;

  explicit CUIMessageBox1(std::string message);
  UINT WindowID() override { return 1175; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnShowWindow(bool show, UINT status) override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  std::string message_;
};

class CUINotify : public LibUIDK::CUIWnd {
 public:
  static constexpr UINT_PTR kSlideTimer = 1;
  static constexpr UINT_PTR kRestTimer = 2;
  static constexpr UINT kRestMs = 3000;

  CUINotify();
  UINT WindowID() override { return 1468; }
  // Control 1469 shows text with every "&" doubled.
  void SetText(const std::string& text);
  const gdi::RECT& WorkArea() const { return workArea_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  gdi::RECT workArea_{};
};
