// The backend of the "Quorvane" printer: each page of a PDF job becomes the
// picture "job-<id>-page-<n>.png" (150 dpi) in the folder named by the
// device URI. Run by the print server with its own rights; before touching
// the folder it takes the rights of the job's owner, so it writes only where
// that user may. Nothing of the job's title reaches a file name.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Installer.h"
#include "docconv/PdfPages.h"
#include "gdi/Codec.h"

namespace {

constexpr int kOk = 0;      // CUPS_BACKEND_OK
constexpr int kFailed = 1;  // CUPS_BACKEND_FAILED
constexpr int kMaxPages = 300;
constexpr double kDpi = 150;

bool AllDigits(const char* text) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

bool BecomeOwner(const char* user) {
  if (::geteuid() != 0) return true;
  passwd* pw = user ? ::getpwnam(user) : nullptr;
  if (!pw) return false;
  if (pw->pw_uid == 0) return true;
  return ::initgroups(pw->pw_name, pw->pw_gid) == 0 && ::setgid(pw->pw_gid) == 0 &&
         ::setuid(pw->pw_uid) == 0;
}

bool WritePicture(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    std::printf("direct %s \"Unknown\" \"Quorvane raster printer\"\n", brenhollow::kBackendName);
    return kOk;
  }
  if (argc < 6 || argc > 7 || !AllDigits(argv[1])) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return kFailed;
  }
  const char* uri = std::getenv("DEVICE_URI");
  const std::filesystem::path folder = brenhollow::FolderOfDeviceUri(uri ? uri : "");
  if (folder.empty()) {
    std::fprintf(stderr, "ERROR: the device URI names no usable folder\n");
    return kFailed;
  }

  // The job arrives as a file or on standard input; keep it as a file.
  std::filesystem::path job_file;
  std::filesystem::path spooled;
  if (argc == 7) {
    job_file = argv[6];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_raster_XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return kFailed;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(0, buffer, sizeof buffer)) > 0) {
      if (::write(fd, buffer, static_cast<size_t>(n)) != n) break;
    }
    ::close(fd);
    job_file = spooled = pattern;
  }
  docconv::PdfPages pages(job_file);
  if (!spooled.empty()) std::filesystem::remove(spooled);
  if (!pages.IsOpen()) {
    std::fprintf(stderr, "ERROR: only PDF documents can be printed to pictures\n");
    return kFailed;
  }
  if (!BecomeOwner(argv[2])) {
    std::fprintf(stderr, "ERROR: cannot take the rights of the job's owner\n");
    return kFailed;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const int count = std::min(pages.PageCount(), kMaxPages);
  for (int i = 0; i < count; ++i) {
    auto picture = pages.Render(i, kDpi);
    std::vector<uint8_t> png;
    if (picture.IsNull() ||
        gdi::EncodeImage(picture, gdi::ImageFormat::Png, 0, png) != gdi::CodecError::None) {
      std::fprintf(stderr, "ERROR: page %d cannot be drawn\n", i + 1);
      return kFailed;
    }
    const auto path =
        folder / ("job-" + std::string(argv[1]) + "-page-" + std::to_string(i + 1) + ".png");
    if (!WritePicture(path, png)) {
      std::fprintf(stderr, "ERROR: cannot write %s\n", path.c_str());
      return kFailed;
    }
    std::fprintf(stderr, "PAGE: %d 1\n", i + 1);
  }
  return kOk;
}
