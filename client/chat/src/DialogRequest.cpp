/*
 * Runs one request at a time on a worker while a progress popup is shown. The worker stores the
 * result and posts kDone to the dialog; Finish then joins the worker, hides the popup and hands
 * the result over.
 */
#include "chat/DialogRequest.h"

DialogRequest::DialogRequest(CWnd* dialog, std::string progressText)
    : dialog_(dialog), progressText_(std::move(progressText)), popup_("quorvane.gif", dialog, false) {}

DialogRequest::~DialogRequest() { worker_.End(); }

void DialogRequest::CreatePopup() {
  popup_.Create();
  popup_.SetTitle(progressText_);
}

void DialogRequest::SetProgressText(const std::string& text) {
  progressText_ = text;
  if (popup_.GetSafeHwnd()) popup_.SetTitle(text);
}

bool DialogRequest::Start(std::function<int()> request) {
  if (IsRunning()) return false;
  request_ = std::move(request);
  open_ = true;
  popup_.ShowDialog(true);
  if (!worker_.Begin(&DialogRequest::Proc, this)) {
    open_ = false;
    popup_.ShowDialog(false);
    return false;
  }
  return true;
}

unsigned DialogRequest::Proc(void* parameter) {
  auto* self = static_cast<DialogRequest*>(parameter);
  self->worker_.running = 1;
  // Stored before kDone is posted, so the handler of that message finds the result in place. An
  // empty request counts as -1.
  self->result_ = self->request_ ? self->request_() : -1;
  self->dialog_->PostMessage(kDone, static_cast<WPARAM>(self->result_.load()));
  self->worker_.running = 0;
  return 0;
}

int DialogRequest::Finish() {
  worker_.End();
  popup_.ShowDialog(false);
  open_ = false;
  return result_.load();
}
