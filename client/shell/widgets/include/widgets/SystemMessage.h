// The notice pop-up that rises in the bottom-right corner of the screen: a
// title, a body of HTML shown by the HTML view, an action button that opens
// the notice's link, and a close button. It fades in without taking the
// focus, may close itself after a delay unless the mouse rests on it, and
// slides into the corner when its owner asks.
//
// Threads: the UI thread that created it; its timers and the view's
// callbacks fire there.
#pragma once

#include <string>

#include "skin/UIWnd.h"
#include "web/HtmlView.h"

class CUISystemMessage : public LibUIDK::CUIWnd, private web::HtmlViewHost {
 public:
  static constexpr UINT_PTR kFadeTimer = 1;
  static constexpr UINT_PTR kCloseTimer = 2;
  static constexpr UINT_PTR kSlideTimer = 3;
  static constexpr UINT kFadeTickMs = 30;

  CUISystemMessage(std::string content, std::string link);
  UINT WindowID() override { return 1550; }

  void SetTitle(const std::string& text);
  void SetButtonText(const std::string& text);
  // Places the pop-up in the corner (raised by -offset when negative),
  // shows it transparent and disabled, and starts the fade-in.
  void ShowPopup(int offset, int autoCloseMs);
  // The action button: opens the link (web addresses only), then closes.
  virtual void OnView();
  virtual void Close();

  web::HtmlView* Browser() const;
  uint8_t Alpha() const { return alpha_; }
  const std::string& Link() const { return link_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnTimer(UINT_PTR id) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

 private:
  void OnDocumentComplete() override;

  std::string content_;
  std::string link_;
  uint8_t alpha_ = 0;
  int autoCloseMs_ = 0;
  HWND browser_ = nullptr;
};
