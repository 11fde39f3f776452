#include "Renderers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EngineImpl.h"
#include "gdi/Codec.h"
#include "gdi/DC.h"
#include "gdi/Font.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace engine {

void PresentInWindow(ui::HWND window, std::shared_ptr<const gdi::Bitmap> picture,
                     Fractions where) {
  if (!window || !picture || picture->IsNull()) return;
  ui::PostToOwnerThread(window, [window, picture, where] {
    ui::RECT client{};
    if (!ui::GetClientRect(window, &client)) return;
    auto at = [](float f, int size) { return static_cast<int>(std::lround(f * float(size))); };
    int w = client.Width(), h = client.Height();
    ui::RECT dst{at(where.left, w), at(where.top, h), at(where.right, w), at(where.bottom, h)};
    ui::DrawVideoFrame(window, *picture, dst);
  });
}

std::shared_ptr<const gdi::Bitmap> LoadPicture(const std::wstring& path) {
  if (path.empty()) return nullptr;
  std::filesystem::path p(Narrow(path));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return nullptr;
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  gdi::DecodedImage image;
  if (gdi::DecodeImage(bytes, image) != gdi::CodecError::None || image.frames.empty())
    return nullptr;
  return std::make_shared<const gdi::Bitmap>(std::move(image.frames.front().bitmap));
}

int Renderers::Add(ui::HWND window, int ch, int zOrder, Fractions where) {
  if (!window) return -1;
  std::lock_guard<std::mutex> lock(m_);
  Target& t = targets_[ch];
  t.window = window;
  t.zOrder = zOrder;
  t.where = where;
  t.started = false;
  return 0;
}

int Renderers::Configure(int ch, int zOrder, Fractions where) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = targets_.find(ch);
  if (it == targets_.end() || !it->second.window) return -1;
  it->second.zOrder = zOrder;
  it->second.where = where;
  return 0;
}

int Renderers::Remove(int ch) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = targets_.find(ch);
  if (it == targets_.end() || !it->second.window) return -1;
  targets_.erase(it);
  return 0;
}

int Renderers::Start(int ch) {
  std::shared_ptr<const gdi::Bitmap> idle;
  ui::HWND window;
  Fractions where;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = targets_.find(ch);
    if (it == targets_.end() || !it->second.window) return -1;
    it->second.started = true;
    idle = IdlePicture(it->second);
    window = it->second.window;
    where = it->second.where;
  }
  // Until the first picture arrives the idle picture stands there.
  PresentInWindow(window, idle, where);
  return 0;
}

int Renderers::Stop(int ch) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = targets_.find(ch);
  if (it == targets_.end() || !it->second.window || !it->second.started) return -1;
  it->second.started = false;
  return 0;
}

int Renderers::SetLabel(int ch, const std::wstring& text, const std::wstring& font, int size) {
  std::lock_guard<std::mutex> lock(m_);
  Target& t = targets_[ch];
  t.label = text;
  t.labelFont = font;
  t.labelSize = size > 0 ? size : 12;
  return 0;
}

int Renderers::SetText(int ch, const std::wstring& text, int64_t untilMs) {
  auto picture = LoadPicture(text);  // outside the lock: reads a file
  std::lock_guard<std::mutex> lock(m_);
  Target& t = targets_[ch];
  t.text = picture ? std::wstring() : text;
  t.textPicture = picture;
  t.textUntilMs = untilMs;
  return 0;
}

void Renderers::SetRotation(int ch, int degrees) {
  std::lock_guard<std::mutex> lock(m_);
  targets_[ch].rotation = degrees;
}

void Renderers::SetInactive(int ch, bool inactive) {
  std::lock_guard<std::mutex> lock(m_);
  targets_[ch].inactive = inactive;
}

void Renderers::SetBackground(const std::wstring& path) {
  auto picture = LoadPicture(path);
  std::lock_guard<std::mutex> lock(m_);
  background_ = picture;
}

bool Renderers::IsRendering(int ch) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = targets_.find(ch);
  return it != targets_.end() && it->second.window && it->second.started;
}

std::shared_ptr<const gdi::Bitmap> Renderers::IdlePicture(const Target& t) const {
  return t.textPicture ? t.textPicture : background_;
}

namespace {

// The label at the top left; overlay text across the middle.
void DrawCaption(gdi::Bitmap& picture, const std::wstring& text, const std::wstring& face,
                 int size, bool middle) {
  if (text.empty()) return;
  gdi::DC dc(&picture);
  gdi::LOGFONT lf;
  lf.lfHeight = -std::max(6, size);
  lf.lfFaceName = face.empty() ? "Liberation Sans" : Narrow(face);
  gdi::Font font(lf);
  dc.SelectFont(font);
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::RGB(255, 255, 255));
  int y = middle ? (picture.Height() - std::max(6, size)) / 2 : 4;
  dc.TextOut(4, y, Narrow(text));
}

}  // namespace

void Renderers::Present(int ch, const VideoFrame& frame, int64_t nowMs) {
  Target t;
  std::shared_ptr<const gdi::Bitmap> idle;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = targets_.find(ch);
    if (it == targets_.end() || !it->second.window || !it->second.started) return;
    if (it->second.textUntilMs >= 0 && nowMs >= it->second.textUntilMs) {
      it->second.text.clear();
      it->second.textPicture.reset();
      it->second.textUntilMs = -1;
    }
    t = it->second;
    idle = IdlePicture(t);
  }
  if (t.inactive) {
    PresentInWindow(t.window, idle, t.where);
    return;
  }
  auto picture = std::make_shared<gdi::Bitmap>(ToBitmap(frame, t.rotation));
  DrawCaption(*picture, t.label, t.labelFont, t.labelSize, false);
  DrawCaption(*picture, t.text, L"", 14, true);
  PresentInWindow(t.window, std::move(picture), t.where);
}

void Renderers::AddPreview(ui::HWND window) {
  std::lock_guard<std::mutex> lock(m_);
  if (window && std::find(previews_.begin(), previews_.end(), window) == previews_.end())
    previews_.push_back(window);
}

void Renderers::RemovePreview(ui::HWND window) {
  std::lock_guard<std::mutex> lock(m_);
  std::erase(previews_, window);
}

bool Renderers::HasPreviews() {
  std::lock_guard<std::mutex> lock(m_);
  return !previews_.empty();
}

void Renderers::PresentPreviews(const VideoFrame& frame) {
  std::vector<ui::HWND> windows;
  {
    std::lock_guard<std::mutex> lock(m_);
    windows = previews_;
  }
  if (windows.empty()) return;
  auto picture = std::make_shared<const gdi::Bitmap>(ToBitmap(frame));
  for (ui::HWND w : windows) PresentInWindow(w, picture, Fractions{});
}

}  // namespace engine
