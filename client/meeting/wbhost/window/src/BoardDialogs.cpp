/*
 * Shows the whiteboard's message boxes, folder chooser and print preview over the top window of
 * the board's owner. Notices are posted and shown on a later turn of the message loop, and a text
 * already waiting or on screen is dropped; questions run a modal box at once and return its
 * answer. CloseAll ends what is open and raises a generation number, which makes notices posted
 * earlier lapse.
 */
#include "wbhost/BoardDialogs.h"

#include <algorithm>

#include "mfc/FileDialog.h"
#include "mfc/WinThread.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

namespace wbhost {

BoardDialogsImpl::BoardDialogsImpl() = default;

BoardDialogsImpl::~BoardDialogsImpl() { CloseAll(); }

HWND BoardDialogsImpl::TopOwner() const {
  if (!owner_ || !ui::IsWindow(owner_)) return nullptr;
  return ui::GetAncestorRoot(owner_);
}

int BoardDialogsImpl::Show(const std::string& text, unsigned type) {
  CMsgBox box(text, type, TopOwner());
  // The box lives in this stack frame while DoModal runs a nested message loop, so further boxes
  // may open before it returns. The entry is therefore found again by address, not by position.
  open_.push_back({text, &box});
  const int result = box.DoModal();
  std::erase_if(open_, [&](const OpenBox& open) { return open.box == &box; });
  return result;
}

void BoardDialogsImpl::Tell(const std::string& text) {
  if (text.empty() || waiting_.contains(text)) return;
  if (std::any_of(open_.begin(), open_.end(), [&](const OpenBox& o) { return o.text == text; }))
    return;
  waiting_.insert(text);
  // Runs on this (the UI) thread at its next turn of the message loop.
  ui::PostToThread(ui::GetCurrentThreadId(),
                   [this, alive = std::weak_ptr<int>(alive_), generation = generation_, text] {
                     // alive is tested first because the object itself may be gone; only then may
                     // generation_ be read.
                     if (alive.expired() || generation != generation_) return;
                     waiting_.erase(text);
                     Show(text, mfc::MB_OK);
                   });
}

BoardDialogs::Answer BoardDialogsImpl::Ask(const std::string& text, Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk:
      Show(text, mfc::MB_OK);
      return Answer::kOk;
    case Buttons::kYesNo:
      return Show(text, mfc::MB_YESNO) == ui::IDYES ? Answer::kYes : Answer::kNo;
    case Buttons::kYesNoCancel:
      switch (Show(text, mfc::MB_YESNOCANCEL)) {
        case ui::IDYES:
          return Answer::kYes;
        case ui::IDNO:
          return Answer::kNo;
        default:
          return Answer::kCancel;
      }
  }
  return Answer::kCancel;
}

std::filesystem::path BoardDialogsImpl::ChooseFolder(const std::string& title) {
  return mfc::AskFolder(TopOwner(), title);
}

bool BoardDialogsImpl::OpenPrintPreview(CWhiteBoardPane& pane) {
  using whiteboard::pane::PrintDialogWindow;
  using whiteboard::pane::PrintPreviewWindow;
  preview_.reset();
  // The chooser runs on the UI thread when the preview's Print is clicked.
  preview_ = std::make_unique<PrintPreviewWindow>(pane, [this] {
    return PrintDialogWindow().Ask(preview_ && preview_->m_hWnd ? preview_->m_hWnd : TopOwner());
  });
  if (preview_->Open(TopOwner())) return true;
  preview_.reset();
  return false;
}

void BoardDialogsImpl::CloseAll() {
  ++generation_;
  waiting_.clear();
  // Entries are not erased here: each Show removes its own once DoModal returns.
  for (const OpenBox& open : open_) open.box->EndDialog(ui::IDCANCEL);
  preview_.reset();
}

std::vector<std::string> BoardDialogsImpl::OpenTexts() const {
  std::vector<std::string> texts;
  for (const OpenBox& open : open_) texts.push_back(open.text);
  return texts;
}

}  // namespace wbhost
