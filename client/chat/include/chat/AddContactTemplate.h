// CUIAddContactTemplate: a skinned modal dialog that shows one picture (an
// avatar or the group icon) stretched over a rectangle of its client area.
// The group dialogs and notices and the friend dialogs derive from it.
//
// Threads: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gdi/Plus.h"
#include "widgets/ModalBaseWnd.h"

class CUIAddContactTemplate : public CUIModalBaseWnd {
 public:
  explicit CUIAddContactTemplate(HWND parent) : CUIModalBaseWnd(parent) {}
  ~CUIAddContactTemplate() override;

  // Replaces the picture with the file's (none when it cannot be loaded)
  // and remembers where it goes.
  void SetPicture(const std::string& path, const gdi::RECT& rect);
  // The same at the rectangle of a control of the dialog (nothing when the
  // skin has no such control).
  void SetPictureAtControl(const std::string& path, int controlId);
  bool HasPicture() const { return picture_ != nullptr; }
  const gdi::RECT& PictureRect() const { return pictureRect_; }

 protected:
  void OnPaint() override;

 private:
  std::unique_ptr<gdi::plus::Image> picture_;
  gdi::RECT pictureRect_{};
};

// The base of the modeless notice windows that answer a request or tell of
// an answer (friend and group notices): a visible pop-up tool window that
// Escape does not close and WM_CLOSE destroys.
class CUINoticeDialog : public CUIAddContactTemplate {
 public:
  explicit CUINoticeDialog(HWND parent);
  // Creates the window as a visible pop-up tool window over the parent.
  bool Show();
  // Shows a text to the user (a message box unless replaced). UI thread.
  std::function<void(const std::string&)> showText;

 protected:
  void OnClose() override;
  bool PreTranslateMessage(MSG* msg) override;
  void Tell(const std::string& text);
  void SetText(int id, const std::string& text);
};
