// The meeting whiteboard as two people meet it: two running Quorvane
// programs on the test's own X server, logged in to the development server
// stack with numeric accounts (the whiteboard makes its user ids from the
// account's digits). Alice arranges a meeting with her friends group, bob
// enters from his invitation card. Alice opens a word-processor document
// (.docx, made by the office suite) on the whiteboard through its Open and
// the file dialog: its page appears on bob's board. Her document tab shows
// its close box; a click on it (confirmed) closes the document on both
// boards. She opens a PDF of two coloured pages: bob's board shows its first
// page. From the tool bar's line panel she picks a dashed, wide pen: her
// stroke shows so on both boards; from the shape panel a shape for the
// balloon tool: the balloon she draws shows on bob's board. The zoom bar
// zooms alice's page out and the zoom stays when the board repaints;
// Ctrl+Shift and the wheel zoom it in again and that zoom stays too. The
// page, now taller than its area, has a vertical scroll bar whose groove
// scrolls it down and back. The tool bar's capture button and a region
// dragged over bob's window put a picture on her page and on his. Bob's New
// gives alice a second document tab; Prev and Next page between the two.
// From the font panel alice picks a family and a large size: the text she
// writes shows large, in that face, on both boards. The pointer resting
// on a tool shows the tool's tip.
//
// Driven only from outside, as a user would: X pointer and key events
// (xdotool) and pictures of the windows (ImageMagick's import).
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "Golden.h"
#include "gdi/Codec.h"
#include "os/PasswordDigest.h"
#include "skin/SkinFile.h"
#include "testsupport/OfficeDocuments.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;

// Two main windows side by side.
constexpr int kScreenWidth = 1960, kScreenHeight = 1000;
// Numeric accounts (5 to 10 digits, as the operator's are).
const std::string kAlice = "20001", kBob = "20002";
// Places in the main window: the friends group's row, the first item of a
// menu; the create dialog (502 x 510) and its OK.
constexpr gdi::POINT kGroupRow{80, kGroupArrow.y};
constexpr gdi::POINT kFirstMenuItem{40, 12};
constexpr int kDialogHeight = 510;
constexpr gdi::POINT kDialogOk{349, 483};
// The file dialog's height.
constexpr int kFileDialogHeight = 400;
// A confirmation box (360 x 150) and its OK.
constexpr int kBoxHeight = 150;
constexpr gdi::POINT kBoxOk{130, 125};
// The meeting window's menu button (shown while a meeting runs).
constexpr gdi::POINT kMeetingMenuButton{256, 44};
// The meeting notice card (260 x 140) and its button.
constexpr int kCardWidth = 260, kCardHeight = 140;
constexpr gdi::RECT kCardButton{164, 106, 248, 132};
// The whiteboard pane below the video strip: its origin in the main window,
// the menu bar's Open, the document tabs' strip, the tool bar's capture
// button, and a part of the page area.
constexpr gdi::POINT kPane{249, 235};
// The pane's bottom: the page bar (24 high) ends it, below the page area.
constexpr int kPaneBottom = kPane.y + 463 + 24;
constexpr gdi::POINT kOpenButton{kPane.x + 155, kPane.y + 13};
constexpr gdi::RECT kTabStrip{kPane.x + 440, kPane.y + 2, kPane.x + 720, kPane.y + 24};
constexpr gdi::RECT kPageArea{kPane.x + 80, kPane.y + 60, kPane.x + 600, kPane.y + 380};
constexpr gdi::RECT kUpperPageView{kPane.x + 62, kPane.y + 28, kPane.x + 700, kPane.y + 245};
// The tool bar's buttons by control id: the tools (the selection tool, the
// pen, the balloon, the text), the capture button and the style rows'
// openers (line style, shape, font, text colour).
constexpr int kSelectTool = 1110, kPenTool = 1111, kBalloonTool = 1114, kTextTool = 1115;
constexpr int kCaptureButton = 1142;
constexpr int kLineStyleOpener = 1130, kShapeOpener = 1136, kFontOpener = 1138,
              kTextColourOpener = 1141;
// A tool bar button's place in the main window, from the skin's layout of
// the tool bar (below the pane's menu bar, 26 high, at the pane's left).
gdi::RECT ToolBoxButton(int id) {
  static const bool loaded = LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE);
  const LibUIDK::WindowLayout* bar = loaded ? LibUIDK::CUIMgr::FindWindowLayout(1109) : nullptr;
  const LibUIDK::ControlLayout* button = bar ? bar->FindControl(id) : nullptr;
  if (!button) {
    ADD_FAILURE() << "no button " << id << " in the tool bar's layout in " << QV_SKIN_FILE;
    return {};
  }
  const gdi::RECT& r = button->rect;
  return {kPane.x + r.left, kPane.y + 26 + r.top, kPane.x + r.right, kPane.y + 26 + r.bottom};
}
gdi::POINT ToolBoxPoint(int id) {
  const gdi::RECT r = ToolBoxButton(id);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
// The line panel (240 x 110): its dash button, a wide place on its width
// slider. A stroke over the page.
constexpr int kLinePanelHeight = 110;
constexpr gdi::POINT kDashButton{120, 94};
constexpr gdi::POINT kWideOnTheSlider{6 + 92, 70};
constexpr gdi::POINT kStroke[] = {{kPane.x + 150, kPane.y + 150}, {kPane.x + 450, kPane.y + 150}};
// The shape panel (260 x 162) and its rounded rectangle's cell; a balloon
// dragged over the page.
constexpr int kShapePanelHeight = 162;
constexpr gdi::POINT kRoundedRectangleCell{6 + 73, 26 + 64};
constexpr gdi::POINT kBalloon[] = {{kPane.x + 150, kPane.y + 250}, {kPane.x + 400, kPane.y + 380}};
constexpr gdi::RECT kBalloonArea{kPane.x + 140, kPane.y + 240, kPane.x + 410, kPane.y + 390};
// The page area's vertical scroll bar (at its right edge, above the page
// bar) and the page's top where the strokes lie.
constexpr gdi::RECT kVerticalBar{kPane.x + 723 - 17, kPane.y + 26, kPane.x + 723, kPane.y + 463};
constexpr gdi::RECT kTopStrokes{kPane.x + 90, kPane.y + 40, kPane.x + 420, kPane.y + 200};
// The menu bar's New, Prev and Next.
constexpr gdi::POINT kNewButton{kPane.x + 92, kPane.y + 12};
constexpr gdi::POINT kPrevButton{kPane.x + 723 - 97, kPane.y + 13};
constexpr gdi::POINT kNextButton{kPane.x + 723 - 73, kPane.y + 13};
// The font panel (300 x 204), its second family and a large size on its
// slider; where the text goes (at
// 40%, right of the strokes) and a click away from it; where it shows on
// alice's board and on bob's (his board fits the page to its width).
constexpr int kFontPanelHeight = 204;
constexpr gdi::POINT kSecondFamily{60, 26 + 24 + 12};
constexpr gdi::POINT kLargeOnTheSizeSlider{186 + 100, 96};
constexpr gdi::POINT kTextAt{kPane.x + 311, kPane.y + 60};
constexpr gdi::POINT kAwayFromTheText{kPane.x + 460, kPane.y + 420};
constexpr gdi::RECT kAlicesText{kPane.x + 300, kPane.y + 50, kPane.x + 555, kPane.y + 200};
constexpr gdi::RECT kBobsText{kPane.x + 370, kPane.y + 50, kPane.x + 700, kPane.y + 250};
// Where a picture placed at the page's origin shows (the page's top left).
constexpr gdi::RECT kPageTopLeft{kPane.x + 64, kPane.y + 30, kPane.x + 120, kPane.y + 90};
// The page bar's zoom out, at the page area's bottom (the bar, 663 wide in
// the default window, keeps its zoom buttons to its right edge).
constexpr gdi::POINT kZoomOut{kPane.x + 60 + 663 - 740 + 602, 710};
// The main window's default size; the colour panel's height.
constexpr int kMainWidth = 980, kMainHeight = 730;
constexpr int kColourPanelHeight = 220;

bool Near(uint32_t p, int r, int g, int b, int tolerance) {
  return std::abs(Red(p) - r) <= tolerance && std::abs(Green(p) - g) <= tolerance &&
         std::abs(Blue(p) - b) <= tolerance;
}

// The share of the area's pixels (looked at every 2) that pass.
template <typename Pass>
double Share(const gdi::Bitmap& picture, const gdi::RECT& area, Pass pass) {
  int n = 0, all = 0;
  for (int y = area.top; y < area.bottom && y < int(picture.Height()); y += 2)
    for (int x = area.left; x < area.right && x < int(picture.Width()); x += 2) {
      ++all;
      n += pass(picture.GetPixel(x, y)) ? 1 : 0;
    }
  return all ? double(n) / all : 0;
}

// A PDF of two pages: blue, then orange.
fs::path MakePdf(const fs::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.9);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_set_source_rgb(cr, 1.0, 0.55, 0.0);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return path;
}

class ProgramWhiteboardRoad : public ProgramRoadTest {
 protected:
  ProgramWhiteboardRoad() : ProgramRoadTest("qv-whiteboard-road") {}

  void SetUp() override {
    StartDisplay(kScreenWidth, kScreenHeight);
    ASSERT_NO_FATAL_FAILURE(StartStack());
    // Two more accounts on the stack's server, numeric ones, friends
    // before either program runs.
    for (const std::string& user : {kAlice, kBob}) ASSERT_NO_FATAL_FAILURE(RegisterAccount(user));
    ASSERT_NO_FATAL_FAILURE(MakeFriendsOf(kAlice, kBob));
  }

  std::optional<gdi::Bitmap> Shot(const std::string& window, const std::string& name) {
    auto shot = Capture(window, dir_.path() / (name + ".png"));
    if (shot) SaveShot(*shot, QV_SHOT_DIR, name);
    return shot;
  }

  std::set<std::string> Shown(pid_t pid) {
    std::set<std::string> shown;
    for (const std::string& w : ShownWindows(pid)) shown.insert(w);
    return shown;
  }

  // A window of the process shown since `before`, of that height (0: any).
  std::string NewWindow(pid_t pid, const std::set<std::string>& before, int height = 0) {
    std::string found;
    WaitFor([&] {
      for (const std::string& w : ShownWindows(pid))
        if (!before.count(w) && (height == 0 || WindowGeometry(w).height == height)) found = w;
      return !found.empty();
    });
    return found;
  }

  // Both programs logged in; alice arranges a meeting with her friends
  // group and bob enters it from his card: his board shows empty.
  void Meet(Program& alice, Program& bob, std::string& aliceMain, std::string& bobMain) {
    alice.SetAccount(kAlice);
    bob.SetAccount(kBob);
    aliceMain = LogIn(alice, DemoPassword(kAlice), 0);
    ASSERT_FALSE(aliceMain.empty());
    bobMain = LogIn(bob, DemoPassword(kBob), 980);
    ASSERT_FALSE(bobMain.empty());

    // Alice's friends group menu: "召开会议", the create dialog's OK.
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture(aliceMain, dir_.path() / "friends.png");
      return shot && (shot->GetPixel(kGroupArrow.x, kFirstFriend.y) & 0xFF) < 0x90;
    })) << "step: alice's friends group";
    auto before = Shown(alice.pid());
    Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kGroupRow.x),
          std::to_string(kGroupRow.y)});
    Tool({"xdotool", "click", "3"});
    const std::string menu = NewWindow(alice.pid(), before);
    ASSERT_FALSE(menu.empty()) << "step: the friends group's menu\n" << WindowList(alice.pid());
    before = Shown(alice.pid());
    Click(menu, kFirstMenuItem.x, kFirstMenuItem.y);
    const std::string dialog = NewWindow(alice.pid(), before, kDialogHeight);
    ASSERT_FALSE(dialog.empty()) << "step: the create dialog\n" << WindowList(alice.pid());
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Shot(dialog, "program-whiteboard-alice-create");
      return shot && Near(shot->GetPixel(kDialogOk.x, kDialogOk.y), 0x3C, 0x78, 0xC8, 24);
    })) << "step: the create dialog painted";
    Click(dialog, kDialogOk.x, kDialogOk.y);
    ASSERT_TRUE(WaitFor([&] { return InMeeting(aliceMain); })) << "step: alice's meeting\n"
                                                               << alice.Log();
    ASSERT_TRUE(EnterFromCard(bob, bobMain)) << "step: bob enters\n"
                                             << WindowList(bob.pid()) << bob.Log();
    ASSERT_TRUE(WaitFor([&] { return EmptyBoard(bobMain, "program-whiteboard-bob-empty"); }))
        << "step: bob's empty board";
  }

  // A click on a tool bar button of the main window's whiteboard.
  void ClickToolBox(const std::string& main, int id) {
    const gdi::POINT at = ToolBoxPoint(id);
    Click(main, at.x, at.y);
  }

  bool InMeeting(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "in-meeting.png");
    return shot && Near(shot->GetPixel(kMeetingMenuButton.x, kMeetingMenuButton.y), 70, 70, 78, 6);
  }

  // The confirmation box opened since `before`: once painted, its OK.
  bool ConfirmTheBox(Program& program, const std::set<std::string>& before) {
    const std::string box = NewWindow(program.pid(), before, kBoxHeight);
    if (box.empty()) return false;
    if (!WaitFor([&] {
          auto picture = Shot(box, "program-whiteboard-confirm");
          return picture && Near(picture->GetPixel(kBoxOk.x, kBoxOk.y), 0x3C, 0x78, 0xC8, 24);
        }))
      return false;
    Click(box, kBoxOk.x, kBoxOk.y);
    return WaitFor([&] { return !Shown(program.pid()).count(box); });
  }

  // The invitation card's "进入会议", pressed until the meeting window shows.
  bool EnterFromCard(Program& program, const std::string& main) {
    return WaitFor([&] {
      for (const std::string& w : ShownWindows(program.pid())) {
        const Geometry g = WindowGeometry(w);
        if (g.width != kCardWidth || g.height != kCardHeight) continue;
        Tool({"xdotool", "windowraise", w});
        Click(w, (kCardButton.left + kCardButton.right) / 2, (kCardButton.top + kCardButton.bottom) / 2);
        if (WaitFor([&] { return InMeeting(main); }, std::chrono::seconds(3))) return true;
      }
      return false;
    });
  }

  // Opens a file on the whiteboard: Open, the path typed into the file
  // dialog, Enter.
  void OpenOnTheBoard(Program& program, const std::string& main, const fs::path& file) {
    auto before = Shown(program.pid());
    Click(main, kOpenButton.x, kOpenButton.y);
    // The file dialog by its size (520 x 400), not any window that shows.
    const std::string dialog = NewWindow(program.pid(), before, kFileDialogHeight);
    ASSERT_FALSE(dialog.empty()) << "the file dialog\n" << WindowList(program.pid()) << program.Log();
    ClickToFocus(dialog, kFileDialogQuietSpot.x, kFileDialogQuietSpot.y);
    Type(file.string());
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !Shown(program.pid()).count(dialog); }))
        << "the file dialog closes\n" << WindowList(program.pid());
  }

  // A document page on the board: mostly white with some dark type.
  bool TextPageShown(const std::string& main, const std::string& name) {
    auto shot = Shot(main, name);
    if (!shot) return false;
    const double white = Share(*shot, kPageArea, [](uint32_t p) { return Near(p, 255, 255, 255, 8); });
    const double dark = Share(*shot, kPageArea, [](uint32_t p) { return Red(p) < 90 && Green(p) < 90; });
    return white > 0.5 && dark > 0.0005;
  }
  // The PDF's first (blue) page on the board.
  bool BluePageShown(const std::string& main, const std::string& name) {
    auto shot = Shot(main, name);
    return shot && Share(*shot, kPageArea, [](uint32_t p) { return Near(p, 26, 77, 230, 30); }) > 0.5;
  }
  // The stroke: black along it, thick (at least 20 pixels across), and
  // the page's blue between its dashes (looked for off its middle, where
  // the dashes' round ends leave room).
  bool WideDashedStroke(const std::string& main, const std::string& name, std::string& seen) {
    auto shot = Shot(main, name);
    if (!shot) return false;
    const int y = kStroke[0].y;
    int black = 0, gaps = 0;
    bool inBlack = false;
    for (int x = kStroke[0].x + 30; x < kStroke[1].x - 30; ++x) {
      const uint32_t p = shot->GetPixel(x, y + 14);
      const bool dark = Red(p) < 60 && Blue(p) < 60;
      black += dark;
      if (inBlack && !dark) ++gaps;
      inBlack = dark;
    }
    int across = 0;
    const int mx = (kStroke[0].x + kStroke[1].x) / 2;
    for (int x = mx - 60; x < mx + 60 && across == 0; ++x) {
      if (Red(shot->GetPixel(x, y)) >= 60) continue;
      for (int dy = -30; dy <= 30; ++dy)
        across += Red(shot->GetPixel(x, y + dy)) < 60 && Blue(shot->GetPixel(x, y + dy)) < 60;
    }
    seen = "black " + std::to_string(black) + " gaps " + std::to_string(gaps) + " across " +
           std::to_string(across);
    return black > 60 && gaps >= 1 && across >= 20;
  }
  // The board without a document: the page area's grey.
  bool EmptyBoard(const std::string& main, const std::string& name) {
    auto shot = Shot(main, name);
    return shot && Share(*shot, kPageArea, [](uint32_t p) { return Near(p, 128, 128, 132, 6); }) > 0.9;
  }
  // The close box of the first document tab: the cross's dark pixels near
  // the right end of the light (selected) tab; nullopt when none shows.
  std::optional<gdi::POINT> CloseBox(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "tabs.png");
    if (!shot) return std::nullopt;
    const int y = kTabStrip.top + 17;
    int right = -1;
    for (int x = kTabStrip.left; x < kTabStrip.right; ++x)
      if (Near(shot->GetPixel(x, y), 235, 235, 235, 6)) right = x;
    if (right < 0) return std::nullopt;
    // The cross: 9 x 9, 4 pixels from the tab's right and top.
    const gdi::RECT cross{right - 13, kTabStrip.top + 4, right - 3, kTabStrip.top + 14};
    int dark = 0;
    for (int cy = cross.top; cy < cross.bottom; ++cy)
      for (int cx = cross.left; cx < cross.right; ++cx) dark += Red(shot->GetPixel(cx, cy)) < 120;
    if (dark < 8) return std::nullopt;
    return gdi::POINT{(cross.left + cross.right) / 2, (cross.top + cross.bottom) / 2};
  }
};

TEST_F(ProgramWhiteboardRoad, DocumentsOpenOnEveryBoardTabsCloseThemThePenComesFromItsPanelAndTheZoomStays) {
  // The documents: a .docx the office suite makes from a flat text, and a PDF.
  const fs::path docs = dir_.path() / "docs";
  fs::create_directories(docs / "home");
  testsupport::WriteFlatText(docs / "notes.fodt", {"QUORVANE WHITEBOARD NOTES", "Second page"});
  const testsupport::RunResult made = testsupport::RunProgram(
      {"soffice", "--headless", "-env:UserInstallation=file://" + (docs / "home" / "lo").string(),
       "--convert-to", "docx", "--outdir", docs.string(), (docs / "notes.fodt").string()});
  ASSERT_TRUE(fs::exists(docs / "notes.docx")) << made.output;
  const fs::path pdf = MakePdf(docs / "colours.pdf");

  Program alice(dir_.path() / "alice", kAlice, display_->name());
  Program bob(dir_.path() / "bob", kBob, display_->name());
  std::string aliceMain, bobMain;
  ASSERT_NO_FATAL_FAILURE(Meet(alice, bob, aliceMain, bobMain));

  // The .docx: its page on alice's board and on bob's.
  ASSERT_NO_FATAL_FAILURE(OpenOnTheBoard(alice, aliceMain, docs / "notes.docx"));
  ASSERT_TRUE(WaitFor([&] { return TextPageShown(aliceMain, "program-whiteboard-alice-docx"); },
                      std::chrono::seconds(120)))
      << "step: the document's page on alice's board\n" << WindowList(alice.pid()) << alice.Log();
  ASSERT_TRUE(WaitFor([&] { return TextPageShown(bobMain, "program-whiteboard-bob-docx"); }))
      << "step: the document's page on bob's board\n" << bob.Log();

  // The document tab's close box shows; a click on it, confirmed, closes
  // the document on both boards.
  std::optional<gdi::POINT> closeBox;
  ASSERT_TRUE(WaitFor([&] { return (closeBox = CloseBox(aliceMain)).has_value(); }))
      << "step: the tab's close box" << (Shot(aliceMain, "program-whiteboard-alice-tabs"), "");
  auto before = Shown(alice.pid());
  Click(aliceMain, closeBox->x, closeBox->y);
  ASSERT_TRUE(ConfirmTheBox(alice, before)) << "step: closing the document\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitFor([&] { return EmptyBoard(aliceMain, "program-whiteboard-alice-closed"); }))
      << "step: alice's board without the document";
  ASSERT_TRUE(WaitFor([&] { return EmptyBoard(bobMain, "program-whiteboard-bob-closed"); }))
      << "step: bob's board without the document";

  // The PDF: its first page, blue, on both boards.
  ASSERT_NO_FATAL_FAILURE(OpenOnTheBoard(alice, aliceMain, pdf));
  ASSERT_TRUE(WaitFor([&] { return BluePageShown(aliceMain, "program-whiteboard-alice-pdf"); }))
      << "step: the PDF's first page on alice's board\n" << alice.Log();
  ASSERT_TRUE(WaitFor([&] { return BluePageShown(bobMain, "program-whiteboard-bob-pdf"); }))
      << "step: the PDF's first page on bob's board\n" << bob.Log();

  // The whole tool bar shows in the main window at its default size: the
  // last style row's opener (text colour) lies inside the pane, is painted
  // there, and opens the colour panel; Escape closes it.
  const Geometry mainSize = WindowGeometry(aliceMain);
  EXPECT_EQ(mainSize.width, kMainWidth);
  EXPECT_EQ(mainSize.height, kMainHeight);
  const gdi::RECT lastOpener = ToolBoxButton(kTextColourOpener);
  EXPECT_GE(lastOpener.left, kPane.x);
  EXPECT_LE(lastOpener.bottom, kPaneBottom);
  EXPECT_LE(lastOpener.bottom, mainSize.height);
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(aliceMain, "program-whiteboard-alice-tool-bar");
    // The opener's face, off its ">" (its left edge's middle).
    return shot && Near(shot->GetPixel(lastOpener.left + 2, (lastOpener.top + lastOpener.bottom) / 2),
                        0x4A, 0x4A, 0x50, 8);
  })) << "step: the text colour row's opener shows";
  before = Shown(alice.pid());
  ClickToolBox(aliceMain, kTextColourOpener);
  const std::string colourPanel = NewWindow(alice.pid(), before, kColourPanelHeight);
  ASSERT_FALSE(colourPanel.empty()) << "step: the colour panel from the text colour row\n"
                                    << WindowList(alice.pid());
  Shot(colourPanel, "program-whiteboard-alice-text-colour-panel");
  // The panel opened on a click takes the keyboard.
  Key("Escape");
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(colourPanel); }))
      << "step: the colour panel closes";

  // Alice takes the pen, opens the line panel from the tool bar's line-style
  // row, picks the dash and a wide pen (the slider), Enter; her stroke over
  // the page shows on bob's board wide and dashed.
  ClickToolBox(aliceMain, kPenTool);
  before = Shown(alice.pid());
  ClickToolBox(aliceMain, kLineStyleOpener);
  const std::string linePanel = NewWindow(alice.pid(), before, kLinePanelHeight);
  ASSERT_FALSE(linePanel.empty()) << "step: the line panel\n" << WindowList(alice.pid());
  Shot(linePanel, "program-whiteboard-alice-line-panel");
  Click(linePanel, kDashButton.x, kDashButton.y);
  Click(linePanel, kWideOnTheSlider.x, kWideOnTheSlider.y);
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(linePanel); }))
      << "step: the line panel closes";
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kStroke[0].x),
        std::to_string(kStroke[0].y), "mousedown", "1"});
  for (int step = 1; step <= 10; ++step)
    Tool({"xdotool", "mousemove", "--window", aliceMain,
          std::to_string(kStroke[0].x + (kStroke[1].x - kStroke[0].x) * step / 10),
          std::to_string(kStroke[0].y + (kStroke[1].y - kStroke[0].y) * step / 10)});
  Tool({"xdotool", "mouseup", "1"});
  for (Program* program : {&alice, &bob}) {
    const std::string& main = program == &alice ? aliceMain : bobMain;
    std::string seen;
    ASSERT_TRUE(WaitFor([&] { return WideDashedStroke(main, "program-whiteboard-" + program->user() + "-stroke", seen); }))
        << "step: the wide dashed stroke on " << program->user() << "'s board: " << seen;
  }
  ClickToolBox(aliceMain, kSelectTool);

  // With the selection tool, a right press on the page opens the page's
  // menu in the program's words; Escape closes it.
  before = Shown(alice.pid());
  const gdi::POINT menuAt{kStroke[1].x + 60, kStroke[1].y + 60};
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(menuAt.x),
        std::to_string(menuAt.y), "click", "3"});
  // The menu opens at the pointer (a notice shown meanwhile elsewhere is
  // not it).
  const Geometry alicePlace = WindowGeometry(aliceMain);
  std::string pageMenu;
  WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid()))
      if (!before.count(w) && WindowCovers(w, alicePlace.x + menuAt.x, alicePlace.y + menuAt.y))
        pageMenu = w;
    return !pageMenu.empty();
  });
  ASSERT_FALSE(pageMenu.empty()) << "step: the page menu\n" << WindowList(alice.pid());
  const Geometry pageMenuSize = WindowGeometry(pageMenu);
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(
      pageMenu, gdi::RECT{0, 0, pageMenuSize.width, pageMenuSize.height}, {},
      fs::path(QV_GOLDEN_DIR) / "program_whiteboard_page_menu.png",
      dir_.path() / "page-menu.png", 5));
  Key("Escape");
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(pageMenu); }))
      << "step: the page menu closes";

  // The balloon tool with a shape from the shape panel: the balloon alice
  // draws shows on bob's board.
  auto darkIn = [&](const std::string& main, const std::string& name) {
    auto shot = Shot(main, name);
    return shot ? Share(*shot, kBalloonArea, [](uint32_t p) { return Red(p) < 60 && Blue(p) < 60; }) : -1.0;
  };
  const double bobBefore = darkIn(bobMain, "program-whiteboard-bob-before-balloon");
  ClickToolBox(aliceMain, kBalloonTool);
  before = Shown(alice.pid());
  ClickToolBox(aliceMain, kShapeOpener);
  const std::string shapePanel = NewWindow(alice.pid(), before, kShapePanelHeight);
  ASSERT_FALSE(shapePanel.empty()) << "step: the shape panel\n" << WindowList(alice.pid());
  Click(shapePanel, kRoundedRectangleCell.x, kRoundedRectangleCell.y);
  Shot(shapePanel, "program-whiteboard-alice-shape-panel");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(shapePanel); }))
      << "step: the shape panel closes";
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kBalloon[0].x),
        std::to_string(kBalloon[0].y), "mousedown", "1"});
  for (int step = 1; step <= 10; ++step)
    Tool({"xdotool", "mousemove", "--window", aliceMain,
          std::to_string(kBalloon[0].x + (kBalloon[1].x - kBalloon[0].x) * step / 10),
          std::to_string(kBalloon[0].y + (kBalloon[1].y - kBalloon[0].y) * step / 10)});
  Tool({"xdotool", "mouseup", "1"});
  double bobAfter = bobBefore;
  ASSERT_TRUE(WaitFor([&] {
    return (bobAfter = darkIn(bobMain, "program-whiteboard-bob-balloon")) > bobBefore + 0.01;
  })) << "step: the balloon on bob's board: dark share " << bobAfter << ", before " << bobBefore;
  // The drawing's press gave alice's window the keyboard back.
  Key("Escape");
  ClickToolBox(aliceMain, kSelectTool);

  // The zoom bar's zoom out (16 clicks: 20%) shrinks alice's page (the grey
  // around it shows) and the zoom stays over repaints.
  // (Looked at above the balloon's text box, which stays where it opened.)
  auto blueShare = [&](const std::string& name) {
    auto shot = Shot(aliceMain, name);
    return shot ? Share(*shot, kUpperPageView, [](uint32_t p) { return Near(p, 26, 77, 230, 30); })
                : 0.0;
  };
  const double full = blueShare("program-whiteboard-alice-zoom-before");
  for (int i = 0; i < 16; ++i) Click(aliceMain, kZoomOut.x, kZoomOut.y);
  double zoomed = full;
  ASSERT_TRUE(WaitFor([&] { return (zoomed = blueShare("program-whiteboard-alice-zoomed")) < full * 0.8; }))
      << "step: the page zoomed out, blue share " << zoomed << " of " << full;
  // The program takes the clicks one after the other: the zoom has settled
  // once two pictures in a row agree.
  double last = -1;
  ASSERT_TRUE(WaitFor([&] {
    const double now = blueShare("program-whiteboard-alice-zoomed");
    const bool same = std::abs(now - last) < 0.002;
    last = now;
    return same;
  })) << "step: the zoom settles";
  zoomed = last;
  // Repaints (the pointer over the page, another page shown and back on
  // bob's side, alice's window raised) keep it.
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kPageArea.left + 200),
        std::to_string(kPageArea.top + 150)});
  Tool({"xdotool", "windowraise", aliceMain});
  ASSERT_TRUE(WaitFor([&] { return blueShare("program-whiteboard-alice-zoom-kept") < full * 0.8; }));
  EXPECT_NEAR(blueShare("program-whiteboard-alice-zoom-kept"), zoomed, 0.02)
      << "the zoom changed after a repaint";

  // Ctrl+Shift and the wheel over the page zoom it in by 5% a notch (to
  // 40%) and the zoom stays over repaints.
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kPageArea.left + 200),
        std::to_string(kPageArea.top + 150)});
  Tool({"xdotool", "keydown", "ctrl+shift"});
  Tool({"xdotool", "click", "--repeat", "4", "--delay", "80", "4"});
  Tool({"xdotool", "keyup", "ctrl+shift"});
  double wheeled = zoomed;
  ASSERT_TRUE(WaitFor([&] {
    return (wheeled = blueShare("program-whiteboard-alice-wheel")) > zoomed + 0.1;
  })) << "step: Ctrl+wheel zooms the page in, blue share "
      << wheeled << " from " << zoomed << "\n"
      << alice.Log();
  Tool({"xdotool", "windowraise", aliceMain});
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kPageArea.left + 100),
        std::to_string(kPageArea.top + 100)});
  ASSERT_TRUE(WaitFor([&] {
    return blueShare("program-whiteboard-alice-wheel-kept") > zoomed + 0.1;
  })) << "step: the wheel's zoom stays";

  // The page is now taller than its area: the vertical scroll bar shows
  // at the area's right; a press on its groove below the thumb brings the
  // page's lower part into view (the strokes at its top go out of it).
  auto barShown = [&](const std::string& name) {
    auto shot = Shot(aliceMain, name);
    if (!shot) return false;
    // The plain bar: a light groove, no page blue, down the whole column.
    int grey = 0;
    for (int y = kVerticalBar.top + 20; y < kVerticalBar.bottom - 20; ++y) {
      const uint32_t p = shot->GetPixel(kVerticalBar.left + 8, y);
      grey += std::abs(Red(p) - Blue(p)) < 16 && Red(p) > 150;
    }
    return grey > (kVerticalBar.bottom - kVerticalBar.top - 40) * 0.6;
  };
  ASSERT_TRUE(WaitFor([&] { return barShown("program-whiteboard-alice-scroll-bar"); }))
      << "step: the vertical scroll bar";
  auto darkAtTop = [&](const std::string& name) {
    auto shot = Shot(aliceMain, name);
    return shot ? Share(*shot, kTopStrokes, [](uint32_t p) { return Red(p) < 60 && Blue(p) < 60; })
                : -1.0;
  };
  const double strokes = darkAtTop("program-whiteboard-alice-before-scroll");
  ASSERT_GT(strokes, 0.02) << "the strokes at the page's top";
  Click(aliceMain, (kVerticalBar.left + kVerticalBar.right) / 2, kVerticalBar.bottom - 30);
  double scrolled = strokes;
  ASSERT_TRUE(WaitFor([&] {
    return (scrolled = darkAtTop("program-whiteboard-alice-scrolled")) < strokes / 3;
  })) << "step: the bar scrolls the page down: dark share "
      << scrolled << " from " << strokes;
  // Its upper groove brings the top back.
  Click(aliceMain, (kVerticalBar.left + kVerticalBar.right) / 2, kVerticalBar.top + 30);
  ASSERT_TRUE(WaitFor([&] {
    return darkAtTop("program-whiteboard-alice-scrolled-back") > strokes * 0.7;
  })) << "step: the bar scrolls the page back up";

  // The tool bar's capture button: a region dragged over bob's contact
  // list (light grey) and Enter put its picture at the top left of alice's
  // page, where the page's blue was; bob's board shows it there too.
  auto blueAtTopLeft = [&](const std::string& main, const std::string& name) {
    auto shot = Shot(main, name);
    return shot ? Share(*shot, kPageTopLeft, [](uint32_t p) { return Near(p, 26, 77, 230, 30); })
                : -1.0;
  };
  ASSERT_GT(blueAtTopLeft(aliceMain, "program-whiteboard-alice-before-capture"), 0.8);
  ASSERT_GT(blueAtTopLeft(bobMain, "program-whiteboard-bob-before-capture"), 0.8);
  before = Shown(alice.pid());
  ClickToolBox(aliceMain, kCaptureButton);
  const std::string overlay = NewWindow(alice.pid(), before);
  ASSERT_FALSE(overlay.empty()) << "step: the capture overlay\n"
                                << WindowList(alice.pid()) << alice.Log();
  const Geometry bobAt = WindowGeometry(bobMain);
  const gdi::POINT from{bobAt.x + 40, bobAt.y + 420}, to{bobAt.x + 220, bobAt.y + 620};
  Tool({"xdotool", "mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"});
  for (int step = 1; step <= 10; ++step)
    Tool({"xdotool", "mousemove", std::to_string(from.x + (to.x - from.x) * step / 10),
          std::to_string(from.y + (to.y - from.y) * step / 10)});
  Tool({"xdotool", "mouseup", "1"});
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(overlay); }))
      << "step: the capture overlay closes";
  for (const auto& [main, who] : {std::pair{aliceMain, "alice"}, std::pair{bobMain, "bob"}}) {
    double blue = 1, grey = 0;
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Shot(main, std::string("program-whiteboard-") + who + "-captured");
      if (!shot) return false;
      blue = Share(*shot, kPageTopLeft, [](uint32_t p) { return Near(p, 26, 77, 230, 30); });
      // What was captured: the light grey of bob's contact list, not a black
      // or a wrong picture.
      grey = Share(*shot, kPageTopLeft, [](uint32_t p) {
        return Red(p) > 150 && std::abs(Red(p) - Blue(p)) < 24 && std::abs(Red(p) - Green(p)) < 24;
      });
      return blue < 0.3 && grey > 0.5;
    })) << "step: the capture on "
        << who << "'s page: at the top left blue share " << blue << ", light grey " << grey;
  }

  // Bob's New makes a document of his, which becomes the shown one on
  // alice's board too (his new page white); her document tabs hold two,
  // more than their strip shows, so Prev shows her PDF page (blue) again
  // and Next bob's page.
  Click(bobMain, kNewButton.x, kNewButton.y);
  auto showing = [&](const std::string& name) -> std::string {
    auto shot = Shot(aliceMain, name);
    if (!shot) return "";
    if (Share(*shot, kPageArea, [](uint32_t p) { return Near(p, 26, 77, 230, 30); }) > 0.5)
      return "alice's";
    if (Share(*shot, kPageArea, [](uint32_t p) { return Near(p, 255, 255, 255, 8); }) > 0.5)
      return "bob's";
    return "";
  };
  ASSERT_TRUE(WaitFor([&] { return showing("program-whiteboard-alice-bobs-document") == "bob's"; }))
      << "step: bob's new document on alice's board\n"
      << bob.Log();
  Click(aliceMain, kPrevButton.x, kPrevButton.y);
  ASSERT_TRUE(WaitFor([&] { return showing("program-whiteboard-alice-prev") == "alice's"; }))
      << "step: Prev shows alice's document";
  Click(aliceMain, kNextButton.x, kNextButton.y);
  ASSERT_TRUE(WaitFor([&] { return showing("program-whiteboard-alice-next") == "bob's"; }))
      << "step: Next shows bob's document";

  // Back on her PDF page alice picks the second family of the font panel
  // and a large size, takes the text tool and writes "Qv": the text shows
  // large on her board and on bob's (her document comes up there).
  Click(aliceMain, kPrevButton.x, kPrevButton.y);
  ASSERT_TRUE(WaitFor([&] { return showing("program-whiteboard-alice-prev-again") == "alice's"; }));
  before = Shown(alice.pid());
  ClickToolBox(aliceMain, kFontOpener);
  const std::string fontPanel = NewWindow(alice.pid(), before, kFontPanelHeight);
  ASSERT_FALSE(fontPanel.empty()) << "step: the font panel\n" << WindowList(alice.pid());
  Click(fontPanel, kSecondFamily.x, kSecondFamily.y);
  Click(fontPanel, kLargeOnTheSizeSlider.x, kLargeOnTheSizeSlider.y);
  Shot(fontPanel, "program-whiteboard-alice-font-panel");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(fontPanel); }))
      << "step: the font panel closes";
  ClickToolBox(aliceMain, kTextTool);
  Click(aliceMain, kTextAt.x, kTextAt.y);
  Type("Qv");
  ClickToolBox(aliceMain, kSelectTool);
  Click(aliceMain, kAwayFromTheText.x, kAwayFromTheText.y);
  // The text's dark pixels: how many, and how tall.
  auto text = [&](const std::string& main, const gdi::RECT& area, const std::string& name,
                  std::string& seen) {
    auto shot = Shot(main, name);
    if (!shot) return false;
    int top = -1, bottom = -1;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (Red(shot->GetPixel(x, y)) < 60 && Blue(shot->GetPixel(x, y)) < 60) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    const double dark = Share(*shot, area, [](uint32_t p) { return Red(p) < 60 && Blue(p) < 60; });
    seen = "dark share " + std::to_string(dark) + " height " + std::to_string(bottom - top);
    return dark > 0.01 && bottom - top >= 20;
  };
  std::string seen;
  ASSERT_TRUE(WaitFor([&] {
    return text(aliceMain, kAlicesText, "program-whiteboard-alice-text", seen);
  })) << "step: the large text on alice's board: "
      << seen;
  ASSERT_TRUE(WaitFor([&] {
    return text(bobMain, kBobsText, "program-whiteboard-bob-text", seen);
  })) << "step: the large text on bob's board: "
      << seen;

  // The pointer resting on the pen tool shows the tool's tip below it.
  before = Shown(alice.pid());
  const gdi::POINT pen = ToolBoxPoint(kPenTool);
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(pen.x - 3),
        std::to_string(pen.y)});
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(pen.x),
        std::to_string(pen.y)});
  const std::string tip = NewWindow(alice.pid(), before);
  ASSERT_FALSE(tip.empty()) << "step: the pen's tool tip\n" << WindowList(alice.pid());
  EXPECT_LT(WindowGeometry(tip).height, 40);
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(tip, "program-whiteboard-alice-tool-tip");
    return shot && Near(shot->GetPixel(2, 2), 255, 255, 225, 8) &&
           Share(*shot, {0, 0, int(shot->Width()), int(shot->Height())},
                 [](uint32_t p) { return Red(p) < 90; }) > 0.02;
  })) << "step: the tool tip painted with its text";
}

// The menu bar's Save, Export, Print and full-screen buttons; the items of
// their pop-up menus (22 high, the first at the pointer); the three-button
// question's first button (是); the print preview's height and its Close; the
// page bar's zoom-in button once the bar is as narrow as the default window
// leaves it (its skin place kept to the right edge).
constexpr gdi::POINT kExportButton{kPane.x + 341, kPane.y + 13};
constexpr gdi::POINT kPrintButton{kPane.x + 403, kPane.y + 13};
constexpr gdi::POINT kFullScreenButton{kPane.x + 723 - 31, kPane.y + 13};
// The main window's maximise button; the running meeting's row in the
// contacts pane's meeting list and its menu's item height.
constexpr gdi::POINT kMaximizeButton{938, 16};
constexpr gdi::POINT kMeetingRow{70, 353};
constexpr int kMeetingMenuItemHeight = 25;
constexpr gdi::POINT MenuItem(int n) { return {40, 12 + 22 * (n - 1)}; }
constexpr gdi::POINT kYesOfThree{86, 123};
constexpr int kPreviewHeight = 800;
constexpr gdi::POINT kPreviewClose{554, 18};
constexpr gdi::RECT kZoomIn{kPane.x + 60 + 663 - 740 + 682, kPaneBottom - 22,
                            kPane.x + 60 + 663 - 740 + 702, kPaneBottom - 2};
// Where the text goes, below the stroke, and the area it shows in.
constexpr gdi::POINT kLowerText{kPane.x + 200, kPane.y + 260};
constexpr gdi::RECT kLowerTextArea{kPane.x + 190, kPane.y + 250, kPane.x + 330, kPane.y + 330};

// The files under a folder whose name ends so.
std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& ending) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= ending.size() && name.ends_with(ending)) found.push_back(it->path());
  }
  return found;
}

// Alice keeps her work: the zoom-in button and every style panel sit where
// she can reach them; a text after a wide dashed pen reads; closing her
// changed document asks the three-button question, Yes saves it into the
// folder she chooses, and the saved board opens again with her stroke;
// Export writes the page's picture; Print shows the preview, and after it
// closed a second Print shows it again; full screen and the first Escape
// leave it at once.
TEST_F(ProgramWhiteboardRoad, AChangedDocumentIsSavedBeforeItClosesAndExportAndPrintWork) {
  const fs::path pdf = MakePdf(dir_.path() / "colours.pdf");
  const fs::path saved = dir_.path() / "saved";
  const fs::path exported = dir_.path() / "exported";
  fs::create_directories(saved);
  fs::create_directories(exported);
  Program alice(dir_.path() / "alice", kAlice, display_->name());
  Program bob(dir_.path() / "bob", kBob, display_->name());
  std::string aliceMain, bobMain;
  ASSERT_NO_FATAL_FAILURE(Meet(alice, bob, aliceMain, bobMain));
  ASSERT_NO_FATAL_FAILURE(OpenOnTheBoard(alice, aliceMain, pdf));
  ASSERT_TRUE(WaitFor([&] {
    return BluePageShown(aliceMain, "program-whiteboard-save-alice-pdf");
  })) << "step: the PDF on alice's board\n"
      << alice.Log();
  ASSERT_TRUE(WaitFor([&] { return BluePageShown(bobMain, "program-whiteboard-save-bob-pdf"); }))
      << "step: the PDF on bob's board\n"
      << bob.Log();

  // The zoom-in button lies inside the window at its default size and is
  // painted there (its face left of its "+").
  const Geometry mainSize = WindowGeometry(aliceMain);
  ASSERT_EQ(mainSize.width, kMainWidth);
  EXPECT_LE(kZoomIn.right, mainSize.width);
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(aliceMain, "program-whiteboard-save-zoom-in");
    return shot && Near(shot->GetPixel(kZoomIn.left + 3, (kZoomIn.top + kZoomIn.bottom) / 2), 0x4A,
                        0x4A, 0x50, 10);
  })) << "step: the zoom-in button shows inside the window";

  // Each style row's panel opens touching its opener.
  for (const int opener :
       {1128, kLineStyleOpener, 1133, kShapeOpener, kFontOpener, kTextColourOpener}) {
    SCOPED_TRACE(opener);
    auto before = Shown(alice.pid());
    ClickToolBox(aliceMain, opener);
    const std::string panel = NewWindow(alice.pid(), before);
    ASSERT_FALSE(panel.empty()) << "step: the panel of row " << opener << "\n"
                                << WindowList(alice.pid());
    const Geometry main = WindowGeometry(aliceMain);
    const Geometry at = WindowGeometry(panel);
    const gdi::RECT button = ToolBoxButton(opener);
    Shot(panel, "program-whiteboard-save-panel-" + std::to_string(opener));
    EXPECT_EQ(at.x, main.x + button.right) << "beside its opener";
    EXPECT_LT(at.y, main.y + button.bottom);
    EXPECT_GT(at.y + at.height, main.y + button.top) << "level with its opener";
    ClickToFocus(panel, 2, 2);  // its frame, no control
    Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(panel); }))
        << "step: the panel of row " << opener << " closes";
  }

  // A wide dashed pen from the line panel and a stroke: both boards.
  ClickToolBox(aliceMain, kPenTool);
  auto before = Shown(alice.pid());
  ClickToolBox(aliceMain, kLineStyleOpener);
  const std::string linePanel = NewWindow(alice.pid(), before, kLinePanelHeight);
  ASSERT_FALSE(linePanel.empty()) << "step: the line panel\n" << WindowList(alice.pid());
  Click(linePanel, kDashButton.x, kDashButton.y);
  Click(linePanel, kWideOnTheSlider.x, kWideOnTheSlider.y);
  ClickToFocus(linePanel, 2, 2);
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(linePanel); }));
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kStroke[0].x),
        std::to_string(kStroke[0].y), "mousedown", "1"});
  for (int step = 1; step <= 10; ++step)
    Tool({"xdotool", "mousemove", "--window", aliceMain,
          std::to_string(kStroke[0].x + (kStroke[1].x - kStroke[0].x) * step / 10),
          std::to_string(kStroke[0].y)});
  Tool({"xdotool", "mouseup", "1"});
  std::string seen;
  ASSERT_TRUE(WaitFor([&] {
    return WideDashedStroke(bobMain, "program-whiteboard-save-bob-stroke", seen);
  })) << "step: the stroke on bob's board: "
      << seen;

  // A text typed with the text tool after that pen reads: its box's frame
  // does not cover it (some dark type, mostly the page's blue).
  ClickToolBox(aliceMain, kTextTool);
  Click(aliceMain, kLowerText.x, kLowerText.y);
  Type("Qv");
  ClickToolBox(aliceMain, kSelectTool);
  Click(aliceMain, kAwayFromTheText.x, kAwayFromTheText.y);
  double dark = 0, blue = 0;
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(aliceMain, "program-whiteboard-save-alice-text");
    if (!shot) return false;
    dark = Share(*shot, kLowerTextArea, [](uint32_t p) { return Red(p) < 60 && Blue(p) < 60; });
    blue = Share(*shot, kLowerTextArea, [](uint32_t p) { return Near(p, 26, 77, 230, 30); });
    return dark > 0.002 && dark < 0.3 && blue > 0.5;
  })) << "step: the text reads on alice's board: dark "
      << dark << ", blue " << blue;
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(bobMain, "program-whiteboard-save-bob-text");
    if (!shot) return false;
    const gdi::RECT lower{kPane.x + 62, kPane.y + 200, kPane.x + 700, kPane.y + 460};
    dark = Share(*shot, lower, [](uint32_t p) { return Red(p) < 60 && Blue(p) < 60; });
    return dark > 0.0005 && dark < 0.1;
  })) << "step: the text reads on bob's board: dark "
      << dark;

  // Closing the changed document asks the three-button question; Yes
  // saves it into the folder alice chooses, and the board empties.
  std::optional<gdi::POINT> closeBox;
  ASSERT_TRUE(WaitFor([&] { return (closeBox = CloseBox(aliceMain)).has_value(); }))
      << "step: the tab's close box";
  before = Shown(alice.pid());
  Click(aliceMain, closeBox->x, closeBox->y);
  const std::string question = NewWindow(alice.pid(), before, kBoxHeight);
  ASSERT_FALSE(question.empty()) << "step: the save question\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(question, "program-whiteboard-save-question");
    // Three buttons: 是, 否 (blue) and 取消 (grey).
    return shot && Near(shot->GetPixel(kYesOfThree.x, kYesOfThree.y), 0x3C, 0x78, 0xC8, 24) &&
           Near(shot->GetPixel(180, 123), 0x3C, 0x78, 0xC8, 24) &&
           Near(shot->GetPixel(274, 123), 0x50, 0x50, 0x5A, 24);
  })) << "step: the three-button save question";
  before = Shown(alice.pid());
  Click(question, kYesOfThree.x, kYesOfThree.y);
  const std::string folderDialog = NewWindow(alice.pid(), before, kFileDialogHeight);
  ASSERT_FALSE(folderDialog.empty()) << "step: the folder dialog\n" << WindowList(alice.pid());
  Shot(folderDialog, "program-whiteboard-save-folder-dialog");
  ClickToFocus(folderDialog, kFileDialogQuietSpot.x, kFileDialogQuietSpot.y);
  Type(saved.string());
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !FilesEndingIn(saved, ".qwb").empty(); }))
      << "step: the board file in the chosen folder\n"
      << WindowList(alice.pid()) << alice.Log();
  ASSERT_TRUE(WaitFor([&] {
    return EmptyBoard(aliceMain, "program-whiteboard-save-alice-closed");
  })) << "step: the document closed after it was saved";
  ASSERT_TRUE(WaitFor([&] { return EmptyBoard(bobMain, "program-whiteboard-save-bob-closed"); }));

  // The saved board opens again with the stroke.
  const fs::path board = FilesEndingIn(saved, ".qwb").front();
  ASSERT_NO_FATAL_FAILURE(OpenOnTheBoard(alice, aliceMain, board));
  ASSERT_TRUE(WaitFor([&] {
    return WideDashedStroke(aliceMain, "program-whiteboard-save-reopened", seen);
  })) << "step: the reopened board shows the stroke: "
      << seen << "\n"
      << alice.Log();

  // Export, the current document: its page picture in the chosen folder.
  before = Shown(alice.pid());
  Click(aliceMain, kExportButton.x, kExportButton.y);
  std::string menu = NewWindow(alice.pid(), before);
  ASSERT_FALSE(menu.empty()) << "step: the export menu\n" << WindowList(alice.pid());
  before = Shown(alice.pid());
  Click(menu, MenuItem(2).x, MenuItem(2).y);
  const std::string exportDialog = NewWindow(alice.pid(), before, kFileDialogHeight);
  ASSERT_FALSE(exportDialog.empty()) << "step: the export folder dialog\n"
                                     << WindowList(alice.pid());
  ClickToFocus(exportDialog, kFileDialogQuietSpot.x, kFileDialogQuietSpot.y);
  Type(exported.string());
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !FilesEndingIn(exported, "1页.png").empty(); }))
      << "step: the page picture exported\n"
      << alice.Log();
  {
    gdi::DecodedImage picture;
    ASSERT_EQ(
        gdi::DecodeImage(gditest::ReadFile(FilesEndingIn(exported, "1页.png").front()), picture),
        gdi::CodecError::None);
    ASSERT_FALSE(picture.frames.empty());
    const gdi::Bitmap& page = picture.frames[0].bitmap;
    EXPECT_GT(Share(page, {0, 0, int(page.Width()), int(page.Height())},
                    [](uint32_t p) { return Near(p, 26, 77, 230, 30); }),
              0.5)
        << "the exported page is the blue page";
  }

  // Print, the current page: the preview; Close; Print again: the preview
  // again (no "close the preview first").
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    before = Shown(alice.pid());
    Click(aliceMain, kPrintButton.x, kPrintButton.y);
    menu = NewWindow(alice.pid(), before);
    ASSERT_FALSE(menu.empty()) << "step: the print menu\n" << WindowList(alice.pid());
    before = Shown(alice.pid());
    Click(menu, MenuItem(1).x, MenuItem(1).y);
    const std::string preview = NewWindow(alice.pid(), before, kPreviewHeight);
    ASSERT_FALSE(preview.empty()) << "step: the print preview\n" << WindowList(alice.pid());
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Shot(preview, "program-whiteboard-save-preview-" + std::to_string(round));
      return shot && Share(*shot, {100, 200, 500, 600},
                           [](uint32_t p) { return Near(p, 26, 77, 230, 30); }) > 0.3;
    })) << "step: the preview shows the page";
    Click(preview, kPreviewClose.x, kPreviewClose.y);
    ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(preview); }))
        << "step: the preview closes";
  }

  // Full screen, and the first Escape leaves it.
  Click(aliceMain, kFullScreenButton.x, kFullScreenButton.y);
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(aliceMain); }))
      << "step: full screen\n"
      << WindowList(alice.pid());
  std::string frame;
  WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid()))
      if (WindowGeometry(w).width == kScreenWidth) frame = w;
    return !frame.empty();
  });
  ASSERT_FALSE(frame.empty()) << "step: the full-screen frame\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Shot(frame, "program-whiteboard-save-full-screen");
    // The page drawn over the whole screen's page area, not only the old
    // top left.
    return shot &&
           Share(*shot,
                 {kScreenWidth / 2, kScreenHeight / 2, kScreenWidth - 200, kScreenHeight - 100},
                 [](uint32_t p) { return Near(p, 128, 128, 132, 6); }) < 0.95;
  })) << "step: the full-screen page";
  Key("Escape");
  ASSERT_TRUE(WaitFor([&] { return Shown(alice.pid()).count(aliceMain) > 0; }))
      << "step: the first Escape leaves full screen\n"
      << WindowList(alice.pid());

  // Maximised, the page follows the larger window: a stroke (with the wide
  // dashed pen) near its far corner shows on alice's board, and bob's board
  // shows it too.
  auto darkShare = [&](const std::string& main, const gdi::RECT& area, const std::string& name) {
    auto shot = Shot(main, name);
    return shot ? Share(*shot, area, [](uint32_t p) { return Red(p) < 60 && Blue(p) < 60; }) : -1.0;
  };
  const gdi::RECT bobsPage{kPane.x + 62, kPane.y + 28, kPane.x + 700, kPane.y + 460};
  const double bobBefore =
      darkShare(bobMain, bobsPage, "program-whiteboard-save-bob-before-corner");
  ClickToolBox(aliceMain, kPenTool);  // while the tool bar is where the default window has it
  Click(aliceMain, kMaximizeButton.x, kMaximizeButton.y);
  ASSERT_TRUE(WaitFor([&] { return WindowGeometry(aliceMain).width > kMainWidth + 200; }))
      << "step: alice's window maximised";
  const Geometry big = WindowGeometry(aliceMain);
  const int y = big.height - 90;
  const gdi::RECT corner{big.width - 280, y - 30, big.width - 80, y + 30};
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(corner.left + 10),
        std::to_string(y), "mousedown", "1"});
  for (int step = 1; step <= 10; ++step)
    Tool({"xdotool", "mousemove", "--window", aliceMain,
          std::to_string(corner.left + 10 + (corner.right - corner.left - 20) * step / 10),
          std::to_string(y)});
  Tool({"xdotool", "mouseup", "1"});
  double cornerDark = 0;
  ASSERT_TRUE(WaitFor([&] {
    return (cornerDark = darkShare(aliceMain, corner, "program-whiteboard-save-alice-corner")) >
           0.1;
  })) << "step: the stroke at the far corner shows on alice's board: dark "
      << cornerDark;
  double bobAfter = bobBefore;
  ASSERT_TRUE(WaitFor([&] {
    return (bobAfter = darkShare(bobMain, bobsPage, "program-whiteboard-save-bob-corner")) >
           bobBefore + 0.005;
  })) << "step: the corner stroke on bob's board: dark "
      << bobAfter << ", before " << bobBefore;

  // Alice ends the meeting from her meeting row's menu (its last item,
  // confirmed): her wide dashed pen is kept in her "WhiteBoard.ini".
  for (const fs::path& old : FilesEndingIn(dir_.path() / "alice", "WhiteBoard.ini"))
    fs::remove(old);
  before = Shown(alice.pid());
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kMeetingRow.x),
        std::to_string(kMeetingRow.y), "click", "3"});
  menu = NewWindow(alice.pid(), before);
  ASSERT_FALSE(menu.empty()) << "step: the meeting row's menu\n" << WindowList(alice.pid());
  Shot(menu, "program-whiteboard-save-meeting-menu");
  before = Shown(alice.pid());
  Click(menu, kFirstMenuItem.x, WindowGeometry(menu).height - kMeetingMenuItemHeight / 2 - 1);
  ASSERT_TRUE(ConfirmTheBox(alice, before)) << "step: ending the meeting\n"
                                            << WindowList(alice.pid());
  std::string settings;
  ASSERT_TRUE(WaitFor([&] {
    const auto files = FilesEndingIn(dir_.path() / "alice", "WhiteBoard.ini");
    settings = files.empty() ? std::string() : ReadText(files.front());
    return settings.find("DashStyle=1") != std::string::npos;
  })) << "step: the pen kept in WhiteBoard.ini:\n"
      << settings << alice.Log();
  EXPECT_EQ(settings.find("Width=2\n"), std::string::npos) << settings;
}

}  // namespace
