/*
 * Drives CFileDialog with key presses and clicks against a temporary folder and checks the answer,
 * the messages told and what the dialog showed. A test builds a list of Steps; RunDialog posts
 * them to the thread so that they run inside the modal loop, and HandleWaitingMessages lets the
 * dialog react after each one. Message boxes go to AnsweringApp, which replies from a queue and
 * keeps the texts. FileDialogTest makes the folder tree afresh for each test and removes it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "mfc/FileDialog.h"
#include "mfc/WinThread.h"
#include "ui/Display.h"
#include "ui/Message.h"

namespace fs = std::filesystem;

namespace {

// Answers the message boxes from a list (IDOK once it runs out) and keeps
// their texts.
class AnsweringApp : public CWinApp {
 public:
  // Used up from the front, one for each box, so the order must follow the order of the questions.
  std::deque<int> answers;
  std::vector<std::string> texts;
  int DoMessageBox(std::string_view text, UINT) override {
    texts.emplace_back(text);
    if (answers.empty()) return ui::IDOK;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
};

// A dialog that cannot read the folders it is told about, as for a folder
// without read permission (the tests run as root, who may read any).
class RefusingDialog : public CFileDialog {
 public:
  using CFileDialog::CFileDialog;
  std::vector<std::string> refused;

 protected:
  std::error_code ReadFolder(const std::string& folder,
                             std::vector<mfc::FolderEntry>* entries) override {
    // Compares whole paths, so entries must be written as the dialog passes them, with the root in
    // front. Other folders are really read.
    for (const std::string& r : refused)
      if (folder == r) return std::make_error_code(std::errc::permission_denied);
    return CFileDialog::ReadFolder(folder, entries);
  }
};

// One user action on the shown dialog.
using Step = std::function<void(CFileDialog&)>;

Step Type(std::string text) {
  return [text](CFileDialog&) {
    for (char c : text) {
      // The key code is 0 and the character travels separately. The cast keeps bytes above 127, as
      // in UTF-8 text, from turning negative.
      ui::InjectKey(0, true, static_cast<unsigned char>(c));
      ui::InjectKey(0, false);
    }
  };
}
// For keys that act by their code, such as Enter or Backspace; no character is sent along.
Step Key(int vk) {
  return [vk](CFileDialog&) {
    ui::InjectKey(vk, true);
    ui::InjectKey(vk, false);
  };
}
Step DoubleClick(std::string name) {
  return [name](CFileDialog& d) {
    // The row is looked up when the step runs, so the name is found in the folder shown then, not
    // in the one shown when the list of steps was built.
    for (size_t i = 0; i < d.Entries().size(); ++i)
      if (d.Entries()[i].name == name) {
        gdi::RECT r = d.RowRect(static_cast<int>(i));
        // Sent straight to the dialog in its own coordinates, four pixels inside the row, and not
        // injected as mouse input. A name that is not listed fails the test instead of being
        // passed over.
        d.SendMessage(ui::WM_LBUTTONDBLCLK, 0, ui::MAKELPARAM(r.left + 4, r.top + 4));
        return;
      }
    ADD_FAILURE() << "no entry " << name;
  };
}
Step Click(gdi::RECT area) {
  return [area](CFileDialog& d) {
    gdi::POINT p{area.left + 4, area.top + 4};
    // Injected mouse input takes screen coordinates, while `area` is relative to the dialog.
    d.ClientToScreen(&p);
    ui::InjectMouseButton(ui::MouseButton::Left, true, p);
    ui::InjectMouseButton(ui::MouseButton::Left, false, p);
  };
}

// Handles every message waiting for the thread (injected input comes after
// posted work, so a step's input is handled before the next step runs).
void HandleWaitingMessages() {
  MSG m;
  while (ui::PeekMessage(&m)) {
    // A message consumed by pre-translation must not be dispatched as well, or the dialog would
    // handle the key twice.
    if (ui::PreTranslateMessage(m)) continue;
    ui::TranslateMessage(&m);
    ui::DispatchMessage(&m);
  }
}

// Runs the dialog, doing the steps one after the other from inside its
// loop, then checks with `shown` what the dialog showed after the last
// step and cancels it if it still runs.
int RunDialog(CFileDialog& dialog, std::vector<Step> steps,
              const std::function<void(CFileDialog&)>& shown = {}) {
  // Shared with the posted task by value. If the task runs only after DoModal has returned, it
  // reads false here and leaves the captured references, which may be dead by then, alone.
  auto running = std::make_shared<bool>(true);
  const ui::ThreadId thread = ui::GetCurrentThreadId();
  // Posted before DoModal, which does not return until the dialog ends; the dialog's own loop then
  // picks the task up.
  ui::PostToThread(thread, [&, running] {
    for (const Step& step : steps) {
      // A step may have closed the dialog, so the window is checked again before each one.
      if (!*running || !dialog.m_hWnd) return;
      step(dialog);
      HandleWaitingMessages();
    }
    if (!*running || !dialog.m_hWnd) return;
    if (shown) shown(dialog);
    // Ends a dialog that the steps left open, which is why such cases expect IDCANCEL. Without it
    // DoModal would not return.
    dialog.EndDialog(ui::IDCANCEL);
  });
  const int result = dialog.DoModal();
  *running = false;
  return result;
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qv-filedialog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // The folders come before the files, since an ofstream does not create the folder for
    // b_folder/inner.png.
    fs::create_directories(root + "/b_folder");
    fs::create_directories(root + "/A_folder");
    // The names mix upper and lower case, a hidden file and one without an extension, so that
    // sorting, hiding and filtering each have something to act on.
    for (const char* f :
         {"zeta.png", "alpha.JPG", "notes.txt", ".hidden.png", "plainfile", "b_folder/inner.png"})
      std::ofstream(root + "/" + f) << "x";
  }
  void TearDown() override { fs::remove_all(root); }

  std::string root;
  // The CWinApp constructor makes this the object AfxGetApp returns, so message boxes shown
  // through AfxMessageBox during a test arrive here.
  AnsweringApp app;
};

// Descriptions and patterns alternate between bars, with semicolons between the patterns of one
// filter and a double bar at the end.
constexpr char kFilter[] = "Pictures (*.png;*.jpg)|*.png;*.jpg|Text|*.txt|All files|*.*||";

std::vector<std::string> Names(const CFileDialog& d) {
  std::vector<std::string> out;
  // The slash marks folders, so an expected list checks the kind of each entry as well as its
  // name.
  for (const mfc::FolderEntry& e : d.Entries()) out.push_back(e.folder ? e.name + "/" : e.name);
  return out;
}

TEST(FileFilterTest, FilterStringsAndPatterns) {
  const auto filters = mfc::ParseFileFilter(kFilter);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].description, "Pictures (*.png;*.jpg)");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg"}));
  EXPECT_EQ(filters[2].patterns, (std::vector<std::string>{"*.*"}));
  EXPECT_TRUE(mfc::ParseFileFilter("").empty());
  // A missing end marker still leaves a usable pair, but a description without a pattern is
  // dropped.
  EXPECT_EQ(mfc::ParseFileFilter("No closing bars|*.a").size(), 1u);
  EXPECT_EQ(mfc::ParseFileFilter("Description only||").size(), 0u);
  // Matching ignores case and covers the whole name. A ? stands for exactly one character, so
  // *.jp?g takes a.jpeg but not a.jpg. *.* also takes a name without a dot, and *a*b needs the
  // first star to take more than nothing or the second to stretch over "aab".
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"a.png", "*.png", true},   {"A.PNG", "*.png", true},   {"a.png.txt", "*.png", false},
      {"a.jpeg", "*.jp?g", true}, {"a.jpg", "*.jp?g", false}, {"plainfile", "*.*", true},
      {"x", "*", true},           {"ab.c", "a*.c", true},     {"b.c", "a*.c", false},
      {"aaab", "*a*b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mfc::MatchFilePattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

// Folders come first, each group by name whatever its case; hidden names
// are left out; the filter box goes through the filters.
TEST_F(FileDialogTest, FoldersFirstThenTheFilesTheFilterLetsThrough) {
  CFileDialog dialog(true, "", "", mfc::OFN_FILEMUSTEXIST, kFilter);
  dialog.m_ofn.lpstrInitialDir = root;
  std::vector<std::vector<std::string>> seen;
  const Step look = [&](CFileDialog& d) { seen.push_back(Names(d)); };
  // Each click on the filter box moves to the next of the three filters, so the third click wraps
  // round and the last look must equal the first.
  RunDialog(dialog, {look, Click(CFileDialog::FilterRect()), look, Click(CFileDialog::FilterRect()),
                     look, Click(CFileDialog::FilterRect()), look});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"A_folder/", "b_folder/", "alpha.JPG", "zeta.png"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"A_folder/", "b_folder/", "notes.txt"}));
  // The last filter lets every file through, yet .hidden.png stays out: hiding does not depend on
  // the filter.
  EXPECT_EQ(seen[2], (std::vector<std::string>{"A_folder/", "b_folder/", "alpha.JPG", "notes.txt",
                                               "plainfile", "zeta.png"}));
  EXPECT_EQ(seen[3], seen[0]);
  EXPECT_TRUE(app.texts.empty());
}

// Runs a table of scenarios, each with a fresh dialog in the same folder tree. Cases that save
// only choose a name and write nothing, so the tree stays the same from one case to the next.
TEST_F(FileDialogTest, Behaviours) {
  struct Case {
    const char* what;
    bool open;
    ui::DWORD flags;
    const char* defaultExt;
    const char* startIn;  // below root
    std::vector<Step> steps;
    std::deque<int> answers;
    int result;
    const char* path;                   // below root, after IDOK
    std::vector<std::string> messages;  // a piece of each text told
    // Null stands for the process's working folder and an empty string for root itself. This and
    // endName are compared only when the result is not IDOK.
    const char* endFolder;              // below root
    const char* endName;
    // Has a default, so only the case that needs an unreadable folder has to name one.
    std::vector<std::string> refused = {};  // folders below root that cannot be read
  };
  const ui::DWORD mustExist = mfc::OFN_FILEMUSTEXIST;
  const ui::DWORD ask = mfc::OFN_OVERWRITEPROMPT;
  // Two cases need counting. In the overwrite case, "zeta" gains the extension and meets the
  // existing zeta.png: the first Enter is answered IDNO and the dialog stays, the second IDYES and
  // it closes, hence two equal messages. In the folder case that types a file, the nine Backspaces
  // remove the nine characters of "notes.txt", which stayed in the name box after the refusal,
  // before "A_folder" is typed.
  std::vector<Case> cases = {
      {"typed name and Enter",
       true,
       mustExist,
       "",
       "",
       {Type("zeta.png"), Key(ui::VK_RETURN)},
       {},
       ui::IDOK,
       "zeta.png",
       {},
       "",
       ""},
      {"double click into a folder, then on a file",
       true,
       mustExist,
       "",
       "",
       {DoubleClick("b_folder"), DoubleClick("inner.png")},
       {},
       ui::IDOK,
       "b_folder/inner.png",
       {},
       "b_folder",
       "inner.png"},
      {"Backspace with an empty name goes up and selects the folder left; Enter enters it",
       true,
       mustExist,
       "",
       "b_folder",
       {Key(ui::VK_BACK),
        [](CFileDialog& d) {
          // Checked first because the index is used on the next line. A failed assertion leaves
          // only this step, so the remaining steps still run.
          ASSERT_GE(d.Selection(), 0);
          EXPECT_EQ(d.Entries()[d.Selection()].name, "b_folder");
        },
        Key(ui::VK_RETURN)},
       {},
       ui::IDCANCEL,
       "",
       {},
       "b_folder",
       ""},
      {"Backspace removes the last character; the default extension is added",
       false,
       ask,
       "png",
       "",
       {Type("ab"), Key(ui::VK_BACK), Key(ui::VK_RETURN)},
       {},
       ui::IDOK,
       "a.png",
       {},
       "",
       ""},
      {"Escape cancels",
       true,
       mustExist,
       "",
       "",
       {Type("zeta.png"), Key(ui::VK_ESCAPE)},
       {},
       ui::IDCANCEL,
       "",
       {},
       "",
       "zeta.png"},
      {"overwrite refused keeps the dialog, accepted saves",
       false,
       ask,
       "png",
       "",
       {Type("zeta"), Key(ui::VK_RETURN), Key(ui::VK_RETURN)},
       {ui::IDNO, ui::IDYES},
       ui::IDOK,
       "zeta.png",
       {"“zeta.png”已经存在", "“zeta.png”已经存在"},
       "",
       ""},
      {"no question without the flag",
       false,
       0,
       "",
       "",
       {Type("notes.txt"), Key(ui::VK_RETURN)},
       {},
       ui::IDOK,
       "notes.txt",
       {},
       "",
       ""},
      {"a typed folder is entered",
       true,
       mustExist,
       "",
       "",
       {Type("A_folder"), Key(ui::VK_RETURN)},
       {},
       ui::IDCANCEL,
       "",
       {},
       "A_folder",
       ""},
      {"a path through a file is not a folder; the name stays",
       false,
       ask,
       "",
       "",
       {Type("notes.txt/x.png"), Key(ui::VK_RETURN)},
       {},
       ui::IDCANCEL,
       "",
       {"notes.txt”不是一个文件夹"},
       "",
       "notes.txt/x.png"},
      {"a missing file is told",
       true,
       mustExist,
       "",
       "",
       {Type("none.png"), Key(ui::VK_RETURN)},
       {},
       ui::IDCANCEL,
       "",
       {"找不到文件"},
       "",
       "none.png"},
      {"an unreadable folder is told; folder and name stay",
       true,
       mustExist,
       "",
       "",
       {Type("zeta.png"), DoubleClick("A_folder"), Key(ui::VK_RETURN)},
       {},
       ui::IDOK,
       "zeta.png",
       {"无法打开文件夹"},
       "",
       "zeta.png",
       {"A_folder"}},
      {"a folder dialog lists only folders and answers the selected one",
       true,
       mfc::OFN_PICKFOLDERS,
       "",
       "",
       {[](CFileDialog& d) {
          // No file is listed although the dialog was given kFilter, whose first filter would let
          // two of them through.
          EXPECT_EQ(Names(d), (std::vector<std::string>{"A_folder/", "b_folder/"}));
        },
        Key(ui::VK_DOWN), Key(ui::VK_RETURN)},
       {},
       ui::IDOK,
       "A_folder",
       {},
       "",
       ""},
      {"a folder dialog answers the folder shown when none is selected",
       true,
       mfc::OFN_PICKFOLDERS,
       "",
       "",
       {DoubleClick("b_folder"), Key(ui::VK_RETURN)},
       {},
       ui::IDOK,
       "b_folder",
       {},
       "",
       ""},
      {"a folder dialog refuses a typed file and answers a typed folder",
       true,
       mfc::OFN_PICKFOLDERS,
       "",
       "",
       {Type("notes.txt"), Key(ui::VK_RETURN), Key(ui::VK_BACK), Key(ui::VK_BACK), Key(ui::VK_BACK),
        Key(ui::VK_BACK), Key(ui::VK_BACK), Key(ui::VK_BACK), Key(ui::VK_BACK), Key(ui::VK_BACK),
        Key(ui::VK_BACK), Type("A_folder"), Key(ui::VK_RETURN)},
       {},
       ui::IDOK,
       "A_folder",
       {"notes.txt”不是一个文件夹"},
       "",
       ""},
      {"a start folder that is a file is told; the working folder is shown",
       true,
       mustExist,
       "",
       "notes.txt",
       {},
       {},
       ui::IDCANCEL,
       "",
       {"notes.txt”不是一个文件夹"},
       nullptr,
       ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The application object serves the whole table, so texts and answers left by one case must
    // not reach the next.
    app.texts.clear();
    app.answers = c.answers;
    // A typed null handle is passed to say that there is no owner window.
    RefusingDialog dialog(c.open, c.defaultExt, "", c.flags, kFilter, HWND{});
    for (const std::string& r : c.refused) dialog.refused.push_back(root + "/" + r);
    // An empty startIn leaves a slash at the end of the path, while the folder reported later is
    // expected without it.
    dialog.m_ofn.lpstrInitialDir = root + "/" + c.startIn;
    // Filled by the callback below while the window still exists, because the dialog's state is
    // read before DoModal returns.
    std::string folder, name;
    const int result = RunDialog(dialog, c.steps, [&](CFileDialog& d) {
      folder = d.Folder();
      name = d.Name();
    });
    EXPECT_EQ(result, c.result);
    // A dialog that was not confirmed must give an empty path, even if a name was typed.
    EXPECT_EQ(dialog.GetPathName(), result == ui::IDOK ? root + "/" + c.path : "");
    // An assertion, as the loop below indexes both lists. A wrong count ends the whole test, so
    // later cases do not run.
    ASSERT_EQ(app.texts.size(), c.messages.size());
    // Only a piece of each text is looked for, because the full text can hold the temporary path,
    // which differs on each run.
    for (size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_NE(app.texts[i].find(c.messages[i]), std::string::npos) << app.texts[i];
    if (result != ui::IDOK) {
      const std::string expected = c.endFolder == nullptr ? fs::current_path().string()
                                   : *c.endFolder         ? root + "/" + c.endFolder
                                                          : root;
      EXPECT_EQ(folder, expected);
      EXPECT_EQ(name, c.endName);
    }
  }
}

TEST_F(FileDialogTest, NamesOfTheChosenFile) {
  // A full path as the starting name sets both folder and name. No initial folder is given, so
  // Enter alone must answer exactly that path.
  CFileDialog dialog(true, "", root + "/b_folder/inner.png", mfc::OFN_FILEMUSTEXIST, kFilter);
  EXPECT_EQ(RunDialog(dialog, {Key(ui::VK_RETURN)}), ui::IDOK);  // the given name, in its folder
  EXPECT_EQ(dialog.GetPathName(), root + "/b_folder/inner.png");
  EXPECT_EQ(dialog.GetFileName(), "inner.png");
  EXPECT_EQ(dialog.GetFileExt(), "png");
  EXPECT_EQ(dialog.GetFolderPath(), root + "/b_folder");
}

// The owner's window is disabled while the dialog runs and enabled again
// after (for a child control given as the owner, its top-level window).
TEST_F(FileDialogTest, TheOwnerIsDisabledWhileItRuns) {
  CWnd owner, control;
  ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "owner",
                             ui::WS_POPUP, gdi::RECT{0, 0, 50, 50}, nullptr, 0));
  ASSERT_TRUE(control.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "",
                               ui::WS_CHILD, gdi::RECT{0, 0, 10, 10}, owner.m_hWnd, 5));
  // The control is passed, but the checks look at `owner`: it is the top-level window that has to
  // be disabled.
  CFileDialog dialog(true, "", "", 0, kFilter, &control);
  dialog.m_ofn.lpstrInitialDir = root;
  // Starts as true, so the test also fails if the step never runs.
  bool enabledInside = true;
  RunDialog(dialog, {[&](CFileDialog&) { enabledInside = owner.IsWindowEnabled(); }});
  EXPECT_FALSE(enabledInside);
  EXPECT_TRUE(owner.IsWindowEnabled());
}

// After the dialog, typing goes on in the control that had the keyboard
// focus before it (whichever way it ended): the owner activated again gives
// it back.
TEST_F(FileDialogTest, TheControlThatHadTheFocusHasItAgainAfterwards) {
  // Fresh windows for each way of ending, so focus left over from the first round cannot make the
  // second pass.
  for (const int answer : {ui::IDOK, ui::IDCANCEL}) {
    CWnd owner, first, input;
    ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "owner",
                               ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 300, 200}, nullptr,
                               0));
    ASSERT_TRUE(first.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "",
                               ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{0, 0, 50, 20}, owner.m_hWnd,
                               1));
    ASSERT_TRUE(input.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "",
                               ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{0, 30, 200, 80},
                               owner.m_hWnd, 2));
    ui::SetActiveWindow(owner.m_hWnd);
    // The focus goes to the second child, not the first, so giving it to just the first control
    // afterwards would not pass.
    input.SetFocus();
    CFileDialog dialog(true, "", root + "/zeta.png", 0, kFilter, &owner);
    HWND focusInside = nullptr;
    std::vector<Step> steps{[&](CFileDialog&) { focusInside = ui::GetFocus(); }};
    // Only the IDOK round needs a key. In the other one RunDialog itself cancels after the last
    // step.
    if (answer == ui::IDOK) steps.push_back(Key(ui::VK_RETURN));
    EXPECT_EQ(RunDialog(dialog, steps), answer);
    // Activation and focus changes may still be waiting as messages after the dialog returns, so
    // they are handled before the checks.
    HandleWaitingMessages();
    // Shows that the focus really moved away during the dialog; otherwise finding it on `input`
    // afterwards would prove nothing.
    EXPECT_NE(focusInside, input.m_hWnd);
    EXPECT_EQ(ui::GetActiveWindow(), owner.m_hWnd);
    EXPECT_EQ(ui::GetFocus(), input.m_hWnd) << (answer == ui::IDOK ? "chosen" : "cancelled");
    // Destroying the owner takes its child windows with it. Each Dispatch clears m_hWnd at
    // WM_NCDESTROY, so the destructors have nothing left to destroy.
    owner.DestroyWindow();
  }
}

}  // namespace
