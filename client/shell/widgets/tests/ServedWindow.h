// A window served by the message drop target: it answers the drag
// messages with values a test sets and records each with a copy of its
// record (the record itself lives only during the message).
#pragma once

#include <string>
#include <vector>

#include "widgets/OleDropTargetEx.h"

namespace wtest {

// One message the served window received, with a copy of its record.
struct Received {
  UINT msg;
  WPARAM wParam;
  CQVOleDropInfo info;
  std::vector<std::string> files;
};

// A window that answers the drag messages with set values and records them.
class ServedWindow : public CWnd {
 public:
  bool handles = true;
  LRESULT enterAnswer = ui::DROPEFFECT_COPY;
  LRESULT overAnswer = ui::DROPEFFECT_COPY;
  LRESULT dropExAnswer = -1;
  LRESULT dropAnswer = 1;
  std::vector<Received> got;

  std::vector<UINT> Messages() const {
    std::vector<UINT> m;
    for (const Received& r : got) m.push_back(r.msg);
    return m;
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg < WM_QV_OLE_DRAGENTER || msg > WM_QV_OLE_DRAGLEAVE)
      return CWnd::WindowProc(msg, wParam, lParam);
    Received r{msg, wParam, {}, {}};
    if (auto* info = reinterpret_cast<CQVOleDropInfo*>(wParam)) {
      r.info.m_dwKeyState = info->m_dwKeyState;
      r.info.m_dropEffect = info->m_dropEffect;
      r.info.m_dropEffectList = info->m_dropEffectList;
      r.info.m_point = info->m_point;
      if (info->m_pDataObject) r.files = info->m_pDataObject->GetFileNames();
    }
    got.push_back(r);
    if (!handles) return CWnd::WindowProc(msg, wParam, lParam);
    switch (msg) {
      case WM_QV_OLE_DRAGENTER:
        return enterAnswer;
      case WM_QV_OLE_DRAGOVER:
        return overAnswer;
      case WM_QV_OLE_DROPEX:
        return dropExAnswer;
      case WM_QV_OLE_DROP:
        return dropAnswer;
      default:
        return 0;
    }
  }
};

}  // namespace wtest
