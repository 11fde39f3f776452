// The common ground of the meeting road tests: running Quorvane programs
// (each with its own home, data and runtime folders) on the test's own X
// server, logged in to the development server stack, driven only from
// outside as a user would: X pointer and key events (xdotool) and pictures
// of their windows (ImageMagick's import). Places inside a window come from
// the skin and the main window's layout.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "gdi/Codec.h"
#include "gdi/DC.h"
#include "gdi/Font.h"
#include "os/PasswordDigest.h"
#include "properties/DatabaseKeys.h"
#include "testsupport/ProgramRoad.h"

namespace meetingroad {

using namespace testsupport::road;

inline std::string Replace(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

inline bool Near(uint32_t p, int r, int g, int b, int tolerance) {
  return std::abs(Red(p) - r) <= tolerance && std::abs(Green(p) - g) <= tolerance &&
         std::abs(Blue(p) - b) <= tolerance;
}

// Strongly coloured pixels (the test card's bars) inside the area.
inline int ColourfulPixels(const gdi::Bitmap& picture, const gdi::RECT& area) {
  int n = 0;
  for (int y = std::max(0L, long(area.top)); y < std::min(long(picture.Height()), long(area.bottom)); ++y)
    for (int x = std::max(0L, long(area.left)); x < std::min(long(picture.Width()), long(area.right)); ++x) {
      const uint32_t p = picture.GetPixel(x, y);
      const int hi = std::max({Red(p), Green(p), Blue(p)}), lo = std::min({Red(p), Green(p), Blue(p)});
      if (hi - lo > 90) ++n;
    }
  return n;
}

// The three main windows side by side; the notice cards in the right
// bottom corner.
constexpr int kScreenWidth = 2960, kScreenHeight = 1000;
// Places in the main window (the login window and the contacts pane come
// with the fixture): the friends group's row; the menus' items are 25 high
// (the 18-pixel menu face and 6 pixels).
constexpr gdi::POINT kGroupRow{80, kGroupArrow.y};
constexpr gdi::POINT kFirstMenuItem{40, 12};
constexpr int kMenuItemHeight = 25;
// The create dialog (502 x 510) and its OK button; a message box (360 x
// 150) and its OK button.
constexpr int kDialogHeight = 510;
constexpr gdi::POINT kDialogOk{349, 483};
constexpr int kBoxHeight = 150;
constexpr gdi::POINT kBoxOk{130, 125};
// The meetings tab in the user panel and its rows' time column.
constexpr gdi::RECT kMeetingsTab{8, 126, 241, 256};
constexpr gdi::RECT kMeetingsTabTime{140, 0, 233, 104};
// The meeting window in the chat host's place: its menu button, and the
// video strip at its top (live: masked in the golden).
constexpr gdi::POINT kMeetingMenuButton{256, 44};
constexpr gdi::RECT kMeetingWindow{249, 36, 972, 722};
constexpr gdi::RECT kMeetingVideo{0, 27, 723, 172};
// The grid's three cells in the meeting window's video strip, its
// full-screen button at the strip's right; the grid tool bar (420 x 40) in
// full screen and its "退出全屏".
constexpr gdi::RECT kCells[] = {{274, 73, 437, 198}, {443, 73, 606, 198}, {612, 73, 775, 198}};
constexpr gdi::POINT kFullScreenButton{961, 73};
constexpr int kGridToolbarWidth = 420, kGridToolbarHeight = 40;
constexpr gdi::POINT kLeaveFullScreen{374, 20};
// The whiteboard below the strip: its "New" (a page), the pen tool, a
// stroke on the page.
constexpr gdi::POINT kBoardNewButton{342, 248};
constexpr gdi::POINT kPenTool{288, 276};
constexpr gdi::POINT kStroke[] = {{420, 386}, {620, 506}};
// The pane tabs between the strip and the board: "白板" and "聊天"; the
// chat pane's input below them and its conversation above it.
constexpr gdi::POINT kBoardTab{354, 221};
constexpr gdi::POINT kChatTab{426, 221};
constexpr gdi::POINT kChatInput{610, 658};
// The grid tool bar's "宫格" in full screen.
constexpr gdi::POINT kGridView{301, 20};
// The meeting window's "停止受控" while it follows the spokesman.
constexpr gdi::RECT kControlledButton{560, 40, 660, 56};
// While a meeting runs the user panel (at (8, 58), 233 wide) is 222 high,
// so the contacts pane starts at 280; the skin's contacts pane has its
// tree from 60 down, as wide as the pane.
constexpr int kPanelBottomInMeeting = 58 + 222;
constexpr int kTreeTopInMeeting = kPanelBottomInMeeting + 60;
constexpr int kTreeRight = 8 + 233;
// The own-camera pane takes the panel's meeting place (from 68 down to the
// panel's bottom); its row of buttons keeps to the pane's bottom, 17 above
// it in the middle: "关视频" (40 to 94) and "关麦" (96 to 150).
constexpr gdi::POINT kOwnCameraButton{8 + 67, kPanelBottomInMeeting - 17};
constexpr gdi::POINT kOwnMicrophoneButton{8 + 123, kPanelBottomInMeeting - 17};
// The contacts pane's meeting tree while a meeting runs: the meeting's
// group row, the members' presence dots below it; the spokesman's mark
// keeps to the row's right, 104 to 88 from the tree's right edge.
constexpr gdi::POINT kMeetingGroupRow{70, kTreeTopInMeeting + 13};
constexpr gdi::POINT kPresenceDot{48, kTreeTopInMeeting + 44};
constexpr gdi::POINT kMemberName{77, kTreeTopInMeeting + 36};
constexpr gdi::RECT kSpokesmanMark{kTreeRight - 106, kMemberName.y, kTreeRight - 91, kMemberName.y + 1};
constexpr int kMemberRowHeight = 26;
// A member row's voice level bar under the name, green as far as it goes.
constexpr gdi::RECT kVoiceLevel{55, kTreeTopInMeeting + 47, 145, kTreeTopInMeeting + 48};
// The grid's name bar over the cell under the pointer: 20 high, the
// cell's width, the name in 12-pixel type.
constexpr int kNameBarHeight = 20;
// The meeting group's menu, counted from its bottom: "结束会议" (the owner's
// last), "离开会议" (a member's last, the owner's one above).
constexpr int kEndItem = 0, kLeaveItem = 0;
// The meeting notice card: 260 x 140, its button at the right bottom.
constexpr int kCardWidth = 260, kCardHeight = 140;
constexpr gdi::RECT kCardButton{164, 106, 248, 132};

class ProgramMeetingRoad : public ProgramRoadTest {
 protected:
  ProgramMeetingRoad() : ProgramRoadTest("qv-meeting-road") {}

  void SetUp() override {
    StartDisplay(kScreenWidth, kScreenHeight);
    ASSERT_NO_FATAL_FAILURE(StartStack());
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

  // Waits until, between two looks at the main window, `count` of the
  // grid's cells show a test card's bars and change.
  bool WaitForMovingCells(const std::string& main, int count) {
    std::optional<gdi::Bitmap> last;
    return WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "cells.png");
      if (!shot) return false;
      int moving = 0;
      if (last) {
        cellNote_ = "cells:";
        for (const gdi::RECT& cell : kCells) {
          const int bars = ColourfulPixels(*shot, cell);
          const bool changed =
              gditest::DifferingFraction(last->CloneRect(cell), shot->CloneRect(cell), 20) > 0;
          moving += bars >= 3000 && changed;
          cellNote_ += " " + std::to_string(bars) + (changed ? " changed" : " still");
        }
        cellNote_ += "\n";
      }
      last = std::move(shot);
      return moving >= count;
    });
  }
  std::string cellNote_;
  std::string menuFailure_;

  // Dark pixels of a stroke on the whiteboard's page, around its middle.
  bool StrokeShown(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "stroke.png");
    if (!shot) return false;
    const int mx = (kStroke[0].x + kStroke[1].x) / 2, my = (kStroke[0].y + kStroke[1].y) / 2;
    int dark = 0;
    for (int y = my - 8; y <= my + 8; ++y)
      for (int x = mx - 8; x <= mx + 8; ++x) dark += (shot->GetPixel(x, y) & 0xFF) < 0x60;
    return dark >= 5;
  }

  // The row of the meeting tree (0 first) showing the spokesman's mark, or -1.
  int SpokesmanRow(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "spokesman.png");
    if (!shot) return -1;
    for (int row = 0; row < 3; ++row)
      for (int x = kSpokesmanMark.left; x < kSpokesmanMark.right; ++x)
        if (Near(shot->GetPixel(x, kSpokesmanMark.top + row * kMemberRowHeight), 40, 160, 70, 12))
          return row;
    return -1;
  }

  // The rows of the meeting tree (bit 0 the first) whose voice level
  // shows: the members this program hears (its own row: its microphone).
  int HeardRows(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "levels.png");
    if (!shot) return -1;
    int rows = 0;
    for (int row = 0; row < 3; ++row) {
      int green = 0;
      for (int x = kVoiceLevel.left; x < kVoiceLevel.right; ++x)
        green += Near(shot->GetPixel(x, kVoiceLevel.top + row * kMemberRowHeight), 0, 0x9B, 0, 12);
      if (green >= 3) rows |= 1 << row;
    }
    return rows;
  }

  // A point inside the largest test card on the picture (its yellow bar's
  // widest run, one bar to the right), if any.
  static std::optional<gdi::POINT> InsideLargestCard(const gdi::Bitmap& picture) {
    auto yellow = [&](int x, int y) { return CardYellow(picture.GetPixel(x, y)); };
    int widest = 0;
    gdi::POINT at{};
    for (int y = 0; y < int(picture.Height()); y += 4)
      for (int x = 0, start = -1; x <= int(picture.Width()); ++x) {
        const bool in = x < int(picture.Width()) && yellow(x, y);
        if (in && start < 0) start = x;
        if (!in && start >= 0) {
          if (x - start > widest) widest = x - start, at = gdi::POINT{start, y};
          start = -1;
        }
      }
    if (widest < 40) return std::nullopt;
    return gdi::POINT{at.x + widest * 3 / 2, at.y};
  }

  // The name as the grid's name bar of that width shows it.
  static gdi::Bitmap NameBarShowing(const std::string& name, int width) {
    gdi::Bitmap bar(width, kNameBarHeight);
    gdi::DC dc(&bar);
    gdi::RECT all{0, 0, width, kNameBarHeight};
    dc.FillSolidRect(all, gdi::RGB(0, 0, 0));
    gdi::LOGFONT lf;
    lf.lfHeight = -12;
    lf.lfFaceName = "宋体";
    gdi::Font font(lf);
    dc.SelectFont(font);
    dc.SetTextColor(gdi::RGB(255, 255, 255));
    dc.SetBkMode(gdi::TRANSPARENT);
    dc.DrawText(name, all,
                gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX |
                    gdi::DT_END_ELLIPSIS);
    return bar;
  }

  // Whose name the program's name bar shows ("" when none is shown or it
  // matches none of the members).
  std::string NameOnTheNameBar(pid_t pid,
                               const std::vector<std::string>& names = {"alice", "bob", "carol"}) {
    for (const std::string& w : ShownWindows(pid)) {
      const Geometry g = WindowGeometry(w);
      if (g.height != kNameBarHeight || g.width < 200) continue;
      auto shot = Shot(w, "program-meeting-name-bar");
      if (!shot || int(shot->Width()) != g.width) continue;
      // The type's pixels, compared with each member's name set the same
      // way: the best match, when clearly the best. The bar lets the card
      // below show through, which moves the type's soft edges; only a
      // glyph's core missing from the bar, or the bar's core type where
      // the name has none, counts (the names may differ in one digit).
      auto level = [](uint32_t p) { return std::max({Red(p), Green(p), Blue(p)}); };
      std::vector<std::pair<int, std::string>> scores;
      for (const std::string& name : names) {
        const gdi::Bitmap want = NameBarShowing(name, g.width);
        int differing = 0;
        for (int y = 0; y < kNameBarHeight; ++y)
          for (int x = 0; x < g.width; ++x) {
            const int seen = level(shot->GetPixel(x, y)), wanted = level(want.GetPixel(x, y));
            differing += (wanted >= 160 && seen < 96) || (seen >= 160 && wanted < 64);
          }
        scores.emplace_back(differing, name);
      }
      std::sort(scores.begin(), scores.end());
      if (scores[0].first * 4 < scores[1].first) return scores[0].second;
    }
    return "";
  }

  // Chooses an item (counted from the top, separators left out) of a
  // member row's menu in the meeting tree and confirms its box.
  bool RunMemberMenu(Program& program, const std::string& main, int row, int item) {
    std::set<std::string> before;
    if (!ChooseFromMenu(program, main, {kMemberName.x, kMemberName.y + row * kMemberRowHeight},
                        [&](int) { return kFirstMenuItem.y + item * kMenuItemHeight; }, "member-menu",
                        before))
      return false;
    return ConfirmTheBox(program, before, "member-confirm");
  }

  // Whether the main window's chat host holds the meeting window (its
  // menu button at the left of the meeting's title strip).
  bool InMeeting(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "in-meeting.png");
    return shot && Near(shot->GetPixel(kMeetingMenuButton.x, kMeetingMenuButton.y), 70, 70, 78, 6);
  }

  // The members marked present (a green dot) in the contacts pane's
  // meeting tree, under the meeting's group row.
  int MembersPresent(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "members.png");
    if (!shot) return -1;
    int n = 0;
    for (int row = 0; row < 3; ++row)
      n += Near(shot->GetPixel(kPresenceDot.x, kPresenceDot.y + row * kMemberRowHeight), 0x3C, 0xBE,
                0x50, 16);
    return n;
  }

  // Chooses the item of the meeting group's menu in the contacts pane's
  // meeting tree (counted from the menu's bottom) and confirms its box.
  bool RunMeetingMenu(Program& program, const std::string& main, int itemFromBottom) {
    std::set<std::string> before;
    if (!ChooseFromMenu(program, main, kMeetingGroupRow,
                        [&](int height) {
                          return height - kMenuItemHeight / 2 - 1 - itemFromBottom * kMenuItemHeight;
                        },
                        "menu", before))
      return false;
    return ConfirmTheBox(program, before, "confirm");
  }

  // Chooses the item (counted from the top) of the meeting group's menu in
  // the contacts pane's meeting tree; true once chosen.
  bool ChooseMeetingMenuItem(Program& program, const std::string& main, int itemFromTop) {
    std::set<std::string> before;
    return ChooseFromMenu(program, main, kMeetingGroupRow,
                          [&](int) { return kFirstMenuItem.y + itemFromTop * kMenuItemHeight; }, "menu",
                          before);
  }

  // Right-clicks `at` in `main` and clicks the menu's item at the height
  // `itemY` gives for the menu's height; true once the menu has gone after
  // the click, with `shownBeforeChoice` the windows shown just before it.
  // A loaded machine can lose the right-click, or the click on a menu not
  // yet taking input: each is given again, as a person would.
  // `menuFailure_` says which was lost for good.
  bool ChooseFromMenu(Program& program, const std::string& main, gdi::POINT at,
                      const std::function<int(int)>& itemY, const std::string& shot,
                      std::set<std::string>& shownBeforeChoice) {
    menuFailure_ = "no menu opened";
    // The menu opens at the pointer; a window that shows meanwhile elsewhere
    // (a notice card of the meeting, say) is not it.
    const Geometry mainPlace = WindowGeometry(main);
    const int pointerX = mainPlace.x + at.x, pointerY = mainPlace.y + at.y;
    auto atThePointer = [&](const std::string& w) { return WindowCovers(w, pointerX, pointerY); };
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto before = Shown(program.pid());
      Tool({"xdotool", "mousemove", "--window", main, std::to_string(at.x), std::to_string(at.y)});
      Tool({"xdotool", "click", "3"});
      const std::string menu =
          NewWindowWhere(program.pid(), before, atThePointer, std::chrono::seconds(10));
      if (menu.empty()) continue;
      Shot(menu, "program-meeting-" + program.user() + "-" + shot);
      const Geometry g = WindowGeometry(menu);
      shownBeforeChoice = Shown(program.pid());
      for (int click = 0; click < 3; ++click) {
        Click(menu, kFirstMenuItem.x, itemY(g.height));
        if (WaitFor([&] { return !Shown(program.pid()).count(menu); }, std::chrono::seconds(5))) {
          menuFailure_.clear();
          return true;
        }
      }
      menuFailure_ = "the menu stayed after three clicks on its item";
      Tool({"xdotool", "key", "Escape"});
      WaitFor([&] { return !Shown(program.pid()).count(menu); }, std::chrono::seconds(5));
    }
    return false;
  }

  // The message box a menu item opened (a window new since `before`):
  // once painted, its OK, and it goes.
  bool ConfirmTheBox(Program& program, const std::set<std::string>& before, const std::string& shot) {
    const std::string box = NewWindow(program.pid(), before, kBoxHeight);
    if (box.empty()) return false;
    if (!WaitFor([&] {
          auto picture = Shot(box, "program-meeting-" + program.user() + "-" + shot);
          return picture && Near(picture->GetPixel(kBoxOk.x, kBoxOk.y), 0x3C, 0x78, 0xC8, 24);
        }))
      return false;
    Click(box, kBoxOk.x, kBoxOk.y);
    return WaitFor([&] { return !Shown(program.pid()).count(box); });
  }

  // The information box (one "确定" in the middle) shown since `before`:
  // once painted, its button, and it goes.
  bool DismissTheInformation(Program& program, const std::set<std::string>& before,
                             const std::string& shot) {
    const std::string box = NewWindow(program.pid(), before, kBoxHeight);
    if (box.empty()) return false;
    const int middle = int(WindowGeometry(box).width) / 2;
    if (!WaitFor([&] {
          auto picture = Shot(box, "program-meeting-" + program.user() + "-" + shot);
          return picture && Near(picture->GetPixel(middle, kBoxOk.y), 0x3C, 0x78, 0xC8, 24);
        }))
      return false;
    Click(box, middle, kBoxOk.y);
    return WaitFor([&] { return !Shown(program.pid()).count(box); });
  }

  // Waits until the region of the window matches its golden picture (masks
  // painted over); writes the golden instead when asked to, once the picture
  // has stayed the same for a while.
  void ExpectRegionMatches(const std::string& window, const gdi::RECT& region,
                           const std::vector<gdi::RECT>& masks, const std::string& golden) {
    ExpectRegionMatchesGolden(window, region, masks, fs::path(QV_GOLDEN_DIR) / golden,
                              dir_.path() / ("shot-" + golden), 10);
  }

  // The notice cards of all three programs stand in the screen's corner,
  // one over the other: the program's card is raised and looked at; the
  // "进入会议" card is pressed (an information card's button says "关闭",
  // half as wide). A press that reached another program's card, shown over
  // this one meanwhile, is given again. True once the meeting window shows.
  bool EnterFromCard(Program& program, const std::string& main) {
    return WaitFor([&] {
      for (const std::string& w : ShownWindows(program.pid())) {
        const Geometry g = WindowGeometry(w);
        if (g.width != kCardWidth || g.height != kCardHeight) continue;
        Tool({"xdotool", "windowraise", w});
        auto shot = Shot(w, "program-meeting-" + program.user() + "-card");
        if (!shot) continue;
        // The width of the button's light text.
        int left = kCardWidth, right = 0;
        for (int y = kCardButton.top; y < kCardButton.bottom; ++y)
          for (int x = kCardButton.left; x < kCardButton.right; ++x)
            if ((shot->GetPixel(x, y) & 0xFF) > 0xE0 && ((shot->GetPixel(x, y) >> 16) & 0xFF) > 0xE0)
              left = std::min(left, x), right = std::max(right, x);
        if (right - left <= 20) continue;
        Click(w, (kCardButton.left + kCardButton.right) / 2, (kCardButton.top + kCardButton.bottom) / 2);
        if (WaitFor([&] { return InMeeting(main); }, std::chrono::seconds(3))) return true;
      }
      return false;
    });
  }

  // The meeting chat the program keeps, as "sender|content" rows oldest
  // first, read with the sqlcipher command line; nothing while the file is
  // missing or cannot be read (the program may be writing it).
  std::optional<std::vector<std::string>> MeetingChatRows(const Program& program) {
    fs::path file;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(program.root() / "data", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == "meeting.db" &&
          it->path().parent_path().filename().string().find(program.user()) != std::string::npos)
        file = it->path();
    }
    if (file.empty()) return std::nullopt;
    const std::string sql = "PRAGMA key = '" + GetAccountDatabaseKey(program.user()) +
                            "';\nPRAGMA cipher_page_size = 4096;\n.timeout 5000\n.bail on\n"
                            ".mode list\nSELECT FSender, FContent FROM TbMeetingGroupMsg ORDER BY PKID;\n";
    testsupport::RunResult result = testsupport::RunProgram({"sqlcipher", file.string()}, sql);
    if (result.exit_code != 0) return std::nullopt;
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < result.output.size()) {
      size_t end = result.output.find('\n', start);
      if (end == std::string::npos) end = result.output.size();
      const std::string line = result.output.substr(start, end - start);
      if (!line.empty() && line != "ok") rows.push_back(line);
      start = end + 1;
    }
    return rows;
  }

  // Whether the program keeps a meeting chat line with that text from the sender.
  bool KeepsChatLine(const Program& program, const std::string& sender, const std::string& text) {
    auto rows = MeetingChatRows(program);
    if (!rows) return false;
    for (const std::string& row : *rows)
      if (row.rfind(sender, 0) == 0 && row.find(text) != std::string::npos) return true;
    return false;
  }

  // A pixel of the test card's yellow bar.
  static bool CardYellow(uint32_t p) { return Red(p) > 150 && Green(p) > 150 && Blue(p) < 90; }

  // The box around the test cards' yellow bars on the picture (looked at
  // every 4 pixels), if any.
  static std::optional<gdi::RECT> YellowBox(const gdi::Bitmap& picture) {
    std::optional<gdi::RECT> box;
    for (int y = 0; y < int(picture.Height()); y += 4)
      for (int x = 0; x < int(picture.Width()); x += 4) {
        if (!CardYellow(picture.GetPixel(x, y))) continue;
        if (!box) box = gdi::RECT{x, y, x, y};
        box->left = std::min<long>(box->left, x), box->right = std::max<long>(box->right, x);
        box->top = std::min<long>(box->top, y), box->bottom = std::max<long>(box->bottom, y);
      }
    return box;
  }

  // Alice arranges a meeting with her friends group (its menu's
  // "召开会议", once the friends list came; the create dialog's OK) and is
  // in it; false with a failure noted otherwise.
  bool ArrangeWithFriendsGroup(Program& alice, const std::string& aliceMain) {
    if (!WaitFor([&] {
          auto shot = Capture(aliceMain, dir_.path() / "friends.png");
          return shot && (shot->GetPixel(kGroupArrow.x, kFirstFriend.y) & 0xFF) < 0x90;
        })) {
      ADD_FAILURE() << "step: alice's friends group";
      return false;
    }
    auto before = Shown(alice.pid());
    Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(kGroupRow.x),
          std::to_string(kGroupRow.y)});
    Tool({"xdotool", "click", "3"});
    const std::string menu = NewWindow(alice.pid(), before);
    if (menu.empty()) {
      ADD_FAILURE() << "step: the friends group's menu\n" << WindowList(alice.pid());
      return false;
    }
    before = Shown(alice.pid());
    Click(menu, kFirstMenuItem.x, kFirstMenuItem.y);
    const std::string dialog = NewWindow(alice.pid(), before, kDialogHeight);
    if (dialog.empty() || !WaitFor([&] {
          auto shot = Shot(dialog, "program-meeting-alice-create");
          return shot && Near(shot->GetPixel(kDialogOk.x, kDialogOk.y), 0x3C, 0x78, 0xC8, 24);
        })) {
      ADD_FAILURE() << "step: the create dialog\n" << WindowList(alice.pid());
      return false;
    }
    Click(dialog, kDialogOk.x, kDialogOk.y);
    if (!WaitFor([&] { return !Shown(alice.pid()).count(dialog) && InMeeting(aliceMain); })) {
      ADD_FAILURE() << "step: alice's meeting window\n" << WindowList(alice.pid()) << alice.Log();
      return false;
    }
    return true;
  }

  // Carol's client driver, logged in.
  std::unique_ptr<testsupport::ClientDriver> Carol() {
    auto carol = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / "driver-carol-owner", {}});
    EXPECT_EQ(carol->Command("connect 127.0.0.1 " + std::to_string(gatePort_) + " " + domain_ +
                             " " + ca_.string()),
              "ok")
        << carol->Transcript();
    EXPECT_EQ(carol->Command("login carol " + os::HashPassword(DemoPassword("carol"))), "ok")
        << carol->Transcript();
    return carol;
  }

  // The meeting carol made for the members (its id), protected with the
  // password when one is given, and started.
  std::string StartMeetingFor(testsupport::ClientDriver& carol, const std::string& members,
                              const std::string& password = "") {
    std::string invited;
    for (const std::string& member : Lines(Replace(members, ' ', '\n'))) invited += " " + Jid(member);
    const std::string created = carol.Command("meeting-create Plan" + invited);
    EXPECT_EQ(created.rfind("ok ", 0), 0u) << carol.Transcript();
    if (created.rfind("ok ", 0) != 0) return {};
    const std::string mid = created.substr(3);
    if (!password.empty()) {
      EXPECT_EQ(carol.Command("meeting-update " + mid + " Plan " + password), "ok") << carol.Transcript();
    }
    EXPECT_EQ(carol.Command("meeting-start " + mid + " welcome"), "ok") << carol.Transcript();
    // She joins once she heard of the start, as a user does: her own meeting
    // list refuses a meeting it knows only as arranged.
    EXPECT_EQ(carol.Command("expect-event meeting-started " + mid + " welcome"),
              "ok meeting-started " + mid + " welcome")
        << carol.Transcript();
    return mid;
  }

  // Presses "进入会议" on one of the program's notice cards (raised first);
  // true once pressed. A card is pressed once it stands still (an upper card
  // slides down when the one below closes); a pressed card closes, so one
  // still shown a moment later missed the press (it moved, or the press
  // came before it took input) and is pressed again.
  bool PressEnterOnCard(Program& program) {
    return WaitFor([&] {
      for (const std::string& w : ShownWindows(program.pid())) {
        const Geometry g = WindowGeometry(w);
        if (g.width != kCardWidth || g.height != kCardHeight) continue;
        Tool({"xdotool", "windowraise", w});
        auto shot = Shot(w, "program-meeting-" + program.user() + "-card");
        if (!shot) continue;
        int left = kCardWidth, right = 0;
        for (int y = kCardButton.top; y < kCardButton.bottom; ++y)
          for (int x = kCardButton.left; x < kCardButton.right; ++x)
            if ((shot->GetPixel(x, y) & 0xFF) > 0xE0 && ((shot->GetPixel(x, y) >> 16) & 0xFF) > 0xE0)
              left = std::min(left, x), right = std::max(right, x);
        if (right - left <= 20) continue;
        const Geometry still = WindowGeometry(w);
        if (still.x != g.x || still.y != g.y) continue;
        Click(w, (kCardButton.left + kCardButton.right) / 2, (kCardButton.top + kCardButton.bottom) / 2);
        if (WaitFor([&] { return !Shown(program.pid()).count(w); }, std::chrono::seconds(3))) return true;
      }
      return false;
    });
  }

  // A window of the process shown since `before`, of that height (0: any).
  std::string NewWindow(pid_t pid, const std::set<std::string>& before, int height = 0,
                        std::chrono::seconds deadline = kDeadline) {
    return NewWindowWhere(
        pid, before,
        [&](const std::string& w) { return height == 0 || WindowGeometry(w).height == height; },
        deadline);
  }

  // A window of the process shown since `before` that `wanted` takes.
  std::string NewWindowWhere(pid_t pid, const std::set<std::string>& before,
                             const std::function<bool(const std::string&)>& wanted,
                             std::chrono::seconds deadline = kDeadline) {
    std::string found;
    WaitFor(
        [&] {
          for (const std::string& w : ShownWindows(pid))
            if (!before.count(w) && wanted(w)) found = w;
          return !found.empty();
        },
        deadline);
    return found;
  }
};

}  // namespace meetingroad
