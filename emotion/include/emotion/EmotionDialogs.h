// The picker's three small windows: the add-emoticon dialog (a picture
// file, a custom group and a name), the add-group dialog (a name) and the
// hover preview, which plays an emoticon enlarged with its tip text.
//
// The two dialogs run modally on the picker's thread with their own drawn
// frame: a dark title bar that drags the window, a close box, and labels
// above their fields. The preview is a disabled popup that never takes the
// activation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Codec.h"
#include "gdi/Region.h"
#include "mfc/Wnd.h"
#include "ui/Modal.h"

class CEmotionDlg;

namespace emotion {
// The name fields take at most this many characters.
inline constexpr std::size_t kMaxNameChars = 20;
// Dialog units of the dialogs' font to pixels.
inline constexpr int DialogX(int du) { return du * 3 / 2; }
inline constexpr int DialogY(int du) { return du * 13 / 8; }
}  // namespace emotion

// The frame and modal run both dialogs share.
class CEmotionDialogBase : public CWnd {
 public:
  static constexpr int kTitleHeight = 25;
  enum : int { kOk = 1, kCancel = 2 };

  ~CEmotionDialogBase() override;
  // Creates the window, runs it modally with the parent disabled and
  // returns kOk or kCancel.
  int DoModal();
  void EndDialog(int result);
  // OK pressed: true when the dialog may close with kOk.
  virtual bool OnOK() = 0;
  // The text of a field or the selected group.
  std::string FieldText(int id) const;
  void SetFieldText(int id, const std::string& text) const;
  // Paints the dialog into dc (client coordinates).
  void PaintTo(gdi::DC& dc) const;

 protected:
  CEmotionDialogBase(HWND parent, std::string title, int widthDu, int heightDu);
  struct Label {
    std::string text;
    int control;
  };
  // Adds a control of the kind ("button", "edit", "combo") at a rectangle
  // in dialog units.
  CWnd* AddControl(const std::string& kind, int id, const std::string& text, int x, int y, int w,
                   int h);
  virtual void BuildControls() = 0;
  // After the controls exist.
  virtual void OnInitDialog() {}
  virtual void PaintExtra(gdi::DC&) const {}

  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnSize(UINT type, int cx, int cy) override;
  void OnClose() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  bool PreTranslateMessage(MSG* msg) override;

  HWND parent_;
  std::string title_;
  std::vector<Label> labels_;
  std::vector<std::unique_ptr<CWnd>> controls_;

 private:
  bool InCloseBox(gdi::POINT p) const;
  int width_;
  int height_;
  gdi::Region region_;
  gdi::RECT closeBox_{};
  bool dragging_ = false;
  bool closeHot_ = false;
  gdi::POINT dragFrom_{};
  ui::ModalLoop* loop_ = nullptr;
  int result_ = kCancel;
};

class CAddGroupDlg : public CEmotionDialogBase {
 public:
  enum : int { kNameField = 4011 };
  explicit CAddGroupDlg(CEmotionDlg* picker, HWND parent);
  bool OnOK() override;

  std::string groupName;  // set on OK

 protected:
  void BuildControls() override;
  void OnInitDialog() override;

 private:
  CEmotionDlg* picker_;
};

class CAddEmotionDlg : public CEmotionDialogBase {
 public:
  enum : int {
    kChooseFile = 4001,
    kPathField = 4003,
    kGroupList = 4006,
    kAddGroup = 4008,
    kNameField = 4010
  };
  static constexpr const char* kFilter =
      "Image Files (*.gif;*.jpg;*.jpeg;*.png;*.bmp)|*.gif;*.jpg;*.jpeg;*.png;*.bmp|GIF Files "
      "(*.gif)|*.gif|JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG Files (*.png)|*.png|BMP Files "
      "(*.bmp)|*.bmp||";

  explicit CAddEmotionDlg(CEmotionDlg* picker, HWND parent);
  bool OnOK() override;
  // "选择文件" and "添加分组".
  void OnChooseFile();
  void OnAddGroupButton();
  // Checks a chosen file and takes it (path, extension, preview); false
  // with a message when refused (the previous choice stays).
  bool TakeFile(const std::string& path);

  // Set by the caller before the dialog runs.
  std::vector<std::string> groups;  // the catalogue's groups, in order
  std::string preselected;
  std::string bytes;  // handed-in picture bytes, or empty

  // Results.
  std::string extension;
  std::string filePath;
  std::string name;
  std::string chosenGroup;

  const gdi::Bitmap& Preview() const { return preview_; }
  std::vector<std::string> ListedGroups() const;
  int SelectedGroupIndex() const;

 protected:
  void BuildControls() override;
  void OnInitDialog() override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void PaintExtra(gdi::DC& dc) const override;

 private:
  CEmotionDlg* picker_;
  gdi::RECT previewFrame_{};
  gdi::Bitmap preview_;
};

// The hover preview: the picture (all frames, played on the window's
// timer) up to 120 × 120 with the tip text below it.
class CAnimatedGifDlg : public CWnd {
 public:
  static constexpr int kMargin = 10;
  static constexpr int kMaxPicture = 120;

  explicit CAnimatedGifDlg(HWND parent);
  ~CAnimatedGifDlg() override;
  bool Create();
  bool ShowPicture(const std::string& path, const std::string& tip);
  void HidePicture();
  bool HasPicture() const { return !frames_.empty(); }
  gdi::SIZE PictureSize() const;
  void PaintTo(gdi::DC& dc) const;

 protected:
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnSize(UINT type, int cx, int cy) override;
  void OnTimer(UINT_PTR id) override;

 private:
  HWND parent_;
  std::vector<gdi::ImageFrame> frames_;
  std::size_t frame_ = 0;
  std::string tip_;
  gdi::RECT textRect_{};
  gdi::Region region_;
};
