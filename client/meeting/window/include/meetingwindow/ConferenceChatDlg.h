// CUIConferenceChatDlg: the meeting window's pane tab strip with the
// whiteboard tab (1392) and the chat tab (1393); the checked tab is the
// current pane. A video tab (1394) and a fourth button (1391) are hidden.
// Each tab takes its four state pictures ("EBOAR_TIP_?.bmp",
// "CHAT_TIP_?.bmp") from the skin folder when it becomes current.
//
// Threads: UI thread.
#pragma once

#include <array>
#include <memory>

#include "gdi/Bitmap.h"
#include "skin/UIWnd.h"

class CUIConferenceContainerWnd;

class CUIConferenceChatDlg : public LibUIDK::CUIWnd {
 public:
  enum : int { kBoardTab = 1392, kChatTab = 1393, kVideoTab = 1394, kFourthButton = 1391 };
  // The eight pictures, in this order.
  static constexpr std::array<const char*, 8> kTipPictures = {
      "EBOAR_TIP_N.bmp", "EBOAR_TIP_H.bmp", "EBOAR_TIP_S.bmp", "EBOAR_TIP_D.bmp",
      "CHAT_TIP_N.bmp",  "CHAT_TIP_H.bmp",  "CHAT_TIP_S.bmp",  "CHAT_TIP_D.bmp"};

  explicit CUIConferenceChatDlg(CUIConferenceContainerWnd* owner);
  ~CUIConferenceChatDlg() override;
  UINT WindowID() override { return 1408; }

  bool Create(HWND parent);
  void EnableTabs(bool enable);
  void SetWhiteboardTabChecked(bool check);
  bool IsWhiteboardTabChecked() const;
  void SetChatTabChecked(bool check);
  bool IsChatTabChecked() const;
  // Gives a tab its four pictures and redraws it.
  void GiveBoardTabPictures();
  void GiveChatTabPictures();
  // The chat tab shows that messages came while another pane was current:
  // the strip draws a frame of kHighlightColour around it.
  void HighlightChatTab(bool on);
  static constexpr gdi::COLORREF kHighlightColour = gdi::RGB(255, 140, 0);
  bool ChatTabHighlighted() const { return chatHighlighted_; }
  const gdi::Bitmap* TipPicture(size_t index) const { return m_tipBitmaps[index].get(); }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void GiveTabPictures(int tab, size_t first);
  LibUIDK::CSkinButton* Tab(int id) const;

  CUIConferenceContainerWnd* m_owner;
  std::array<std::shared_ptr<const gdi::Bitmap>, 8> m_tipBitmaps;
  bool chatHighlighted_ = false;
};
