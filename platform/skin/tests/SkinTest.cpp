/*
 * Checks skins along their whole path: XML text is parsed into window layouts, CUIMgr loads a skin
 * from a file, and windows created from its layouts are driven with input and judged by their
 * commands, rectangles or painted pixels. The loaded skin is shared by the whole process, so a
 * test must call SetUIPath before it creates a window, and what it loads stays in place for the
 * next test. Several tests therefore load QV_SKIN_FILE again at their end. TenWnd joins the two
 * halves: its id selects the layout, and it records the commands its controls send. Skin files are
 * written to temporary directories named after the process id, which keeps parallel runs apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "skin/UIWnd.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using LibUIDK::CUIMgr;
using LibUIDK::ParseSkin;

// Used by the parser tests and by SkinWindowTest. The window tests depend on its ids and
// rectangles: ids turn up in the recorded commands, and clicks are aimed at the controls' places.
// The doubled &amp; in the label is XML escaping and parses to A&&B.
constexpr const char* kSmall = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin font="宋体" size="12">
  <window id="10" name="IDW_TEN" width="200" height="100" background="#102030">
    <button id="1" rect="10,10,60,30" text="OK"/>
    <check id="2" rect="10,40,30,60"/>
    <radio id="3" rect="40,40,60,60" group="g"/>
    <radio id="4" rect="70,40,90,60" group="g"/>
    <label id="5" name="IDC_LABEL" rect="100,10,190,30" text="A&amp;&amp;B" align="center"/>
    <edit id="6" rect="100,40,190,60" password="true"/>
    <placeholder id="7" rect="0,70,50,90"/>
    <slider id="8" rect="60,70,160,90"/>
    <list id="9" rect="160,60,200,100"/>
  </window>
</skin>)";

TEST(SkinFileTest, LayoutsFoundByIdAndByName) {
  std::string error;
  auto windows = ParseSkin(kSmall, &error);
  ASSERT_TRUE(windows) << error;
  // Checked fatally because the next line indexes the vector.
  ASSERT_EQ(windows->size(), 1u);
  const auto& w = (*windows)[0];
  EXPECT_EQ(w.name, "IDW_TEN");
  EXPECT_EQ(w.background, gdi::RGB(0x10, 0x20, 0x30));
  ASSERT_NE(w.FindControl(5), nullptr);
  // Both lookups must give the same object, not just equal ones.
  EXPECT_EQ(w.FindControl("IDC_LABEL"), w.FindControl(5));
  EXPECT_EQ(w.FindControl(5)->text, "A&&B");
  EXPECT_EQ(w.FindControl(5)->alignHor, LibUIDK::TAH_CENTER);
  EXPECT_TRUE(w.FindControl(6)->password);
  EXPECT_EQ(w.FindControl(1)->rect, (gdi::RECT{10, 10, 60, 30}));
  EXPECT_EQ(w.FindControl(99), nullptr);
  EXPECT_EQ(w.FindControl(""), nullptr);
}

TEST(SkinFileTest, BadFilesAreRefusedWithAReason) {
  // Each row breaks one rule, and its reason is a fragment that the error text must contain. Among
  // them are a rectangle with three numbers, one whose right edge lies left of its left edge, a
  // colour with five digits and a window id used twice.
  struct Case {
    const char* xml;
    const char* reason;
  } cases[] = {
      {"<skin><window id='1' width='10' height='10'>", "not well-formed"},
      {"<theme/>", "root element"},
      {"<skin><window width='10' height='10'/></skin>", "valid id"},
      {"<skin><window id='1' width='0' height='10'/></skin>", "bad size"},
      {"<skin><window id='1' width='99999' height='10'/></skin>", "bad size"},
      {"<skin><window id='1' width='10' height='10'/><window id='1' width='10' "
       "height='10'/></skin>",
       "twice"},
      {"<skin><window id='1' width='10' height='10'><gizmo id='2' rect='0,0,1,1'/></window></skin>",
       "unknown"},
      {"<skin><window id='1' width='10' height='10'><button id='2' rect='0,0,1'/></window></skin>",
       "bad rect"},
      {"<skin><window id='1' width='10' height='10'><button id='2' "
       "rect='5,0,1,1'/></window></skin>",
       "bad rect"},
      {"<skin><window id='1' width='10' height='10'><button id='x' "
       "rect='0,0,1,1'/></window></skin>",
       "valid id"},
      {"<skin><window id='1' width='10' height='10' background='red'/></skin>", "bad background"},
      {"<skin><window id='1' width='10' height='10'><label id='2' rect='0,0,1,1' "
       "color='#12345'/></window></skin>",
       "bad color"},
      {"<skin size='-3'/>", "font size"},
      {"<skin><window id='1' width='10' height='10'><button id='2' rect='0,0,1,1' "
       "anchor='left middle'/></window></skin>",
       "bad anchor"},
      // Cut inside a character, and bytes that are no UTF-8 at all.
      {"<skin name='long enough for the heap' \xe4=", "not UTF-8"},
      {"<skin name='long enough for the heap' \xf0\x9f", "not UTF-8"},
      {"<skin><window id='1' width='10' height='10' caption='\xc0\xaf'/></skin>", "not UTF-8"},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, so the reason of an earlier row cannot satisfy this one.
    std::string error;
    EXPECT_FALSE(ParseSkin(c.xml, &error)) << c.xml;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.xml << " -> " << error;
  }
}

TEST(SkinFileTest, MissingOrBadFileFailsAndKeepsTheLoadedSkin) {
  auto dir = std::filesystem::temp_directory_path() / ("qv_skin_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before SetUIPath reads it.
  std::ofstream(dir / "the.ui") << kSmall;
  std::ofstream(dir / "bad.ui") << "<skin><window";
  ASSERT_TRUE(CUIMgr::SetUIPath((dir / "the.ui").string()));
  // The resource path is the directory of the loaded file, with a slash at its end.
  EXPECT_EQ(CUIMgr::GetUIResourcePath(), dir.string() + "/");
  EXPECT_FALSE(CUIMgr::SetUIPath((dir / "missing.ui").string()));
  EXPECT_NE(CUIMgr::LastError().find("cannot open"), std::string::npos);
  EXPECT_FALSE(CUIMgr::SetUIPath((dir / "bad.ui").string()));
  // Both failed loads must have left the first skin in force. A new skin may replace the old one
  // only after it has been read and parsed.
  ASSERT_NE(CUIMgr::FindWindowLayout(10), nullptr);
  EXPECT_EQ(CUIMgr::FindWindowLayout("IDW_TEN"), CUIMgr::FindWindowLayout(10));
  // Releasing drops the layouts, so pointers obtained from FindWindowLayout must not be used after
  // it.
  CUIMgr::ReleaseSkin();
  EXPECT_EQ(CUIMgr::FindWindowLayout(10), nullptr);
  EXPECT_EQ(CUIMgr::GetUIResourcePath(), "");
  std::filesystem::remove_all(dir);
}

TEST(SkinFileTest, TheProgramSkinLoads) {
  ASSERT_TRUE(CUIMgr::SetUIPath(QV_SKIN_FILE)) << CUIMgr::LastError();
  for (int id : {1165, 1175, 1275, 1326, 1467, 1468, 1502, 1545})
    EXPECT_NE(CUIMgr::FindWindowLayout(id), nullptr) << id;
}

// A window of layout 10 that records its commands.
class TenWnd : public LibUIDK::CUIWnd {
 public:
  // The base class picks the layout by this id during creation, so a test sets id before it calls
  // CreateEx or DoModal.
  UINT WindowID() override { return id; }
  bool OnCommand(WPARAM w, LPARAM) override {
    // Packs the control and the kind of notification into one number: the control id times ten,
    // plus one if there is a notification code. A click on button 1 has code 0 and gives 10, while
    // a change in edit 6 gives 61.
    commands.push_back(static_cast<int>(ui::LOWORD(w)) * 10 +
                       static_cast<int>(ui::HIWORD(w) ? 1 : 0));
    codes.push_back(static_cast<UINT>(ui::HIWORD(w)));
    return true;
  }
  UINT id = 10;
  std::vector<int> commands;
  std::vector<UINT> codes;  // the notification codes, in order
};

class SkinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parsed on its own first, so a mistake in the layout text shows up apart from trouble with
    // the file. Passing null for the error is allowed.
    ASSERT_TRUE(ParseSkin(kSmall, nullptr));
    auto dir = std::filesystem::temp_directory_path() / ("qv_skinw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "the.ui") << kSmall;
    ASSERT_TRUE(CUIMgr::SetUIPath((dir / "the.ui").string()));
  }
  void Pump() {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
  }
  // Clicks at the centre of the window in screen coordinates, through the injected pointer and not
  // by a message to the handle. The window must therefore be visible at that place. Pumping in
  // between lets the press be handled before the release arrives.
  void Click(HWND h) {
    gdi::RECT r{};
    ui::GetWindowRect(h, &r);
    gdi::POINT p{r.left + r.Width() / 2, r.top + r.Height() / 2};
    ui::InjectMouseButton(ui::MouseButton::Left, true, p);
    Pump();
    ui::InjectMouseButton(ui::MouseButton::Left, false, p);
    Pump();
  }
};

TEST_F(SkinWindowTest, WindowTakesItsLayoutAndControls) {
  TenWnd w;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{30, 40, 30, 40}, nullptr, 0));
  EXPECT_EQ(w.GetWindowRect(), (gdi::RECT{30, 40, 230, 140}));
  EXPECT_NE(w.GetSkinControl<LibUIDK::CSkinButton>(1), nullptr);
  EXPECT_NE(w.GetSkinControl<LibUIDK::CSkinStatic>(5), nullptr);
  EXPECT_EQ(w.GetSkinControl<LibUIDK::CSkinStatic>(1), nullptr);  // wrong kind
  // The layout's password attribute must reach the control as a window style.
  EXPECT_TRUE(w.GetSkinControl(6)->GetStyle() & mfc::ES_PASSWORD);
  // A placeholder gets a real child window too, found under its layout id.
  EXPECT_EQ(ui::GetDlgItem(w.m_hWnd, 7), w.GetSkinControl(7)->m_hWnd);
}

TEST_F(SkinWindowTest, UnknownLayoutFailsCreation) {
  TenWnd w;
  // The loaded skin has no layout 77. Creation must fail, and DoModal must report that with -1 and
  // not enter its loop.
  w.id = 77;
  EXPECT_FALSE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP, gdi::RECT{}, nullptr, 0));
  EXPECT_EQ(w.DoModal(), -1);
}

TEST_F(SkinWindowTest, ControlsReportClicksAndKeepTheirState) {
  TenWnd w;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{100, 100, 100, 100}, nullptr, 0));
  Click(w.GetDlgItem(1));
  auto* check = w.GetSkinControl<LibUIDK::CSkinButton>(2);
  Click(check->m_hWnd);
  EXPECT_EQ(check->GetCheck(), 1);
  Click(check->m_hWnd);
  EXPECT_EQ(check->GetCheck(), 0);
  auto* r3 = w.GetSkinControl<LibUIDK::CSkinButton>(3);
  auto* r4 = w.GetSkinControl<LibUIDK::CSkinButton>(4);
  Click(r3->m_hWnd);
  Click(r4->m_hWnd);
  // Both radios are in group "g", so choosing the second clears the first without a click on it.
  EXPECT_EQ(r3->GetCheck(), 0);
  EXPECT_EQ(r4->GetCheck(), 1);
  Click(w.GetDlgItem(5));  // labels report clicks too
  // One entry for each click, in order. All end in 0 because a click carries no notification code.
  EXPECT_EQ(w.commands, (std::vector<int>{10, 20, 20, 30, 40, 50}));
}

TEST_F(SkinWindowTest, PressReleasedOutsideIsNoClick) {
  TenWnd w;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{100, 100, 100, 100}, nullptr, 0));
  gdi::RECT r{};
  ui::GetWindowRect(w.GetDlgItem(1), &r);
  ui::InjectMouseButton(ui::MouseButton::Left, true, gdi::POINT{r.left + 2, r.top + 2});
  Pump();
  // The release is 50 pixels past the button's right edge, which is over label 5. The label must
  // not report a click either, as the press did not begin on it.
  ui::InjectMouseButton(ui::MouseButton::Left, false, gdi::POINT{r.right + 50, r.top + 2});
  Pump();
  EXPECT_TRUE(w.commands.empty());
}

TEST_F(SkinWindowTest, AButtonShowsItsToolTipWhileThePointerRestsOnIt) {
  TenWnd w;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{100, 100, 100, 100}, nullptr, 0));
  auto* button = w.GetSkinControl<LibUIDK::CSkinButton>(1);
  auto* plain = w.GetSkinControl<LibUIDK::CSkinButton>(2);
  button->SetToolTip("选择工具");
  gdi::RECT r{};
  ui::GetWindowRect(button->m_hWnd, &r);
  // Tips appear and vanish through messages that arrive with time, so the condition is polled
  // while the queue is pumped. The wait ends as soon as it holds, or after five seconds, and the
  // final call gives the result.
  auto pumpUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  // Resting on the button: the tip shows its text below the pointer.
  ui::InjectMouseMove(gdi::POINT{r.left + 5, r.top + 5});
  ASSERT_TRUE(pumpUntil([&] { return button->ShownToolTip() != nullptr; }));
  gdi::RECT tip{};
  ui::GetWindowRect(button->ShownToolTip(), &tip);
  EXPECT_EQ(tip.left, r.left + 5);
  EXPECT_EQ(tip.top, r.top + 5 + LibUIDK::CSkinToolTip::kBelowPointer);
  EXPECT_GT(tip.Width(), 20);
  // Goes from the handle to its window object. The cast gives null if the tip is some other kind
  // of window.
  auto* shown = dynamic_cast<LibUIDK::CSkinToolTip*>(CWnd::FromHandle(button->ShownToolTip()));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Text(), "选择工具");
  // A new text shows at once.
  button->SetToolTip("画笔");
  // Read through the pointer taken before the change, so the visible tip must have been updated in
  // place.
  EXPECT_EQ(shown->Text(), "画笔");
  // A press hides it; so does leaving.
  ui::InjectMouseButton(ui::MouseButton::Left, true, gdi::POINT{r.left + 5, r.top + 5});
  Pump();
  EXPECT_EQ(button->ShownToolTip(), nullptr);
  ui::InjectMouseButton(ui::MouseButton::Left, false, gdi::POINT{r.left + 5, r.top + 5});
  Pump();
  // One pixel further than before, so that the pointer really moves and a new wait can begin.
  ui::InjectMouseMove(gdi::POINT{r.left + 6, r.top + 5});
  ASSERT_TRUE(pumpUntil([&] { return button->ShownToolTip() != nullptr; }));
  gdi::RECT other{};
  ui::GetWindowRect(plain->m_hWnd, &other);
  ui::InjectMouseMove(gdi::POINT{other.left + 3, other.top + 3});
  EXPECT_TRUE(pumpUntil([&] { return button->ShownToolTip() == nullptr; }));
  // A button without a text shows none.
  Pump();
  // The absence of a tip cannot be polled for. The test waits out the full delay plus a margin,
  // then pumps so that a tip that was due would have appeared.
  std::this_thread::sleep_for(
      std::chrono::milliseconds(LibUIDK::CSkinButton::kToolTipDelayMs + 100));
  Pump();
  EXPECT_EQ(plain->ShownToolTip(), nullptr);
}

TEST_F(SkinWindowTest, EditTakesTypedTextAndReportsChanges) {
  TenWnd w;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{100, 100, 100, 100}, nullptr, 0));
  HWND edit = w.GetDlgItem(6);
  ui::SetFocus(edit);
  EXPECT_EQ(w.codes, std::vector<UINT>{mfc::EN_SETFOCUS});
  // Forgets the focus notification, so that the counts below cover the typing alone.
  w.commands.clear();
  w.codes.clear();
  // Each message carries a whole code point, so the Chinese character arrives as one WM_CHAR and
  // not as several bytes.
  for (char32_t c : {U'a', U'中', U'b'}) ui::SendMessage(edit, ui::WM_CHAR, c, 0);
  // The back space takes away the b. Together with the three typed characters that makes the four
  // changes counted below.
  ui::SendMessage(edit, ui::WM_CHAR, ui::VK_BACK, 0);
  EXPECT_EQ(ui::GetWindowText(edit), "a中");
  EXPECT_EQ(w.commands.size(), 4u);  // EN_CHANGE for each change
  EXPECT_EQ(w.commands.back(), 61);
  EXPECT_EQ(w.codes, std::vector<UINT>(4, mfc::EN_CHANGE));
  // Leaving the edit reports EN_KILLFOCUS.
  ui::SetFocus(w.m_hWnd);
  EXPECT_EQ(w.commands.size(), 5u);
  EXPECT_EQ(w.commands.back(), 61);
  EXPECT_EQ(w.codes.back(), mfc::EN_KILLFOCUS);
}

TEST_F(SkinWindowTest, CtrlAAndShiftHomeSelectTheTextForTypingOver) {
  TenWnd w;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{100, 100, 100, 100}, nullptr, 0));
  HWND edit = w.GetDlgItem(6);
  ui::SetFocus(edit);
  auto* control = w.GetSkinControl<LibUIDK::CSkinEdit>(6);
  ASSERT_NE(control, nullptr);
  // Presses the held keys, pumping after each so that the modifier is down before the main key
  // arrives, and then lets go of everything. The releases of the held keys are still queued on
  // return, which is why callers pump afterwards.
  auto keys = [&](std::initializer_list<int> held, int vk) {
    for (int k : held) ui::InjectKey(k, true), Pump();
    ui::InjectKey(vk, true);
    Pump();
    ui::InjectKey(vk, false);
    for (int k : held) ui::InjectKey(k, false);
  };
  ui::SetWindowText(edit, "wrong");
  keys({ui::VK_CONTROL}, 'A');
  Pump();
  EXPECT_TRUE(control->IsAllSelected());
  // The typed character replaces the whole selection, so "wrong" becomes "r". The next one finds
  // nothing selected and is appended.
  ui::SendMessage(edit, ui::WM_CHAR, U'r', 0);
  EXPECT_EQ(ui::GetWindowText(edit), "r");
  EXPECT_FALSE(control->IsAllSelected());
  ui::SendMessage(edit, ui::WM_CHAR, U'i', 0);
  EXPECT_EQ(ui::GetWindowText(edit), "ri");

  // The caret stands at the end after typing, so extending the selection to the start takes in the
  // whole text.
  keys({ui::VK_SHIFT}, ui::VK_HOME);
  Pump();
  EXPECT_TRUE(control->IsAllSelected());
  // Drops the selection but keeps the text, and leaves the caret at the end, where the g is then
  // added.
  keys({}, ui::VK_END);  // the caret moves: nothing selected
  Pump();
  EXPECT_FALSE(control->IsAllSelected());
  ui::SendMessage(edit, ui::WM_CHAR, U'g', 0);
  EXPECT_EQ(ui::GetWindowText(edit), "rig");

  // Selected text goes with a back space; an empty edit selects nothing.
  ui::SendMessage(edit, mfc::EM_SETSEL, 0, -1);
  EXPECT_TRUE(control->IsAllSelected());
  ui::SendMessage(edit, ui::WM_CHAR, ui::VK_BACK, 0);
  EXPECT_EQ(ui::GetWindowText(edit), "");
  keys({ui::VK_CONTROL}, 'A');
  Pump();
  EXPECT_FALSE(control->IsAllSelected());
}

TEST_F(SkinWindowTest, ModalRunEndsWithEndDialogOrCancelOnClose) {
  TenWnd a;
  // Posted before DoModal because that call blocks. The closure runs inside the modal loop, once
  // the window exists.
  ui::PostToThread(ui::GetCurrentThreadId(), [&] { a.EndDialog(42); });
  EXPECT_EQ(a.DoModal(), 42);
  TenWnd b;
  ui::PostToThread(ui::GetCurrentThreadId(), [&] { b.PostMessage(ui::WM_CLOSE); });
  EXPECT_EQ(b.DoModal(), ui::IDCANCEL);
  // The window is gone when the modal run returns, and its handle has been reset.
  EXPECT_EQ(b.m_hWnd, nullptr);
}

// A push-like check shows its whole caption centred over the button (a
// boxed check leaves the caption the width less the box) and stays pressed
// while checked.
TEST(SkinPushLikeCheckTest, TheCaptionIsCentredAndTheFaceStaysPressedWhileChecked) {
  // The two checks have the same size, text and colours and differ only in pushlike, so a
  // difference in how they are drawn comes from that attribute.
  constexpr const char* kChecks = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin font="宋体" size="12">
  <window id="20" name="IDW_CHECKS" width="100" height="40" background="#202024">
    <check id="1" rect="4,6,38,34" text="视频" color="#ffffff" background="#3c3c44" border="#5a5a60" pushlike="true"/>
    <check id="2" rect="50,6,84,34" text="视频" color="#ffffff" background="#3c3c44" border="#5a5a60"/>
  </window>
</skin>)";
  auto layouts = ParseSkin(kChecks, nullptr);
  ASSERT_TRUE(layouts);
  EXPECT_TRUE((*layouts)[0].controls[0].pushLike);
  EXPECT_FALSE((*layouts)[0].controls[1].pushLike);
  auto dir = std::filesystem::temp_directory_path() / ("qv_skinp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "the.ui") << kChecks;
  ASSERT_TRUE(CUIMgr::SetUIPath((dir / "the.ui").string()));
  TenWnd w;
  w.id = 20;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{0, 0, 0, 0}, nullptr, 0));
  // Handles pending messages, paints the window and then each child, and captures the result.
  // Calling it again after a change of state gives a picture of the new state.
  auto shoot = [&] {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    ui::UpdateWindow(w.m_hWnd);
    for (HWND c : ui::GetChildren(w.m_hWnd)) ui::UpdateWindow(c);
    return ui::CaptureWindowSurface(w.m_hWnd);
  };
  // The columns of a button that hold caption (white) pixels.
  auto caption = [](const gdi::Bitmap& b, int left, int right) {
    // Starts inside out, so a button without caption pixels yields a first column beyond the last
    // and the ASSERT_LT below catches it. A pixel counts as caption when all three channels are
    // above 0xC0, which the face and border colours of this layout are not.
    std::pair<int, int> span{right, left};
    for (int x = left; x < right; ++x)
      for (int y = 6; y < 34; ++y)
        if (const uint32_t p = b.GetPixel(x, y);
            ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0) {
          span.first = std::min(span.first, x);
          span.second = std::max(span.second, x);
        }
    return span;
  };
  auto shot = shoot();
  ASSERT_TRUE(shot);
  const auto [first, last] = caption(*shot, 4, 38);
  ASSERT_LT(first, last);
  EXPECT_GE(last - first + 1, 20);  // both characters
  // Compares the free columns on both sides. The button covers columns 4 to 37, and the margins
  // may differ by two pixels at most.
  EXPECT_LE(std::abs((first - 4) - (37 - last)), 2);
  // The boxed check at that width: its caption, after the box, runs into
  // the button's right edge.
  EXPECT_EQ(caption(*shot, 50 + 14, 84).second, 83);

  // Two pixels in from the left edge and four down from the top, taken as a sample of the face.
  // The same point is read again after each change of state.
  const uint32_t raised = shot->GetPixel(6, 10) & 0xFFFFFF;
  auto* check = w.GetSkinControl<LibUIDK::CSkinButton>(1);
  ASSERT_NE(check, nullptr);
  check->SetCheck(1);
  shot = shoot();
  ASSERT_TRUE(shot);
  const uint32_t pressed = shot->GetPixel(6, 10) & 0xFFFFFF;
  EXPECT_LT(pressed & 0xFF, raised & 0xFF);  // darker
  check->SetCheck(0);
  shot = shoot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->GetPixel(6, 10) & 0xFFFFFF, raised);
  // Puts the program's skin back, as the loaded skin is shared with later tests.
  ASSERT_TRUE(CUIMgr::SetUIPath(QV_SKIN_FILE));
}

// Controls anchored to the right or bottom edge follow the window as it is
// sized away from its layout's size, and come back with it; the others stay.
TEST(SkinAnchorTest, AnchoredControlsFollowTheWindowsSize) {
  // One control for each way of anchoring: moving with the right edge, stretching both ways,
  // moving with the bottom edge, staying put and stretching in width only. The anchor lists are
  // separated by blanks and by commas, and both must parse.
  constexpr const char* kAnchors = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin font="宋体" size="12">
  <window id="30" name="IDW_ANCHORS" width="200" height="100">
    <button id="1" rect="170,4,190,24" anchor="right top"/>
    <placeholder id="2" rect="10,30,190,70" anchor="left, right, top, bottom"/>
    <button id="3" rect="10,76,60,96" anchor="left bottom"/>
    <button id="4" rect="70,76,120,96"/>
    <edit id="5" rect="10,4,150,24" anchor="left right"/>
  </window>
</skin>)";
  auto layouts = ParseSkin(kAnchors, nullptr);
  ASSERT_TRUE(layouts);
  const auto& l = (*layouts)[0];
  EXPECT_TRUE(l.FindControl(2)->anchorLeft && l.FindControl(2)->anchorRight &&
              l.FindControl(2)->anchorTop && l.FindControl(2)->anchorBottom);
  EXPECT_FALSE(l.FindControl(4)->FollowsSize());
  // Shrunk below the layout, a stretched control becomes empty, never
  // inside out.
  EXPECT_EQ(l.FindControl(2)->PlacedIn(200, 100, 10, 10), (gdi::RECT{10, 30, 10, 30}));

  auto dir = std::filesystem::temp_directory_path() / ("qv_skina_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "the.ui") << kAnchors;
  ASSERT_TRUE(CUIMgr::SetUIPath((dir / "the.ui").string()));
  TenWnd w;
  w.id = 30;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{0, 0, 0, 0}, nullptr, 0));
  // Returns a control's rectangle relative to the window's corner, so it can be compared with
  // layout coordinates.
  auto placeOf = [&](int id) {
    gdi::RECT r{};
    ui::GetWindowRect(w.GetDlgItem(id), &r);
    const gdi::RECT window = w.GetWindowRect();
    return gdi::RECT{r.left - window.left, r.top - window.top, r.right - window.left,
                     r.bottom - window.top};
  };
  // At 300 x 150 the window is 100 wider and 50 higher than its layout. Button 1 moves from 170 to
  // 270, and control 2 grows to 290 by 120. The last row returns to the layout's size, which shows
  // that places are worked out from the layout and small errors do not add up.
  struct Case {
    int width, height;
    gdi::RECT one, two, three, four, five;
  } cases[] = {
      {300, 150, {270, 4, 290, 24}, {10, 30, 290, 120}, {10, 126, 60, 146}, {70, 76, 120, 96}, {10, 4, 250, 24}},
      {1920, 1080, {1890, 4, 1910, 24}, {10, 30, 1910, 1050}, {10, 1056, 60, 1076}, {70, 76, 120, 96},
       {10, 4, 1870, 24}},
      {200, 100, {170, 4, 190, 24}, {10, 30, 190, 70}, {10, 76, 60, 96}, {70, 76, 120, 96}, {10, 4, 150, 24}},
  };
  for (const Case& c : cases) {
    // No messages are pumped before the places are read, so the controls must have moved by the
    // time this call returns.
    w.MoveWindow(gdi::RECT{0, 0, c.width, c.height});
    EXPECT_EQ(placeOf(1), c.one) << c.width;
    EXPECT_EQ(placeOf(2), c.two) << c.width;
    EXPECT_EQ(placeOf(3), c.three) << c.width;
    EXPECT_EQ(placeOf(4), c.four) << c.width;
    EXPECT_EQ(placeOf(5), c.five) << c.width;
  }
  // The window goes first, while the skin it was built from is still loaded.
  w.DestroyWindow();
  ASSERT_TRUE(CUIMgr::SetUIPath(QV_SKIN_FILE));
  std::filesystem::remove_all(dir);
}

// A row of tab checks: the chosen tab is lighter and carries the bar along
// its foot, the others the row's line, and no tab draws a check box. A
// disabled button's caption stays readable on its face.
TEST(SkinTabTest, TheChosenTabIsMarkedAndDisabledCaptionsStayReadable) {
  // The tabs share one set of colours, so they differ only through the checked state. The two
  // buttons are opposites, light text on a dark face and dark text on a light one, because a
  // disabled caption has to stand out in both cases.
  constexpr const char* kTabs = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin font="宋体" size="12">
  <window id="40" name="IDW_TABS" width="240" height="60" background="#d2d2d2">
    <check id="1" rect="0,0,80,28" text="联系人" color="#323232" background="#e1e1e1" border="#bcbcbc" tab="true"/>
    <check id="2" rect="80,0,160,28" text="群组" color="#323232" background="#e1e1e1" border="#bcbcbc" tab="true"/>
    <button id="3" rect="4,34,40,56" text="1" color="#ffffff" background="#3a3a40" border="#2a2a2f"/>
    <button id="4" rect="44,34,80,56" text="1" color="#303036" background="#e4e4e8" border="#c0c0c8"/>
  </window>
</skin>)";
  auto dir = std::filesystem::temp_directory_path() / ("qv_skint_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "the.ui") << kTabs;
  ASSERT_TRUE(CUIMgr::SetUIPath((dir / "the.ui").string()));
  TenWnd w;
  w.id = 40;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{0, 0, 0, 0}, nullptr, 0));
  w.GetSkinControl<LibUIDK::CSkinButton>(1)->SetCheck(1);
  for (int id : {3, 4}) ui::EnableWindow(w.GetDlgItem(id), false);
  ui::MSG m;
  while (ui::PeekMessage(&m)) {
    ui::TranslateMessage(&m);
    ui::DispatchMessage(&m);
  }
  ui::UpdateWindow(w.m_hWnd);
  for (HWND c : ui::GetChildren(w.m_hWnd)) ui::UpdateWindow(c);
  auto shot = ui::CaptureWindowSurface(w.m_hWnd);
  ASSERT_TRUE(shot);
  auto rgb = [&](int x, int y) { return shot->GetPixel(x, y) & 0xFFFFFF; };
  // The tab is 28 pixels high, so row 26 lies in the bar along its foot. This colour is not in the
  // layout and must come from the control itself.
  EXPECT_EQ(rgb(40, 26), 0x3C78C8u);  // the chosen tab's bar
  // Row 27 is the last of the other tab and shows the layout's border colour.
  EXPECT_EQ(rgb(120, 27), 0xBCBCBCu);  // the other's line
  EXPECT_GT(rgb(40, 4) & 0xFF, rgb(120, 4) & 0xFF);  // lighter
  // No box at the tab's left edge: the tab's face runs into its corner.
  EXPECT_EQ(rgb(1, 14), rgb(20, 4));
  // The darkest and the lightest pixel of each disabled button differ
  // plainly: its caption shows.
  for (int left : {4, 44}) {
    // Starts at the opposite extremes, so the first pixel sets both.
    int darkest = 255, lightest = 0;
    // The scan stays two pixels inside the button. The border would otherwise count as contrast
    // even if the caption were invisible.
    for (int y = 36; y < 54; ++y)
      for (int x = left + 2; x < left + 34; ++x) {
        const int g = (rgb(x, y) >> 8) & 0xFF;
        darkest = std::min(darkest, g);
        lightest = std::max(lightest, g);
      }
    EXPECT_GE(lightest - darkest, 50) << left;
  }
  w.DestroyWindow();
  ASSERT_TRUE(CUIMgr::SetUIPath(QV_SKIN_FILE));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A button given state pictures draws the picture of its state under its
// caption: normal, hover-less pressed while checked, disabled; without
// pictures it paints its layout's face again.
TEST(SkinButtonPicturesTest, ACheckedTabShowsItsPressedPictureAndADisabledOneItsDisabledPicture) {
  // An ordinary check, neither tab nor push-like, so it would normally draw a box. The pictures
  // have to cover that as well.
  constexpr const char* kTabs = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin font="宋体" size="12">
  <window id="21" name="IDW_TABS" width="100" height="40" background="#202024">
    <check id="1" rect="4,6,74,28" text="聊天" color="#ffffff" background="#3c3c44" border="#5a5a60"/>
  </window>
</skin>)";
  auto dir = std::filesystem::temp_directory_path() / ("qv_skint_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "the.ui") << kTabs;
  ASSERT_TRUE(CUIMgr::SetUIPath((dir / "the.ui").string()));
  TenWnd w;
  w.id = 21;
  ASSERT_TRUE(w.CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE,
                         gdi::RECT{0, 0, 0, 0}, nullptr, 0));
  // Pumps, paints and reads one pixel, so each check sees the state set just before it. A failed
  // capture gives 0, which is none of the picture colours.
  auto colourAt = [&](int x, int y) {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    ui::UpdateWindow(w.m_hWnd);
    for (HWND c : ui::GetChildren(w.m_hWnd)) ui::UpdateWindow(c);
    auto shot = ui::CaptureWindowSurface(w.m_hWnd);
    return shot ? shot->GetPixel(x, y) & 0xFFFFFF : 0u;
  };
  // Makes a picture of 10 x 10, much smaller than the 70 x 22 button, so it has to be stretched to
  // reach the corners.
  auto plain = [](gdi::COLORREF colour) {
    auto picture = std::make_shared<gdi::Bitmap>(10, 10);
    gdi::DC dc(picture.get());
    dc.FillSolidRect(gdi::RECT{0, 0, 10, 10}, colour);
    return std::shared_ptr<const gdi::Bitmap>(picture);
  };
  auto* tab = w.GetSkinControl<LibUIDK::CSkinButton>(1);
  ASSERT_NE(tab, nullptr);
  // Remembers the face before the pictures are set, for comparison once they have been taken away.
  const uint32_t face = colourAt(8, 10);
  // The order is normal, hovered, pressed, disabled. Pixels read back as red, green, blue from the
  // high byte down: RGB(10, 200, 30) is 0x0AC81E.
  tab->SetBitmaps(plain(gdi::RGB(10, 200, 30)), plain(gdi::RGB(10, 30, 200)),
                  plain(gdi::RGB(200, 30, 10)), plain(gdi::RGB(90, 90, 90)));
  // Stretched over the whole button, the box of a check box included.
  EXPECT_EQ(colourAt(5, 7), 0x0AC81Eu);
  EXPECT_EQ(colourAt(72, 26), 0x0AC81Eu);
  tab->SetCheck(1);
  EXPECT_EQ(colourAt(8, 10), 0xC81E0Au);
  ui::EnableWindow(tab->m_hWnd, false);
  // The button is still checked here, so being disabled takes precedence over being pressed.
  EXPECT_EQ(colourAt(8, 10), 0x5A5A5Au);
  ui::EnableWindow(tab->m_hWnd, true);
  // Only a normal picture: every state shows it.
  tab->SetBitmaps(plain(gdi::RGB(10, 200, 30)), nullptr, nullptr, nullptr);
  // The tab is enabled and still checked. Without a pressed picture it must fall back to the
  // normal one, not to the painted face.
  EXPECT_EQ(colourAt(8, 10), 0x0AC81Eu);
  tab->SetBitmaps(nullptr, nullptr, nullptr, nullptr);
  // Unchecked again before the comparison, since the remembered face was that of the unchecked
  // button.
  tab->SetCheck(0);
  EXPECT_EQ(colourAt(8, 10), face);
  ASSERT_TRUE(CUIMgr::SetUIPath(QV_SKIN_FILE));
}

}  // namespace
