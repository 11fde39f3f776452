// The picker window on the headless window backend: paging, selection and
// who hears of it, the hover preview on a clock the test moves, hiding,
// deleting through the right-click menu, the add dialogs, and its look.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Golden.h"
#include "emotion/Emotion.h"
#include "emotion/EmotionDialogs.h"
#include "emotion/EmotionDlg.h"
#include "gdi/Codec.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace fs = std::filesystem;

namespace {

// Handles queued messages until none are left, including those posted while others are handled,
// and returns instead of waiting for more. PreTranslateMessage goes first; what it takes is not
// dispatched again.
void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    if (ui::PreTranslateMessage(msg)) continue;
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

// The strings are copies of the pointers a listener is handed, so a test can look at them long
// after the callback has returned.
struct Heard {
  std::string group, name, path;
  bool isSystem;
  void* user;
};

struct Listener : IEmotionEventListener {
  std::vector<Heard> heard;
  void OnEmotionSelected(const char* group, const char* name, const char* path, bool isSystem,
                         void* user) override {
    heard.push_back({group, name, path, isSystem, user});
  }
};

// A small PNG whose bytes differ with `seed` (so each gets its own MD5 name).
std::string Png(int seed, int w = 4, int h = 4) {
  gdi::Bitmap b(w, h);
  // Multiplying by an odd number modulo 2^24 gives no two seeds below 2^24 the same colour, so the
  // encoded files differ. The arithmetic is unsigned and may wrap.
  b.Fill(0xFF000000u | static_cast<uint32_t>(seed * 2654435761u & 0xFFFFFF));
  std::vector<uint8_t> png;
  gdi::EncodeImage(b, gdi::ImageFormat::Png, 90, png);
  return {png.begin(), png.end()};
}

// The middle of a cell (page-relative index k) of the picker's client area.
gdi::POINT CellCentre(int k) {
  // Cells are 24 pixels wide at a pitch of 30, starting 6 pixels in; 12 is half a cell. For k = 17
  // the column and row are both 1, giving the origin plus (48, 48).
  return {CEmotionDlg::kMatrixOrigin.x + 6 + 30 * (k % 16) + 12,
          CEmotionDlg::kMatrixOrigin.y + 6 + 30 * (k / 16) + 12};
}

gdi::POINT Centre(const gdi::RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class EmotionPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the picker is made, so waiting time passes when a test advances the clock
    // and not by itself.
    ui::SetClock(&clock_);
    focus_ =
        ui::CreateWindowEx(0, "", "chat", ui::WS_POPUP | ui::WS_VISIBLE, 0, 500, 300, 200, nullptr,
                           0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                             return ui::DefWindowProc(h, m, w, l);
                           });
    ASSERT_TRUE(emotion_.Init(focus_, (dir_.path() / "EmotionConfig.xml").c_str()));
    picker_ = emotion_.GetPicker();
    emotion::PickerDesktop desktop;
    // The callbacks read answer_ and chosen_ when they are called, so a test can change the next
    // answer without setting the desktop again.
    desktop.messageBox = [this](const std::string& text, const std::string& caption, unsigned) {
      messages_.push_back(text + "|" + caption);
      return answer_;
    };
    desktop.deleteMenu = [this](ui::HWND, gdi::POINT) {
      ++menus_;
      return true;
    };
    desktop.chooseFile = [this](ui::HWND, const std::string&) { return chosen_; };
    picker_->SetDesktop(desktop);
    emotion_.AddEventListener(&listener_);
    emotion_.SetParent(focus_);
  }
  // The picker goes before the window it gives focus to. What is still queued is then handled
  // while the manual clock is in place, and the clock is taken out before the fixture that owns it
  // dies.
  void TearDown() override {
    emotion_.UnInit();
    ui::DestroyWindow(focus_);
    Drain();
    ui::SetClock(nullptr);
  }

  // SendMessage returns after the window has handled the message, so results can be checked at
  // once without Drain.
  ui::LRESULT Mouse(ui::UINT m, gdi::POINT p, ui::WPARAM keys = 0) {
    return ui::SendMessage(picker_->Window(), m, keys, ui::MAKELPARAM(p.x, p.y));
  }
  void Click(gdi::POINT p) {
    Mouse(ui::WM_LBUTTONDOWN, p, ui::MK_LBUTTON);
    Mouse(ui::WM_LBUTTONUP, p);
  }
  // A custom group with n emoticons, shown in the picker.
  void MakeGroup(const std::string& group, int n) {
    ASSERT_TRUE(picker_->AddGroup(group));
    for (int i = 0; i < n; ++i) {
      // Seeds start from 1 in each group, so two groups made here share pictures and MD5 names.
      // That works because a picture has to be unique within its group alone.
      const std::string bytes = Png(i + 1);
      ASSERT_TRUE(picker_->StoreEmotion(emotion::Md5Hex(bytes), "png", bytes,
                                        "tip" + std::to_string(i), group));
    }
  }
  bool Shown() const { return ui::IsWindowVisible(picker_->Window()) != 0; }

  // The clock and the folder are declared ahead of emotion_, so they are destroyed after it.
  ui::ManualClock clock_{1000};
  testsupport::TempDir dir_;
  ui::HWND focus_ = nullptr;
  CEmotion emotion_;
  CEmotionDlg* picker_ = nullptr;
  Listener listener_;
  std::vector<std::string> messages_;
  int answer_ = ui::IDOK;
  int menus_ = 0;
  std::string chosen_;
};

TEST(EmotionPickerBasics, WithoutPickerNothingShows) {
  CEmotion emotion;
  gdi::RECT rect{1, 2, 3, 4};
  EXPECT_EQ(emotion.DoSelectEmotion({10, 10}, nullptr), 0);
  // Without a picker the call leaves the rectangle as it was, which is why 3 is still there.
  emotion.GetWindowRect(&rect);
  EXPECT_EQ(rect.right, 3);
  EXPECT_FALSE(emotion.AddEmotionToGroup("/nowhere.png"));
  testsupport::TempDir dir;
  // Init also works without a parent window. After UnInit the object behaves as it did before
  // Init.
  ASSERT_TRUE(emotion.Init(nullptr, (dir.path() / "EmotionConfig.xml").c_str()));
  emotion.UnInit();
  EXPECT_EQ(emotion.DoSelectEmotion({10, 10}, nullptr), 0);
}

TEST_F(EmotionPickerTest, ShowsWhereAskedAndSaysWhetherItWasShownAlready) {
  EXPECT_FALSE(Shown());
  EXPECT_EQ(emotion_.DoSelectEmotion({100, 120}, this), 0);
  EXPECT_TRUE(Shown());
  // The result tells whether the picker was visible before the call: 0 the first time, 1 now. It
  // moves to the new point in either case.
  EXPECT_EQ(emotion_.DoSelectEmotion({150, 160}, this), 1);
  gdi::RECT rect{};
  emotion_.GetWindowRect(&rect);
  EXPECT_EQ(rect.left, 150);
  EXPECT_EQ(rect.top, 160);
  EXPECT_EQ(rect.right - rect.left, CEmotionDlg::kWidth);
  EXPECT_EQ(rect.bottom - rect.top, CEmotionDlg::kHeight);
}

TEST_F(EmotionPickerTest, PagesHold144CellsSixteenToARow) {
  // emoticons → pages, cells on the last page
  const std::tuple<int, int, int> cases[] = {{0, 1, 0}, {17, 1, 17}, {144, 1, 144}, {145, 2, 1}};
  // Carried over from round to round, so each adds just the difference: 0, 17, 127 and 1
  // emoticons.
  int made = 0;
  ASSERT_TRUE(picker_->AddGroup("grid"));
  for (const auto& [count, pages, lastCells] : cases) {
    for (; made < count; ++made) {
      const std::string bytes = Png(made + 1);
      ASSERT_TRUE(picker_->StoreEmotion(emotion::Md5Hex(bytes), "png", bytes, "", "grid"));
    }
    ASSERT_TRUE(picker_->SelectGroup("grid"));
    EXPECT_EQ(picker_->PageCount(), pages) << count;
    const gdi::RECT& next = picker_->LinkRect(CEmotionDlg::kNext);
    // With one page the click changes nothing and the page stays 0. With 145 emoticons it leads to
    // page 1, which holds the single cell left over. Both are pages - 1.
    Click(Centre(next));
    EXPECT_EQ(picker_->CurrentPage(), pages - 1) << count;
    ASSERT_EQ(static_cast<int>(picker_->Cells()->Items().size()), lastCells) << count;
    if (lastCells >= 17) {
      // Item 16 is the first of the second row: its left edge is back at 6 and its top is 6 + 30 =
      // 36.
      const gdi::RECT r = picker_->Cells()->Placed(picker_->Cells()->Items()[16]);
      EXPECT_EQ(r.left, CEmotionDlg::kMatrixOrigin.x + 6);
      EXPECT_EQ(r.top, CEmotionDlg::kMatrixOrigin.y + 36);
    }
    if (lastCells == 144) {
      // The last cell of a full page sits in column 15 and row 8, so its bottom is 6 + 240 + 24 =
      // 270 below the origin.
      const gdi::RECT r = picker_->Cells()->Placed(picker_->Cells()->Items()[143]);
      EXPECT_EQ(r.left, CEmotionDlg::kMatrixOrigin.x + 6 + 30 * 15);
      EXPECT_EQ(r.bottom, CEmotionDlg::kMatrixOrigin.y + 6 + 30 * 8 + 24);
    }
  }
  // Back to the first page; a second "上一页" does nothing.
  Click(Centre(picker_->LinkRect(CEmotionDlg::kPrevious)));
  Click(Centre(picker_->LinkRect(CEmotionDlg::kPrevious)));
  EXPECT_EQ(picker_->CurrentPage(), 0);
  EXPECT_EQ(picker_->Cells()->Items().size(), 144u);
}

TEST_F(EmotionPickerTest, AClickReportsTheEmoticonToEveryListenerAndHides) {
  Listener again;
  emotion_.AddEventListener(&again);
  emotion_.AddEventListener(&again);  // twice: called twice
  CEmotion other;
  // Assignment shares the picker: `other` opens the same window, and the listeners added through
  // emotion_ hear the click.
  other = emotion_;
  int opener = 0;
  emotion_.DoSelectEmotion({10, 10}, this);
  other.DoSelectEmotion({10, 10}, &opener);  // the last opener's pointer is passed
  // Focus is moved to the picker first, so the later check shows that hiding it really gives focus
  // back to the chat window.
  ui::SetFocus(picker_->Window());
  Click(CellCentre(1));
  ASSERT_EQ(listener_.heard.size(), 1u);
  // This reference holds until the next click, as another push_back may move the vector's
  // elements.
  const Heard& h = listener_.heard[0];
  EXPECT_EQ(h.group, "默认");
  EXPECT_EQ(h.name, "laugh");
  EXPECT_TRUE(h.isSystem);
  EXPECT_EQ(h.user, &opener);
  char path[CEmotion::kPathBytes];
  ASSERT_TRUE(emotion_.GetSysEmotionFilePath("laugh", path));
  EXPECT_EQ(h.path, path);
  EXPECT_EQ(again.heard.size(), 2u);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(ui::GetFocus(), focus_);
  char group[CEmotion::kNameBytes], name[CEmotion::kNameBytes];
  // The selection can still be asked for after the picker has hidden itself.
  ASSERT_TRUE(emotion_.GetSelectedEmotion(group, name));
  EXPECT_STREQ(name, "laugh");

  // A listener that went is not called any more.
  emotion_.RemoveEventListener(&again);
  // One removal undid both registrations: the count stays at 2 after this second click.
  emotion_.DoSelectEmotion({10, 10}, this);
  Click(CellCentre(0));
  EXPECT_EQ(again.heard.size(), 2u);
  EXPECT_EQ(listener_.heard.back().user, this);
}

TEST_F(EmotionPickerTest, WithCtrlHeldThePickerStaysOpenForMore) {
  emotion_.DoSelectEmotion({10, 10}, this);
  // An injected key goes through the queue, so it has to be drained before the clicks for Ctrl to
  // count as held.
  ui::InjectKey(ui::VK_CONTROL, true);
  Drain();
  Click(CellCentre(2));
  Click(CellCentre(3));
  // Released again so that the key state does not carry over into later tests.
  ui::InjectKey(ui::VK_CONTROL, false);
  Drain();
  EXPECT_TRUE(Shown());
  ASSERT_EQ(listener_.heard.size(), 2u);
  char group[CEmotion::kNameBytes], name[CEmotion::kNameBytes];
  ASSERT_TRUE(emotion_.GetSelectedEmotion(group, name));
  EXPECT_STREQ(group, "默认");
  // Both clicks were reported, and the selection is the later one, cell 3.
  EXPECT_STREQ(name, "plain");
}

TEST_F(EmotionPickerTest, ThePreviewShowsAfterThePointerRestsOnACell) {
  emotion_.DoSelectEmotion({40, 50}, this);
  Drain();
  // Real pointer moves: the picker asks to hear when the pointer leaves.
  const auto moveTo = [](gdi::POINT client) {
    // Injected moves use screen coordinates. The picker was opened at (40, 50), so that is added
    // to the client point.
    ui::InjectMouseMove({40 + client.x, 50 + client.y});
    Drain();
  };
  moveTo(CellCentre(0));
  clock_.Advance(60);
  Drain();
  moveTo(CellCentre(1));  // a new cell restarts the wait
  clock_.Advance(60);
  Drain();
  // 120 ms have passed since the first cell was entered but 60 since the second, so nothing shows
  // yet. The 40 ms that follow bring the second cell to 100 and the preview appears.
  EXPECT_FALSE(ui::IsWindowVisible(picker_->PreviewWindow()));
  clock_.Advance(40);
  Drain();
  ASSERT_TRUE(ui::IsWindowVisible(picker_->PreviewWindow()));
  ui::RECT shown{};
  ui::GetWindowRect(picker_->PreviewWindow(), &shown);
  // The preview opens 20 pixels right of and below the pointer, in screen coordinates.
  EXPECT_EQ(shown.left, 40 + CellCentre(1).x + 20);
  EXPECT_EQ(shown.top, 50 + CellCentre(1).y + 20);
  // Square at least: width raised to the height.
  EXPECT_GE(shown.right - shown.left, shown.bottom - shown.top);
  // Off the cells the preview goes; leaving the window clears the hover.
  moveTo({250, 20});
  EXPECT_FALSE(ui::IsWindowVisible(picker_->PreviewWindow()));
  EXPECT_FALSE(picker_->Hovering());
  moveTo(CellCentre(2));
  EXPECT_TRUE(picker_->Hovering());
  moveTo({-30, -30});
  EXPECT_FALSE(picker_->Hovering());
  // The remembered point is reset too, so no cell is drawn as hovered after the pointer has gone.
  EXPECT_EQ(picker_->Cells()->hover.x, 0);
}

TEST_F(EmotionPickerTest, ATallPictureGivesASquarePreviewAndAWideTipAWideOne) {
  CAnimatedGifDlg preview(nullptr);
  ASSERT_TRUE(preview.Create());
  const std::string tall = (dir_.path() / "tall.png").string();
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // preview reads it.
  std::ofstream(tall, std::ios::binary) << Png(7, 10, 100);
  ASSERT_TRUE(preview.ShowPicture(tall, "x"));
  gdi::RECT r = preview.GetWindowRect();
  EXPECT_EQ(r.right - r.left, r.bottom - r.top);
  // The same 10 × 100 picture with a tip of 40 wide letters: now the text sets the width, and the
  // window is wider than high.
  ASSERT_TRUE(preview.ShowPicture(tall, std::string(40, 'w')));
  r = preview.GetWindowRect();
  EXPECT_GT(r.right - r.left, r.bottom - r.top);
  EXPECT_FALSE(preview.ShowPicture((dir_.path() / "missing.png").string(), "x"));
  // A failed load drops the earlier picture instead of leaving it on show.
  EXPECT_FALSE(preview.HasPicture());
}

TEST_F(EmotionPickerTest, EscapeCloseBoxAndDeactivationHideIt) {
  const auto hideBy = std::vector<std::function<void()>>{
      [&] { ui::SendMessage(picker_->Window(), ui::WM_KEYDOWN, ui::VK_ESCAPE, 0); },
      [&] {
        Click({CEmotionDlg::kWidth - 5, 5});
      },
      [&] { ui::SendMessage(picker_->Window(), ui::WM_ACTIVATE, ui::WA_INACTIVE, 0); },
  };
  // The picker is opened afresh in each round because the round before hid it.
  for (std::size_t i = 0; i < hideBy.size(); ++i) {
    emotion_.DoSelectEmotion({10, 10}, this);
    ui::SendMessage(picker_->Window(), ui::WM_KEYDOWN, ui::VK_RETURN, 0);  // swallowed
    ASSERT_TRUE(Shown()) << i;
    hideBy[i]();
    EXPECT_FALSE(Shown()) << i;
    EXPECT_EQ(ui::GetFocus(), focus_) << i;
  }
  // Hiding in these ways selects nothing, and neither does the Enter key sent in each round.
  EXPECT_TRUE(listener_.heard.empty());
}

TEST_F(EmotionPickerTest, TabsSwitchGroupsAndRightClicksDeleteOnlyCustomOnes) {
  MakeGroup("mine", 3);
  MakeGroup("other", 1);
  ASSERT_TRUE(picker_->SelectGroup("默认"));
  emotion_.DoSelectEmotion({10, 10}, this);
  // A reference to the strip's own list, not a copy. Once groups can have been deleted, the test
  // asks for the items again.
  const auto& tabs = picker_->Tabs()->Items();
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[1].text, "mine");

  // Nothing to delete in the default group.
  Mouse(ui::WM_RBUTTONUP, CellCentre(0));
  Mouse(ui::WM_RBUTTONUP, Centre(picker_->Tabs()->Placed(tabs[0])));
  // The menu is not even opened over the default group's cells or its tab.
  EXPECT_EQ(menus_, 0);

  Click(Centre(picker_->Tabs()->Placed(tabs[1])));
  EXPECT_EQ(picker_->CurrentGroup(), "mine");
  EXPECT_EQ(picker_->Tabs()->selected, "mine");
  ASSERT_EQ(picker_->Cells()->Items().size(), 3u);

  // The menu still answers yes here; it is the question after it that is cancelled, and all three
  // emoticons stay.
  answer_ = ui::IDCANCEL;  // asked, not confirmed
  Mouse(ui::WM_RBUTTONUP, CellCentre(0));
  EXPECT_EQ(picker_->Cells()->Items().size(), 3u);
  answer_ = ui::IDOK;
  // Kept before the deletion to show that the second emoticon moves up into the freed first place.
  const std::string second = picker_->Cells()->Items()[1].text;
  Mouse(ui::WM_RBUTTONUP, CellCentre(0));
  ASSERT_EQ(picker_->Cells()->Items().size(), 2u);
  EXPECT_EQ(picker_->Cells()->Items()[0].text, second);
  // One question for the cancelled try and one for the confirmed one, with the same text and
  // caption.
  EXPECT_EQ(messages_, (std::vector<std::string>{"确定删除吗？|提示", "确定删除吗？|提示"}));

  // Deleting a group while it is shown returns to the default group.
  Mouse(ui::WM_RBUTTONUP, Centre(picker_->Tabs()->Placed(picker_->Tabs()->Items()[2])));
  EXPECT_EQ(picker_->CurrentGroup(), "默认");
  EXPECT_EQ(picker_->Tabs()->selected, "默认");
  EXPECT_EQ(picker_->Tabs()->Items().size(), 2u);
  EXPECT_FALSE(fs::exists(dir_.path() / "other"));
  EXPECT_TRUE(Shown());  // the question did not hide it
}

TEST_F(EmotionPickerTest, AddingToTheDefaultGroupIsRefused) {
  const std::string file = (dir_.path() / "a.png").string();
  std::ofstream(file, std::ios::binary) << Png(1);
  // The picker shows the default group at the start, and the picture would go there, so it is
  // refused with a message.
  EXPECT_FALSE(emotion_.AddEmotionToGroup(file.c_str()));
  EXPECT_EQ(messages_,
            std::vector<std::string>{"不允许添加到系统表情，请添加到自定义分组.|Quorvane"});
}

TEST_F(EmotionPickerTest, AddingPicturesKeepsTheExtensionOrFindsIt) {
  MakeGroup("mine", 0);
  int dialogs = 0;
  emotion::PickerDesktop desktop;
  desktop.messageBox = [this](const std::string& text, const std::string& caption, unsigned) {
    messages_.push_back(text + "|" + caption);
    return ui::IDOK;
  };
  // The real dialog, driven from inside its modal loop.
  desktop.runAddEmotion = [&](CAddEmotionDlg& dialog) {
    ++dialogs;
    // DoModal blocks until the dialog ends, so the steps are queued beforehand and run inside its
    // message loop. The reference to the dialog stays good because DoModal cannot return before
    // the IDOK below.
    ui::PostToThread(ui::GetCurrentThreadId(), [&] {
      // The picture was handed in by the caller, so choosing another file is switched off.
      EXPECT_FALSE(ui::IsWindowEnabled(dialog.GetDlgItem(CAddEmotionDlg::kChooseFile)));
      if (dialogs == 1) {
        EXPECT_FALSE(dialog.Preview().IsNull());  // the picture, ready in the preview
      }
      // The default group is not offered, as it takes no pictures.
      EXPECT_EQ(dialog.ListedGroups(), std::vector<std::string>{"mine"});
      EXPECT_EQ(dialog.SelectedGroupIndex(), 0);
      dialog.SetFieldText(CAddEmotionDlg::kNameField, "名字");
      dialog.SendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    return dialog.DoModal();
  };
  picker_->SetDesktop(desktop);
  const std::string png = Png(3);
  const std::string upper = (dir_.path() / "up.GIF").string();
  // PNG bytes under a .GIF name: the given extension is kept, capitals included. The file without
  // an extension gets \"png\" from its bytes.
  std::ofstream(upper, std::ios::binary) << png;
  const std::string bare = (dir_.path() / "bare").string();
  std::ofstream(bare, std::ios::binary) << Png(4);
  // An icon: header, one 1 × 1 entry, then its PNG.
  const std::string icoPng = Png(5, 1, 1);
  std::string ico("\0\0\1\0\1\0\1\1\0\0\1\0\x20\0", 14);
  // The picture begins after the 6-byte header and one 16-byte entry, hence 22. The literal above
  // supplies the first 14 of those bytes; size and offset make up the other 8.
  const uint32_t size = static_cast<uint32_t>(icoPng.size()), offset = 22;
  ico.append(reinterpret_cast<const char*>(&size), 4)
      .append(reinterpret_cast<const char*>(&offset), 4) += icoPng;

  EXPECT_TRUE(emotion_.AddEmotionToGroup(upper.c_str()));
  EXPECT_TRUE(emotion_.AddEmotionToGroup(bare.c_str()));
  EXPECT_TRUE(emotion_.AddEmotionToGroup(ico.data(), static_cast<unsigned long>(ico.size()), ""));
  EXPECT_FALSE(emotion_.AddEmotionToGroup("not a picture", 13, ""));
  // The unrecognised bytes got their dialog as well; the error message comes on top of it, and
  // nothing is stored.
  EXPECT_EQ(dialogs, 4);
  EXPECT_TRUE(fs::exists(dir_.path() / "mine" / (emotion::Md5Hex(png) + ".GIF")));
  EXPECT_TRUE(fs::exists(dir_.path() / "mine" / (emotion::Md5Hex(Png(4)) + ".png")));
  // The name is the digest of the whole icon file, not of the PNG inside it.
  EXPECT_TRUE(fs::exists(dir_.path() / "mine" / (emotion::Md5Hex(ico) + ".ico")));
  EXPECT_EQ(messages_, std::vector<std::string>{"未识别的图片格式|错误"});
  char tip[CEmotion::kNameBytes];
  ASSERT_TRUE(emotion_.GetEmotionTooltip("mine", emotion::Md5Hex(png).c_str(), tip));
  EXPECT_STREQ(tip, "名字");
}

TEST_F(EmotionPickerTest, TheAddEmoticonDialogChecksTheChosenFile) {
  MakeGroup("mine", 0);
  CAddEmotionDlg dialog(picker_, nullptr);
  dialog.groups = picker_->Catalogue().GroupNames();
  // The default group is not in the dialog's list, so preselecting it leaves nothing chosen: index
  // -1.
  dialog.preselected = "默认";  // opened while the default group shows
  const auto file = [&](const std::string& name, const std::string& bytes) {
    const std::string path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  std::string exact = Png(9);
  // Exactly the size limit, which is accepted. The \"big.png\" case adds one byte and is refused.
  exact.resize(emotion::kMaxChosenPictureBytes, '\0');  // trailing bytes after IEND still decode
  std::string ico("\0\0\1\0\1\0", 6);
  // The icon has a proper header but PNG bytes where its directory entry belongs, so its type is
  // recognised while decoding fails. It ends in the same message as plain text.
  const std::pair<std::string, std::string> cases[] = {
      {(dir_.path() / "none.png").string(), "打开表情文件失败.|错误"},
      {file("empty.png", ""), "非法图片.|Emotion"},
      {file("big.png", exact + "x"), "自定义表情文件大小不得超过1MB.|提示"},
      {file("icon.ico", ico + Png(1)), "无法识别的图片格式或尺寸太大，加载失败.|错误"},
      {file("text.png", "hello"), "无法识别的图片格式或尺寸太大，加载失败.|错误"},
      {file("exact.png", exact), ""},
  };
  // Queued before DoModal, so the steps run inside its loop. They have to end the dialog
  // themselves, or DoModal would not return.
  ui::PostToThread(ui::GetCurrentThreadId(), [&] {
    EXPECT_EQ(dialog.SelectedGroupIndex(), -1);
    // Pressing OK without a file does not close the dialog; the cases that follow still work on
    // it.
    dialog.SendMessage(ui::WM_COMMAND, ui::IDOK, 0);  // no file yet
    for (const auto& [path, message] : cases) {
      messages_.clear();
      chosen_ = path;
      dialog.SendMessage(ui::WM_COMMAND, CAddEmotionDlg::kChooseFile, 0);
      EXPECT_EQ(messages_,
                message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message})
          << path;
    }
    // The last case succeeded after five failures, so the fields hold that file's values.
    EXPECT_EQ(dialog.extension, "png");
    EXPECT_EQ(dialog.FieldText(CAddEmotionDlg::kPathField), cases[5].first);
    messages_.clear();
    dialog.SendMessage(ui::WM_COMMAND, ui::IDOK, 0);  // no group chosen
    EXPECT_EQ(messages_, std::vector<std::string>{"请选择或添加分组|提示"});
    // 21 characters cannot be typed into the name.
    const ui::HWND name = dialog.GetDlgItem(CAddEmotionDlg::kNameField);
    ui::SetFocus(name);
    for (int i = 0; i < 21; ++i) ui::SendMessage(name, ui::WM_CHAR, i % 2 ? 'a' : 0x4E2D, 0);
    // The input alternates between a character of three UTF-8 bytes and an \"a\" of one. Of 21
    // typed, 20 stay: 10 × 3 + 10 = 40 bytes, so the limit counts characters and not bytes.
    EXPECT_EQ(dialog.FieldText(CAddEmotionDlg::kNameField).size(), 10u * 3 + 10u);
    dialog.EndDialog(CEmotionDialogBase::kCancel);
  });
  EXPECT_EQ(dialog.DoModal(), CEmotionDialogBase::kCancel);
  // Just the message about the missing group is left; cancelling adds none.
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(EmotionPickerTest, GroupsAddedInsideTheDialogAreListedAndChosen) {
  MakeGroup("mine", 0);
  // The first name is reserved and leaves the dialog open with a message, so the second can be
  // entered in the same dialog.
  std::vector<std::string> names = {"默认", "new"};
  emotion::PickerDesktop desktop;
  desktop.messageBox = [this](const std::string& text, const std::string& caption, unsigned) {
    messages_.push_back(text + "|" + caption);
    return ui::IDOK;
  };
  desktop.runAddGroup = [&](CAddGroupDlg& dialog) {
    ui::PostToThread(ui::GetCurrentThreadId(), [&] {
      for (const std::string& n : names) {
        dialog.SetFieldText(CAddGroupDlg::kNameField, n);
        dialog.SendMessage(ui::WM_COMMAND, ui::IDOK, 0);
      }
    });
    return dialog.DoModal();
  };
  picker_->SetDesktop(desktop);
  CAddEmotionDlg dialog(picker_, nullptr);
  dialog.groups = picker_->Catalogue().GroupNames();
  ui::PostToThread(ui::GetCurrentThreadId(), [&] {
    EXPECT_EQ(dialog.SelectedGroupIndex(), 0);  // none preselected: the first
    // This call returns after the inner dialog has closed, having run its own modal loop within
    // the outer one. The checks that follow therefore see the new group.
    dialog.SendMessage(ui::WM_COMMAND, CAddEmotionDlg::kAddGroup, 0);
    EXPECT_EQ(dialog.ListedGroups(), (std::vector<std::string>{"mine", "new"}));
    EXPECT_EQ(dialog.SelectedGroupIndex(), 1);
    dialog.EndDialog(CEmotionDialogBase::kCancel);
  });
  dialog.DoModal();
  EXPECT_EQ(messages_, std::vector<std::string>{"该名称为系统保留，请输入别的名称.|Quorvane"});
  EXPECT_EQ(picker_->CurrentGroup(), "new");  // the picker behind shows it already
}

TEST_F(EmotionPickerTest, LooksAsDrawn) {
  MakeGroup("我的表情", 2);
  ASSERT_TRUE(picker_->SelectGroup("默认"));
  picker_->Tabs();
  emotion_.DoSelectEmotion({0, 0}, this);
  Click(Centre(picker_->Tabs()->Placed(picker_->Tabs()->Items()[0])));
  // Puts the hover frame into the picture. The clock is not moved, so the preview's wait does not
  // run out.
  Mouse(ui::WM_MOUSEMOVE, CellCentre(2));
  Drain();
  // Anything still to be painted is drawn now, so the captured surface is up to date.
  ui::UpdateWindow(picker_->Window());
  auto shot = ui::CaptureWindowSurface(picker_->Window());
  ASSERT_TRUE(shot.has_value());
  gditest::ExpectMatchesGolden(*shot, fs::path(EMOTION_GOLDEN_DIR) / "picker.png");
}

}  // namespace
