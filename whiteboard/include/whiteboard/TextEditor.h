// The in-place text editor of a whiteboard page: a sizable editor window
// (the windowless rich edit) that the page lays over the text object being
// edited, and the page's side of it.
//
// Owner thread of the page window only.
#pragma once

#include <string>

#include "gdi/Plus.h"
#include "richedit/Windowless.h"
#include "whiteboard/Tool.h"

// What the editor tells the page that shows it. UI thread.
class IWhiteBoardRichEditCtrl {
 public:
  virtual ~IWhiteBoardRichEditCtrl() = default;
  // The editor's size changed while it shows (the page's own business).
  virtual void OnEditSizeChanged() = 0;
  // Editing ended with this text (UTF-8, paragraph ends "\r\n").
  virtual void OnRichEditDone(const std::string& text) = 0;
};

class CWhiteBoardRichEditCtrl : public richedit::CSizedRichEdit {
 public:
  static constexpr int kInset = 5;
  static constexpr int kMinWidth = 240;
  static constexpr int kMinHeight = 26;

  explicit CWhiteBoardRichEditCtrl(IWhiteBoardRichEditCtrl* owner);
  ~CWhiteBoardRichEditCtrl() override;

  // A hidden child of parent at 100,100 of 200 x 200; null when it cannot
  // be made.
  ui::HWND CreateEditor(ui::HWND parent);
  // A growable editor widens and heightens with its text and shows corner
  // grips to drag its border.
  void SetGrowable(bool on);
  // The text's font (scaled by zoom, 1 = 100 %) and colour (alpha dropped).
  void SetTextStyle(const gdi::plus::Font& font, whiteboard::ARGB color, float zoom);
  // Focus into the editor.
  void StartEditing();
  std::string ReadEditorText() const { return Text().ReadText(); }
  // While shown: hides the editor and hands its text to the owner, once.
  void FinishEditing();
  bool IsShown() const;

  int MinTrackWidth() const override { return kMinWidth; }
  int MinTrackHeight() const override;
  void OnFocusLost() override { FinishEditing(); }
  // A shown editor that changes its size (it grows with its text, or its
  // border is dragged) tells its owner.
  ui::LRESULT ProcessMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) override;

 private:
  IWhiteBoardRichEditCtrl* owner_;
};
