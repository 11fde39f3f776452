// The virtual printer installer: puts the raster backend in the print
// server's backend folder and sets up the queue "Quorvane", which prints each
// page of a job as a picture file into a folder of the user's.
//
// Installing needs the rights the print server asks for (copying into its
// backend folder, adding a queue under its policy); nothing here works around
// them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brenhollow {

inline constexpr const char* kQueueName = "Quorvane";
inline constexpr const char* kBackendName = "quorvane-raster";

// The number on the command line: leading blanks and a sign allowed, then
// decimal digits to the end; anything else, nothing, or a value outside 32
// bits gives 0.
int32_t ParseToken(std::string_view text);

// The value a starting program passes so that the installer copies its own
// backend files: derived from the UTC date of `now`, never 0.
int32_t CallerToken(std::chrono::system_clock::time_point now);
bool PassesCallerTest(int32_t token, std::chrono::system_clock::time_point now);

// Which files are installed: the section by the processor (amd64 for x86_64,
// x86 otherwise) and the source folder by the print server's generation
// ("NT50" before CUPS 2, "NT60" from it on, with the "_vista" sections).
struct Section {
  std::string name;
  std::string source_folder;
};
Section ChooseSection(std::string_view machine, int server_major_version);

enum class InstallResult {
  kInstalled = 0,
  kBackendMissing,  // no backend to copy, and none in the server's folder
  kCopyFailed,      // the backend could not be copied (rights?)
  kServerUnreachable,
  kQueueRefused,  // the server refused to add the queue (rights?)
};
const char* InstallResultText(InstallResult result);

struct InstallOptions {
  int32_t token = 0;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::string machine;                // uname's machine; empty: this one's
  std::filesystem::path program_dir;  // holds the source folders
  std::filesystem::path backend_dir = "/usr/lib/cups/backend";
  std::string server;                   // empty: the user's print server
  std::filesystem::path output_folder;  // where the pictures go
};

InstallResult Install(const InstallOptions& options);

// The device URI of the queue for a folder, and back; the folder must be an
// absolute path without "." or ".." parts, else the result is empty.
std::string DeviceUriFor(const std::filesystem::path& folder);
std::filesystem::path FolderOfDeviceUri(std::string_view uri);

}  // namespace brenhollow
