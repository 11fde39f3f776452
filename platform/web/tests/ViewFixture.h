// A chat page view at 800x600 with the program's chat page loaded, and a
// host that records what the page calls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Codec.h"
#include "testsupport/TempDir.h"
#include "web/HtmlView.h"
#include "web/PageCall.h"

namespace webtest {

// Writes each callback as one string in arrival order, so a test can compare both what was called
// and in which sequence.
struct RecordingHost : web::HtmlViewHost {
  void OnDocumentComplete() override { calls.push_back("complete"); }
  void OnDbClickImage(const std::string& id, const std::string& src) override {
    calls.push_back("dblclick " + id + " " + src);
  }
  void OnScrollToTop() override { calls.push_back("top"); }
  bool OnAudioPlay(const std::string& id) override {
    calls.push_back("play " + id);
    return answer;
  }
  bool OnAudioStop(const std::string& id) override {
    calls.push_back("stop " + id);
    return answer;
  }
  void OnLink(const std::string& url) override { calls.push_back("link " + url); }
  // The two position arguments are dropped; only the kind is recorded.
  void OnContextMenu(int kind, int, int) override {
    calls.push_back("menu " + std::to_string(kind));
  }
  std::vector<std::string> calls;
  // Returned by both audio callbacks; a test sets it to false to see how the page takes a refusal.
  bool answer = true;
};

inline std::filesystem::path ChatPagePath() {
  return std::filesystem::path(QUORVANE_WEB_RESOURCES) / "chat.html";
}

inline std::string ChatCall(const std::string& row, const std::string& sender,
                            const std::string& name, const std::string& content,
                            const std::string& when, const std::string& avatar = "") {
  using web::QuoteCallArg;
  // The strings passed in go through QuoteCallArg, so quotes or line breaks in a message can't end
  // an argument early. The seventh argument stays empty and the eighth false.
  return "WinCall_Chat(" + QuoteCallArg(row) + "," + QuoteCallArg(sender) + "," +
         QuoteCallArg(name) + "," + QuoteCallArg(content) + "," + QuoteCallArg(when) + "," +
         QuoteCallArg(avatar) + ",\"\",false)";
}

// A picture file of the given size filled with one colour.
inline std::filesystem::path WritePicture(const std::filesystem::path& dir, const std::string& name,
                                          int width, int height, uint32_t argb) {
  gdi::Bitmap bitmap(width, height);
  bitmap.Fill(argb);
  std::vector<uint8_t> png;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and won't compile in a
  // function that returns a path.
  EXPECT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  auto path = dir / name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is handed out.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return path;
}

class ChatViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = web::HtmlView::Create(&host);
    view->Resize(800, 600);
    // A fatal failure here keeps the test body from running on a page that never loaded.
    ASSERT_TRUE(view->Navigate(ChatPagePath()));
  }
  // Declared before the view, which holds its address: members are destroyed in reverse order, so
  // the host outlives the view.
  RecordingHost host;
  std::unique_ptr<web::HtmlView> view;
  testsupport::TempDir dir{"web-view"};
};

}  // namespace webtest
