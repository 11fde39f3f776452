/*
 * Draws each channel's pictures into its part of a window, and local previews into windows of
 * their own. The state sits in targets_, previews_ and background_ under m_; methods change it
 * there, gather what has to be drawn, and post the drawing to the window's owner thread after
 * letting go of the lock. A channel needs a window from Add and then Start before Present draws
 * for it. Queued drawing shares the channel's Place and reads it only when it runs, so it follows
 * a move. Areas given up are painted black, except where other pictures stand.
 */
#include "Renderers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "EngineImpl.h"
#include "gdi/Codec.h"
#include "gdi/DC.h"
#include "gdi/Font.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace engine {

namespace {

// Each edge is rounded by itself, not as a position plus a size, so neighbours sharing a fraction
// meet without a gap: at width 101, an edge at 0.5 becomes 51 for both.
ui::RECT InClient(Fractions f, const ui::RECT& client) {
  auto at = [](float v, int size) { return static_cast<int>(std::lround(v * float(size))); };
  const int w = client.Width(), h = client.Height();
  return ui::RECT{at(f.left, w), at(f.top, h), at(f.right, w), at(f.bottom, h)};
}

bool SamePlace(const Fractions& a, const Fractions& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// A null picture or place is simply ignored, so callers pass an idle picture without checking that
// there is one. The posted work holds shared pointers, which keep both alive until it has run.
void PresentInWindow(ui::HWND window, std::shared_ptr<const gdi::Bitmap> picture,
                     std::shared_ptr<const Place> place) {
  if (!window || !picture || picture->IsNull() || !place) return;
  ui::PostToOwnerThread(window, [window, picture, place] {
    ui::RECT client{};
    if (!ui::GetClientRect(window, &client)) return;
    ui::DrawVideoFrame(window, *picture, InClient(place->Get(), client));
  });
}

void ClearLeftArea(LeftArea left) {
  if (!left.window) return;
  // Copied first because left is moved into the lambda within the same call, and the order in
  // which arguments are evaluated is not fixed.
  const ui::HWND window = left.window;
  ui::PostToOwnerThread(window, [left = std::move(left)] {
    ui::RECT client{};
    if (!ui::GetClientRect(left.window, &client)) return;
    gdi::Region area(InClient(left.left, client));
    // The kept places are read now, not when the area was given up, so a neighbour that has moved
    // since is spared where it stands at this moment.
    for (const auto& k : left.kept) area.Subtract(gdi::Region(InClient(k->Get(), client)));
    if (area.IsEmpty()) return;
    // A single opaque black pixel, built once and stretched over every rectangle.
    static const gdi::Bitmap black = [] {
      gdi::Bitmap b(1, 1);
      b.Fill(0xFF000000u);
      return b;
    }();
    for (const ui::RECT& r : area.Rects()) ui::DrawVideoFrame(left.window, black, r);
  });
}

// Gives null for an empty path, anything but a regular file, or data that does not decode; SetText
// relies on that to tell a picture from plain text. Only the first frame of an image is used.
std::shared_ptr<const gdi::Bitmap> LoadPicture(const std::wstring& path) {
  if (path.empty()) return nullptr;
  std::filesystem::path p(Narrow(path));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return nullptr;
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  gdi::DecodedImage image;
  if (gdi::DecodeImage(bytes, image) != gdi::CodecError::None || image.frames.empty())
    return nullptr;
  return std::make_shared<const gdi::Bitmap>(std::move(image.frames.front().bitmap));
}

int Renderers::Add(ui::HWND window, int ch, int zOrder, Fractions where) {
  if (!window) return -1;
  std::optional<LeftArea> vacated;
  {
    std::lock_guard<std::mutex> lock(m_);
    // The entry may already exist without a window, made by SetLabel, SetText, SetRotation or
    // SetInactive; what they set is kept. This is why other methods check the window as well as
    // the entry.
    Target& t = targets_[ch];
    // Must run before the window and place are replaced, since it describes the old ones.
    if (t.window && t.started) vacated = VacatedLocked(ch, t.window, t.place->Get());
    t.window = window;
    t.zOrder = zOrder;
    // A fresh place: pictures still queued for an earlier window keep theirs.
    t.place = std::make_shared<Place>();
    t.place->Set(where);
    t.started = false;
    t.drawn = false;
  }
  if (vacated) ClearLeftArea(std::move(*vacated));
  return 0;
}

int Renderers::Configure(int ch, int zOrder, Fractions where) {
  std::optional<LeftArea> vacated;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = targets_.find(ch);
    if (it == targets_.end() || !it->second.window) return -1;
    Target& t = it->second;
    t.zOrder = zOrder;
    const Fractions left = t.place->Get();
    // An unchanged place needs no repaint; the new zOrder has been stored by then.
    if (SamePlace(left, where)) return 0;
    t.place->Set(where);
    if (!t.started) return 0;
    vacated = VacatedLocked(ch, t.window, left);
    // The picture's own new place is spared too, so only what it uncovers turns black: moving from
    // 0–0.5 to 0.25–0.75 across clears just 0–0.25.
    if (t.drawn) vacated->kept.push_back(t.place);
  }
  ClearLeftArea(std::move(*vacated));
  return 0;
}

int Renderers::Remove(int ch) {
  std::optional<LeftArea> vacated;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = targets_.find(ch);
    if (it == targets_.end() || !it->second.window) return -1;
    if (it->second.started) vacated = VacatedLocked(ch, it->second.window, it->second.place->Get());
    // The label, text and rotation go with the entry, so a later Add starts from defaults.
    targets_.erase(it);
  }
  if (vacated) ClearLeftArea(std::move(*vacated));
  return 0;
}

// The engine draws the window's whole video area: where a picture stood and
// none stands any more turns black, as around the pictures. m_ held.
LeftArea Renderers::VacatedLocked(int ch, ui::HWND window, Fractions left) const {
  LeftArea v{window, left, {}};
  // A channel that has started but drawn nothing has no picture to protect, so its place may turn
  // black.
  for (const auto& [other, o] : targets_)
    if (other != ch && o.window == window && o.started && o.drawn) v.kept.push_back(o.place);
  return v;
}

int Renderers::Start(int ch) {
  std::shared_ptr<const gdi::Bitmap> idle;
  ui::HWND window;
  std::shared_ptr<const Place> place;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = targets_.find(ch);
    if (it == targets_.end() || !it->second.window) return -1;
    it->second.started = true;
    idle = IdlePicture(it->second);
    window = it->second.window;
    place = it->second.place;
  }
  // Until the first picture arrives the idle picture stands there.
  PresentInWindow(window, idle, place);
  return 0;
}

// The entry stays, so Start can resume with the same window, place and label. Stopping a channel
// that is not started returns -1.
int Renderers::Stop(int ch) {
  LeftArea vacated;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = targets_.find(ch);
    if (it == targets_.end() || !it->second.window || !it->second.started) return -1;
    it->second.started = false;
    vacated = VacatedLocked(ch, it->second.window, it->second.place->Get());
  }
  ClearLeftArea(std::move(vacated));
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

// The text may be the path of a picture: if it loads, it becomes the channel's idle picture,
// otherwise the words are drawn over the video. A negative untilMs never expires.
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

// Call with m_ held. The channel's own picture goes before the common background; the result is
// null when neither is set.
std::shared_ptr<const gdi::Bitmap> Renderers::IdlePicture(const Target& t) const {
  return t.textPicture ? t.textPicture : background_;
}

namespace {

// The label at the top left; overlay text across the middle.
void DrawCaption(gdi::Bitmap& picture, const std::wstring& text, const std::wstring& face, int size,
                 bool middle) {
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

// The label's size is given in the window's pixels: the picture is
// scaled into its place afterwards, so the size is scaled the other way
// (a 320 x 240 picture in a 160-pixel-high cell draws its 12-pixel name
// 18 high).
int LabelSizeInPicture(ui::HWND window, const Place* place, int size, const gdi::Bitmap& picture) {
  ui::RECT client{};
  if (place == nullptr || !ui::GetClientRect(window, &client)) return size;
  const ui::RECT shown = InClient(place->Get(), client);
  // A place without height would divide by zero, so the size stays unscaled.
  if (shown.Height() <= 0) return size;
  return static_cast<int>(
      std::lround(double(size) * double(picture.Height()) / double(shown.Height())));
}

}  // namespace

void Renderers::Present(int ch, const VideoFrame& frame, int64_t nowMs) {
  Target t;
  std::shared_ptr<const gdi::Bitmap> idle;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = targets_.find(ch);
    if (it == targets_.end() || !it->second.window || !it->second.started) return;
    // Expiry is checked only when a frame arrives: with textUntilMs 5000, a frame at 5000 already
    // comes without the text.
    if (it->second.textUntilMs >= 0 && nowMs >= it->second.textUntilMs) {
      it->second.text.clear();
      it->second.textPicture.reset();
      it->second.textUntilMs = -1;
    }
    // Working on a copy lets the conversion and caption drawing below run without the lock.
    t = it->second;
    idle = IdlePicture(t);
    if (!t.inactive || idle) it->second.drawn = true;  // pictures keep coming
    // -1 means there is no live picture to grow old, so ClearStale passes over an inactive
    // channel.
    it->second.lastPictureMs = t.inactive ? -1 : nowMs;
  }
  if (t.inactive) {
    PresentInWindow(t.window, idle, t.place);
    return;
  }

  // Captions go on after the rotation, so they are not turned with the video, and before the
  // picture is shared with the window's thread.
  auto picture = std::make_shared<gdi::Bitmap>(ToBitmap(frame, t.rotation));
  DrawCaption(*picture, t.label, t.labelFont, LabelSizeInPicture(t.window, t.place.get(), t.labelSize, *picture), false);
  DrawCaption(*picture, t.text, L"", 14, true);
  PresentInWindow(t.window, std::move(picture), t.place);
}

void Renderers::ClearStale(int64_t nowMs, int64_t staleMs) {
  struct Clearing {
    ui::HWND window;
    std::shared_ptr<const gdi::Bitmap> idle;
    std::shared_ptr<const Place> place;
    LeftArea left;
  };
  std::vector<Clearing> clearing;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [ch, t] : targets_) {
      // With staleMs 3000, a picture last seen at 10000 is cleared from 13000 on.
      if (!t.window || !t.started || t.lastPictureMs < 0 || nowMs - t.lastPictureMs < staleMs)
        continue;
      // Clears once per silence; the next active frame in Present sets the time again.
      t.lastPictureMs = -1;
      auto idle = IdlePicture(t);
      t.drawn = idle != nullptr;
      clearing.push_back({t.window, idle, t.place,
                          idle ? LeftArea{} : VacatedLocked(ch, t.window, t.place->Get())});
    }
  }
  for (auto& c : clearing) {
    if (c.idle)
      PresentInWindow(c.window, c.idle, c.place);
    else
      ClearLeftArea(std::move(c.left));
  }
}

void Renderers::AddPreview(ui::HWND window) {
  std::lock_guard<std::mutex> lock(m_);
  // A window is listed once however often it is added, so one RemovePreview is enough.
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
  // Without previews the frame is not converted at all.
  if (windows.empty()) return;
  auto picture = std::make_shared<const gdi::Bitmap>(ToBitmap(frame));
  // Previews have no place of their own; one default-built Place serves them all and never
  // changes.
  static const auto whole = std::make_shared<const Place>();
  for (ui::HWND w : windows) PresentInWindow(w, picture, whole);
}

}  // namespace engine
