/*
 * Lets the user load a picture by choosing or dropping it, select a part of it with the mouse or
 * the arrow keys, and upload that part as a JPEG. LoadPicture prepares the picture and two
 * prerendered views, editor_ holds the selection, and Rebuild derives cut_, which the previews
 * show and Save encodes. Save starts a worker thread, where RunUpload waits for the upload
 * callbacks and posts the outcome back as kResultMessage. lock_ guards jpeg_, result_ and ending_,
 * which the worker shares with the callbacks and the window. The dialog ends with 1 after a
 * successful upload and with 2 when closed.
 */
#include "widgets/ModifyAvatarDlg.h"

#include <chrono>

#include "gdi/Codec.h"
#include "shell/PictureHelpers.h"
#include "shell/PumpMessages.h"
#include "skin/SkinFile.h"
#include "widgets/TreatMentDlg.h"

namespace {

constexpr char kFailed[] = "修改头像失败";

gdi::plus::RectF F(const gdi::RECT& r) {
  return gdi::plus::RectF(static_cast<float>(r.left), static_cast<float>(r.top),
                          static_cast<float>(r.Width()), static_cast<float>(r.Height()));
}

}  // namespace

CUIModifyAvatar::CUIModifyAvatar(HWND parent, AvatarServices services)
    : CUIModalBaseWnd(parent), services_(std::move(services)) {
  frameImage_ = LoadImageFromFile(LibUIDK::CUIMgr::GetUIResourcePath() + "AvatarLarge.png");
}

// The worker reaches this object through a raw pointer, so it has to finish before the members go.
// ending_ is set under lock_, because the waiting thread could otherwise test it, miss the change
// and sleep on until its time limit.
CUIModifyAvatar::~CUIModifyAvatar() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  PumpMessagesWhile(&worker_.running);
  worker_.End();
  if (callbackAdded_ && services_.removeCallback) services_.removeCallback(this);
}

int CUIModifyAvatar::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) != 0) return -1;
  // The progress pop-up is created here but stays hidden until Save needs it.
  popup_ = std::make_unique<CTreatMentDlg>("quorvane.gif", this, false);
  if (popup_->Create()) {
    popup_->SetTitle("正在修改头像...");
    popup_->ShowDialog(false);
  }
  ui::DragAcceptFiles(m_hWnd, 1);
  if (!services_.presentAvatarFile.empty())
    present_ = LoadImageFromFile(services_.presentAvatarFile);
  if (services_.addCallback) {
    services_.addCallback(this);
    // The destructor withdraws the callback only if this flag shows that it was registered.
    callbackAdded_ = true;
  }
  Invalidate(false);
  return 0;
}

// Wakes the worker and waits for it before the base class handles the destruction, since RunUpload
// posts its result to m_hWnd.
void CUIModifyAvatar::OnDestroy() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  PumpMessagesWhile(&worker_.running);
  CUIModalBaseWnd::OnDestroy();
}

void CUIModifyAvatar::Show(const std::string& text) {
  if (services_.showMessage) services_.showMessage(text);
}

// Drops the old picture first, so after a failed load the selection is gone and the previews fall
// back to the present avatar. The new picture is kept only once it has also been fitted into
// kView.
bool CUIModifyAvatar::LoadPicture(const std::string& path, bool dropped) {
  picture_ = gdi::Bitmap();
  bright_ = gdi::Bitmap();
  dim_ = gdi::Bitmap();
  cut_ = gdi::Bitmap();
  editor_.Clear();
  avatar::LoadedPicture loaded = avatar::LoadPicture(path, dropped);
  if (!loaded.error.empty()) {
    Show(loaded.error);
    Invalidate(false);
    return false;
  }
  const avatar::Fit fit = avatar::FitIntoView(loaded.flat.Width(), loaded.flat.Height(), kView);
  if (!fit.error.empty()) {
    Show(fit.error);
    Invalidate(false);
    return false;
  }
  picture_ = std::move(loaded.flat);
  editor_.Reset(fit.image);
  // The bright and the darkened view are drawn once per picture: moving
  // the selection is then two copies.
  const gdi::RECT client = m_hWnd ? GetClientRect() : gdi::RECT{0, 0, 615, 440};
  // Both views have the size of the client area, so DrawExtras can use one rectangle as source and
  // destination without converting coordinates.
  bright_ = gdi::Bitmap(client.Width(), client.Height());
  bright_.Fill(0xFFFCFCFC);
  {
    gdi::plus::Graphics g(&bright_);
    g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
    g.DrawImage(picture_, F(fit.image),
                gdi::plus::RectF(0, 0, static_cast<float>(picture_.Width()),
                                 static_cast<float>(picture_.Height())));
  }
  dim_ = bright_.Clone();
  {
    gdi::Bitmap black(client.Width(), client.Height());
    black.Fill(0xFF000000);
    gdi::plus::Graphics g(&dim_);
    const gdi::plus::RectF all(0, 0, static_cast<float>(client.Width()),
                               static_cast<float>(client.Height()));
    // Black at 100/255 opacity leaves 155/255 of a colour value: the 252 of the background becomes
    // about 153.
    g.DrawImage(black, all, all, 100.0f / 255.0f);
  }
  Rebuild();
  return true;
}

void CUIModifyAvatar::DropFiles(const std::vector<std::string>& paths) {
  if (paths.size() > 1) {
    Show("一次只能拖放一个图片.");
    return;
  }
  if (paths.empty() || paths[0].empty()) return;
  LoadPicture(paths[0], true);
}

// Cuts from the loaded picture and not from the scaled view. The image rectangle goes along
// because the selection is in window coordinates.
void CUIModifyAvatar::Rebuild() {
  cut_ = editor_.HasPicture() ? avatar::Crop(picture_, editor_.Image(), editor_.Current())
                              : gdi::Bitmap();
  if (m_hWnd) Invalidate(false);
}

void CUIModifyAvatar::DrawExtras(gdi::DC& dc) {
  gdi::plus::Graphics g(&dc);
  g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
  gdi::RECT frame{kView.left - 1, kView.top - 1, kView.right + 1, kView.bottom + 2};
  if (frameImage_) g.DrawImage(*frameImage_, F(frame));
  if (!picture_.IsNull() && !bright_.IsNull()) {
    dc.FillSolidRect(kView, gdi::RGB(0xFC, 0xFC, 0xFC));
    const gdi::RECT& image = editor_.Image();
    // The dark view covers the image first, then the bright one is copied over the selection,
    // which leaves the surroundings dimmed.
    g.DrawImage(dim_, F(image), F(image));
    const avatar::Selection& s = editor_.Current();
    const gdi::plus::RectF sel(s.left, s.top, s.Width(), s.Height());
    g.DrawImage(bright_, sel, sel);
  }
  // Previews: the cut-out, or the present avatar before a picture is chosen.
  const int px = kView.right + 20;
  const gdi::RECT big{px, kView.top + 25, px + 100, kView.top + 125};
  const gdi::RECT small{px + 20, big.bottom + 50, px + 80, big.bottom + 110};
  for (const gdi::RECT& r : {big, small}) {
    dc.FillSolidRect(r, gdi::RGB(255, 255, 255));
    if (!cut_.IsNull()) {
      g.DrawImage(cut_, F(r), gdi::plus::RectF(0, 0, avatar::kCropSide, avatar::kCropSide));
    } else if (present_) {
      g.DrawImage(*present_, F(r));
    }
  }
  if (!picture_.IsNull()) {
    const avatar::Selection& s = editor_.Current();
    const int l = static_cast<int>(s.left), t = static_cast<int>(s.top);
    // The right and bottom edges are exclusive, so the last pixel lies one before them: a
    // selection from 10 to 110 gives l = 10, r = 109 and a centre line at 59.
    const int r = static_cast<int>(s.right) - 1, b = static_cast<int>(s.bottom) - 1;
    dc.FillSolidRect(gdi::RECT{l, t, r + 1, t + 1}, frameColour_);
    dc.FillSolidRect(gdi::RECT{l, b, r + 1, b + 1}, frameColour_);
    dc.FillSolidRect(gdi::RECT{l, t, l + 1, b + 1}, frameColour_);
    dc.FillSolidRect(gdi::RECT{r, t, r + 1, b + 1}, frameColour_);
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    for (int y = t + 1; y < b; y += 2)
      dc.FillSolidRect(gdi::RECT{cx, y, cx + 1, y + 1}, gdi::RGB(255, 255, 255));
    for (int x = l + 1; x < r; x += 2)
      dc.FillSolidRect(gdi::RECT{x, cy, x + 1, cy + 1}, gdi::RGB(255, 255, 255));
    for (int hx : {l, cx, r})
      for (int hy : {t, cy, b}) {
        // Three by three positions less the centre leave eight handles of 4 by 4 pixels.
        if (hx == cx && hy == cy) continue;
        dc.FillSolidRect(gdi::RECT{hx - 2, hy - 2, hx + 2, hy + 2}, frameColour_);
      }
  }
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = 13;
  lf.lfWeight = 300;
  const gdi::Font old = dc.SelectFont(gdi::Font(lf));
  dc.SetBkMode(gdi::TRANSPARENT);
  // The dark skin needs a light text.
  dc.SetTextColor(gdi::RGB(0xc8, 0xc8, 0xd0));
  gdi::RECT caption{px, kView.top, px + 100, kView.top + 20};
  dc.DrawText("预览：", caption, gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
  gdi::RECT size100{px, big.bottom + 10, px + 100, big.bottom + 30};
  dc.DrawText("100x100", size100, gdi::DT_CENTER | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
  gdi::RECT size60{px, small.bottom + 10, px + 100, small.bottom + 30};
  dc.DrawText("60x60", size60, gdi::DT_CENTER | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
  dc.SelectFont(old);
}

void CUIModifyAvatar::OnPaint() {
  CUIModalBaseWnd::OnPaint();
  gdi::DC* dc = ui::GetDC(m_hWnd);
  if (!dc) return;
  DrawExtras(*dc);
  ui::ReleaseDC(m_hWnd, dc);
}

void CUIModifyAvatar::ChooseCursor(gdi::POINT pt) {
  // During a drag the grabbed part decides, so the cursor keeps its shape when the pointer runs
  // off the handle.
  int part = editor_.Dragging() ? editor_.DraggedPart()
                                : avatar::HitTest(editor_.Current(), static_cast<float>(pt.x),
                                                  static_cast<float>(pt.y));
  uintptr_t id = ui::IDC_ARROW;
  if (editor_.Moving()) {
    id = ui::IDC_SIZEALL;
  } else if (part == (avatar::kLeft | avatar::kTop) || part == (avatar::kRight | avatar::kBottom)) {
    id = ui::IDC_SIZENWSE;
  } else if (part == (avatar::kRight | avatar::kTop) || part == (avatar::kLeft | avatar::kBottom)) {
    id = ui::IDC_SIZENESW;
  } else if (part == avatar::kLeft || part == avatar::kRight) {
    id = ui::IDC_SIZEWE;
  } else if (part == avatar::kTop || part == avatar::kBottom) {
    id = ui::IDC_SIZENS;
  } else if (editor_.HasPicture() &&
             editor_.Current().Contains(static_cast<float>(pt.x), static_cast<float>(pt.y))) {
    id = ui::IDC_SIZEALL;
  }
  ui::SetCursor(ui::LoadCursor(id));
}

void CUIModifyAvatar::OnLButtonDown(UINT flags, gdi::POINT pt) {
  editor_.Press(pt);
  if (kView.Contains(pt) && editor_.HasPicture()) {
    ChooseCursor(pt);
    Invalidate(false);
    // Capture keeps the mouse messages coming when the drag leaves the window; OnLButtonUp
    // releases it.
    ui::SetCapture(m_hWnd);
    return;
  }
  CUIModalBaseWnd::OnLButtonDown(flags, pt);
}

void CUIModifyAvatar::OnMouseMove(UINT flags, gdi::POINT pt) {
  if (editor_.HasPicture() && editor_.Dragging() && (flags & ui::MK_LBUTTON)) {
    editor_.Drag(pt);
    Invalidate(false);
  }
  ChooseCursor(pt);
  CUIModalBaseWnd::OnMouseMove(flags, pt);
}

void CUIModifyAvatar::OnLButtonUp(UINT flags, gdi::POINT pt) {
  const bool had = editor_.Dragging();
  editor_.Release();
  if (had && editor_.HasPicture()) {
    ChooseCursor(pt);
    // The cut-out is made once, when the drag ends; until then the previews show the previous one.
    Rebuild();
  }
  ui::ReleaseCapture();
  CUIModalBaseWnd::OnLButtonUp(flags, pt);
}

bool CUIModifyAvatar::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kSave:
      Save();
      return true;
    case kClose:
      EndDialog(2);
      return true;
    case kChoose: {
      const std::string path =
          services_.choosePicture ? services_.choosePicture(m_hWnd, kPictureFilter) : std::string();
      if (!path.empty()) LoadPicture(path, false);
      return true;
    }
    default:
      return CUIModalBaseWnd::OnCommand(wParam, lParam);
  }
}

bool CUIModifyAvatar::PreTranslateMessage(MSG* msg) {
  // Arrow keys move the selection when the dialog itself, not a child control, receives them; the
  // message still goes on to the base class.
  if (msg->message == ui::WM_KEYDOWN && msg->hwnd == m_hWnd && HasPicture()) {
    int dx = 0, dy = 0;
    switch (msg->wParam) {
      case ui::VK_LEFT:
        dx = -1;
        break;
      case ui::VK_RIGHT:
        dx = 1;
        break;
      case ui::VK_UP:
        dy = -1;
        break;
      case ui::VK_DOWN:
        dy = 1;
        break;
      default:
        break;
    }
    if (dx != 0 || dy != 0) {
      editor_.Nudge(dx, dy);
      Rebuild();
    }
  }
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}

LRESULT CUIModifyAvatar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_DROPFILES) {
    auto drop = reinterpret_cast<ui::HDROP>(wParam);
    // Index 0xFFFFFFFF asks for the number of files. The paths are copied out before DragFinish
    // frees the handle.
    const UINT count = ui::DragQueryFile(drop, 0xFFFFFFFF, nullptr);
    std::vector<std::string> paths;
    for (UINT i = 0; i < count; ++i) {
      std::string path;
      ui::DragQueryFile(drop, i, &path);
      paths.push_back(path);
    }
    ui::DragFinish(drop);
    DropFiles(paths);
    return 0;
  }
  if (msg == kResultMessage) {
    if (popup_ && popup_->m_hWnd) popup_->ShowDialog(false);
    // A failure leaves the dialog open with the picture in place, so saving can be tried again.
    if (wParam == 1) {
      EndDialog(1);
    } else {
      Show(kFailed);
    }
    return 0;
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

void CUIModifyAvatar::Save() {
  if (cut_.IsNull() || picture_.IsNull()) {
    EndDialog(2);
    return;
  }
  if (worker_.IsRunning()) return;
  std::vector<uint8_t> jpeg;
  if (gdi::EncodeImage(cut_, gdi::ImageFormat::Jpeg, kJpegQuality, jpeg) != gdi::CodecError::None ||
      jpeg.empty()) {
    Show(kFailed);
    return;
  }
  {
    // The state is reset before the worker starts: a result left by an earlier attempt would end
    // the new wait at once.
    std::lock_guard<std::mutex> hold(lock_);
    jpeg_ = std::move(jpeg);
    result_ = -1;
    ending_ = false;
  }
  if (popup_ && popup_->m_hWnd) popup_->ShowDialog(true);
  if (!worker_.Begin(&UploadProc, this)) {
    if (popup_ && popup_->m_hWnd) popup_->ShowDialog(false);
    Show(kFailed);
  }
}

unsigned CUIModifyAvatar::UploadProc(void* parameter) {
  auto* self = static_cast<CUIModifyAvatar*>(parameter);
  self->worker_.running = 1;
  self->RunUpload();
  self->worker_.running = 0;
  return 0;
}

void CUIModifyAvatar::RunUpload() {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A copy lets the upload run without lock_, which the callbacks need to report their result.
    bytes = jpeg_;
  }
  bool ok = false;
  if (!bytes.empty() && services_.upload && services_.upload(1, bytes) == 0) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is tested before sleeping, so a result that arrived before the wait began is
    // not lost. If kUploadLimitMs passes without one, result_ is still -1 and the attempt counts
    // as failed.
    changed_.wait_for(hold, std::chrono::milliseconds(kUploadLimitMs),
                      [this] { return result_ != -1 || ending_; });
    ok = result_ == 1 && !ending_;
    jpeg_.clear();
  }
  if (ok && services_.uploaded) services_.uploaded(bytes);
  // The worker leaves the dialog and the pop-up to the window's thread and just posts the outcome.
  ui::PostMessage(m_hWnd, kResultMessage, ok ? 1 : 0, 0);
}

void CUIModifyAvatar::OnAvatarUploadProgress(const im::UID&, int total, int sent) {
  // The upload counts as done when sent reaches total: 4096 of 5000 is passed over, 5000 of 5000
  // sets result_ to 1. A total of 0 is rejected first, as 0 of 0 would look finished.
  if (total <= 0 || sent != total) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    result_ = 1;
  }
  changed_.notify_all();
}

void CUIModifyAvatar::OnAvatarUploadFailed(const im::UID&, bool flag, int) {
  if (flag) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    result_ = 0;
  }
  changed_.notify_all();
}
