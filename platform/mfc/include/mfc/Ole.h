// OLE drag and drop of the class library: a drop target bound to one window
// (COleDropTarget), the dragged data as a handler sees it (COleDataObject)
// and the document view (CView), whose drag handlers the standard drop
// target calls.
//
// Threads: a drop target is registered, called and revoked on the thread
// that owns its window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mfc/Wnd.h"
#include "ui/DragDrop.h"

using ui::DROPEFFECT;

// The dragged data; valid only during the handler call it is passed to.
class COleDataObject {
 public:
  COleDataObject() = default;
  explicit COleDataObject(const ui::DragData* data) : data_(data) {}
  void Attach(const ui::DragData* data) { data_ = data; }
  void Release() { data_ = nullptr; }
  // The data offers this format (a MIME type, e.g. ui::kUriListFormat).
  bool IsDataAvailable(std::string_view format) const;
  std::optional<std::string> GetData(std::string_view format) const;
  // The local files of the drag (empty when it carries none).
  std::vector<std::string> GetFileNames() const;
  const ui::DragData* GetDragData() const { return data_; }

 private:
  const ui::DragData* data_ = nullptr;
};

// A document view: the standard drop target passes drags over it to these
// handlers (each refuses by default).
class CView : public CWnd {
 public:
  virtual DROPEFFECT OnDragEnter(COleDataObject* data, ui::DWORD keyState, gdi::POINT point);
  virtual DROPEFFECT OnDragOver(COleDataObject* data, ui::DWORD keyState, gdi::POINT point);
  virtual void OnDragLeave();
  virtual bool OnDrop(COleDataObject* data, DROPEFFECT effect, gdi::POINT point);
  virtual DROPEFFECT OnDropEx(COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT allowed,
                              gdi::POINT point);
};

// Binds drags over one window to virtual handlers. Points are client
// coordinates of that window. A drop first asks OnDropEx; its answer -1
// (not handled) falls back to OnDrop with the last effect OnDragEnter or
// OnDragOver gave. The standard handlers pass views' drags to the view and
// refuse everything else.
class COleDropTarget : private ui::DropTarget {
 public:
  COleDropTarget() = default;
  ~COleDropTarget() override;
  COleDropTarget(const COleDropTarget&) = delete;
  COleDropTarget& operator=(const COleDropTarget&) = delete;

  bool Register(CWnd* wnd);
  void Revoke();

  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                                 gdi::POINT point);
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                                gdi::POINT point);
  virtual bool OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, gdi::POINT point);
  virtual DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect,
                              DROPEFFECT allowed, gdi::POINT point);
  virtual void OnDragLeave(CWnd* wnd);

 private:
  DROPEFFECT DragEnter(HWND hwnd, const ui::DragData& data, ui::DWORD keyState, gdi::POINT screen,
                       DROPEFFECT allowed) override;
  DROPEFFECT DragOver(HWND hwnd, ui::DWORD keyState, gdi::POINT screen,
                      DROPEFFECT allowed) override;
  void DragLeave(HWND hwnd) override;
  DROPEFFECT Drop(HWND hwnd, const ui::DragData& data, ui::DWORD keyState, gdi::POINT screen,
                  DROPEFFECT allowed) override;

  HWND hwnd_ = nullptr;
  // The data of the drag that entered, kept for the over events.
  ui::DragData entered_;
  DROPEFFECT lastEffect_ = ui::DROPEFFECT_NONE;
};
