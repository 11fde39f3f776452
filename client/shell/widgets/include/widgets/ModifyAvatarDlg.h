// The avatar editor (skin layout 1554): the user picks a picture (the file
// dialog or a dropped file), chooses a square part of it with a movable,
// resizable selection, sees it in two preview sizes and uploads it as the
// new avatar. The dialog ends with IDOK after a successful upload.
//
//   CUIModifyAvatar dialog(frame.m_hWnd, services);
//   if (dialog.DoModal() == 1) reloadTheAvatar();
//
// Threads: the dialog runs modally on the UI thread; the upload runs on its
// worker, which waits for the IM library's avatar callback (any thread) and
// posts the outcome back, so the UI thread never waits for the server.
// Closing the dialog during an upload ends the wait and waits (pumping
// messages) for the worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Plus.h"
#include "im/Contacts.h"
#include "shell/CoolingThread.h"
#include "widgets/AvatarEditing.h"
#include "widgets/ModalBaseWnd.h"

class CTreatMentDlg;

struct AvatarServices {
  // The present avatar picture, shown in the previews until a picture is
  // chosen (may be empty).
  std::string presentAvatarFile;
  // The open-file dialog over owner with a filter string: the chosen path,
  // or empty.
  std::function<std::string(HWND owner, const std::string& filter)> choosePicture;
  // A failure text for the user.
  std::function<void(const std::string&)> showMessage;
  // The avatar callbacks of the IM library (dialog thread).
  std::function<void(im::ContactAvatarCallback*)> addCallback;
  std::function<void(im::ContactAvatarCallback*)> removeCallback;
  // Starts the upload (worker): 0 when it began. tag 1 JPEG, 2 PNG, 3 GIF.
  std::function<int(int tag, const std::vector<uint8_t>& bytes)> upload;
  // After a completed upload (worker): the new avatar's bytes, for the
  // contact cache and the own avatar's display.
  std::function<void(const std::vector<uint8_t>&)> uploaded;
};

class CUIModifyAvatar : public CUIModalBaseWnd, public im::ContactAvatarCallback {
 public:
  static constexpr UINT kWindowId = 1554;
  enum : int { kSave = 1172, kClose = 1169, kChoose = 1555 };
  static constexpr UINT kResultMessage = ui::WM_USER + 3002;
  static constexpr int kJpegQuality = 90;
  static constexpr char kPictureFilter[] =
      "图片文件 (*.jpg;*.jpeg;*.png;*.bmp;*.gif)|*.jpg;*.jpeg;*.png;*.bmp;*.gif||";
  // The upload is given up as failed when the library reports nothing for
  // this long.
  static constexpr int kUploadLimitMs = 120000;
  static constexpr gdi::RECT kView{20, 45, 474, 385};

  CUIModifyAvatar(HWND parent, AvatarServices services);
  ~CUIModifyAvatar() override;
  UINT WindowID() override { return kWindowId; }

  // Loads a picture as the file dialog does (any picture the decoder reads)
  // or as a drop does (BMP, JPEG or PNG only); false after a message.
  bool LoadPicture(const std::string& path, bool dropped);
  // What a drop of these files does.
  void DropFiles(const std::vector<std::string>& paths);
  bool HasPicture() const { return !picture_.IsNull(); }
  const avatar::SelectionEditor& Editor() const { return editor_; }
  // The 200 × 200 cut-out (null without a picture).
  const gdi::Bitmap& Cut() const { return cut_; }
  bool IsUploading() const { return worker_.IsRunning(); }

  // im::ContactAvatarCallback, on the library's threads.
  void OnAvatarUploadProgress(const im::UID& uid, int total, int sent) override;
  void OnAvatarUploadFailed(const im::UID& uid, bool flag, int error) override;
  void OnAvatarDownloadData(const im::UID&, int, int, const void*) override {}
  void OnAvatarDownloadFailed(const im::UID&, bool, int) override {}

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnPaint() override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  static unsigned UploadProc(void* parameter);
  void RunUpload();
  void Save();
  void Show(const std::string& text);
  void Rebuild();
  void ChooseCursor(gdi::POINT pt);
  void DrawExtras(gdi::DC& dc);

  AvatarServices services_;
  gdi::Bitmap picture_;  // the chosen picture flattened on white
  gdi::Bitmap bright_;   // the view with the fitted picture
  gdi::Bitmap dim_;      // the same darkened
  gdi::Bitmap cut_;
  std::unique_ptr<gdi::plus::Image> frameImage_;
  std::unique_ptr<gdi::plus::Image> present_;
  avatar::SelectionEditor editor_;
  gdi::COLORREF frameColour_ = gdi::RGB(0, 128, 225);

  std::mutex lock_;  // guards jpeg_, result_ and ending_
  std::condition_variable changed_;
  std::vector<uint8_t> jpeg_;
  int result_ = -1;  // -1 under way, 1 completed, 0 failed
  bool ending_ = false;
  bool callbackAdded_ = false;
  std::unique_ptr<CTreatMentDlg> popup_;
  CoolingThread worker_;  // last: ended before the members it uses go
};
