// The updater's skinned window: its look, its buttons, the progress bar drawn
// from the two pictures, and a whole windowed run against lighttpd over
// https with the test CA.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HttpFixtures.h"
#include "gdi/Codec.h"
#include "skin/SkinFile.h"
#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "update/InstallerCheck.h"
#include "update/UpdateManagerImpl.h"
#include "update/UpdateRecord.h"
#include "updater/UpdaterWnd.h"
#include "updater/WindowRun.h"

namespace {

namespace fs = std::filesystem;
using updater::CUpdaterWnd;

class UpdaterWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_UPDATER_SKIN)) << LibUIDK::CUIMgr::LastError();
  }
  void TearDown() override { LibUIDK::CUIMgr::ReleaseSkin(); }
};

void PumpAll() {
  ui::MSG m;
  while (ui::PeekMessage(&m)) {
    if (!ui::PreTranslateMessage(m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
  }
}

std::optional<gdi::Bitmap> Shot(HWND hwnd) {
  PumpAll();
  ui::UpdateWindow(hwnd);
  for (HWND c : ui::GetChildren(hwnd)) ui::UpdateWindow(c);
  return ui::CaptureWindowSurface(hwnd);
}

void Click(HWND parent, int id) {
  ui::SendMessage(parent, ui::WM_COMMAND, static_cast<ui::WPARAM>(id),
                  reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(parent, id)));
}

bool Visible(const CUpdaterWnd& wnd, int id) {
  return ui::IsWindowVisible(ui::GetDlgItem(wnd.m_hWnd, id));
}

// Fraction of pixels further than 40 in a channel from the golden.
double Differing(const gdi::Bitmap& a, const gdi::Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1;
  long n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      uint32_t p = a.GetPixel(x, y), q = b.GetPixel(x, y);
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > 40) {
          ++n;
          break;
        }
    }
  return double(n) / (double(a.Width()) * a.Height());
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectMatchesGolden(const gdi::Bitmap& shot, const std::string& name) {
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(shot, gdi::ImageFormat::Png, 90, png), gdi::CodecError::None);
  const fs::path golden = fs::path(QV_GOLDEN_DIR) / name;
  fs::create_directories(QV_SHOT_DIR);
  std::ofstream(fs::path(QV_SHOT_DIR) / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
      update && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return;
  }
  gdi::DecodedImage expected;
  ASSERT_EQ(gdi::DecodeImage(ReadBytes(golden), expected), gdi::CodecError::None) << golden;
  // Text may move by a pixel with another font hinting.
  EXPECT_LT(Differing(shot, expected.frames[0].bitmap), 0.01)
      << "see " << (fs::path(QV_SHOT_DIR) / name);
}

TEST_F(UpdaterWndTest, ScreenshotMatchesGolden) {
  CUpdaterWnd wnd({});
  ASSERT_TRUE(wnd.Create());
  EXPECT_FALSE(wnd.IsWindowVisible());  // hidden until a check found something
  EXPECT_EQ(wnd.GetWindowText(), "下载文件");
  wnd.Show(updater::kChangeList, updater::ChangeListText({3, 5, 1, 10227}, {3, 6, 0, 1},
                                                         {{0, u"修正 登录时偶尔卡住的问题"},
                                                          {0, u"新增 会议录制"},
                                                          {0, u"改进 文件传输速度"}}));
  wnd.Show(updater::kStateText, "正在下载文件...");
  wnd.Show(updater::kAmountText, updater::DownloadedText(12.0 * 1024 * 1024, 30.0 * 1024 * 1024));
  wnd.Show(updater::kProgressBar, "40");
  wnd.Present();
  std::optional<gdi::Bitmap> shot = Shot(wnd.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  ExpectMatchesGolden(*shot, "updater.png");
  wnd.DestroyWindow();
}

TEST_F(UpdaterWndTest, ProgressBarShowsTheFullPictureUpToThePosition) {
  CUpdaterWnd wnd({});
  ASSERT_TRUE(wnd.Create());
  EXPECT_FALSE(Visible(wnd, updater::kProgressBar));  // until a download starts
  auto empty = LibUIDK::LoadSkinPicture(updater::kProgressEmptyPicture);
  auto full = LibUIDK::LoadSkinPicture(updater::kProgressFullPicture);
  ASSERT_TRUE(empty && full);
  wnd.Present();
  const HWND bar = ui::GetDlgItem(wnd.m_hWnd, updater::kProgressBar);
  gdi::RECT r{};
  ui::GetWindowRect(bar, &r);
  gdi::POINT origin{r.left, r.top};
  ui::ScreenToClient(wnd.m_hWnd, &origin);
  const int y = r.Height() / 2;
  // Picture columns at a quarter and at three quarters of the bar.
  const int quarter = r.Width() / 4, threeQuarters = r.Width() * 3 / 4;
  const uint32_t fullLeft = full->GetPixel(quarter * full->Width() / r.Width(), y);
  const uint32_t fullRight = full->GetPixel(threeQuarters * full->Width() / r.Width(), y);
  const uint32_t emptyLeft = empty->GetPixel(quarter * empty->Width() / r.Width(), y);
  const uint32_t emptyRight = empty->GetPixel(threeQuarters * empty->Width() / r.Width(), y);
  struct Case {
    const char* percent;
    uint32_t left, right;
  };
  const Case cases[] = {
      {"0", emptyLeft, emptyRight}, {"50", fullLeft, emptyRight}, {"100", fullLeft, fullRight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    wnd.Show(updater::kProgressBar, c.percent);
    EXPECT_TRUE(Visible(wnd, updater::kProgressBar));
    std::optional<gdi::Bitmap> shot = Shot(wnd.m_hWnd);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->GetPixel(origin.x + quarter, origin.y + y) & 0xFFFFFF, c.left & 0xFFFFFF);
    EXPECT_EQ(shot->GetPixel(origin.x + threeQuarters, origin.y + y) & 0xFFFFFF,
              c.right & 0xFFFFFF);
  }
  wnd.Show(updater::kProgressBar, "");
  EXPECT_FALSE(Visible(wnd, updater::kProgressBar));
  wnd.DestroyWindow();
}

TEST_F(UpdaterWndTest, ButtonsCallTheirCommands) {
  struct Case {
    const char* name;
    int button;
    const char* command;  // what the run is asked; empty: nothing
  };
  const Case cases[] = {
      {"minimise", updater::kMinimiseButton, ""},
      {"close", updater::kCloseButton, "close"},
      {"update", updater::kUpdateButton, "update"},
      {"cancel", updater::kCancelButton, "cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> called;
    CUpdaterWnd wnd({.update = [&] { called.push_back("update"); },
                     .cancel = [&] { called.push_back("cancel"); },
                     .close = [&] { called.push_back("close"); }});
    ASSERT_TRUE(wnd.Create());
    wnd.Present();
    PumpAll();
    Click(wnd.m_hWnd, c.button);
    PumpAll();
    std::vector<std::string> expected;
    if (*c.command) expected.push_back(c.command);
    EXPECT_EQ(called, expected);
    EXPECT_EQ(ui::IsIconic(wnd.m_hWnd) != 0, c.button == updater::kMinimiseButton);
    // The close button leaves the closing to the run, which ends first.
    EXPECT_TRUE(ui::IsWindow(wnd.m_hWnd));
    if (c.button == updater::kUpdateButton) {
      EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(wnd.m_hWnd, updater::kUpdateButton)));
      EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(wnd.m_hWnd, updater::kCancelButton)), "取消");
    }
    wnd.DestroyWindow();
  }
  // Closing from outside is the close button.
  std::vector<std::string> called;
  CUpdaterWnd wnd({.update = {}, .cancel = {}, .close = [&] { called.push_back("close"); }});
  ASSERT_TRUE(wnd.Create());
  ui::SendMessage(wnd.m_hWnd, ui::WM_CLOSE, 0, 0);
  EXPECT_EQ(called, std::vector<std::string>{"close"});
  EXPECT_TRUE(ui::IsWindow(wnd.m_hWnd));
  wnd.DestroyWindow();
}

// ---- A whole run with the window -------------------------------------------

class UpdaterWindowRunTest : public UpdaterWndTest {
 protected:
  void SetUp() override {
    UpdaterWndTest::SetUp();
    www_ = dir_.path() / "www";
    program_ = dir_.path() / "program";
    update_ = dir_.path() / "Update";
    for (const fs::path& p : {www_, program_, update_}) fs::create_directories(p);
    certs_ = testsupport::MakeTestCertificates(dir_.path(), "www", {"127.0.0.1"});
    std::ofstream(www_ / "Setup.sh") << "#!/bin/sh\nexit 0\n";
  }
  void Publish(const std::string& installerUrl) {
    std::ofstream(www_ / "latestVersion.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><update><latest>"
           "<stable version=\"3.6.0.1\" compatible=\"3.0.0.0\"><installer><url>"
        << installerUrl << "</url><size>" << fs::file_size(www_ / "Setup.sh") << "</size><sha256>"
        << update::FileSha256Hex(www_ / "Setup.sh")
        << "</sha256></installer><changes><item type=\"fix\">修正 1</item></changes>"
           "</stable></latest></update>";
  }
  void WriteRecord(const std::string& descriptionUrl) {
    update::UpdateRecord record;
    record.updateUrl = descriptionUrl;
    record.currentVersion = {3, 5, 1, 10227};
    ASSERT_EQ(record.Save(program_ / "updater.xml"), 0);
  }
  // One windowed run; what the stand-in system saw.
  struct Seen {
    int exitCode = -1;
    std::vector<std::string> boxes;
    std::vector<fs::path> started;
    std::vector<bool> updateButton;  // each time it was enabled or disabled by the run
  };
  Seen Run(const std::function<void(CUpdaterWnd&, bool enabled, int times)>& onUpdateButton) {
    Seen seen;
    auto* manager = update::UpdateManager::GetInstance();
    EXPECT_TRUE(manager->IsInitialized());
    dynamic_cast<update::UpdateManagerImpl&>(*manager).SetTrustedCaFile(certs_.ca_cert);
    updater::CMainFrame::Setup setup;
    setup.programDir = program_;
    setup.updateDir = update_;
    setup.running = {3, 5, 1, 10227};
    setup.system = updater::SystemHandOver(nullptr);
    setup.system.clientRuns = [] { return false; };
    setup.system.start = [&](const fs::path& program) {
      seen.started.push_back(program);
      return true;
    };
    updater::WindowRunHooks hooks;
    hooks.messageBox = [&](const std::string& text, unsigned, HWND owner) {
      EXPECT_TRUE(ui::IsWindow(owner));
      seen.boxes.push_back(text);
      return static_cast<int>(ui::IDOK);
    };
    hooks.updateButton = [&](CUpdaterWnd& wnd, bool enabled) {
      seen.updateButton.push_back(enabled);
      onUpdateButton(wnd, enabled, static_cast<int>(seen.updateButton.size()));
    };
    seen.exitCode = updater::RunWithWindow(*manager, std::move(setup), std::move(hooks));
    update::UpdateManager::DeleteInstance();
    return seen;
  }

  testsupport::TempDir dir_{"quorvane-updater-window"};
  fs::path www_, program_, update_;
  testsupport::TestCertificates certs_;
};

TEST_F(UpdaterWindowRunTest, TheUpdateButtonDownloadsVerifiesAndHandsOver) {
  httptest::Lighttpd server(www_, {}, &certs_);
  Publish(server.Url("/Setup.sh"));
  WriteRecord(server.Url("/latestVersion.xml"));
  std::string changeList;
  Seen seen = Run([&](CUpdaterWnd& wnd, bool enabled, int) {
    if (!enabled) return;
    changeList = ui::GetWindowText(ui::GetDlgItem(wnd.m_hWnd, updater::kChangeList));
    EXPECT_TRUE(wnd.IsWindowVisible());
    Click(wnd.m_hWnd, updater::kUpdateButton);
  });
  EXPECT_EQ(seen.exitCode, updater::kExitDone);
  EXPECT_EQ(seen.updateButton, std::vector<bool>{true});
  EXPECT_EQ(changeList, "当前版本 3.5.1.10227\r\n最新版本 3.6.0.1\r\n    1.   修正 1 \r\n");
  EXPECT_EQ(seen.started, std::vector<fs::path>{update_ / "Quorvane_3.6.0.1.exe"});
  EXPECT_TRUE(seen.boxes.empty());
  update::UpdateRecord record;
  ASSERT_EQ(record.Load(program_ / "updater.xml"), 0);
  EXPECT_TRUE(record.installerExists);
}

TEST_F(UpdaterWindowRunTest, AFailedDownloadKeepsTheWindowForAnotherTry) {
  httptest::Lighttpd server(www_, {}, &certs_);
  Publish(server.Url("/missing/Setup.sh"));
  WriteRecord(server.Url("/latestVersion.xml"));
  std::map<int, bool> stateShown;
  Seen seen = Run([&](CUpdaterWnd& wnd, bool enabled, int times) {
    if (!enabled) return;
    if (times == 1) {
      Click(wnd.m_hWnd, updater::kUpdateButton);
      return;
    }
    // Enabled again after the failure: the texts and the bar are hidden.
    for (int id : {updater::kStateText, updater::kAmountText, updater::kProgressBar})
      stateShown[id] = Visible(wnd, id);
    Click(wnd.m_hWnd, updater::kCloseButton);
  });
  EXPECT_EQ(seen.exitCode, updater::kExitCancelled);
  EXPECT_EQ(seen.boxes, std::vector<std::string>{"下载失败."});
  EXPECT_EQ(seen.updateButton, (std::vector<bool>{true, true}));
  EXPECT_EQ(stateShown, (std::map<int, bool>{{updater::kProgressBar, false},
                                             {updater::kStateText, false},
                                             {updater::kAmountText, false}}));
  EXPECT_TRUE(seen.started.empty());
  EXPECT_FALSE(fs::exists(update_ / "Quorvane_3.6.0.1.exe"));
  EXPECT_FALSE(fs::exists(update_ / "Quorvane_3.6.0.1.tmp"));
}

}  // namespace
