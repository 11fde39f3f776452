// Pictures that come onto a page from outside: picture files chosen by the
// user and screen captures.
#include <fstream>
#include <system_error>

#include "whiteboard/DrawCanvas.h"
#include "whiteboard/DrawView.h"
#include "whiteboard/PictureObjects.h"

using namespace whiteboard;
using namespace network::session;

// The interval is tested before the file dialog opens, so a user who is too early is told at once
// and not after choosing a file. InsertPictureFile tests it again with a fresh tick, because the
// dialog can stay open for long. An empty path ends the call without a message.
void CDrawView::OnInsertPicture(PointF pos) {
  CanvasHost* host = Host();
  if (canvas_->PictureInsertedWithin(host->TickCount(), kPictureIntervalMs)) {
    host->MessageBox(host->GetString(kTextPictureTooSoon));
    return;
  }
  const std::string path = host->ChoosePictureFile(host->GetString(kTextPictureFilter));
  if (!path.empty()) InsertPictureFile(path, pos);
}

int CDrawView::InsertPictureFile(const std::filesystem::path& path, PointF pos) {
  CanvasHost* host = Host();
  const uint32_t now = host->TickCount();
  if (canvas_->PictureInsertedWithin(now, kPictureIntervalMs)) {
    host->MessageBox(host->GetString(kTextPictureTooSoon));
    return 0;
  }
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // A file whose size can't be read, or that can't be opened, is dropped without a message and
  // without starting the interval.
  if (ec || !std::ifstream(path, std::ios::binary)) return 0;
  if (size > kMaxPictureFileBytes) {
    host->MessageBox("图片大小不得超过3MB");
    return 0;
  }
  // The interval starts before the picture is decoded, so a file that turns out to hold no usable
  // picture counts too.
  canvas_->PictureInserted(now);
  auto picture =
      std::make_unique<XToolPicture>(path.string(), 0.0f, 0.0f, LocalUserId(), pos.X, pos.Y,
                                     [host](const std::string& text) { host->MessageBox(text); });
  if (picture->IsEmpty()) {
    Invalidate(true);
    return 0;
  }
  // The ghost has to be cloned before the move below gives the picture away. Clone(false) keeps
  // the id, which is how the selected ghost and the page's object are matched later.
  std::unique_ptr<XToolDraw> ghost = picture->Clone(false);
  InsertTool(std::move(picture), true, true, true);
  Selection().DeleteContents();
  Selection().AddTool(std::move(ghost));
  Invalidate(true);
  return 1;
}

int CDrawView::CaptureScreen(int mode, bool newPage) {
  CanvasHost* host = Host();
  if (host->IsFullScreen()) {
    host->MessageBox("全屏模式无法截图");
    return 0;
  }
  // Both settings are kept in members because the bitmap arrives later, through OnCaptureFinished,
  // and OnSnapTimer reads snapNewPage_ only then.
  snapMode_ = mode;
  snapNewPage_ = newPage;
  if (!host->BeginGrabmoor()) return 0;
  if (!host->StartCapture(this)) return 0;
  host->EndGrabmoor();
  return 1;
}

void CDrawView::OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* user) {
  if (user != this || closing_ || !bitmap) return;
  snapBitmap_ = bitmap;
}

void CDrawView::OnSnapTimer() {
  // Moving the bitmap out empties the member, so one capture is inserted once and later ticks
  // return at the next line.
  std::shared_ptr<gdi::Bitmap> bitmap = std::move(snapBitmap_);
  if (!bitmap) return;
  const bool send = !IsOffline();
  if (snapNewPage_ && send) {
    // The page record goes out before InsertTool is called for the picture. Its bytes are zero
    // except for the two flags at offsets 51 and 52.
    std::vector<uint8_t> record(53, 0);
    record[51] = docBackground_ || Background() ? 1 : 0;
    record[52] = canvas_->IsFitDocument() ? 1 : 0;
    SendPageRecord(record, DRAW_ADDVIEW);
  }
  // The picture's corner is the page point now under the window's top left, so a scrolled page
  // gets it in view.
  const PointF corner = DeviceToPage(0, 0);
  auto picture = std::make_unique<XToolPicture>(*bitmap, corner.X, corner.Y);
  if (picture->IsEmpty()) return;
  picture->SetOwnerId(LocalUserId());
  std::unique_ptr<XToolDraw> ghost = picture->Clone(false);
  InsertTool(std::move(picture), true, send, true);
  Selection().DeleteContents();
  Selection().AddTool(std::move(ghost));
}
