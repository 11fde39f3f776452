// What cmake --install lays out (and the Debian package holds): the program
// folder with every deliverable, the shared files, the command, a valid
// desktop entry and the icons; and the installed program, started through
// its command, finds its skin and language bundle there and keeps its data
// in the user's XDG folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "os/NamedMutex.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

namespace fs = std::filesystem;
// Bounds a hang only.
constexpr auto kDeadline = std::chrono::seconds(120);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitFor(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::WaitMessageFor(std::chrono::milliseconds(20));
  }
  return true;
}

// Every file under `root` (links not followed), relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_directory()) files.insert(fs::relative(it->path(), root).string());
  }
  return files;
}

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new testsupport::TempDir("quorvane-install");
    // Stripped: the test needs the layout, not the debugging information.
    install_ = new testsupport::RunResult(testsupport::RunProgram(
        {QV_CMAKE, "--install", QV_BINARY_DIR, "--prefix", prefix_->path().string(), "--strip"}, {},
        std::chrono::seconds(600)));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete prefix_;
  }
  void SetUp() override { ASSERT_EQ(install_->exit_code, 0) << install_->output; }

  static fs::path Prefix() { return prefix_->path(); }

  static testsupport::TempDir* prefix_;
  static testsupport::RunResult* install_;
};

testsupport::TempDir* Install::prefix_ = nullptr;
testsupport::RunResult* Install::install_ = nullptr;

TEST_F(Install, LaysOutTheProgramFolderTheSharedFilesTheCommandAndTheDesktopEntry) {
  const fs::path program = Prefix() / "lib/quorvane";
  for (const char* file :
       {"Quorvane", "Updater", "brenhollow", "NT60/quorvane-raster", "quorvane-stackdump",
        "quorvane-crash-mailer", "libIM.so", "libWhiteboard.so", "libEmotion.so", "libGrabmoor.so",
        "libPictolay.so", "libPhotos.so", "libQuorvaneShare.so", "libqv_platform_com.so",
        // Reached through the program folder's links to share/quorvane.
        "Resource/Skins/Black/the.ui", "Resource/Skins/Updater/the.ui",
        "Resource/Emotion/emotions.xml", "Resource/Sound/msg.wav", "resources/web/chat.html",
        "resources/fonts/quorvane-fonts.conf", "Language.dll", "quorvane.xml"}) {
    EXPECT_TRUE(fs::is_regular_file(program / file)) << file;
  }
  EXPECT_TRUE(fs::is_symlink(program / "Resource"));
  EXPECT_TRUE(fs::is_directory(Prefix() / "share/quorvane/Resource/Skins"));
  EXPECT_TRUE(fs::is_symlink(Prefix() / "bin/quorvane"));
  EXPECT_TRUE(fs::equivalent(Prefix() / "bin/quorvane", program / "Quorvane"));
  for (const char* icon : {"16x16", "48x48", "256x256"}) {
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "share/icons/hicolor" / icon / "apps/quorvane.png"))
        << icon;
  }
  EXPECT_TRUE(fs::is_regular_file(Prefix() / "share/icons/hicolor/scalable/apps/quorvane.svg"));

  // The programs find their libraries in their own folder, not in the build.
  const testsupport::RunResult libraries =
      testsupport::RunProgram({"ldd", (program / "Quorvane").string()});
  EXPECT_NE(libraries.output.find((program / "libIM.so").string()), std::string::npos)
      << libraries.output;
  EXPECT_EQ(libraries.output.find(QV_BINARY_DIR), std::string::npos) << libraries.output;
  EXPECT_EQ(libraries.output.find("not found"), std::string::npos) << libraries.output;

  const fs::path entry = Prefix() / "share/applications/quorvane.desktop";
  const testsupport::RunResult valid =
      testsupport::RunProgram({"desktop-file-validate", entry.string()});
  EXPECT_EQ(valid.exit_code, 0) << valid.output;
  EXPECT_EQ(valid.output, "");
  const std::string text = ReadFile(entry);
  EXPECT_NE(text.find("\nCategories=Network;InstantMessaging;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=quorvane\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=quorvane\n"), std::string::npos) << text;
}

TEST_F(Install, TheInstalledProgramFindsItsFilesAndKeepsItsDataInTheXdgFolders) {
  testsupport::TempDir user("quorvane-install-user");
  for (const char* sub : {"home", "data", "config", "cache", "run"})
    fs::create_directories(user.path() / sub);
  fs::permissions(user.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  // The test reaches the program through the same per-user folder.
  setenv("XDG_RUNTIME_DIR", (user.path() / "run").c_str(), 1);
  // The update record a deployment puts beside the program (the installed
  // folder is the system's, not the user's to write).
  const fs::path shippedRecord = Prefix() / "lib/quorvane/updater.xml";
  std::ofstream(shippedRecord)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<properties>\n"
         "  <property key=\"update_update_url\">https://127.0.0.1:1/latestVersion.xml</property>\n"
         "  <property key=\"update_current_version\">3.5.1.10227</property>\n"
         "  <property key=\"update_need_to_install\">false</property>\n"
         "  <property key=\"update_exist_installer\">false</property>\n</properties>\n";
  const std::set<std::string> installed = FilesUnder(Prefix());

  testsupport::ProcessGuard::Options options;
  options.extra_env = {{"QUORVANE_DISPLAY", "headless"},
                       {"HOME", (user.path() / "home").string()},
                       {"XDG_DATA_HOME", (user.path() / "data").string()},
                       {"XDG_CONFIG_HOME", (user.path() / "config").string()},
                       {"XDG_CACHE_HOME", (user.path() / "cache").string()},
                       {"XDG_RUNTIME_DIR", (user.path() / "run").string()}};
  options.stderr_file = user.path() / "stderr";
  options.stdout_file = user.path() / "stdout";
  // Started through the command, from another folder, with nothing that
  // points it at its files.
  options.working_dir = user.path() / "home";
  unsetenv("QUORVANE_PROGRAM_DIR");
  testsupport::ProcessGuard program({(Prefix() / "bin/quorvane").string()}, options);

  ASSERT_TRUE(WaitFor([] { return os::NamedMutex::Open("QuorvaneInstanceMutex") != nullptr; }));
  // A program that found its skin and language bundle has made its windows
  // and ends, with 0, on the updater's close message; one that did not has
  // ended already, with its message.
  const ui::UINT close = ui::RegisterWindowMessage("QuorvaneSetupClose");
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (status == -1 && std::chrono::steady_clock::now() < deadline) {
    ui::PostMessage(ui::HWND_BROADCAST, close, 0, 0);
    status = program.Wait(std::chrono::milliseconds(200));
  }
  const std::string errors = ReadFile(user.path() / "stderr");
  ASSERT_NE(status, -1) << errors;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
  EXPECT_EQ(errors.find("设置皮肤失败"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("初始化语言失败"), std::string::npos) << errors;

  // Its data went to the XDG folders; the installation is as it was.
  EXPECT_TRUE(fs::is_directory(user.path() / "data/Quorvane")) << errors;
  // The update record it reads and the updater writes is the user's own.
  EXPECT_EQ(ReadFile(user.path() / "data/Quorvane/Quorvane Standard/Update/updater.xml"),
            ReadFile(shippedRecord));
  EXPECT_EQ(FilesUnder(Prefix()), installed);
  EXPECT_TRUE(FilesUnder(user.path() / "home").empty());
}

// The Debian package made from the same build: its control file carries the
// program's own version and recommends the office suite the whiteboard
// converts documents with.
TEST(Package, CarriesTheProgramsVersionAndRecommendsTheOfficeSuite) {
  testsupport::TempDir out("quorvane-package");
  const testsupport::RunResult made = testsupport::RunProgram(
      {QV_CPACK, "-G", "DEB", "--config", std::string(QV_BINARY_DIR) + "/CPackConfig.cmake", "-B",
       out.path().string()},
      {}, std::chrono::seconds(800));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out.path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << made.output;
  const testsupport::RunResult fields =
      testsupport::RunProgram({"dpkg-deb", "-f", deb.string(), "Version", "Recommends"});
  ASSERT_EQ(fields.exit_code, 0) << fields.output;
  EXPECT_NE(fields.output.find("Version: " QV_PROGRAM_VERSION "\n"), std::string::npos)
      << fields.output;
  EXPECT_NE(fields.output.find("Recommends: "), std::string::npos) << fields.output;
  for (const char* suite : {"libreoffice-writer", "libreoffice-calc", "libreoffice-impress"})
    EXPECT_NE(fields.output.find(suite), std::string::npos) << fields.output;
}

}  // namespace
