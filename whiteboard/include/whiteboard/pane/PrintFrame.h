// The print preview and printing of whiteboard pages. The frame asks its
// owner, the pane, for everything — which pages, their orientation, drawing
// each page — in the order a print preview does (prepare, begin, one call
// per page, end, preview ended), and only while the owner still exists.
// Pages are drawn on Cairo: image surfaces for the preview, a PDF print job
// (platform/print) sent to a CUPS printer for printing. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "print/Print.h"

class CWhiteBoardPane;

namespace whiteboard::pane {

inline constexpr const char* kPreviewTitle =
    "打印预览 - 请根据实际情况设置打印机属性选择纸张大小和方向";
inline constexpr const char* kOwnerClosedText = "文档已关闭，打印失败";

// What the frame's owner hears, in order (the pane's print messages).
enum class PrintMessage {
  kPrepare = 2031,
  kBegin = 2028,
  kPage = 2027,
  kEnd = 2029,
  kPreviewEnd = 2030
};

struct PrintTarget {
  std::string printer;  // empty: the print dialog was cancelled
  std::string server;   // empty: the user's own print server
};

class CPrintFrame {
 public:
  // `owner` may go away while the frame lives: `alive` tells.
  CPrintFrame(CWhiteBoardPane* owner, std::weak_ptr<void> alive);
  ~CPrintFrame();

  // Starts the preview: prepare and begin; the page count and size.
  bool StartPreview();
  int PageCount() const { return pages_; }
  // Page n (from 1) of the preview on white paper of `width` pixels.
  gdi::Bitmap RenderPreviewPage(int n, int width);
  // The preview's Print button: the preview ends for the owner, then the
  // job is prepared, the print dialog asked (`choose`), and every page sent
  // to the printer. The job id, 0 when nothing was printed (error() tells).
  int Print(const std::function<PrintTarget()>& choose);
  // The close box.
  void Close();
  bool IsDestroyed() const { return destroyed_; }
  const std::string& error() const { return error_; }
  // The messages the owner was sent, in order (for the window's log).
  const std::vector<PrintMessage>& Sent() const { return sent_; }
  ::print::Orientation Orientation() const { return orientation_; }

 private:
  bool OwnerAlive() const { return !alive_.expired(); }
  int Send(PrintMessage message, cairo_t* cr = nullptr, double width = 0, double height = 0,
           int page = 0);
  void EndPreview();

  CWhiteBoardPane* owner_;
  std::weak_ptr<void> alive_;
  bool previewing_ = false;
  bool destroyed_ = false;
  int pages_ = 0;
  ::print::Orientation orientation_ = ::print::Orientation::kPortrait;
  std::vector<PrintMessage> sent_;
  std::string error_;
};

}  // namespace whiteboard::pane
