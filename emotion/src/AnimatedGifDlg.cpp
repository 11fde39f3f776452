/*
 * Shows one picture, animated if it has several frames, with its tip text below in a small popup
 * that does not take the focus. ShowPicture reads, decodes and scales the file into the frame
 * list, sizes the window around picture and text, and starts a timer. OnTimer steps through the
 * frames, and PaintTo draws the current one. Create must come before ShowPicture, which resizes
 * the window and sets its timer.
 */
#include <algorithm>
#include <fstream>

#include "PaintHelpers.h"
#include "emotion/EmotionCatalogue.h"
#include "emotion/EmotionDialogs.h"

namespace {

constexpr UINT_PTR kFrameTimer = 1;
// Frames shorter than this are shown this long, as browsers do.
constexpr int kMinFrameMs = 20;

// Measuring in ShowPicture and drawing in PaintTo share this font, so the measured text fits its
// rectangle.
gdi::Font TipFont() { return emotion::PaintFont(14, gdi::FW_MEDIUM, false); }

}  // namespace

CAnimatedGifDlg::CAnimatedGifDlg(HWND parent) : parent_(parent) {}

CAnimatedGifDlg::~CAnimatedGifDlg() {
  if (m_hWnd != nullptr) DestroyWindow();
}

bool CAnimatedGifDlg::Create() {
  // Disabled and never activated: the picker keeps the input.
  return CreateEx(ui::WS_EX_NOACTIVATE | ui::WS_EX_TOOLWINDOW,
                  RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "",
                  ui::WS_POPUP | ui::WS_DISABLED, gdi::RECT{0, 0, 40, 40}, parent_, 0);
}

gdi::SIZE CAnimatedGifDlg::PictureSize() const {
  if (frames_.empty()) return {0, 0};
  return {frames_.front().bitmap.Width(), frames_.front().bitmap.Height()};
}

// Starts by hiding the old picture, so any failure leaves the window hidden with no frames.
bool CAnimatedGifDlg::ShowPicture(const std::string& path, const std::string& tip) {
  HidePicture();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The file is opened at its end, so tellg gives the size. A failed tellg (-1) turns into a huge
  // value and is refused by the cap.
  const auto size = static_cast<std::size_t>(in.tellg());
  if (size == 0 || size > emotion::kMaxPictureBytes) return false;
  std::vector<uint8_t> bytes(size);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  gdi::DecodedImage image;
  if (!in || gdi::DecodeImage(bytes, image) != gdi::CodecError::None) return false;
  for (auto& frame : image.frames) {
    frames_.push_back(
        {emotion::FitInto(frame.bitmap, kMaxPicture), std::max(frame.delayMs, kMinFrameMs)});
  }
  frame_ = 0;
  tip_ = tip;

  gdi::Bitmap scratch(1, 1);
  gdi::DC measure(&scratch);
  measure.SelectFont(TipFont());
  const gdi::SIZE text = measure.GetTextExtent(tip_);
  const gdi::SIZE picture = PictureSize();
  int width = std::max<int>(picture.cx, text.cx) + 2 * kMargin;
  const int height = picture.cy + text.cy + 3 * kMargin;
  // Never narrower than high: a 40 × 90 picture with 60 × 16 text gives width 60 + 2 margins and
  // height 106 + 3 margins, so the width is raised to the height.
  width = std::max(width, height);
  SetWindowPos(nullptr, 0, 0, width, height,
               ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  textRect_ = {1, picture.cy + 2 * kMargin, width - 1, height - kMargin};
  if (frames_.size() > 1) SetTimer(kFrameTimer, static_cast<UINT>(frames_.front().delayMs));
  ShowWindow(ui::SW_SHOWNA);
  Invalidate(false);
  return true;
}

void CAnimatedGifDlg::HidePicture() {
  if (m_hWnd != nullptr) {
    ShowWindow(ui::SW_HIDE);
    KillTimer(kFrameTimer);
  }
  frames_.clear();
  frame_ = 0;
}

void CAnimatedGifDlg::OnTimer(UINT_PTR id) {
  // With fewer than two frames there is nothing to step, and the modulo below never sees zero.
  if (id != kFrameTimer || frames_.size() < 2) return CWnd::OnTimer(id);
  frame_ = (frame_ + 1) % frames_.size();
  // Each frame has its own delay, so the timer is set again at every step.
  SetTimer(kFrameTimer, static_cast<UINT>(frames_[frame_].delayMs));
  Invalidate(false);
}

void CAnimatedGifDlg::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  region_ = gdi::Region::RoundRect({0, 0, cx + 1, cy + 1}, 3, 3);
  ui::SetWindowRgn(m_hWnd, &region_, 1);
}

void CAnimatedGifDlg::PaintTo(gdi::DC& dc) const {
  const gdi::RECT client = GetClientRect();
  dc.FillSolidRect(client, gdi::RGB(255, 255, 255));
  if (!frames_.empty()) {
    const gdi::Bitmap& b = frames_[frame_].bitmap;
    dc.DrawBitmap(b, (client.right - b.Width()) / 2, kMargin, b.Width(), b.Height(), nullptr);
  }
  dc.SelectFont(TipFont());
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::RGB(50, 50, 50));
  gdi::RECT text = textRect_;
  dc.DrawText(tip_, text, gdi::DT_CENTER | gdi::DT_SINGLELINE);
  // Drawn last so that neither picture nor text covers the border.
  emotion::FrameOneRect(dc, client, gdi::RGB(120, 120, 120));
}

void CAnimatedGifDlg::OnPaint() {
  const gdi::RECT client = GetClientRect();
  emotion::PaintBuffered(m_hWnd, client.right, client.bottom, [this](gdi::DC& dc) { PaintTo(dc); });
}
