/*
 * Decodes a picture from a file or a memory block, keeps it as one still or as a list of GIF
 * frames, and shows it through an off-screen surface. Loading drops the old picture, runs Parse
 * and prepares the surface last; Play then draws the still or starts a thread that composes frame
 * after frame. Painting copies the surface, so the window thread and the player thread share it
 * under surfaceMutex_. The frames have no lock: Stop must have joined the thread before they
 * change.
 */
#include "widgets/PictureEx.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gdi/Codec.h"

namespace {

enum class Block { App, Comment, Control, PlainText, Image, Trailer, Unknown };

// Colours of the system scheme the control uses for its background.
constexpr gdi::COLORREF kButtonFace = gdi::RGB(240, 240, 240);
constexpr gdi::COLORREF kMenu = gdi::RGB(240, 240, 240);
// A GIF starts with a 6-byte signature and a 7-byte screen descriptor; the global colour table, if
// there is one, follows.
constexpr size_t kScreenDescriptorEnd = 13;

// Reads the GIF block structure of one buffer. Every length is checked
// against the buffer's size.
class GifReader {
 public:
  GifReader(const uint8_t* data, size_t size) : d_(data), n_(size) {}

  Block Kind(size_t pos) const {
    if (pos >= n_) return Block::Unknown;
    if (d_[pos] == 0x2C) return Block::Image;
    if (d_[pos] == 0x3B) return Block::Trailer;
    if (d_[pos] != 0x21 || pos + 1 >= n_) return Block::Unknown;
    switch (d_[pos + 1]) {
      case 0xFF:
        return Block::App;
      case 0xFE:
        return Block::Comment;
      case 0xF9:
        return Block::Control;
      case 0x01:
        return Block::PlainText;
      default:
        return Block::Unknown;
    }
  }

  // The block's length, or 0 when it has none or does not fit.
  size_t Length(size_t pos) const {
    // The head sizes passed to Chain cover what precedes the first sub-block. For an application
    // block that is 2 bytes of introducer and label, 1 size byte and 11 data bytes, so 14. A
    // control block has a fixed 8 bytes.
    size_t len = 0;
    switch (Kind(pos)) {
      case Block::App:
        len = Chain(pos, 14);
        break;
      case Block::Comment:
        len = Chain(pos, 2);
        break;
      case Block::Control:
        len = 8;
        break;
      case Block::PlainText:
        len = Chain(pos, 15);
        break;
      case Block::Image: {
        // The flags at pos + 9 are read directly, so the 10-byte descriptor must be inside the
        // buffer first.
        if (pos + 10 > n_) return 0;
        // The low three bits give the local table's size: 1 means 4 colours in 12 bytes, 7 means
        // 256 colours in 768 bytes. The 11 below is the descriptor plus the byte of LZW code size.
        size_t table = (d_[pos + 9] & 0x80) ? 3u * (2u << (d_[pos + 9] & 7)) : 0;
        len = Chain(pos, 11 + table);
        break;
      }
      case Block::Trailer:
        len = 1;
        break;
      case Block::Unknown:
        return 0;
    }
    if (len == 0 || pos + len > n_) return 0;
    return len;
  }

  // The low byte comes first: 2C 01 reads as 300. A position outside the buffer reads as 0.
  uint16_t U16(size_t pos) const {
    return pos + 1 < n_ ? static_cast<uint16_t>(d_[pos] | (d_[pos + 1] << 8)) : 0;
  }
  uint8_t Byte(size_t pos) const { return pos < n_ ? d_[pos] : 0; }

 private:
  // Length of a block whose sub-block chain starts at head bytes in.
  size_t Chain(size_t pos, size_t head) const {
    // Sub-blocks are a length byte and that many data bytes, ended by a zero length. With a head
    // of 2, a sub-block of 3 bytes and the terminator give 2 + 4 + 1 = 7. Running off the buffer
    // before the terminator gives 0.
    size_t p = pos + head;
    while (true) {
      if (p >= n_) return 0;
      uint8_t sub = d_[p];
      p += 1 + sub;
      if (sub == 0) return p - pos;
    }
  }

  const uint8_t* d_;
  size_t n_;
};

// One frame's bytes, from begin up to but not including end, with its timing and placement. A
// delay of -1 means that no control block came before the image.
struct Cut {
  size_t begin = 0;
  size_t end = 0;
  int delay = -1;
  int disposal = 0;
  gdi::POINT offset{};
  gdi::SIZE size{};
};

// Skips (or cuts out) one graphic block from pos; false when there is none.
bool NextFrame(const GifReader& r, size_t& pos, Cut* cut) {
  while (r.Kind(pos) == Block::App || r.Kind(pos) == Block::Comment) {
    size_t len = r.Length(pos);
    if (!len) return false;
    pos += len;
  }
  Block k = r.Kind(pos);
  if (k == Block::Unknown || k == Block::Trailer) return false;
  Cut c;
  // The cut starts at the control block, so the decoder still sees the frame's transparency
  // settings.
  c.begin = pos;
  if (k == Block::Control) {
    size_t len = r.Length(pos);
    if (!len) return false;
    c.delay = r.U16(pos + 4);
    // Disposal sits in bits 2 to 4 of the flags: 0x09 shifted right by two gives 2, restore to
    // background.
    c.disposal = (r.Byte(pos + 3) >> 2) & 7;
    pos += len;
    while (r.Kind(pos) == Block::App || r.Kind(pos) == Block::Comment) {
      size_t l = r.Length(pos);
      if (!l) return false;
      pos += l;
    }
    k = r.Kind(pos);
    if (k != Block::Image && k != Block::PlainText) return false;
  }
  if (k == Block::Image) {
    c.offset = gdi::POINT{r.U16(pos + 1), r.U16(pos + 3)};
    c.size = gdi::SIZE{r.U16(pos + 5), r.U16(pos + 7)};
  }
  size_t len = r.Length(pos);
  if (!len) return false;
  pos += len;
  c.end = pos;
  if (cut) *cut = c;
  return true;
}

std::unique_ptr<gdi::Bitmap> DecodeFirstFrame(const uint8_t* data, size_t size) {
  gdi::DecodedImage img;
  if (gdi::DecodeImage(std::span<const uint8_t>(data, size), img) != gdi::CodecError::None)
    return nullptr;
  return std::make_unique<gdi::Bitmap>(std::move(img.frames[0].bitmap));
}

}  // namespace

CPictureEx::CPictureEx() = default;

CPictureEx::~CPictureEx() { Unload(); }

// Delays are hundredths of a second: 7 gives 70 ms, while 4, 0 and the missing delay of -1 give
// 100 ms.
int CPictureEx::FrameDurationMs(const Frame& f) { return f.delay < 5 ? 100 : f.delay * 10; }

// A file that cannot be opened or read leaves the current picture in place. Once LoadFromGlobal is
// entered, the old picture is gone even if the new one fails.
bool CPictureEx::Load(const std::string& path, int frameLimit, const char*) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return LoadFromGlobal(bytes.data(), bytes.size(), frameLimit);
}

bool CPictureEx::LoadFromGlobal(const void* memory, size_t size, int frameLimit) {
  Unload();
  if (!memory || size == 0) return false;
  if (!Parse(static_cast<const uint8_t*>(memory), size, frameLimit)) {
    // Parse fills members as it goes, so a failure half way needs a second Unload.
    Unload();
    return false;
  }
  return true;
}

bool CPictureEx::Parse(const uint8_t* data, size_t size, int frameLimit) {
  dataSize_ = size;
  bool gif = size >= 6 && std::memcmp(data, "GIF", 3) == 0 &&
             (std::memcmp(data + 3, "87a", 3) == 0 || std::memcmp(data + 3, "89a", 3) == 0);
  if (gif) {
    if (size < kScreenDescriptorEnd) return false;
    isGif_ = true;
    GifReader r(data, size);
    size_ = gdi::SIZE{r.U16(6), r.U16(8)};
    if (size_.cx <= 0 || size_.cy <= 0 || size_.cx > kMaxPictureSide || size_.cy > kMaxPictureSide)
      return false;
    uint8_t packed = data[10];
    if (packed & 0x80) {
      globalTableSize_ = 3u * (2u << (packed & 7));
      if (kScreenDescriptorEnd + globalTableSize_ > size) return false;
      size_t bg = kScreenDescriptorEnd + 3u * data[11];
      if (bg + 2 < kScreenDescriptorEnd + globalTableSize_)
        background_ = gdi::RGB(data[bg], data[bg + 1], data[bg + 2]);
    }
    const size_t start = kScreenDescriptorEnd + globalTableSize_;
    size_t count = 0;
    // Counting stops one past kMaxFrames, which is enough to refuse the picture without walking
    // the rest of the buffer.
    for (size_t pos = start; count <= kMaxFrames && NextFrame(r, pos, nullptr);) ++count;
    if (count == 0 || count > kMaxFrames) return false;
    if (count == 1) {
      still_ = DecodeFirstFrame(data, size);
      if (!still_) return false;
    } else {
      // A limit of 0 or less takes all frames. Frames the decoder refuses do not use up the limit,
      // because the loop looks at frames_.size().
      size_t limit = frameLimit > 0 ? static_cast<size_t>(frameLimit) : count;
      Cut c;
      for (size_t pos = start; frames_.size() < limit && NextFrame(r, pos, &c);) {
        std::vector<uint8_t> one;
        // Each frame becomes a GIF of its own: the header with the global colour table, the
        // frame's bytes, and a trailer byte. The decoder can then treat it as a single picture.
        one.reserve(start + (c.end - c.begin) + 1);
        one.insert(one.end(), data, data + start);
        one.insert(one.end(), data + c.begin, data + c.end);
        one.push_back(0x3B);
        auto canvas = DecodeFirstFrame(one.data(), one.size());
        if (!canvas) continue;  // the decoder refused this frame: leave it out
        Frame f;
        f.size = c.size;
        f.offset = c.offset;
        f.delay = c.delay;
        f.disposal = c.disposal;
        f.picture = std::make_unique<gdi::Bitmap>(canvas->CloneRect(
            gdi::RECT{c.offset.x, c.offset.y, c.offset.x + c.size.cx, c.offset.y + c.size.cy}));
        frames_.push_back(std::move(f));
      }
      if (frames_.empty()) return false;
    }
  } else {
    still_ = DecodeFirstFrame(data, size);
    if (!still_) return false;
    // Decoded pictures are in pixels already (96 dots per inch).
    size_ = gdi::SIZE{still_->Width(), still_->Height()};
    if (size_.cx > kMaxPictureSide || size_.cy > kMaxPictureSide) return false;
  }
  return PrepareSurface(size_.cx, size_.cy);
}

bool CPictureEx::PrepareSurface(int width, int height) {
  if (m_hWnd)
    SetWindowPos(nullptr, 0, 0, width, height,
                 ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  {
    std::lock_guard<std::mutex> lock(surfaceMutex_);
    surface_ = gdi::Bitmap(width, height);
    if (surface_.IsNull()) return false;
    background_ = kButtonFace;
    gdi::DC dc(&surface_);
    dc.FillSolidRect(gdi::RECT{0, 0, width, height}, kMenu);
  }
  // Play refuses to run until this is set, so it comes after the surface exists.
  ready_ = true;
  return true;
}

bool CPictureEx::Play() {
  if (!ready_ || (!still_ && frames_.empty())) return false;
  if (isGif_ && frames_.size() > 1) {
    // Assigning to a std::thread that is still joinable would terminate the program, so an earlier
    // player is joined first. For an animation Play returns false even though the thread has
    // started.
    Stop();
    current_ = 0;
    player_ = std::thread([this] { ThreadAnimation(); });
    return false;
  }
  if (!still_) return false;
  {
    std::lock_guard<std::mutex> lock(surfaceMutex_);
    gdi::DC dc(&surface_);
    dc.DrawBitmap(*still_, 0, 0, size_.cx, size_.cy, nullptr);
  }
  if (m_hWnd) ui::InvalidateRect(m_hWnd, nullptr, 0);
  return true;
}

// Takes surfaceMutex_ itself; the mutex is not recursive, so a caller must not hold it.
void CPictureEx::FillRect(const gdi::RECT& r, gdi::COLORREF c) {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  gdi::DC dc(&surface_);
  dc.FillSolidRect(r, c);
}

void CPictureEx::ThreadAnimation() {
  playing_ = true;
  auto frameRect = [](const Frame& f) {
    return gdi::RECT{f.offset.x, f.offset.y, f.offset.x + f.size.cx, f.offset.y + f.size.cy};
  };
  if (frames_[current_].disposal == 2) FillRect(frameRect(frames_[current_]), background_);
  while (!stopRequested_) {
    const Frame& f = frames_[current_];
    const gdi::RECT fr = frameRect(f);
    {
      std::lock_guard<std::mutex> lock(surfaceMutex_);
      // Disposal 3 asks for the earlier picture back, so the pixels under the frame are saved
      // before it is drawn.
      if (f.disposal == 3) saved_ = surface_.CloneRect(fr);
      gdi::DC dc(&surface_);
      dc.DrawBitmap(*f.picture, fr.left, fr.top, fr.Width(), fr.Height(), nullptr);
    }
    HWND h = m_hWnd;
    if (h) ui::InvalidateRect(h, nullptr, 0);
    // This runs on the player thread. An override must not call Stop or Unload, since the thread
    // would then join itself.
    OnFrameShown(current_);
    {
      std::unique_lock<std::mutex> lock(stopMutex_);
      // The wait is the frame's display time, cut short as soon as Stop sets stopSignalled_.
      stopEvent_.wait_for(lock, std::chrono::milliseconds(FrameDurationMs(f)),
                          [this] { return stopSignalled_; });
    }
    if (stopRequested_) break;
    if (f.disposal == 2) {
      FillRect(fr, background_);
    } else if (f.disposal == 3) {
      std::lock_guard<std::mutex> lock(surfaceMutex_);
      if (!saved_.IsNull()) {
        // Pixels under the frame must come back exactly, transparent ones
        // too: copy rather than blend.
        for (int y = 0; y < saved_.Height(); ++y)
          for (int x = 0; x < saved_.Width(); ++x)
            surface_.SetPixel(fr.left + x, fr.top + y, saved_.GetPixel(x, y));
        surface_.MarkDirty();
        saved_ = gdi::Bitmap();
      }
    }
    ++current_;
    // A new round starts from a clean canvas, whatever the last frame's disposal was.
    if (current_ >= frames_.size()) {
      current_ = 0;
      FillRect(gdi::RECT{0, 0, size_.cx, size_.cy}, background_);
    }
  }
  playing_ = false;
}

void CPictureEx::Stop() {
  playing_ = false;
  stopRequested_ = true;
  {
    // Setting the flag under the mutex means the player cannot miss it between testing the
    // condition and going to sleep. A caller must not hold surfaceMutex_, which the player may
    // need before it can finish.
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopSignalled_ = true;
  }
  stopEvent_.notify_all();
  if (player_.joinable()) player_.join();
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopSignalled_ = false;
  }
  // Both flags are reset after the join, so that Play can start a new thread.
  stopRequested_ = false;
}

void CPictureEx::Unload() {
  // The thread reads frames_ without a lock, so it has to end before they are cleared.
  Stop();
  still_.reset();
  frames_.clear();
  {
    std::lock_guard<std::mutex> lock(surfaceMutex_);
    surface_ = gdi::Bitmap();
    saved_ = gdi::Bitmap();
  }
  ready_ = false;
  isGif_ = false;
  size_ = gdi::SIZE{};
  current_ = 0;
  dataSize_ = 0;
  globalTableSize_ = 0;
  background_ = gdi::RGB(255, 255, 255);
}

void CPictureEx::DrawAt(gdi::DC& dc, int x, int y) {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  if (surface_.IsNull()) return;
  gdi::DC src(&surface_);
  dc.BitBlt(x, y, surface_.Width(), surface_.Height(), src, 0, 0, gdi::SRCCOPY);
}

void CPictureEx::ClearToWhite() {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  if (surface_.IsNull()) return;
  surface_.Fill(0xFFFFFFFF);
}

gdi::Bitmap CPictureEx::SnapshotSurface() {
  std::lock_guard<std::mutex> lock(surfaceMutex_);
  return surface_.Clone();
}

LRESULT CPictureEx::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
      if (dc) DrawAt(*dc, 0, 0);
      ui::EndPaint(m_hWnd, &ps);
      return 0;
    }
    case ui::WM_ERASEBKGND:
      // The surface covers the control when it paints; skipping the erase avoids flicker.
      return 1;
    case ui::WM_DESTROY:
      // The player must not go on invalidating a window that is being destroyed.
      Stop();
      return Default();
    default:
      return CStatic::WindowProc(msg, wParam, lParam);
  }
}
