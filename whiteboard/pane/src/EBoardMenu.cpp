/*
 * Holds the state of the whiteboard's button bar in maps keyed by button id and passes presses on
 * to the pane. An id with no entry counts as visible, enabled, unchecked and normal in look, so
 * only departures from that need storing. After each command the previous and next buttons are
 * read afresh from the pane's canvas tabs, since the command may have changed them.
 */
#include "whiteboard/pane/EBoardMenu.h"

#include "whiteboard/pane/WhiteBoardPane.h"

CEBoardMenu::CEBoardMenu(CWhiteBoardPane* pane) : pane_(pane) {
  // The screen-share button is hidden when the bar is made.
  visible_[kScreenShare] = false;
}

void CEBoardMenu::OnCommand(unsigned id) {
  switch (id) {
    case kNew:
      TranslateControl(kNew);
      pane_->OnBtnNew();
      break;
    case kOpen:
      TranslateControl(kOpen);
      pane_->OnBtnOpen();
      break;
    case kPrev:
      pane_->OnBtnPrev();
      break;
    case kNext:
      pane_->OnBtnNext();
      break;
    case kFullScreen:
      pane_->OnBtnFullScreen();
      break;
    case kEboard:
      pane_->OnBtnEboard();
      break;
    case kChat:
      pane_->OnBtnChat();
      break;
    default:  // the screen-share button does nothing
      break;
  }
  UpdateControlState();
}

// Has an effect only while ShowBtnChatWB has the pair switched on; ShowRightButtons does not
// consult that switch.
void CEBoardMenu::ShowCheckBtn(bool show) {
  if (!showTabButtons_) return;
  visible_[kEboard] = visible_[kChat] = show;
}

void CEBoardMenu::ShowBtnChatWB(bool show) {
  showTabButtons_ = show;
  visible_[kEboard] = visible_[kChat] = show;
}

void CEBoardMenu::ShowRightButtons(bool show) {
  visible_[kEboard] = visible_[kChat] = visible_[kFullScreen] = show;
}

void CEBoardMenu::EnableTab(int enable) {
  for (unsigned id : {kEboard, kChat, kScreenShare, kFullScreen}) enabled_[id] = enable != 0;
}

// The argument is inverted: 0 shows the controls and any other value hides them.
void CEBoardMenu::ShowControls(int hide) {
  visible_[kNew] = visible_[kOpen] = hide == 0;
  tabsVisible_ = hide == 0;
  UpdateControlState();
}

void CEBoardMenu::UpdateControlState() {
  visible_[kPrev] = pane_->CanvasTabs().PrevShown();
  visible_[kNext] = pane_->CanvasTabs().NextShown();
}

// The string holds the tip, a newline, then the caption: "New page\nNew" gives the tip "New page"
// and the caption "New". Without a newline the whole text is the tip and the caption is empty.
void CEBoardMenu::TranslateControl(unsigned id) {
  const std::string text = pane_->GetString(id);
  const size_t split = text.find('\n');
  tips_[id] = text.substr(0, split);
  captions_[id] = split == std::string::npos ? std::string() : text.substr(split + 1);
}

void CEBoardMenu::TranslateAllControls() {
  TranslateControl(kNew);
  TranslateControl(kOpen);
}

// Looks up with find because operator[] would insert an entry and cannot be used in a const
// method.
int CEBoardMenu::Checked(unsigned id) const {
  auto it = checked_.find(id);
  return it == checked_.end() ? 0 : it->second;
}

CEBoardMenu::Look CEBoardMenu::LookOf(unsigned id) const {
  auto it = looks_.find(id);
  return it == looks_.end() ? Look::kNormal : it->second;
}

bool CEBoardMenu::IsVisible(unsigned id) const {
  auto it = visible_.find(id);
  return it == visible_.end() || it->second;
}

bool CEBoardMenu::IsEnabled(unsigned id) const {
  auto it = enabled_.find(id);
  return it == enabled_.end() || it->second;
}

const std::string& CEBoardMenu::Caption(unsigned id) const {
  // Static, so the returned reference stays valid after the call.
  static const std::string kNone;
  auto it = captions_.find(id);
  return it == captions_.end() ? kNone : it->second;
}

const std::string& CEBoardMenu::ToolTip(unsigned id) const {
  static const std::string kNone;
  auto it = tips_.find(id);
  return it == tips_.end() ? kNone : it->second;
}
