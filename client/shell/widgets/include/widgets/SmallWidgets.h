// Small building blocks of other windows: the two-choice box with a
// "remember" check box (CUIChoiseBox), the one-line input box
// (CUIInputBox) and the two-part button with a drop-down part
// (CUIDropButton).
//
// Threads: all run on the UI thread that owns their windows; listeners are
// called there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gdi/Plus.h"
#include "mfc/MonthCal.h"
#include "skin/UIWnd.h"
#include "widgets/TextToolTip.h"

class ICalendarListener {
 public:
  virtual ~ICalendarListener() = default;
  // A day was picked; dateText is "yyyy-mm-dd" (UI thread).
  virtual void OnDateSelected(const std::string& dateText) = 0;
};

// A pop-up month calendar: shown for a date at a point, it hides when a day
// is picked (telling its listener) or when it loses the focus.
class CUICalendarCtrl : public CWnd {
 public:
  static constexpr UINT kCalendarId = 1111;
  bool Create(HWND parent);
  // text "y-m-d" selects that day (an invalid date shows nothing); then the
  // pop-up moves its top-left corner to point and is shown.
  void ShowForDate(const std::string& text, gdi::POINT screen);

  std::string dateText;
  ICalendarListener* listener = nullptr;
  CMonthCalCtrl& Calendar() { return calendar_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnKillFocus(HWND next) override;
  LRESULT OnNotify(WPARAM wParam, LPARAM lParam) override;

 private:
  CMonthCalCtrl calendar_;
};

class CUIChoiseBox : public LibUIDK::CUIWnd {
 public:
  // owner: the window the question is about, which the box stands centred
  // on and keeps from input while it asks (null: the work area's middle).
  explicit CUIChoiseBox(HWND owner) : CUIWnd(owner) {}
  UINT WindowID() override { return 1545; }
  bool remember = false;
  int choice = 0;  // 1: first option, 2: second

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CUIInputBox : public LibUIDK::CUIWnd {
 public:
  explicit CUIInputBox(HWND parent) : CUIWnd(parent) {}
  UINT WindowID() override { return 1502; }
  std::string prompt;
  std::string value;
  bool password = false;
  int maxLength = 18;  // bytes; 0 or less: no limit

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSetFocus(HWND old) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void Confirm();
};

class CUIDropButton;

class IUIDropButtonEvent {
 public:
  virtual ~IUIDropButtonEvent() = default;
  // The main part was clicked (UI thread).
  virtual void OnDropButtonClick(CUIDropButton* button) = 0;
  // The drop part was clicked (UI thread).
  virtual void OnDropButtonDropDown(CUIDropButton* button) = 0;
};

class CUIDropButton : public CWnd {
 public:
  enum State { kNormal = 0, kHoverMain = 1, kHoverDrop = 2, kPressedMain = 3, kPressedDrop = 4 };
  enum Part { kNone = 0, kMain = 1, kDrop = 2 };

  CUIDropButton();
  ~CUIDropButton() override;

  bool SetImages(const std::string& normal, const std::string& hoverMain,
                 const std::string& pressedMain, const std::string& hoverDrop,
                 const std::string& pressedDrop);
  void Layout();
  void DrawImage(gdi::DC& dc, const gdi::RECT& rect);
  void InvalidateInParent();
  void AddListener(IUIDropButtonEvent* listener) { listeners_.push_back(listener); }

  int mainPartWidth = -1;  // where the drop part begins; negative: no drop part
  std::string dropPartTip = "点击选择更多功能";
  int VisualState() const { return state_; }
  int HoverPart() const { return hover_; }
  int PressedPart() const { return pressed_; }
  const gdi::RECT& MainRect() const { return mainRect_; }
  const gdi::RECT& DropRect() const { return dropRect_; }
  CUITextToolTip& ToolTip() { return tooltip_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnMouseLeave() override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  void EnterMain();
  void EnterDrop();
  void HideTipNow();

  bool tracking_ = false;
  int state_ = kNormal;
  std::unique_ptr<gdi::plus::Image> images_[5];
  int hover_ = kNone;
  int pressed_ = kNone;
  gdi::RECT client_{}, mainRect_{}, dropRect_{};
  CUITextToolTip tooltip_;
  std::vector<IUIDropButtonEvent*> listeners_;
};
