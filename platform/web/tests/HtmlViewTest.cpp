/*
 * Drives an HtmlView as a program would: scripts add messages, simulated keys and mouse act on
 * them, and a recording host logs what the view reports back. The tests compare that log, the
 * page's text, element attributes, scroll positions and painted pixels. Several build a second
 * view by another route to the same state and require equal results, which checks the shortcuts
 * taken in scrolling and layout without a stored image. Order matters throughout, since a page
 * must be loaded before scripts run, and reading the text or painting changes which rows have been
 * measured.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "Golden.h"
#include "ViewFixture.h"

namespace webtest {
namespace {

TEST(HtmlViewTest, PageOperationsWaitForTheDocument) {
  RecordingHost host;
  auto view = web::HtmlView::Create(&host);
  view->Resize(800, 600);
  EXPECT_FALSE(view->ExecScript("WinCall_ScrollToBottom()"));
  EXPECT_FALSE(view->SetBodyHtml("<p>x</p>"));
  // The failed load is not reported to the host and leaves the view usable, as the successful
  // Navigate below shows.
  EXPECT_FALSE(view->Navigate("/nonexistent/page.html"));
  EXPECT_TRUE(host.calls.empty());
  ASSERT_TRUE(view->Navigate(ChatPagePath()));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"complete"}));
  EXPECT_EQ(view->Title(), "Quorvane会议");
  EXPECT_TRUE(view->ExecScript("WinCall_ScrollToBottom()"));
}

TEST_F(ChatViewTest, RunsOnlyTheKnownCallsWithTheirArguments) {
  EXPECT_TRUE(view->ExecScript(ChatCall("1_1", "1", "Ann", "hello", "2026-01-02 10:00:00")));
  EXPECT_TRUE(view->ExecScript(R"(WinCall_Notify("n.png","Bob joined","2026-01-02 10:01:00"))"));
  // The strings fail in different ways: an unknown name, too few arguments, a bool where the
  // accepted notice has a string, an argument to Clear, an unclosed bracket, a call wrapped in
  // another, and an expression behind the closing bracket.
  for (const char* refused :
       {"alert(\"x\")", "WinCall_Chat(\"1\")", "WinCall_Notify(\"a\",\"b\",false)", "Clear(\"x\")",
        "WinCall_ScrollToBottom(", "eval(\"Clear()\")",
        "WinCall_Chat(\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",false) + 1"}) {
    EXPECT_FALSE(view->ExecScript(refused)) << refused;
  }
  // The refused calls have added nothing to the blocks of the two accepted ones.
  EXPECT_EQ(view->BlockCount(), 3u);  // date, item, notice
  EXPECT_TRUE(view->ExecScript("Clear()"));
  EXPECT_EQ(view->BlockCount(), 0u);
  EXPECT_EQ(view->ContentHeight(), 0);
  EXPECT_TRUE(view->ExecScript("WinCall_Clear()"));
}

TEST_F(ChatViewTest, CopiesThePageAsPlainText) {
  // The content holds an entity and a line break so that the copy can show them as a plain space
  // and a newline; the name holds angle brackets that must come back unescaped.
  ASSERT_TRUE(view->ExecScript(
      ChatCall("1_1", "1", "Ann <admin>", "first&nbsp;line<br/>second", "2026-01-02 10:00:00")));
  ASSERT_TRUE(
      view->ExecScript(ChatCall("1_2", "1", "Ann <admin>", "third", "2026-01-02 10:00:05")));
  ASSERT_TRUE(view->ExecScript(ChatCall("2_1", "2", "{Content}",
                                        "<div style='font-size:40;color:#ff0000'>big</div>",
                                        "2026-01-02 10:01:00")));
  EXPECT_FALSE(view->HasSelection());
  std::string copied;
  // Ctrl+C counts as handled even with nothing selected, but hands over no text.
  EXPECT_TRUE(view->KeyDown(web::ViewKey::C, true, &copied));
  EXPECT_EQ(copied, "");
  EXPECT_TRUE(view->KeyDown(web::ViewKey::A, true, nullptr));
  EXPECT_TRUE(view->KeyDown(web::ViewKey::C, true, &copied));
  // The sender's name shares a line with the first message of its group, and the time follows the
  // last line of each message. The third message has no name in front because it continues the
  // group.
  EXPECT_EQ(copied,
            "2026-01-02\n"
            "Ann <admin> first line\n"
            "second 10:00:00\n"
            "third 10:00:05\n"
            "{Content} big 10:01:00");
  EXPECT_EQ(copied, view->Text());
  view->RightClick(10, 10);
  // The number tells the host whether there is a selection: 1 here, and 0 in the next test, where
  // nothing is selected yet.
  EXPECT_EQ(host.calls.back(), "menu 1");
}

TEST_F(ChatViewTest, MouseSelectsFromOneMessageToAnother) {
  ASSERT_TRUE(view->ExecScript(ChatCall("1_1", "1", "Ann", "alpha", "2026-01-02 10:00:00")));
  ASSERT_TRUE(view->ExecScript(ChatCall("2_1", "2", "Bob", "omega", "2026-01-02 10:01:00")));
  view->RightClick(5, 5);
  EXPECT_EQ(host.calls.back(), "menu 0");
  // From the first message's text to the bottom of the page.
  int firstRowY = 40;
  view->MouseDown(400, firstRowY);
  // The page must be shorter than the view, so that the drag ends below the last message and takes
  // in everything down to the end.
  ASSERT_LT(view->ContentHeight(), view->Height());
  view->MouseMove(790, view->Height() - 1);
  view->MouseUp(790, view->Height() - 1);
  std::string text = view->SelectedText();
  // The date line lies above the point where the drag began, so it stays outside the selection.
  EXPECT_EQ(text.find("2026-01-02"), std::string::npos) << text;
  EXPECT_NE(text.find("omega"), std::string::npos) << text;
  EXPECT_TRUE(view->HasSelection());
}

TEST_F(ChatViewTest, KeysWithCtrlAndF5AreInert) {
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(view->ExecScript(ChatCall("1_" + std::to_string(i), "1", "Ann",
                                          "message " + std::to_string(i), "2026-01-02 10:00:00")));
  // Without a page taller than the view, the scrolling keys could not move and the expected
  // positions would mean nothing.
  ASSERT_GT(view->ContentHeight(), view->Height());
  struct Case {
    web::ViewKey key;
    bool ctrl;
    bool consumed;
    int scrollAfter;  // -1: the bottom
  } cases[] = {
      {web::ViewKey::P, true, true, 0},      {web::ViewKey::F, true, true, 0},
      {web::ViewKey::N, true, true, 0},      {web::ViewKey::V, true, true, 0},
      {web::ViewKey::X, true, true, 0},      {web::ViewKey::Enter, true, true, 0},
      {web::ViewKey::F5, false, true, 0},    {web::ViewKey::Other, false, false, 0},
      {web::ViewKey::Down, false, true, 40}, {web::ViewKey::PageDown, false, true, 600},
      {web::ViewKey::End, false, true, -1},
  };
  for (const auto& c : cases) {
    // Each case starts from the top, so scrollAfter is an absolute position: 40 after Down and
    // 600, one view height, after PageDown.
    view->ScrollTo(0);
    size_t blocks = view->BlockCount();
    EXPECT_EQ(view->KeyDown(c.key, c.ctrl, nullptr), c.consumed) << int(c.key);
    EXPECT_EQ(view->ScrollY(),
              c.scrollAfter < 0 ? view->ContentHeight() - view->Height() : c.scrollAfter)
        << int(c.key);
    // Ctrl+V and Ctrl+X are among the cases, so the page must come out with the same blocks and no
    // selection.
    EXPECT_EQ(view->BlockCount(), blocks);
    EXPECT_FALSE(view->HasSelection());
  }
}

TEST_F(ChatViewTest, ReportsTheTopOnceAfterEachMessage) {
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(view->ExecScript(
        ChatCall("1_" + std::to_string(i), "1", "Ann", "m", "2026-01-02 10:00:00")));
  ASSERT_TRUE(view->ExecScript("WinCall_ScrollToBottom()"));
  EXPECT_EQ(view->ScrollY(), view->ContentHeight() - 600);
  // The top is reached twice here but reported once; a new message makes the view ready to report
  // it again.
  view->ScrollTo(0);
  view->ScrollTo(100);
  view->ScrollTo(0);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "top"), 1);
  ASSERT_TRUE(view->ExecScript(ChatCall("1_x", "1", "Ann", "m", "2026-01-02 10:00:00")));
  // Goes to the bottom first, so that the next call is a real move to the top and brings the count
  // to two.
  view->ScrollTo(-1);
  view->ScrollTo(0);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "top"), 2);
}

TEST_F(ChatViewTest, SizesPicturesByTheViewAndRefusesOversizedOnes) {
  auto big = WritePicture(dir.path(), "big.png", 2000, 1000, 0xFF3060C0);
  ASSERT_TRUE(view->ExecScript(ChatCall(
      "1_1", "1", "Ann", "<img id='5001' src='loading.gif' ondblclick='OnDbClickImage(this)' />",
      "2026-01-02 10:00:00")));
  // An unknown id and a missing file are both refused, and the picture's own element can still be
  // set afterwards.
  EXPECT_FALSE(view->SetImage("no-such-id", big));
  EXPECT_FALSE(view->SetImage("5001", dir.path() / "missing.png"));
  int before = view->ContentHeight();
  ASSERT_TRUE(view->SetImage("5001", big));
  // The picture is scaled down with its 2:1 shape kept: 2000x1000 becomes 560x280 here and 920x460
  // in the wider view below.
  EXPECT_EQ(view->ElementAttribute("5001", "width"), "560");
  EXPECT_EQ(view->ElementAttribute("5001", "height"), "280");
  EXPECT_EQ(view->ElementAttribute("5001", "src"), big.string());
  EXPECT_GE(view->ContentHeight(), before + 240);
  view->Resize(1200, 600);
  // Attributes are read again after FitImages has been given the new width; the picture grows back
  // from its file's size, not from the 560 it was shrunk to.
  view->FitImages(1200, false);
  EXPECT_EQ(view->ElementAttribute("5001", "width"), "920");
  EXPECT_EQ(view->ElementAttribute("5001", "height"), "460");

  // Double-click on the picture reaches the host with its id and file.
  view->ScrollTo(0);
  bool found = false;
  // The picture's place depends on the layout, so the test probes downwards. Steps of 10 cannot
  // step over a picture 460 high.
  for (int y = 0; y < 600 && !found; y += 10) {
    view->DoubleClick(600, y);
    found = !host.calls.empty() && host.calls.back().rfind("dblclick", 0) == 0;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(host.calls.back(), "dblclick 5001 " + big.string());

  // A PNG announcing 20000x20000 pixels is refused by its header.
  std::vector<uint8_t> huge = {0x89, 'P', 'N',  'G',  '\r', '\n', 0x1A, '\n', 0,    0,
                               0,    13,  'I',  'H',  'D',  'R',  0,    0,    0x4E, 0x20,
                               0,    0,   0x4E, 0x20, 8,    6,    0,    0,    0};
  auto hugePath = dir.path() / "huge.png";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // SetImage opens it.
  std::ofstream(hugePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(huge.data()), huge.size());
  ASSERT_TRUE(view->ExecScript(
      ChatCall("1_2", "1", "Ann", "<img id='5002' src='x.gif' />", "2026-01-02 10:00:00")));
  // Width and height are the big-endian bytes 00 00 4E 20, which is 20000 each, at offsets 16 and
  // 20 of the file.
  EXPECT_FALSE(view->SetImage("5002", hugePath));

  // A view without a width sizes nothing.
  view->Resize(0, 600);
  EXPECT_FALSE(view->SetImage("5001", big));
}

TEST_F(ChatViewTest, VoiceElementAsksTheHostToPlayAndStop) {
  auto voice = [](const std::string& id) {
    return "<div id='" + id +
           "' class='audio' seconds='3' onclick='audio_play(this)'>"
           "<div class='audio_play_status'></div><div class='audio_label'>3″</div></div>";
  };
  ASSERT_TRUE(view->ExecScript(ChatCall("1_1", "1", "Ann", voice("v1"), "2026-01-02 10:00:00")));
  ASSERT_TRUE(view->ExecScript(ChatCall("1_2", "1", "Ann", voice("v2"), "2026-01-02 10:00:00")));
  // Find the first voice element by clicking down the content column
  // while the host refuses to play.
  int y1 = -1;
  // While the host refuses, a click does not start playback, so the search leaves the voice
  // element stopped for the check below.
  host.answer = false;
  for (int y = 0; y < view->ContentHeight() && y1 < 0; y += 2) {
    view->MouseDown(180, y);
    view->MouseUp(180, y);
    if (!host.calls.empty() && host.calls.back() == "play v1") y1 = y;
  }
  ASSERT_GE(y1, 0);
  // Drops the calls made by the search, so that the comparison below sees just the two clicks.
  host.calls.clear();
  host.answer = true;
  // The same click plays a stopped element and stops a playing one. The second result depends on
  // the host having accepted the first.
  for (int i = 0; i < 2; ++i) {
    view->MouseDown(180, y1);
    view->MouseUp(180, y1);
  }
  EXPECT_EQ(host.calls, (std::vector<std::string>{"play v1", "stop v1"}));
}

TEST_F(ChatViewTest, LinksGoToTheHost) {
  ASSERT_TRUE(view->ExecScript(ChatCall("1_1", "1", "Ann",
                                        "<a href='https://example.org/x'>LINKLINKLINKLINK</a>",
                                        "2026-01-02 10:00:00")));
  bool reported = false;
  // Clicks down a fixed column until the link answers; the long link text makes it wide enough for
  // x = 140 to hit.
  for (int y = 0; y < view->ContentHeight() && !reported; y += 3) {
    view->MouseDown(140, y);
    view->MouseUp(140, y);
    reported = !host.calls.empty() && host.calls.back() == "link https://example.org/x";
  }
  EXPECT_TRUE(reported);
}

TEST_F(ChatViewTest, DrawsTheChatPage) {
  auto avatar = WritePicture(dir.path(), "avatar.png", 32, 32, 0xFF40A040);
  auto picture = WritePicture(dir.path(), "picture.png", 300, 120, 0xFFC04040);
  // The messages together cover a plain row, a styled row of the same sender, another sender's
  // picture, a notice, a change of date and a wrapped line in two scripts, so one golden holds
  // them all.
  ASSERT_TRUE(view->ExecScript(
      ChatCall("1_1", "1", "Ann", "Hello, how are you?", "2026-01-02 10:00:00", avatar.string())));
  ASSERT_TRUE(view->ExecScript(ChatCall("1_2", "1", "Ann",
                                        "<div style='font-family:Arial; font-size:16; "
                                        "color:#0000ff; font-weight:bold; '>Bold blue</div>",
                                        "2026-01-02 10:00:30", avatar.string())));
  ASSERT_TRUE(view->ExecScript(ChatCall("2_1", "2", "Bob", "<img id='7' src='loading.gif' />",
                                        "2026-01-02 10:01:00", avatar.string())));
  // Set before painting, so the golden shows the picture in place of its loading image.
  ASSERT_TRUE(view->SetImage("7", picture));
  ASSERT_TRUE(
      view->ExecScript(R"(WinCall_Notify("","Carol joined the meeting","2026-01-03 08:00:00"))"));
  ASSERT_TRUE(view->ExecScript(ChatCall("2_2", "2", "Bob",
                                        "中文消息 with a long line that has to wrap around "
                                        "because it is wider than the message column of the page",
                                        "2026-01-03 08:01:00", avatar.string())));
  gdi::Bitmap shot(800, 600);
  view->PaintTo(shot);
  gditest::ExpectMatchesGolden(shot, std::filesystem::path(QUORVANE_GOLDEN_DIR) / "chat-page.png");
}

TEST_F(ChatViewTest, SetBodyHtmlReplacesThePage) {
  ASSERT_TRUE(view->ExecScript(ChatCall("1_1", "1", "Ann", "old", "2026-01-02 10:00:00")));
  ASSERT_TRUE(view->SetBodyHtml("<p>New <b>body</b></p>"));
  // The exact match proves that the old message is gone and that the inline tag adds no space or
  // break of its own.
  EXPECT_EQ(view->Text(), "New body");
}

// A scroll moves the pixels already painted and draws only what comes into
// view; what shows must be what painting the whole view at that place
// gives (a second view, resized to the same size, paints it all again).
TEST_F(ChatViewTest, ScrolledRepaintShowsWhatAWholeRepaintShows) {
  // This view is used for comparison alone and gets no host to report to.
  auto other = web::HtmlView::Create(nullptr);
  other->Resize(800, 600);
  ASSERT_TRUE(other->Navigate(ChatPagePath()));
  for (int i = 0; i < 120; ++i) {
    std::string call =
        ChatCall("1_" + std::to_string(i), i % 3 ? "1" : "2", "Ann",
                 "Message number " + std::to_string(i) + " with a few words", "10:00");
    view->ExecScript(call);
    other->ExecScript(call);
  }
  gdi::Bitmap scrolled(800, 600), whole(800, 600);
  view->ScrollTo(0);
  other->ScrollTo(0);
  // Paints once before the first step, so that there are pixels for the first scroll to move.
  view->PaintTo(scrolled);
  // Both views take the same steps, so they lay out the same rows (those
  // shown) and place them alike; only the second paints all of it anew.
  const struct {
    const char* name;
    std::function<void(web::HtmlView&)> step;
  } steps[] = {
      {"down a little", [](web::HtmlView& v) { v.ScrollTo(v.ScrollY() + 37); }},
      {"down again", [](web::HtmlView& v) { v.ScrollTo(v.ScrollY() + 251); }},
      {"up", [](web::HtmlView& v) { v.ScrollTo(v.ScrollY() - 120); }},
      {"a selection, then down",
       [&](web::HtmlView& v) {
         v.SelectAll();
         // The selection must be in the bitmap before the scroll, or there would be no highlighted
         // pixels to move. The other view skips this, since it repaints in full and must not draw
         // into the first view's bitmap.
         if (&v == view.get()) v.PaintTo(scrolled);
         // Scrolling by 599 in a view 600 high leaves a single line of old pixels to reuse; the
         // 1500 of the next step leaves none.
         v.ScrollTo(v.ScrollY() + 599);
       }},
      {"further than a page", [](web::HtmlView& v) { v.ScrollTo(v.ScrollY() + 1500); }},
      {"to the bottom", [](web::HtmlView& v) { v.ScrollTo(-1); }},
      {"up by one row", [](web::HtmlView& v) { v.ScrollTo(v.ScrollY() - 1); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step(*view);
    // The same bitmap is used through all steps, because what a scroll moves is the result of the
    // paint before it.
    view->PaintTo(scrolled);
    s.step(*other);
    // Position and height are compared first, so that a difference in pixels below points to the
    // painting and not to the layout.
    ASSERT_EQ(other->ScrollY(), view->ScrollY());
    ASSERT_EQ(other->ContentHeight(), view->ContentHeight());
    other->Resize(800, 600);
    other->PaintTo(whole);
    ASSERT_EQ(
        0, std::memcmp(scrolled.Data(), whole.Data(), static_cast<size_t>(whole.Stride()) * 600));
  }
}

// A long history lays out only the rows that show; the others count with
// an estimated height until they come into view. Paging from the top to the
// bottom reaches every row and measures it, and a width change lays out
// again only what shows: the bottom then looks as a view made at that
// width shows it, and the page ends as tall as one whose every row is laid
// out (its whole text read).
TEST_F(ChatViewTest, ALongHistoryShowsEveryRowAsItComesIntoView) {
  // Every seventh row carries a 30-letter word and more text, so rows differ in height and an
  // estimate cannot fit them all. Every fifth row comes from another sender, which breaks up the
  // groups.
  auto rows = [](web::HtmlView& v) {
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(v.ExecScript(ChatCall(
          "1_" + std::to_string(i), i % 5 ? "1" : "2", i % 5 ? "Ann" : "Bob",
          "Row " + std::to_string(i) + std::string(i % 7 == 0 ? " with many words " : "") +
              (i % 7 == 0 ? std::string(30, 'w') + " and more words that wrap the line" : ""),
          "2026-01-02 10:00:00")));
  };
  rows(*view);
  int pages = 0;
  // Ends when a PageDown no longer moves the page. Starting at -1 lets the first pass run, as no
  // scroll position equals it.
  for (int last = -1; view->ScrollY() != last; ++pages) {
    last = view->ScrollY();
    gdi::Bitmap shot(800, 600);
    // Painting lays out the rows in view, so leaving it out could skip rows whose real height is
    // then not known.
    view->PaintTo(shot);
    ASSERT_TRUE(view->KeyDown(web::ViewKey::PageDown, false, nullptr));
  }
  // Guards against a loop that stops early and so tests nothing: 300 rows must fill more than ten
  // pages.
  EXPECT_GT(pages, 10);
  EXPECT_EQ(view->ScrollY(), view->ContentHeight() - view->Height());
  auto whole = web::HtmlView::Create(nullptr);
  whole->Resize(800, 600);
  ASSERT_TRUE(whole->Navigate(ChatPagePath()));
  rows(*whole);
  // Text is read before the heights are compared, because reading it makes the new view measure
  // its rows; until then its height is partly estimated.
  EXPECT_EQ(whole->Text(), view->Text());
  EXPECT_EQ(whole->ContentHeight(), view->ContentHeight());

  // Narrower: the bottom as a view made at that width shows it.
  view->Resize(520, 600);
  view->ScrollTo(-1);
  auto narrow = web::HtmlView::Create(nullptr);
  narrow->Resize(520, 600);
  ASSERT_TRUE(narrow->Navigate(ChatPagePath()));
  rows(*narrow);
  // Reaches the bottom by script here and by ScrollTo(-1) above; both must show the same pixels.
  ASSERT_TRUE(narrow->ExecScript("WinCall_ScrollToBottom()"));
  gdi::Bitmap ours(520, 600), theirs(520, 600);
  view->PaintTo(ours);
  narrow->PaintTo(theirs);
  EXPECT_EQ(0, std::memcmp(ours.Data(), theirs.Data(), static_cast<size_t>(ours.Stride()) * 600));
  // Again the text comes first, so both heights below are measured ones at the new width.
  EXPECT_EQ(view->Text(), narrow->Text());
  EXPECT_EQ(view->ContentHeight(), narrow->ContentHeight());
  view->ScrollTo(0);
  EXPECT_NE(view->Text().find("Row 0"), std::string::npos);

  // Select all and copy on a page whose rows are not all laid out.
  rows(*view);
  std::string copied;
  ASSERT_TRUE(view->KeyDown(web::ViewKey::A, true, nullptr));
  view->RightClick(10, 10);
  EXPECT_EQ(host.calls.back(), "menu 1");
  ASSERT_TRUE(view->KeyDown(web::ViewKey::C, true, &copied));
  EXPECT_EQ(copied, view->Text());
  // The first and last places of "Row 299" differ only if the copy holds both batches.
  EXPECT_NE(copied.rfind("Row 299"), copied.find("Row 299"));  // both copies of the rows
}

// A row keeps only a record of its drawing and text once laid out; its
// elements are found, sized and clicked long after other rows followed,
// and it draws as it did while it was the newest.
TEST_F(ChatViewTest, AnEarlyRowStillAnswersLookupsClicksAndCopy) {
  auto picture = WritePicture(dir.path(), "picture.png", 300, 120, 0xFFC04040);
  // The row holds a link, a picture and an element whose id contains an entity, one for each kind
  // of lookup made after the later rows.
  const std::string early =
      ChatCall("1_1", "1", "Ann",
               "Early words <a href='https://example.org/early'>LINKLINKLINK</a> "
               "<img id='5001' src='loading.gif' /><span id='a&amp;b' class='amp'>x</span>",
               "2026-01-02 10:00:00");
  // Numbering starts at "1_2", so no later row shares the id of the early one.
  auto later = [](int i) {
    return ChatCall("1_" + std::to_string(i + 2), i % 4 ? "1" : "2", "Bob",
                    "Later message " + std::to_string(i), "2026-01-02 10:05:00");
  };
  // The same rows, the picture sized while its row is the newest.
  auto fresh = web::HtmlView::Create(nullptr);
  fresh->Resize(800, 600);
  ASSERT_TRUE(fresh->Navigate(ChatPagePath()));
  ASSERT_TRUE(fresh->ExecScript(early));
  ASSERT_TRUE(fresh->SetImage("5001", picture));
  ASSERT_TRUE(view->ExecScript(early));
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(view->ExecScript(later(i)));
    ASSERT_TRUE(fresh->ExecScript(later(i)));
  }

  EXPECT_TRUE(view->HasElement("5001"));
  // The id is written with an entity but looked up in its decoded form.
  EXPECT_EQ(view->ElementAttribute("a&b", "class"), "amp");
  EXPECT_EQ(view->ElementAttribute("5001", "src"), "loading.gif");
  // Here the picture is set 60 rows later than in the other view, and the two must still agree in
  // text, height and pixels.
  ASSERT_TRUE(view->SetImage("5001", picture));
  // A picture 300 wide fits the column and keeps its own width.
  EXPECT_EQ(view->ElementAttribute("5001", "width"), "300");
  EXPECT_EQ(view->Text(), fresh->Text());
  // Reading the text laid out every row of both: their heights are measured.
  EXPECT_EQ(view->ContentHeight(), fresh->ContentHeight());
  // The first "Early" must open the whole phrase, so the link's text follows the plain words
  // directly, with nothing in between.
  EXPECT_EQ(view->Text().find("Early words LINKLINKLINK"), view->Text().find("Early"));

  view->ScrollTo(0);
  fresh->ScrollTo(0);
  gdi::Bitmap ours(800, 600), theirs(800, 600);
  view->PaintTo(ours);
  fresh->PaintTo(theirs);
  EXPECT_EQ(0, std::memcmp(ours.Data(), theirs.Data(), static_cast<size_t>(ours.Stride()) * 600));

  bool reported = false;
  for (int y = 0; y < 200 && !reported; y += 3) {
    // Probes a grid in steps of 40 across and 3 down, since the link's place depends on the width
    // of the words before it.
    for (int x = 100; x < 400 && !reported; x += 40) {
      view->MouseDown(x, y);
      view->MouseUp(x, y);
      reported = !host.calls.empty() && host.calls.back() == "link https://example.org/early";
    }
  }
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace webtest
