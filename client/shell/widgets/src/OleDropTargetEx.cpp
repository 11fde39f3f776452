/*
 * Routes OLE drag and drop by the kind of window under the pointer. A CView gets the stock
 * COleDropTarget handling; another window gets a message whose WPARAM points to a CQVOleDropInfo,
 * and its answer becomes the drop effect or the success flag. A null window refuses the drag or
 * drop.
 */
#include "widgets/OleDropTargetEx.h"

namespace {

bool IsView(CWnd* wnd) { return dynamic_cast<CView*>(wnd) != nullptr; }

// The info struct lives on the caller's stack. SendMessage returns after the handler is done, so
// the pointer is good during the handler and must not be kept.
LRESULT SendInfo(CWnd* wnd, UINT msg, CQVOleDropInfo& info) {
  return wnd->SendMessage(msg, reinterpret_cast<WPARAM>(&info), 0);
}

}  // namespace

DROPEFFECT CQVOleDropTargetEx::OnDragEnter(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                                           gdi::POINT point) {
  if (!wnd) return ui::DROPEFFECT_NONE;
  if (IsView(wnd)) return COleDropTarget::OnDragEnter(wnd, data, keyState, point);
  CQVOleDropInfo info;
  info.m_pDataObject = data;
  info.m_dwKeyState = keyState;
  info.m_point = point;
  return static_cast<DROPEFFECT>(SendInfo(wnd, WM_QV_OLE_DRAGENTER, info));
}

DROPEFFECT CQVOleDropTargetEx::OnDragOver(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                                          gdi::POINT point) {
  if (!wnd) return ui::DROPEFFECT_NONE;
  if (IsView(wnd)) return COleDropTarget::OnDragOver(wnd, data, keyState, point);
  CQVOleDropInfo info;
  info.m_pDataObject = data;
  info.m_dwKeyState = keyState;
  info.m_point = point;
  return static_cast<DROPEFFECT>(SendInfo(wnd, WM_QV_OLE_DRAGOVER, info));
}

bool CQVOleDropTargetEx::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect,
                                gdi::POINT point) {
  if (!wnd) return false;
  if (IsView(wnd)) return COleDropTarget::OnDrop(wnd, data, effect, point);
  // A handler may read just the fields filled for its message: here there is no key state, and the
  // list of allowed effects comes with WM_QV_OLE_DROPEX alone.
  CQVOleDropInfo info;
  info.m_pDataObject = data;
  info.m_dropEffect = effect;
  info.m_point = point;
  return SendInfo(wnd, WM_QV_OLE_DROP, info) != 0;
}

DROPEFFECT CQVOleDropTargetEx::OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect,
                                        DROPEFFECT allowed, gdi::POINT point) {
  if (!wnd) return ui::DROPEFFECT_NONE;
  if (IsView(wnd)) return COleDropTarget::OnDropEx(wnd, data, defaultEffect, allowed, point);
  CQVOleDropInfo info;
  info.m_pDataObject = data;
  info.m_dropEffect = defaultEffect;
  info.m_dropEffectList = allowed;
  info.m_point = point;
  return static_cast<DROPEFFECT>(SendInfo(wnd, WM_QV_OLE_DROPEX, info));
}

void CQVOleDropTargetEx::OnDragLeave(CWnd* wnd) {
  if (!wnd) return;
  if (IsView(wnd)) {
    COleDropTarget::OnDragLeave(wnd);
    return;
  }
  wnd->SendMessage(WM_QV_OLE_DRAGLEAVE, 0, 0);
}
