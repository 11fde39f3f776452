// The skin kit's window and controls.
//
// CUIWnd is a pop-up window whose size, look and child controls come from
// the skin layout that its virtual WindowID names. It runs modeless (CreateEx
// with the class "UIWnd") or modally (DoModal, ended by EndDialog). Child
// controls report to it with WM_COMMAND (BN_CLICKED, EN_CHANGE) as the
// system's controls do; they are found by id with GetDlgItem or typed with
// GetSkinControl<T>.
//
// A press on a point where OnNcHitTest answers HTCAPTION, or a
// WM_NCLBUTTONDOWN with HTCAPTION, drags the window until the button is
// released (the window layer's caption drag: the window manager moves it
// where one runs).
//
// Threads: a window and its controls belong to the thread that created them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "mfc/Wnd.h"
#include "skin/SkinFile.h"
#include "skin/SkinToolTip.h"
#include "ui/Modal.h"

namespace mfc {
enum : UINT {
  BM_GETCHECK = 0x00F0,
  BM_SETCHECK = 0x00F1,
  BST_UNCHECKED = 0,
  BST_CHECKED = 1,
  EM_GETSEL = 0x00B0,
  EM_SETSEL = 0x00B1,
  EM_SCROLLCARET = 0x00B7,
  EM_LIMITTEXT = 0x00C5,
  EM_SETREADONLY = 0x00CF,
};
enum : ui::DWORD { ES_PASSWORD = 0x0020, ES_READONLY = 0x0800 };
}  // namespace mfc

namespace LibUIDK {

// The window class name of skinned windows.
inline constexpr const char* kUIWndClass = "UIWnd";

// Base of every skinned control: its layout and the colours it paints with.
class CSkinControl : public CWnd {
 public:
  explicit CSkinControl(const ControlLayout& layout, gdi::COLORREF parentBackground);
  const ControlLayout& Layout() const { return layout_; }
  bool Create(HWND parent);

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  virtual void Draw(gdi::DC& dc, const gdi::RECT& client) = 0;
  void NotifyParent(UINT code);
  gdi::COLORREF Background() const { return layout_.background.value_or(parentBackground_); }

  ControlLayout layout_;
  gdi::COLORREF parentBackground_;
};

// Push button, check box or radio button (by the layout's kind).
// A button with a tool tip shows it once the pointer has rested on it for
// kToolTipDelayMs, below the pointer, until the pointer leaves or presses.
class CSkinButton : public CSkinControl {
 public:
  static constexpr UINT kToolTipDelayMs = 500;
  using CSkinControl::CSkinControl;
  ~CSkinButton() override;
  int GetCheck() const { return checked_ ? 1 : 0; }
  void SetCheck(int check);
  bool IsPressed() const { return pressed_; }
  // The tool tip's text (empty: none).
  void SetToolTip(const std::string& text);
  const std::string& GetToolTip() const { return tipText_; }
  // The shown tool tip's window, null while none shows.
  HWND ShownToolTip() const;
  // The four state pictures: normal, hover, pressed (also a checked check
  // box or radio button, which then looks like a tab) and disabled, drawn
  // stretched over the button under its centred text. A state without a picture draws the normal one; without a
  // normal picture the button paints its layout's face. Redraws.
  void SetBitmaps(std::shared_ptr<const gdi::Bitmap> normal, std::shared_ptr<const gdi::Bitmap> hover,
                  std::shared_ptr<const gdi::Bitmap> pressed,
                  std::shared_ptr<const gdi::Bitmap> disabled);

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;

 private:
  void DrawTab(gdi::DC& dc, const gdi::RECT& rc, const std::string& text);
  void Clicked();
  void HideToolTip();
  const gdi::Bitmap* StatePicture(bool enabled) const;
  std::shared_ptr<const gdi::Bitmap> pictures_[4];
  bool checked_ = false;
  bool pressed_ = false;
  bool hover_ = false;
  std::string tipText_;
  std::unique_ptr<CSkinToolTip> tip_;
};

// A text label; "&" marks a mnemonic ("&&" shows one ampersand).
class CSkinStatic : public CSkinControl {
 public:
  using CSkinControl::CSkinControl;
  // Alignment for the normal and the disabled state.
  void SetTextAlignHor(TEXT_ALIGN_HOR normal, TEXT_ALIGN_HOR disabled);
  TEXT_ALIGN_HOR GetTextAlignHor(bool disabled = false) const {
    return disabled ? alignDisabled_ : alignNormal_;
  }
  // The font of the normal state.
  gdi::Font GetTextFont() const { return gdi::Font(layout_.font); }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;

 private:
  TEXT_ALIGN_HOR alignNormal_ = TAH_LEFT;
  TEXT_ALIGN_HOR alignDisabled_ = TAH_LEFT;
};

// A one-line edit: typed characters, Backspace, password style, a limit
// in bytes (EM_LIMITTEXT; 0: none) on what is typed, read-only
// (EM_SETREADONLY: typing changes nothing). Tells its parent EN_CHANGE,
// EN_SETFOCUS and EN_KILLFOCUS.
class CSkinEdit : public CSkinControl {
 public:
  using CSkinControl::CSkinControl;
  size_t GetLimitText() const { return limit_; }
  // The limit counts the bytes of the text's GBK form (a Chinese character
  // two, an ASCII character one), as the 8-bit edits of the Windows peers
  // do, instead of its UTF-8 bytes.
  void SetLimitInGbkBytes(bool on) { gbkLimit_ = on; }
  bool IsReadOnly() const { return (GetStyle() & mfc::ES_READONLY) != 0; }
  void SetTextColor(gdi::COLORREF colour) {
    layout_.textColor = colour;
    if (m_hWnd) Invalidate(false);
  }
  gdi::COLORREF GetTextColor() const { return layout_.textColor; }
  // Whether the whole text is selected (Ctrl+A, Shift+Home, EM_SETSEL 0,-1):
  // the next typed character replaces it.
  bool IsAllSelected() const { return selectedAll_; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;

 private:
  size_t Measure(const std::string& text) const;
  void SetSelectAll(bool on);

  static constexpr gdi::COLORREF kSelectionBackground = gdi::RGB(51, 153, 255);
  static constexpr gdi::COLORREF kSelectionText = gdi::RGB(255, 255, 255);

  size_t limit_ = 0;
  bool gbkLimit_ = false;
  bool selectedAll_ = false;
};

// A rectangle that other windows are placed at; it paints nothing.
class CSkinPlaceholder : public CSkinControl {
 public:
  using CSkinControl::CSkinControl;

 protected:
  void Draw(gdi::DC&, const gdi::RECT&) override {}
};

// A picture from the skin folder, stretched over the control.
class CSkinPicture : public CSkinControl {
 public:
  using CSkinControl::CSkinControl;

 protected:
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;

 private:
  std::unique_ptr<gdi::Bitmap> picture_;
  bool loaded_ = false;
};

// Horizontal slider or progress bar with a position in [0, range].
class CSkinSlider : public CSkinControl {
 public:
  using CSkinControl::CSkinControl;
  void SetRange(int maximum);
  int GetRange() const { return range_; }
  void SetPos(int pos);
  int GetPos() const { return pos_; }
  // A progress bar drawn from two pictures: empty stretched over the bar,
  // and the share of full that the position has reached over it; null
  // pictures bring back the plain colours.
  void SetPictures(std::shared_ptr<const gdi::Bitmap> empty,
                   std::shared_ptr<const gdi::Bitmap> full);

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;

 private:
  int range_ = 100;
  int pos_ = 0;
  std::shared_ptr<const gdi::Bitmap> empty_;
  std::shared_ptr<const gdi::Bitmap> full_;
};

// A list of text rows with one selection.
class CSkinList : public CSkinControl {
 public:
  using CSkinControl::CSkinControl;
  int AddString(const std::string& text);
  // Removes every row (and the selection).
  void ResetContent();
  int GetCount() const { return static_cast<int>(rows_.size()); }
  int GetCurSel() const { return selected_; }
  virtual void SetCurSel(int index);
  std::string GetText(int index) const;
  // Selects the first row after `after` (-1: from the top, wrapping round)
  // whose text starts with prefix, ignoring ASCII case; -1 (and the
  // selection kept) when none does or prefix is empty.
  int SelectString(int after, const std::string& prefix);
  static constexpr int kRowHeight = 20;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;

 private:
  std::vector<std::string> rows_;
  int selected_ = -1;
};

// A one-line drop-down list: the box shows the selected row; a click opens
// the rows in a pop-up below it, and picking one selects it and notifies
// the parent (code 1, CBN_SELCHANGE). The pop-up closes when it loses the
// focus.
class CSkinCombo : public CSkinList {
 public:
  CSkinCombo(const ControlLayout& layout, gdi::COLORREF parentBackground);
  ~CSkinCombo() override;
  bool IsDroppedDown() const;
  void ShowDropDown(bool show);
  // Selecting a row also puts its text into the box (the edit part); a
  // text set with SetWindowText shows until the next selection.
  void SetCurSel(int index) override;
  // What a click on row index of the open pop-up does.
  void PickRow(int index);

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Draw(gdi::DC& dc, const gdi::RECT& client) override;

 private:
  class DropList;
  std::unique_ptr<DropList> drop_;
};

class CUIWnd : public CWnd {
 public:
  explicit CUIWnd(HWND parent = nullptr);
  ~CUIWnd() override;

  // The skin window to build; 0 (the default) names none, and creation
  // then fails.
  virtual UINT WindowID() { return 0; }

  // Creates the window (hidden until shown), runs a modal loop with the
  // parent disabled, and returns what EndDialog was given; -1 when the
  // window could not be created. Closing the window by other means ends
  // the loop with IDCANCEL.
  int DoModal();
  void EndDialog(int result);
  bool IsModal() const { return modal_ != nullptr; }

  // The control object of id, or null.
  CSkinControl* GetSkinControl(int id) const;
  template <class T>
  T* GetSkinControl(int id) const {
    return dynamic_cast<T*>(GetSkinControl(id));
  }
  const WindowLayout& Layout() const { return layout_; }

 protected:
  // Builds the layout: sizes the window and creates its controls. -1 when
  // the skin has no window of WindowID().
  int OnCreate(ui::CREATESTRUCT* cs) override;
  // Moves the controls anchored to the right or bottom edge along with it.
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnClose() override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

  HWND parent_;

 private:
  std::unique_ptr<CSkinControl> MakeControl(const ControlLayout& c);

  WindowLayout layout_;
  std::map<int, std::unique_ptr<CSkinControl>> controls_;
  std::unique_ptr<gdi::Bitmap> background_;
  ui::ModalLoop* modal_ = nullptr;
};

// A picture of the skin folder (relative path), or null.
std::unique_ptr<gdi::Bitmap> LoadSkinPicture(const std::string& relative);
// A picture file by its full path, or null.
std::unique_ptr<gdi::Bitmap> LoadPictureFile(const std::string& path);

// WM_PAINT through an off-screen surface copied at once, so a repaint never
// flickers: draw gets the surface's DC and the client rectangle (not called
// for an empty client area).
void PaintBuffered(HWND hwnd, const std::function<void(gdi::DC& dc, const gdi::RECT& client)>& draw);

// Registers the "UIWnd" window class (done by the first CUIWnd).
void RegisterUIWndClass();

}  // namespace LibUIDK
