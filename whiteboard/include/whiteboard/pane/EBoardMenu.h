// The pane's menu bar: New and Open, the document tabs with Prev and Next,
// full screen, and the three buttons the host uses as tabs of its meeting
// window (whiteboard, chat, screen share). The bar forwards clicks to the
// pane; the host drives the right-hand buttons through its operations. This
// is the bar's state; the window shows it. UI thread only.
#pragma once

#include <map>
#include <string>

class CWhiteBoardPane;

class CEBoardMenu {
 public:
  enum Control : unsigned {
    kNew = 1386,
    kOpen = 1387,
    kPrev = 1389,
    kNext = 1390,
    kFullScreen = 1391,
    kEboard = 1392,
    kChat = 1393,
    kScreenShare = 1394,
  };
  // The pictures a tab button shows at rest and when hovered.
  enum class Look { kNormal, kHighlighted };

  explicit CEBoardMenu(CWhiteBoardPane* pane);

  // A click on one of the bar's buttons.
  void OnCommand(unsigned id);

  void CheckEborad(int state) { checked_[kEboard] = state; }
  void CheckChat(int state) { checked_[kChat] = state; }
  void CheckScreenShare(int) {}
  void HighlightEBoard(bool on) { looks_[kEboard] = on ? Look::kHighlighted : Look::kNormal; }
  void HighlightChat(bool on) { looks_[kChat] = on ? Look::kHighlighted : Look::kNormal; }
  void ShowCheckBtn(bool show);
  void ShowBtnChatWB(bool show);
  void ShowRightButtons(bool show);
  void ShowFullScreenButton(bool show) { visible_[kFullScreen] = show; }
  void EnableTab(int enable);
  // Hides (non-zero) or shows New, Open and the document tabs.
  void ShowControls(int hide);
  // Prev and Next follow the document tabs' scrolling.
  void UpdateControlState();
  // Caption and tool tip of a button from the pane's text "tip\ncaption".
  void TranslateControl(unsigned id);
  void TranslateAllControls();

  int Checked(unsigned id) const;
  Look LookOf(unsigned id) const;
  bool IsVisible(unsigned id) const;
  bool IsEnabled(unsigned id) const;
  const std::string& Caption(unsigned id) const;
  const std::string& ToolTip(unsigned id) const;
  bool TabsVisible() const { return tabsVisible_; }

 private:
  CWhiteBoardPane* pane_;
  bool showTabButtons_ = true;
  bool tabsVisible_ = true;
  std::map<unsigned, int> checked_;
  std::map<unsigned, Look> looks_;
  std::map<unsigned, bool> visible_;
  std::map<unsigned, bool> enabled_;
  std::map<unsigned, std::string> captions_;
  std::map<unsigned, std::string> tips_;
};
