/*
 * Carries drag-and-drop events from the window layer to the CView under the pointer.
 * COleDropTarget registers itself for one window; the layer then calls DragEnter, DragOver,
 * DragLeave or Drop, which turn the screen point into client coordinates and wrap the dragged data
 * in a COleDataObject. Those go to the matching On... method, which forwards to the view, or
 * refuses when the window is not a CView. The data and the last effect are kept from one event to
 * the next and cleared when the drag leaves or drops.
 */
#include "mfc/Ole.h"

namespace {

gdi::POINT ToClient(HWND hwnd, gdi::POINT screen) {
  ui::ScreenToClient(hwnd, &screen);
  return screen;
}

}  // namespace

// ---- COleDataObject

bool COleDataObject::IsDataAvailable(std::string_view format) const {
  return data_ && data_->Has(format);
}

// Gives the caller a copy. No data object and an absent format both give nullopt, while a format
// present with no bytes gives an empty string.
std::optional<std::string> COleDataObject::GetData(std::string_view format) const {
  if (!data_) return std::nullopt;
  const std::string* bytes = data_->Get(format);
  if (!bytes) return std::nullopt;
  return *bytes;
}

std::vector<std::string> COleDataObject::GetFileNames() const {
  return data_ ? data_->FilePaths() : std::vector<std::string>{};
}

// ---- CView

DROPEFFECT CView::OnDragEnter(COleDataObject*, ui::DWORD, gdi::POINT) {
  return ui::DROPEFFECT_NONE;
}
DROPEFFECT CView::OnDragOver(COleDataObject*, ui::DWORD, gdi::POINT) { return ui::DROPEFFECT_NONE; }
void CView::OnDragLeave() {}
bool CView::OnDrop(COleDataObject*, DROPEFFECT, gdi::POINT) { return false; }
DROPEFFECT CView::OnDropEx(COleDataObject*, DROPEFFECT, DROPEFFECT, gdi::POINT) {
  // The value -1 means "not handled" and makes COleDropTarget::Drop go on to OnDrop. A view that
  // overrides this and returns an effect, DROPEFFECT_NONE included, ends the drop there.
  return static_cast<DROPEFFECT>(-1);
}

// ---- COleDropTarget

COleDropTarget::~COleDropTarget() { Revoke(); }

bool COleDropTarget::Register(CWnd* wnd) {
  // A target serves one window until Revoke. hwnd_ is set only after registration succeeds, so
  // Revoke does not undo one that failed.
  if (!wnd || !wnd->m_hWnd || hwnd_) return false;
  if (!ui::RegisterDragDrop(wnd->m_hWnd, this)) return false;
  hwnd_ = wnd->m_hWnd;
  return true;
}

void COleDropTarget::Revoke() {
  if (hwnd_) ui::RevokeDragDrop(hwnd_);
  hwnd_ = nullptr;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                                       gdi::POINT point) {
  // The cast also gives null for a null wnd, so a window with no CWnd object is refused like one
  // that is not a view.
  if (auto* view = dynamic_cast<CView*>(wnd)) return view->OnDragEnter(data, keyState, point);
  return ui::DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                                      gdi::POINT point) {
  if (auto* view = dynamic_cast<CView*>(wnd)) return view->OnDragOver(data, keyState, point);
  return ui::DROPEFFECT_NONE;
}

bool COleDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, gdi::POINT point) {
  if (auto* view = dynamic_cast<CView*>(wnd)) return view->OnDrop(data, effect, point);
  return false;
}

DROPEFFECT COleDropTarget::OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect,
                                    DROPEFFECT allowed, gdi::POINT point) {
  if (auto* view = dynamic_cast<CView*>(wnd))
    return view->OnDropEx(data, defaultEffect, allowed, point);
  return static_cast<DROPEFFECT>(-1);
}

void COleDropTarget::OnDragLeave(CWnd* wnd) {
  if (auto* view = dynamic_cast<CView*>(wnd)) view->OnDragLeave();
}

DROPEFFECT COleDropTarget::DragEnter(HWND hwnd, const ui::DragData& data, ui::DWORD keyState,
                                     gdi::POINT screen, DROPEFFECT) {
  // DragOver is not given the data, so a copy is kept here for it to offer to the view.
  entered_ = data;
  // The wrapper lives only for this call, so a view must not keep the pointer it is handed.
  COleDataObject object(&entered_);
  lastEffect_ = OnDragEnter(CWnd::FromHandle(hwnd), &object, keyState, ToClient(hwnd, screen));
  return lastEffect_;
}

DROPEFFECT COleDropTarget::DragOver(HWND hwnd, ui::DWORD keyState, gdi::POINT screen, DROPEFFECT) {
  COleDataObject object(&entered_);
  lastEffect_ = OnDragOver(CWnd::FromHandle(hwnd), &object, keyState, ToClient(hwnd, screen));
  return lastEffect_;
}

void COleDropTarget::DragLeave(HWND hwnd) {
  OnDragLeave(CWnd::FromHandle(hwnd));
  entered_ = {};
  lastEffect_ = ui::DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::Drop(HWND hwnd, const ui::DragData& data, ui::DWORD, gdi::POINT screen,
                                DROPEFFECT allowed) {
  // The drop reads the data passed in, not the copy made on entry.
  COleDataObject object(&data);
  CWnd* wnd = CWnd::FromHandle(hwnd);
  const gdi::POINT point = ToClient(hwnd, screen);
  DROPEFFECT effect = OnDropEx(wnd, &object, lastEffect_, allowed, point);
  // The older OnDrop only says yes or no, so a yes is reported as the effect the last enter or
  // over returned. If that was a copy, the drop is a copy; a no becomes DROPEFFECT_NONE.
  if (effect == static_cast<DROPEFFECT>(-1))
    effect = OnDrop(wnd, &object, lastEffect_, point) ? lastEffect_ : ui::DROPEFFECT_NONE;
  entered_ = {};
  lastEffect_ = ui::DROPEFFECT_NONE;
  return effect;
}
