// CUIChatGroupHeaderWnd: the strip at the top of a group conversation: the
// group icon, "name(id)", "公告：" and the announcement, and the "召开会议"
// button. It does not act on the button: clicks go to its listeners, at most
// one a second for each of the button's two parts across every group
// header of the process; a click that comes too soon is refused with
// "操作太频繁".
//
// Threads: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Plus.h"
#include "mfc/Wnd.h"
#include "widgets/SmallWidgets.h"

class CContactMgr;

// Implemented by the chat window; each gets the group id. UI thread.
class IUIChatGroupHeaderEvent {
 public:
  virtual void OnStartMeetingClick(const std::string& groupId) = 0;
  virtual void OnStartMeetingDropDown(const std::string& groupId) = 0;

 protected:
  ~IUIChatGroupHeaderEvent() = default;
};

class CUIChatGroupHeaderWnd : public CWnd, public IUIDropButtonEvent {
 public:
  explicit CUIChatGroupHeaderWnd(CContactMgr* contacts = nullptr);
  ~CUIChatGroupHeaderWnd() override;

  // The visible child "ChatGroupHeaderWnd" of the chat window.
  bool Create(HWND parent, const gdi::RECT& rect);
  // Appended; never removed or freed by the header.
  void AddListener(IUIChatGroupHeaderEvent* listener) { listeners_.push_back(listener); }
  // Reads the group from the contact cache and repaints.
  void SetGroup(const std::string& groupId);

  const std::string& GroupId() const { return groupId_; }
  const std::string& Title() const { return title_; }
  const std::string& AnnouncementLine() const { return announcement_; }
  CUIDropButton* StartButton() const { return start_.get(); }
  // Shows the refusal of a click that came too soon (a self-closing box
  // when not set).
  std::function<void(const std::string& text)> onRefused;

  // IUIDropButtonEvent
  void OnDropButtonClick(CUIDropButton* button) override;
  void OnDropButtonDropDown(CUIDropButton* button) override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  void Dispatch(CUIDropButton* button, bool dropPart);

  CContactMgr* contacts_;
  std::unique_ptr<CUIDropButton> start_;
  std::string groupId_;
  std::string title_;
  std::string announcement_;
  std::unique_ptr<gdi::plus::Image> background_;
  std::unique_ptr<gdi::plus::Image> icon_;
  std::vector<IUIChatGroupHeaderEvent*> listeners_;
};
