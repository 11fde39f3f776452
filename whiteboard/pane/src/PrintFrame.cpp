/*
 * Takes an owner through a print preview or a print job in the order prepare, begin, pages, end.
 * Calls to the owner's printing handlers go through Send, which checks that the owner still lives
 * and records the message in sent_. Print first ends the preview, then prepares again, asks for a
 * printer and renders the pages into a job. Once destroyed_ is set, StartPreview, Close and Print
 * do nothing further.
 */
#include "whiteboard/pane/PrintFrame.h"

#include <cmath>

#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

CPrintFrame::CPrintFrame(CWhiteBoardPane* owner, std::weak_ptr<void> alive)
    : owner_(owner), alive_(std::move(alive)) {}

CPrintFrame::~CPrintFrame() {
  if (!destroyed_) Close();
}

int CPrintFrame::Send(PrintMessage message, cairo_t* cr, double width, double height, int page) {
  // The 0 returned here looks like a refusal, so a caller such as StartPreview stops; the message
  // is not recorded.
  if (!OwnerAlive()) return 0;  // never to an owner that has gone
  sent_.push_back(message);
  switch (message) {
    case PrintMessage::kPrepare: {
      const int result = owner_->OnPreparePrinting();
      // Read after OnPreparePrinting and kept, because the preview sheet and the print job both
      // use it later.
      orientation_ = owner_->PrintOrientation();
      return result;
    }
    case PrintMessage::kBegin:
      // The owner writes its page count through this pointer; Print loops up to that number.
      return owner_->OnBeginPrinting(&pages_);
    case PrintMessage::kPage:
      return owner_->OnMyPrint(cr, width, height, page);
    case PrintMessage::kEnd:
      return owner_->OnEndPrinting();
    case PrintMessage::kPreviewEnd:
      return owner_->OnEndPrintPreview();
  }
  return 0;
}

bool CPrintFrame::StartPreview() {
  if (destroyed_ || !OwnerAlive()) return false;
  if (!Send(PrintMessage::kPrepare)) {
    destroyed_ = true;
    return false;
  }
  Send(PrintMessage::kBegin);
  previewing_ = true;
  return true;
}

gdi::Bitmap CPrintFrame::RenderPreviewPage(int n, int width) {
  const ::print::Paper paper;
  const bool landscape = orientation_ == ::print::Orientation::kLandscape;
  const double paperWidth = landscape ? paper.height_pt : paper.width_pt;
  const double paperHeight = landscape ? paper.width_pt : paper.height_pt;
  // The height follows the paper's proportions. For a 300 x 400 pt paper and a width of 600 it is
  // 800 in portrait and 450 in landscape, where the sides are swapped.
  const int height = static_cast<int>(std::lround(width * paperHeight / paperWidth));
  gdi::Bitmap sheet(width, height);
  if (sheet.IsNull()) return sheet;
  sheet.Fill(0xFFFFFFFF);
  cairo_t* cr = cairo_create(sheet.Surface());
  Send(PrintMessage::kPage, cr, width, height, n);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(sheet.Surface());
  return sheet;
}

void CPrintFrame::EndPreview() {
  if (!previewing_) return;
  // Cleared before the messages go out, so a nested or repeated call returns at once.
  previewing_ = false;
  Send(PrintMessage::kEnd);
  Send(PrintMessage::kPreviewEnd);
  destroyed_ = true;
}

void CPrintFrame::Close() {
  if (destroyed_) return;
  Send(PrintMessage::kPreviewEnd);
  if (previewing_) {
    EndPreview();
  } else {
    destroyed_ = true;
  }
}

int CPrintFrame::Print(const std::function<PrintTarget()>& choose) {
  if (destroyed_) return 0;
  if (!OwnerAlive()) {
    error_ = kOwnerClosedText;
    previewing_ = false;  // the preview closes; nobody is told
    destroyed_ = true;
    return 0;
  }
  // The owner treats the preview as ended before the job starts.
  Send(PrintMessage::kPreviewEnd);
  previewing_ = false;
  Send(PrintMessage::kPrepare);
  // An empty callback gives an empty target, which is handled like a cancelled dialog.
  const PrintTarget target = choose ? choose() : PrintTarget{};
  if (target.printer.empty()) {
    error_ = "cancelled";
    destroyed_ = true;
    return 0;
  }
  // Drops the count left by the preview, so that only what kBegin reports now is printed.
  pages_ = 0;
  Send(PrintMessage::kBegin);
  ::print::PrintJob job(owner_->GetTitle().empty() ? "Whiteboard" : owner_->GetTitle(),
                        orientation_);
  // Pages count from 1. The loop ends early when the job fails, and a count of 0 leads to "nothing
  // to print".
  for (int n = 1; n <= pages_ && job.ok(); ++n) {
    cairo_t* cr = job.BeginPage();
    Send(PrintMessage::kPage, cr, job.page_width(), job.page_height(), n);
    job.EndPage();
  }
  Send(PrintMessage::kEnd);
  int id = 0;
  if (job.page_count() > 0) {
    id = job.Submit(target.printer, target.server);
    // An id of 0 means failure, and the job's own message explains it.
    if (id == 0) error_ = job.error();
  } else {
    error_ = "nothing to print";
  }
  destroyed_ = true;
  return id;
}

}  // namespace whiteboard::pane
