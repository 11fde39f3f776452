// The updater as its user meets it: its window on a desktop with a window
// manager, driven by X pointer and key events only, while a program of the
// folder being updated and one of another folder run. The update button
// downloads the installer; the question asks to close the running program;
// only that folder's program closes; the installer runs; and a box says the
// update is done.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "HttpFixtures.h"
#include "InstallerProbe.h"
#include "testsupport/ProgramRoad.h"
#include "ui/Broadcast.h"
#include "ui/Message.h"
#include "update/InstallerCheck.h"
#include "update/ProgramFolder.h"
#include "update/UpdateRecord.h"

namespace {

using namespace testsupport::road;
using namespace std::chrono_literals;
using testsupport::ProcessGuard;

// A stand-in program of `folder` (no window of its own), listening once made;
// it tells on standard output what it was sent.
class StandIn {
 public:
  StandIn(const fs::path& folder, const std::map<std::string, std::string>& env, bool stay) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    ProcessGuard::Options options;
    options.extra_env = env;
    options.extra_env["QUORVANE_DISPLAY"] = "headless";
    options.extra_env["QUORVANE_PROGRAM_DIR"] = folder.string();
    options.stdout_fd = fds[1];
    std::vector<std::string> argv{QV_FAKE_CLIENT};
    if (stay) argv.push_back("--stay");
    process_ = ProcessGuard(argv, options);
    close(fds[1]);
    out_ = fds[0];
    EXPECT_EQ(ReadLine(), "ready");
  }
  ~StandIn() { close(out_); }
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  ProcessGuard& process() { return process_; }

 private:
  ProcessGuard process_;
  int out_ = -1;
};

class UpdaterRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.emplace(1280, 1024);
    display_->UseInThisProcess();
    std::signal(SIGPIPE, SIG_IGN);
    for (const char* sub : {"www", "program", "other", "run", "data", "openbox"})
      fs::create_directories(dir_.path() / sub);
    fs::permissions(dir_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    // This process reaches the stand-ins through the same per-user folder.
    setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
    certs_ = testsupport::MakeTestCertificates(dir_.path(), "www", {"127.0.0.1"});
    // The program folder: the skins, the deployment's settings naming its CA.
    fs::create_directories(Program() / "Resource");
    fs::create_directory_symlink(QV_SKINS_DIR, Program() / "Resource" / "Skins");
    std::ofstream(Program() / "quorvane.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<properties>\n"
           "  <property key=\"app_net_ca_file\">"
        << certs_.ca_cert.string() << "</property>\n</properties>\n";

    ProcessGuard::Options wm;
    wm.extra_env = {{"DISPLAY", display_->name()},
                    {"HOME", (dir_.path() / "openbox").string()},
                    {"XDG_CONFIG_HOME", (dir_.path() / "openbox" / "config").string()}};
    wm.stdout_file = dir_.path() / "openbox.log";
    wm.stderr_file = dir_.path() / "openbox.log";
    wm_ = ProcessGuard({"openbox", "--sm-disable"}, wm);
    ASSERT_TRUE(WaitFor([] {
      return Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
             std::string::npos;
    })) << ReadText(dir_.path() / "openbox.log");
  }

  fs::path Program() const { return dir_.path() / "program"; }
  std::map<std::string, std::string> Env() const {
    return {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()}};
  }

  // A window of the process that was not among `before`, once shown.
  std::string NewWindow(pid_t pid, const std::set<std::string>& before) {
    std::string found;
    WaitFor([&] {
      for (const std::string& w : ShownWindows(pid))
        if (!before.count(w)) found = w;
      return !found.empty();
    });
    return found;
  }
  std::set<std::string> Shown(pid_t pid) {
    const auto list = ShownWindows(pid);
    return {list.begin(), list.end()};
  }
  void ExpectLooksLikeGolden(const std::string& window, const std::string& name) {
    const Geometry g = WindowGeometry(window);
    ExpectRegionMatchesGolden(window, gdi::RECT{0, 0, g.width, g.height}, {},
                              fs::path(QV_GOLDEN_DIR) / (name + ".png"),
                              dir_.path() / (name + "-shot.png"), 3);
  }

  testsupport::TempDir dir_{"quorvane-updater-road"};
  std::optional<testsupport::PrivateDisplay> display_;
  ProcessGuard wm_;
  testsupport::TestCertificates certs_;
  updatertest::InstallerProbe probe_{dir_.path()};
};

TEST_F(UpdaterRoadTest, TheUpdateClosesOnlyItsFoldersProgramAndSaysWhenItIsDone) {
  const fs::path www = dir_.path() / "www";
  std::ofstream(www / "Setup.sh") << probe_.Script();
  httptest::Lighttpd server(www, {}, &certs_);
  std::ofstream(www / "latestVersion.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><update><latest>"
         "<stable version=\"3.6.0.1\" compatible=\"3.0.0.0\"><installer><url>"
      << server.Url("/Setup.sh") << "</url><size>" << fs::file_size(www / "Setup.sh")
      << "</size><sha256>" << update::FileSha256Hex(www / "Setup.sh")
      << "</sha256></installer><changes><item type=\"fix\">修正</item></changes>"
         "</stable></latest></update>";
  update::UpdateRecord record;
  record.updateUrl = server.Url("/latestVersion.xml");
  record.currentVersion = {3, 5, 1, 10227};
  ASSERT_EQ(record.Save(Program() / "updater.xml"), 0);

  StandIn updated(Program(), Env(), false);
  StandIn other(dir_.path() / "other", Env(), true);

  ProcessGuard::Options options;
  options.extra_env = Env();
  options.extra_env["DISPLAY"] = display_->name();
  options.extra_env["QUORVANE_DISPLAY"] = "x11";
  options.extra_env["QUORVANE_PROGRAM_DIR"] = Program().string();
  options.stdout_file = dir_.path() / "updater-out.txt";
  options.stderr_file = dir_.path() / "updater-err.txt";
  ProcessGuard updater({QV_UPDATER}, options);
  const pid_t pid = updater.pid();

  // The window with the change list, 420 x 300.
  std::string window;
  ASSERT_TRUE(WaitFor([&] { return !(window = ShownWindowOfSize(pid, 420, 300)).empty(); }))
      << WindowList(pid) << ReadText(dir_.path() / "updater-err.txt");
  ASSERT_NO_FATAL_FAILURE(ExpectLooksLikeGolden(window, "road-offer"));
  std::set<std::string> before = Shown(pid);
  Click(window, 259, 272);  // 立即更新

  // The question, answered by a click on 确定.
  const std::string question = NewWindow(pid, before);
  ASSERT_FALSE(question.empty()) << WindowList(pid) << ReadText(dir_.path() / "updater-err.txt");
  ASSERT_NO_FATAL_FAILURE(ExpectLooksLikeGolden(question, "road-question"));
  before = Shown(pid);
  Click(question, 130, 122);  // 确定

  // The program of the folder closes; the installer runs.
  EXPECT_EQ(updated.ReadLine(), "close");
  const int status = updated.process().Wait(60s);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(probe_.WaitForStart(), "started 0");

  // Told that the update is done; OK ends the updater.
  std::string done;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(pid))
      if (!before.count(w) && w != question) done = w;
    return !done.empty();
  })) << WindowList(pid);
  ASSERT_NO_FATAL_FAILURE(ExpectLooksLikeGolden(done, "road-update-done"));
  Click(done, 180, 122);  // 确定
  const int updaterStatus = updater.Wait(60s);
  EXPECT_TRUE(updaterStatus != -1 && WIFEXITED(updaterStatus) && WEXITSTATUS(updaterStatus) == 0)
      << ReadText(dir_.path() / "updater-err.txt");

  // The program of the other folder was never asked: the marker posted now
  // is the first it hears.
  ASSERT_TRUE(ui::PostMessageToGroup(update::ProgramFolderGroup(dir_.path() / "other"),
                                     ui::RegisterWindowMessage("QuorvaneTestMarker"), 0, 0));
  EXPECT_EQ(other.ReadLine(), "marker");
  EXPECT_TRUE(other.process().running());
}

}  // namespace
