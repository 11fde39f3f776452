// A drop target for any window, not only document views: each drag event
// becomes a message sent (synchronously) to the window it serves, and the
// window's answer becomes the drop target's answer.
//
//   WM_USER+2001 (3025) enter, WM_USER+2002 (3026) over: wParam the record;
//       the result is the effect shown (DROPEFFECT_NONE refuses here).
//   WM_USER+2004 (3028) drop, asked first: wParam the record with the
//       default and the allowed effects; -1 means not handled, any other
//       answer is the final effect.
//   WM_USER+2003 (3027) drop, only after -1 to 2004: wParam the record with
//       the effect; non-zero means dropped.
//   WM_USER+2005 (3029) leave: wParam 0, lParam 0.
//
// A window that ignores the messages answers 0 and so refuses every drag.
// Views keep the standard drop target's behaviour and get no message.
//
// Threads: everything runs on the thread that owns the served window.
#pragma once

#include "mfc/Ole.h"

// One drag event. It lives in the sender's stack frame: valid only while
// the message is handled; never keep its address.
class CQVOleDropInfo {
 public:
  virtual ~CQVOleDropInfo() = default;

  COleDataObject* m_pDataObject = nullptr;
  ui::DWORD m_dwKeyState = 0;
  DROPEFFECT m_dropEffect = ui::DROPEFFECT_NONE;
  DROPEFFECT m_dropEffectList = ui::DROPEFFECT_NONE;
  gdi::POINT m_point{};
};

enum : UINT {
  WM_QV_OLE_DRAGENTER = ui::WM_USER + 2001,
  WM_QV_OLE_DRAGOVER = ui::WM_USER + 2002,
  WM_QV_OLE_DROP = ui::WM_USER + 2003,
  WM_QV_OLE_DROPEX = ui::WM_USER + 2004,
  WM_QV_OLE_DRAGLEAVE = ui::WM_USER + 2005,
};

class CQVOleDropTargetEx : public COleDropTarget {
 public:
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                         gdi::POINT point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, ui::DWORD keyState,
                        gdi::POINT point) override;
  bool OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, gdi::POINT point) override;
  DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT allowed,
                      gdi::POINT point) override;
  void OnDragLeave(CWnd* wnd) override;
};
