// The user's name in the own-user panel, with an account-type icon beside it
// ("free.png" or "vip.png" of the skin's "tool" folder). Hovering the icon
// shows the account type, the paid service's end and the largest meeting;
// a click on it opens the operator's purchase page.
//
//   CUIUserNameDisplay name;
//   name.Create(panel, rect, 1181);
//   name.SetText("Alice");
//   name.SetAccountType("VIP1", expiry, 50);
//
// Threads: created and drawn on the UI thread; the setters may be called on
// any thread (the texts are kept under the control's lock) and repaint
// through the window layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gdi/DC.h"
#include "gdi/Font.h"
#include "gdi/Plus.h"
#include "mfc/Wnd.h"
#include "widgets/TextToolTip.h"

class CUIUserNameDisplay : public CWnd {
 public:
  static constexpr int kIconGap = 5;

  CUIUserNameDisplay();
  ~CUIUserNameDisplay() override;

  bool Create(HWND parent, const gdi::RECT& rect, UINT id);

  void SetText(const std::string& name);
  void SetAccountType(const std::string& badge, int64_t expiry, int meetingSize);
  void SetTextColor(gdi::COLORREF colour);

  // Draws into dc at rect; rect is in the client coordinates of `coordinates`
  // (the control itself, or the panel when it draws the control into its own
  // picture).
  void Draw(gdi::DC& dc, const gdi::RECT& rect, HWND coordinates);

  std::string Text() const;
  std::string BadgeText() const;
  gdi::COLORREF TextColor() const { return textColour_; }
  // Where the icon was drawn last, in the control's client coordinates
  // (empty before the first drawing).
  gdi::RECT IconRect() const { return iconRect_; }
  bool IconHovered() const { return iconHover_; }
  // True when the paid ("vip") icon is the one drawn.
  bool ShowsPaidIcon() const;
  CUITextToolTip& ToolTip() { return tooltip_; }

  // The hover text of the icon: the type, the paid service's end (a local
  // date) and the largest meeting.
  static std::string AccountTypeTip(const std::string& badge, int64_t expiry, int meetingSize);

  // The purchase page opened by a click on the icon, and how it is opened
  // (the desktop's web handler unless replaced).
  std::string purchasePage;
  std::function<bool(const std::string&)> openPage;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;

 private:
  void RepaintAll();
  void RepaintIcon();
  const gdi::plus::Image* IconPicture(const std::string& badge) const;

  mutable std::mutex lock_;
  std::string name_;
  std::string badge_;
  int64_t expiry_ = 0;
  int meetingSize_ = 0;

  gdi::COLORREF textColour_ = gdi::RGB(255, 255, 255);
  gdi::Font font_;
  std::unique_ptr<gdi::plus::Image> free_;
  std::unique_ptr<gdi::plus::Image> paid_;
  gdi::RECT iconRect_{};
  bool iconHover_ = false;
  bool tracking_ = false;
  bool iconPressed_ = false;
  CUITextToolTip tooltip_;
};
