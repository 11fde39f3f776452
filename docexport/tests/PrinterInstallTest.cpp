// The installer against a print server the test starts: the queue
// "Quorvane" is created, a printed page lands as a picture in the user's
// folder, a second run is harmless, and a run without the caller's token
// only uses a backend already in place.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "Installer.h"
#include "gdi/Codec.h"
#include "print/Print.h"
#include "testsupport/CupsServer.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace brenhollow {
namespace {
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts with its own server and home
// folder and sees no queue or picture left by another.
class PrinterInstall : public ::testing::Test {
 protected:
  // Runs the installer as a user whose home is the test's folder; returns
  // its exit code.
  int RunInstaller(const std::string& token) {
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"CUPS_SERVER", cups_.server()},
                         {"QUORVANE_CUPS_BACKEND_DIR", cups_.backend_dir().string()},
                         {"HOME", home_.path().string()}};
    options.stdout_file = home_.path() / "installer.log";
    options.stderr_file = home_.path() / "installer.log";
    testsupport::ProcessGuard installer({QUORVANE_BRENHOLLOW, token}, options);
    int status = installer.Wait(std::chrono::seconds(60));
    // A run ended by a signal gives -1, which no real exit code (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int QueueCount() {
    int n = 0;
    // Each match adds one, so a second queue of the same name would show as 2 instead of passing
    // as present.
    for (const auto& d : print::ListDestinations(cups_.server())) n += d.name == kQueueName;
    return n;
  }

  std::string Token() { return std::to_string(CallerToken(std::chrono::system_clock::now())); }

  testsupport::CupsServer cups_;
  testsupport::TempDir home_;
};

TEST_F(PrinterInstall, InstallsTheQueueAndPrintsPagesAsPictures) {
  ASSERT_EQ(RunInstaller(Token()), 0);
  ASSERT_EQ(QueueCount(), 1);
  // Twice is harmless.
  ASSERT_EQ(RunInstaller(Token()), 0);
  ASSERT_EQ(QueueCount(), 1);

  // The title holds path separators on purpose: the pictures must still land in the expected
  // folder under names built from the job number.
  print::PrintJob job("../../escape attempt", print::Orientation::kPortrait, {200, 100});
  // Page one is blue and page two black, so the pixel check below also notices swapped pages.
  for (double blue : {1.0, 0.0}) {
    cairo_t* cr = job.BeginPage();
    cairo_set_source_rgb(cr, 0, 0, blue);
    cairo_paint(cr);
    job.EndPage();
  }
  int id = job.Submit(kQueueName, cups_.server());
  ASSERT_GT(id, 0) << job.error();
  // 9 is the IPP job state for completed; the pictures are read only after it is reached.
  ASSERT_EQ(cups_.WaitForJob(id), 9) << cups_.ErrorLog();

  const fs::path folder = home_.path() / "Quorvane";
  for (int page : {1, 2}) {
    fs::path picture =
        folder / ("job-" + std::to_string(id) + "-page-" + std::to_string(page) + ".png");
    std::ifstream in(picture, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    gdi::DecodedImage image;
    ASSERT_EQ(gdi::DecodeImage(bytes, image), gdi::CodecError::None) << picture;
    const auto& bitmap = image.frames[0].bitmap;
    // 100 x 200 pt portrait at 150 dpi.
    EXPECT_EQ(bitmap.Width(), 209);
    // At 72 points per inch, 100 * 150 / 72 is 208.33 and 200 * 150 / 72 is 416.67; both expected
    // sizes are rounded up.
    EXPECT_EQ(bitmap.Height(), 417);
    // The mask drops the top byte, so only the colour counts.
    EXPECT_EQ(bitmap.GetPixel(100, 200) & 0xffffff, page == 1 ? 0x0000ffu : 0x000000u);
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(PrinterInstall, WithoutTheCallersTokenOnlyABackendInPlaceIsUsed) {
  // This run must come first, while the backend folder has no backend: it has to fail and leave
  // nothing behind.
  EXPECT_EQ(RunInstaller("0"), 1);
  EXPECT_EQ(QueueCount(), 0);
  EXPECT_FALSE(fs::exists(cups_.backend_dir() / kBackendName));

  ASSERT_EQ(RunInstaller(Token()), 0);
  EXPECT_EQ(fs::status(cups_.backend_dir() / kBackendName).permissions(), fs::perms::owner_all);
  // The same kind of bad token now succeeds, because the run before it put the backend in place.
  EXPECT_EQ(RunInstaller("junk"), 0);
  EXPECT_EQ(QueueCount(), 1);
}

// Calls Install directly instead of starting the program, so the exact failure reason can be
// compared.
TEST_F(PrinterInstall, AnUnreachableServerFails) {
  testsupport::TempDir empty;
  InstallOptions options;
  // The token is made from the options' own time, so the two agree.
  options.token = CallerToken(options.now);
  options.program_dir = fs::path(QUORVANE_BRENHOLLOW).parent_path();
  options.backend_dir = cups_.backend_dir();
  // The folder was just created and is empty, so nothing can listen at this path.
  options.server = (empty.path() / "no-server.sock").string();
  options.output_folder = home_.path() / "Quorvane";
  EXPECT_EQ(Install(options), InstallResult::kServerUnreachable);
  options.output_folder = "relative";
  // The live server is restored so that the relative folder is the only thing left to refuse.
  options.server = cups_.server();
  EXPECT_EQ(Install(options), InstallResult::kQueueRefused);
}

}  // namespace
}  // namespace brenhollow
