#include "widgets/ModalBaseWnd.h"

CUIModalBaseWnd::CUIModalBaseWnd(HWND parent) : CUIWnd(parent), mainFrame_(GetThreadMainFrame()) {
  if (mainFrame_) mainFrame_->AddDialog(this);
}

CUIModalBaseWnd::~CUIModalBaseWnd() {
  // Only while that main window is still this thread's: a dialog that
  // outlives its main window does not touch it.
  if (mainFrame_ && GetThreadMainFrame() == mainFrame_) {
    mainFrame_->RemoveDialog(this);
    mainFrame_->BringToFront();
  }
}

void CUIModalBaseWnd::CloseDialog() {
  if (!m_hWnd || !ui::IsWindow(m_hWnd)) return;
  if (m_bModal && IsModal()) {
    EndDialog(ui::IDCANCEL);
  } else {
    SendMessage(ui::WM_CLOSE);
  }
}
