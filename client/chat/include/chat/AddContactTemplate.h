// CUIAddContactTemplate: a skinned modal dialog that shows one picture (an
// avatar or the group icon) stretched over a rectangle of its client area.
// The group dialogs and notices and the friend dialogs derive from it.
//
// Threads: UI thread only.
#pragma once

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
