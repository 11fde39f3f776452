// The font panel of a chat window's send box (skin layout 1486): face,
// size, bold, italic, underline and colour of the typed text. Every change
// is applied at once as the default character format of the target
// rich-edit control (EM_SETCHARFORMAT, SCF_DEFAULT); without a target the
// panel only keeps the values.
//
// Threads: the panel and its target belong to the send box's UI thread.
#pragma once

#include <string>

#include "gdi/Types.h"
#include "richedit/CharFormat.h"
#include "skin/UIWnd.h"

class CUIFontSettingWnd : public LibUIDK::CUIWnd {
 public:
  static constexpr UINT kWindowId = 1486;
  static constexpr int kFaceList = 1487;
  static constexpr int kSizeList = 1488;
  static constexpr int kBold = 1489;
  static constexpr int kItalic = 1490;
  static constexpr int kUnderline = 1491;
  static constexpr int kColor = 1141;
  static constexpr int kTwipsPerSize = 15;

  explicit CUIFontSettingWnd(HWND target);
  UINT WindowID() override { return kWindowId; }

  // Takes the six values and shows them in the lists and check boxes
  // (a face or size the list lacks keeps the list's selection). The
  // target is not touched.
  void SetFontStyle(const std::string& face, int size, bool bold, bool italic, bool underline,
                    gdi::COLORREF color);
  // The same from a character format: its face when not empty, its height
  // / 15 as the size, its effect bits and colour.
  void SetFromCharFormat(const richedit::CHARFORMATA& format);
  void BuildCharFormat(richedit::CHARFORMATA* format) const;

  const std::string& Face() const { return m_face; }
  int Size() const { return m_size; }
  bool Bold() const { return m_bold; }
  bool Italic() const { return m_italic; }
  bool Underline() const { return m_underline; }
  gdi::COLORREF Color() const { return m_color; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Asks the user for a colour starting at initial; false when cancelled.
  virtual bool ChooseColor(gdi::COLORREF initial, gdi::COLORREF* chosen);

 private:
  void ShowState();
  void Apply();
  bool Checked(int id) const;

  std::string m_face = "宋体";
  int m_size = 10;
  bool m_bold = false;
  bool m_italic = false;
  bool m_underline = false;
  gdi::COLORREF m_color = 0x000000FF;
  HWND m_target;
};
