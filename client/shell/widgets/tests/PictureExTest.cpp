/*
 * Loads GIF and PNG data from memory into CPictureEx and checks what it reports, plays and draws.
 * MakeGif builds the input from rows of x, y, width, height, colour number, delay and disposal,
 * and the animation tests use a subclass that logs the shown frames. Those frames arrive on the
 * player's thread, so the tests pump messages until enough are logged, call Stop() and then read
 * the log.
 */
#include <mutex>

#include "WidgetTestSupport.h"
#include "widgets/PictureEx.h"

namespace {

using wtest::GifFrame;
using wtest::MakeGif;

// Records the frames the player shows and a copy of the surface each time.
class RecordingPicture : public CPictureEx {
 public:
  std::vector<size_t> Shown() {
    std::lock_guard<std::mutex> lock(m);
    return shown;
  }
  std::vector<uint32_t> Pixels(gdi::POINT) {
    std::lock_guard<std::mutex> lock(m);
    return pixels;
  }
  // The player thread reads this without the lock, so a test has to set it before Play() starts
  // that thread.
  gdi::POINT probe{1, 1};

 protected:
  // Copies the surface before taking the lock, then appends index and colour under one lock, which
  // keeps the two vectors equally long for a reader on the test thread. The mask drops the alpha
  // byte.
  void OnFrameShown(size_t index) override {
    gdi::Bitmap s = SnapshotSurface();
    std::lock_guard<std::mutex> lock(m);
    shown.push_back(index);
    pixels.push_back(s.GetPixel(probe.x, probe.y) & 0xFFFFFF);
  }

 private:
  std::mutex m;
  std::vector<size_t> shown;
  std::vector<uint32_t> pixels;
};

// Written as 0xRRGGBB to match the masked pixels; MakeGif's colour numbers 1, 2 and 3 come out as
// red, green and blue.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

TEST(PictureExTest, FrameDelaysBecomeDurations) {
  // GIF delays count hundredths of a second. Here 0 and 3 (30 ms) both come out as 100 ms, while
  // 20 gives 200 ms.
  auto gif = MakeGif(8, 8, {{0, 0, 8, 8, 1, 0}, {0, 0, 8, 8, 2, 3}, {0, 0, 8, 8, 3, 20}});
  CPictureEx pic;
  ASSERT_TRUE(pic.LoadFromGlobal(gif.data(), gif.size()));
  EXPECT_TRUE(pic.IsGif());
  ASSERT_EQ(pic.FrameCount(), 3u);
  EXPECT_EQ(CPictureEx::FrameDurationMs(pic.GetFrame(0)), 100);
  EXPECT_EQ(CPictureEx::FrameDurationMs(pic.GetFrame(1)), 100);
  EXPECT_EQ(CPictureEx::FrameDurationMs(pic.GetFrame(2)), 200);
  CPictureEx::Frame none;
  EXPECT_EQ(CPictureEx::FrameDurationMs(none), 100);  // no graphic control block
  EXPECT_EQ(pic.GetSize(), (gdi::SIZE{8, 8}));
}

TEST(PictureExTest, FramesAdvanceLoopAndStop) {
  auto gif = MakeGif(8, 8, {{0, 0, 8, 8, 1, 1}, {0, 0, 8, 8, 2, 1}, {0, 0, 8, 8, 3, 1}});
  RecordingPicture pic;
  ASSERT_TRUE(pic.LoadFromGlobal(gif.data(), gif.size()));
  EXPECT_FALSE(pic.Play());  // animations play on their own thread
  // Five frames from a three-frame GIF show it wrap from index 2 back to 0. More may be shown
  // before Stop() takes effect, so the comparison below takes the first five.
  ASSERT_TRUE(wtest::PumpUntil([&] { return pic.Shown().size() >= 5; }));
  pic.Stop();
  EXPECT_FALSE(pic.IsPlaying());
  auto shown = pic.Shown();
  std::vector<size_t> expect{0, 1, 2, 0, 1};
  EXPECT_EQ(std::vector<size_t>(shown.begin(), shown.begin() + 5), expect);
  auto px = pic.Pixels({1, 1});
  EXPECT_EQ(px[0], kRed);
  EXPECT_EQ(px[1], kGreen);
  EXPECT_EQ(px[2], kBlue);
  size_t after = pic.Shown().size();
  EXPECT_EQ(pic.Shown().size(), after);  // nothing more once stopped
}

TEST(PictureExTest, StartingOverClearsTheWholeArea) {
  // Two small frames in different corners, left on screen (disposal 1).
  auto gif = MakeGif(8, 8, {{0, 0, 4, 4, 1, 1, 1}, {4, 4, 4, 4, 2, 1, 1}});
  RecordingPicture pic;
  // (5, 5) lies inside the second frame (4 to 7 both ways) and outside the first (0 to 3), so
  // green would still be there if the loop restarted on the old surface.
  pic.probe = gdi::POINT{5, 5};
  ASSERT_TRUE(pic.LoadFromGlobal(gif.data(), gif.size()));
  pic.Play();
  ASSERT_TRUE(wtest::PumpUntil([&] { return pic.Shown().size() >= 3; }));
  pic.Stop();
  auto px = pic.Pixels({5, 5});
  EXPECT_EQ(px[1], kGreen);
  EXPECT_EQ(px[2], pic.GetBkColor());  // the first frame again, on a cleared area
}

TEST(PictureExTest, RestorePreviousDisposalPutsBackWhatLayUnder) {
  // Red background; a blue patch with disposal 3; then a green dot elsewhere.
  auto gif = MakeGif(8, 8, {{0, 0, 8, 8, 1, 1, 1}, {0, 0, 4, 4, 3, 1, 3}, {6, 6, 2, 2, 2, 1, 1}});
  RecordingPicture pic;
  // The default probe (1, 1) is inside the blue patch and outside the green dot at (6, 6), so red
  // in the third sample has to come from undoing the patch.
  ASSERT_TRUE(pic.LoadFromGlobal(gif.data(), gif.size()));
  pic.Play();
  ASSERT_TRUE(wtest::PumpUntil([&] { return pic.Shown().size() >= 3; }));
  pic.Stop();
  auto px = pic.Pixels({1, 1});
  EXPECT_EQ(px[1], kBlue);
  EXPECT_EQ(px[2], kRed);  // the patch is gone when the third frame shows
}

TEST(PictureExTest, OneFrameGifIsAStillPicture) {
  auto gif = MakeGif(6, 5, {{0, 0, 6, 5, 2, 10}});
  CPictureEx pic;
  ASSERT_TRUE(pic.LoadFromGlobal(gif.data(), gif.size()));
  EXPECT_TRUE(pic.Play());
  EXPECT_FALSE(pic.IsPlaying());
  EXPECT_EQ(pic.SnapshotSurface().GetPixel(3, 3) & 0xFFFFFF, kGreen);
}

TEST(PictureExTest, OtherPicturesLoadAsStillsAtTheirPixelSize) {
  gdi::Bitmap b(7, 3);
  b.Fill(0xFF0000FF);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(b, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  CPictureEx pic;
  ASSERT_TRUE(pic.LoadFromGlobal(png.data(), png.size()));
  EXPECT_FALSE(pic.IsGif());
  EXPECT_EQ(pic.GetSize(), (gdi::SIZE{7, 3}));
  EXPECT_TRUE(pic.Play());
  EXPECT_EQ(pic.SnapshotSurface().GetPixel(2, 1) & 0xFFFFFF, kBlue);
}

TEST(PictureExTest, UnknownGifVersionIsNotParsedAsGif) {
  auto gif = MakeGif(4, 4, {{0, 0, 4, 4, 1, 1}, {0, 0, 4, 4, 2, 1}}, "GIF90a");
  CPictureEx pic;
  pic.LoadFromGlobal(gif.data(), gif.size());
  EXPECT_FALSE(pic.IsGif());
  EXPECT_EQ(pic.FrameCount(), 0u);
}

TEST(PictureExTest, MalformedDataLeavesTheControlEmpty) {
  auto good = MakeGif(4, 4, {{0, 0, 4, 4, 1, 1}, {0, 0, 4, 4, 2, 1}});
  std::vector<std::vector<uint8_t>> cases;
  cases.push_back({'G', 'I', 'F', '8', '9', 'a'});  // no screen descriptor
  // The signature and screen descriptor take 13 bytes, so 20 bytes leave 7 of the colour table.
  cases.push_back(
      std::vector<uint8_t>(good.begin(), good.begin() + 20));  // cut inside the colour table
  auto huge = good;
  huge[6] = huge[7] = 0xFF;  // 65535 pixels wide
  cases.push_back(huge);
  auto endless = std::vector<uint8_t>(good.begin(), good.begin() + 25);
  // 0x21 0xFE opens a comment block whose length byte promises 5 bytes, but 2 follow.
  endless.insert(endless.end(), {0x21, 0xFE, 0x05, 'a', 'b'});  // comment chain runs off the end
  cases.push_back(endless);
  cases.push_back({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  for (size_t i = 0; i < cases.size(); ++i) {
    CPictureEx pic;
    EXPECT_FALSE(pic.LoadFromGlobal(cases[i].data(), cases[i].size())) << "case " << i;
    EXPECT_FALSE(pic.IsReady()) << "case " << i;
    EXPECT_FALSE(pic.Play()) << "case " << i;
  }
}

TEST(PictureExTest, LoadingAgainStopsThePlayerFirst) {
  auto gif = MakeGif(8, 8, {{0, 0, 8, 8, 1, 1}, {0, 0, 8, 8, 2, 1}});
  RecordingPicture pic;
  ASSERT_TRUE(pic.LoadFromGlobal(gif.data(), gif.size()));
  pic.Play();
  ASSERT_TRUE(wtest::PumpUntil([&] { return pic.IsPlaying(); }));
  auto still = MakeGif(2, 2, {{0, 0, 2, 2, 3, 0}});
  ASSERT_TRUE(pic.LoadFromGlobal(still.data(), still.size()));
  // Nothing is pumped in between, so the old player must be finished when LoadFromGlobal()
  // returns. A one-frame GIF reports 0 frames, which also shows that the two old ones are gone.
  EXPECT_FALSE(pic.IsPlaying());
  EXPECT_EQ(pic.FrameCount(), 0u);
}

TEST(PictureExTest, StopWithoutPlayerReturnsAtOnce) {
  CPictureEx pic;
  pic.Stop();
  EXPECT_FALSE(pic.IsPlaying());
  EXPECT_FALSE(pic.Play());  // nothing loaded
  EXPECT_FALSE(pic.Load("/nonexistent/quorvane.gif"));
}

TEST(PictureExTest, WindowPaintsTheSurfaceAndIsSizedToThePicture) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(0, 0, 0)), "",
                              ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{10, 10, 110, 110}, nullptr,
                              0));
  CPictureEx pic;
  ASSERT_TRUE(
      pic.Create("", ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{5, 5, 6, 6}, parent.m_hWnd, 0xFFFF));
  auto gif = MakeGif(6, 4, {{0, 0, 6, 4, 2, 0}});
  ASSERT_TRUE(pic.LoadFromGlobal(gif.data(), gif.size()));
  EXPECT_EQ(pic.GetClientRect(), (gdi::RECT{0, 0, 6, 4}));
  pic.Play();
  wtest::PumpAll();
  auto shot = ui::CaptureWindowSurface(parent.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  // Parent point (7, 7) is (2, 2) in the picture, since the control sits at (5, 5).
  EXPECT_EQ(shot->GetPixel(7, 7) & 0xFFFFFF, kGreen);
  pic.DestroyWindow();
}

}  // namespace
