// The demo's chat page of 1,000 messages, pictures and notices, shown in a
// window, scrolled and copied; its screenshots are compared with goldens.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Golden.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

// A failed decode is reported without ending the test; the empty bitmap then stands in for the
// missing frame, so frames[0] is not touched.
gdi::Bitmap LoadPng(const std::filesystem::path& file) {
  gdi::DecodedImage image;
  EXPECT_EQ(gdi::DecodeImage(gditest::ReadFile(file), image), gdi::CodecError::None) << file;
  return image.frames.empty() ? gdi::Bitmap() : std::move(image.frames[0].bitmap);
}

TEST(WebDemo, ShowsScrollsAndCopiesAThousandMessages) {
  testsupport::TempDir dir("web-demo");
  auto run = testsupport::RunProgram({QUORVANE_WEB_DEMO, "--shots", dir.path().string()}, {},
                                     std::chrono::seconds(240));
  // The screenshots and the copied text come from this run, so nothing below makes sense after a
  // failure.
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Goldens are kept per backend: with the variable unset, the bottom shot is compared with
  // "demo-bottom-headless.png".
  std::string backend =
      std::getenv("QUORVANE_DISPLAY") ? std::getenv("QUORVANE_DISPLAY") : "headless";
  gditest::ExpectMatchesGolden(
      LoadPng(dir.path() / "bottom.png"),
      std::filesystem::path(QUORVANE_GOLDEN_DIR) / ("demo-bottom-" + backend + ".png"));
  gditest::ExpectMatchesGolden(
      LoadPng(dir.path() / "middle.png"),
      std::filesystem::path(QUORVANE_GOLDEN_DIR) / ("demo-middle-" + backend + ".png"));
  std::ifstream in(dir.path() / "copied.txt");
  std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind with position 0 matches at the very start or not at all, so the copy must begin with the
  // date line.
  EXPECT_EQ(copied.rfind("2026-12-16\nAnn 10:10:00\nMessage 1: 你好", 0), 0u)
      << copied.substr(0, 200);
  // Entries from near the end show that the copy reaches far beyond what one window holds.
  EXPECT_NE(copied.find("Carol joined the meeting (950)"), std::string::npos);
  EXPECT_NE(copied.find("Message 999: 你好, this is a line of chat text."), std::string::npos);
}

}  // namespace
