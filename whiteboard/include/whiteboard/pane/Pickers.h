// The font, line-style and balloon-shape panels of the tool bar, the text
// input box of shape objects and the picture file filter. Each panel is a
// style selector (StyleSelector.h): it previews and reports through the pane.
// UI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mfc/FileDialog.h"
#include "skin/UIWnd.h"
#include "whiteboard/pane/StyleSelector.h"

namespace whiteboard::pane {

// The font families installed on this machine, in a stable order.
std::vector<std::string> InstalledFontFamilies();

}  // namespace whiteboard::pane

class CLineWnd : public CGraphicsStyleSelector {
 public:
  static constexpr int kFirstDashButton = 1086;
  static constexpr int kLastDashButton = 1090;
  CLineWnd(CWhiteBoardPane* pane, const whiteboard::pane::PenStyle& pen);

  // Takes the pane's pen once its window exists.
  void SetCurrentPen(const whiteboard::pane::PenStyle& pen);
  // The width slider moved (1..80); the preview follows.
  void ApplyWidth(int position);
  int SliderPosition() const { return slider_; }
  const std::string& WidthText() const { return widthText_; }
  // A dash button was clicked; false for other ids.
  bool OnDashButton(int id);
  // The dash button of the pen's dash style, 0 for none.
  int CheckedDashButton() const;

 protected:
  void TranslateControls() override;

 private:
  int slider_ = 1;
  std::string widthText_;
};

class CFontWnd : public CGraphicsStyleSelector {
 public:
  static constexpr int kBold = 1095, kItalic = 1096, kUnderline = 1097, kStrikeout = 1098;
  static constexpr int kMinSize = 8, kMaxSize = 96;
  // `families`: the list's entries (InstalledFontFamilies in the program).
  CFontWnd(CWhiteBoardPane* pane, const whiteboard::pane::FontStyle& font,
           std::vector<std::string> families);

  // Takes the pane's font once its window exists: the list selects the
  // family, the slider and the style buttons follow.
  void SetCurrentFont(const whiteboard::pane::FontStyle& font);
  const std::vector<std::string>& Families() const { return families_; }
  int SelectedEntry() const { return selected_; }
  void SelectEntry(int index);
  void SetStyleButton(int id, bool checked);
  bool IsChecked(int id) const;
  void MoveSizeSlider(int position);
  int SizeSlider() const { return size_; }
  const std::string& SizeText() const { return sizeText_; }

 protected:
  void TranslateControls() override;

 private:
  // The first entry whose name starts with `family` (case ignored), the
  // search starting at `from` and wrapping; -1 when none.
  int FindEntry(const std::string& family, size_t from) const;
  void ApplyFont();

  std::vector<std::string> families_;
  int selected_ = -1;
  int size_ = 12;
  std::string sizeText_ = "12";
  bool bold_ = false, italic_ = false, underline_ = false, strikeout_ = false;
};

class CShapeWnd : public CGraphicsStyleSelector {
 public:
  CShapeWnd(CWhiteBoardPane* pane, int shapeType);
  // An entry of the list was selected: it becomes the shape and is shown on
  // the page at once.
  void SelectEntry(int entry);
  // A double click on an entry commits it and closes the panel.
  void DoubleClickEntry(int entry);

 protected:
  void TranslateControls() override;
};

// The text box of a shape object: a modal skinned box (window 1170: the
// text field 1171, OK 1172, Cancel 1169) in which OK only counts when the
// text changed. Its model operations (Type, PressOk...) work without a
// window too. UI thread only.
class CInputBox : public LibUIDK::CUIWnd {
 public:
  static constexpr size_t kMaxCharacters = 3000;
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  static constexpr int kField = 1171;
  static constexpr int kOkButton = 1172;
  static constexpr int kCancelButton = 1169;
  // The box is this much taller than its skin layout.
  static constexpr int kExtraHeight = 60;
  // `pane` (may be null) gives the button captions.
  explicit CInputBox(std::string text, CWhiteBoardPane* pane = nullptr)
      : text_(std::move(text)), field_(text_), pane_(pane) {}
  UINT WindowID() override { return 1170; }

  // Runs the box modally over `owner` (may be null): kOk with Text() the
  // new text, else kCancel (also when the box cannot be made).
  int Run(HWND owner);

  // The text field as typed (held to 3000 characters).
  void Type(const std::string& utf8);
  void PressTab() { Type("\t"); }
  const std::string& Field() const { return field_; }
  void SetField(std::string text);
  // OK: kOk with the new text when it differs (case counts), else kCancel.
  int PressOk();
  int PressEscape() { return kCancel; }
  const std::string& Text() const { return text_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  // Shown: the box comes to the front with the field focused.
  void OnShowWindow(bool show, UINT status) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Escape anywhere in the box cancels it; Tab in the field types a tab.
  bool PreTranslateMessage(MSG* msg) override;

 private:
  // The field's window text into the model (cut to the limit) and back.
  void ReadField();
  void ShowField();

  std::string text_;
  std::string field_;
  CWhiteBoardPane* pane_;
  bool showing_ = false;  // the field is being set from the model
};

// The open dialog the page view picks a picture to insert with: the class
// library's open dialog for an existing file, with the pane's picture
// filter, centred over the page window it belongs to. Its file list has no
// thumbnail view to switch to, so it lists the folder as the plain dialog
// does. One modal run (DoModal, then GetPathName); UI thread.
class CThumbnailFileDialog : public CFileDialog {
 public:
  CThumbnailFileDialog(std::string_view filter, HWND owner)
      : CFileDialog(true, {}, {}, mfc::OFN_FILEMUSTEXIST, filter, owner) {}
};

namespace whiteboard::pane {

// Whether the picture dialog accepts a file: it exists and is a bitmap,
// PNG, JPEG or GIF by its extension.
bool IsInsertablePicture(const std::filesystem::path& file);

}  // namespace whiteboard::pane
