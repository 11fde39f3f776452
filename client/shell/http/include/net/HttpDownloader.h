// Background HTTP downloads into local files over libcurl's multi interface.
//
//   auto downloader = net::HttpDownloader::Create();
//   downloader->AddEventHandler(&handler);
//   downloader->Start();
//   int32_t id = 0;
//   downloader->AddTask(&id, {"http://host/file", "/tmp/file"});
//   ...handler.OnComplete(id) arrives on the "HttpDownloadProc" thread...
//   downloader->Stop();
//
// Threads: one worker thread, "HttpDownloadProc", drives every transfer and
// makes every notification. Operations may be called from any thread, also
// from inside a notification.
//
// Files: a transfer writes into "<target>.part" and renames it over the target
// only when the whole body arrived (status 200, libcurl reported no error and
// the byte count equals the announced length). A failed or cancelled transfer
// removes its part file and leaves the target as it was. A request may bound
// the body (`maxBytes`): a server that announces more is refused before a
// byte is written, and one that sends more (also without announcing a
// length) is cut off the moment it passes the bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace net {

// Result codes of the downloader's operations.
inline constexpr int kHttpFailed = 0;
inline constexpr int kHttpDone = 1;
inline constexpr int kHttpEmptyUrl = 2;
inline constexpr int kHttpBadTargetFile = 3;
inline constexpr int kHttpTimeout = 6;
inline constexpr int kHttpAlreadyStarted = 8;
inline constexpr int kHttpUnknownTask = 9;

// Sees a transfer's body as it is written to the part file: OnBodyFile once
// with the part file's path before the first piece (on the thread calling
// AddTask), OnBodyBytes for each written piece in order, on the
// "HttpDownloadProc" thread, and OnBodyRestart when the transfer begins again
// from its first byte (on the thread calling ResumeTask, after the file was
// emptied and while no piece is being written). Lets a caller digest the
// file without reading it back once it is complete. The file only grows
// between restarts; a piece reaches it through the stream's buffer, all of it
// once the transfer has ended.
class HttpBodyObserver {
 public:
  virtual ~HttpBodyObserver() = default;
  virtual void OnBodyFile(const std::filesystem::path& part) { (void)part; }
  virtual void OnBodyBytes(std::string_view bytes) = 0;
  virtual void OnBodyRestart() = 0;
};

struct HttpRequest {
  std::string url;             // handed to libcurl unchanged; only http and https are allowed
  std::filesystem::path file;  // target file
  int32_t reserved = 0;        // copied with the request, not used
  int32_t connectTimeout = 0;  // seconds; 0 = libcurl's default
  // Seconds without a single received byte after which the transfer fails;
  // 0 = kDefaultStallTimeoutSeconds. Keeps a silent server from holding a
  // transfer for ever.
  int32_t stallTimeout = 0;
  // PEM file of the certificate authorities an https server is verified
  // against instead of the system's store (private deployments, tests).
  // The server is always verified.
  std::filesystem::path caFile{};
  // Optional; shared so that it outlives the task whoever ends first.
  std::shared_ptr<HttpBodyObserver> bodyObserver{};
  // The most bytes the body may have; -1 for no bound.
  int64_t maxBytes = -1;
};

// Why a transfer failed.
enum class HttpFailure : int32_t {
  kStatus,     // the server answered with a status other than 200
  kUntrusted,  // the https server's certificate could not be verified
  kTooLarge,   // the body was (or was announced) larger than the request's maxBytes
  kTransfer,   // no answer, cut connection, wrong length, stall
  kWrite,      // the local file could not be written
};

inline constexpr int32_t kDefaultStallTimeoutSeconds = 60;

class HttpDownloader;

// Receives the downloader's notices. Every operation runs on the downloader's
// worker thread ("HttpDownloadProc"), with no lock of the downloader held, so
// a handler may call the downloader's operations. Once RemoveEventHandler has
// returned on another thread, the handler is not called again.
class HttpEventHandler {
 public:
  virtual ~HttpEventHandler() = default;
  // Byte counts as libcurl reports them (0 total while unknown).
  virtual void OnProgress(int32_t taskId, double dltotal, double dlnow, double ultotal,
                          double ulnow) = 0;
  // The whole body is in the target file.
  virtual void OnComplete(int32_t taskId) = 0;
  // The transfer failed: httpStatus is the server's status when it was not
  // 200, else 0 (no answer, cut connection, wrong length, stall, write error,
  // too large); cause says which.
  virtual void OnError(int32_t taskId, int32_t httpStatus, HttpFailure cause) = 0;
  // The worker has ended; no transfer runs any more.
  virtual void OnStopped(HttpDownloader* downloader) = 0;
};

class HttpDownloader {
 public:
  virtual ~HttpDownloader() = default;

  // 1 appended; 0 null or already registered.
  virtual int AddEventHandler(HttpEventHandler* handler) = 0;
  // 1 removed; 0 not registered.
  virtual int RemoveEventHandler(HttpEventHandler* handler) = 0;
  // 1 added and *id written; 2 empty URL; 3 the target's part file cannot be
  // opened; 0 other failure. The first task gets id 2.
  virtual int AddTask(int32_t* id, const HttpRequest& request) = 0;
  // 1 and a copy of the task's request; 9 unknown id.
  virtual int GetTaskInfo(HttpRequest* out, int32_t id) = 0;
  // Takes the transfer out of the multi handle: 1, 0 refused or not running, 9 unknown.
  virtual int PauseTask(int32_t id) = 0;
  // Puts a paused transfer back; it restarts from the first byte. 1, 0, 9 as PauseTask.
  virtual int ResumeTask(int32_t id) = 0;
  // 1 cancelled and removed (nothing is reported); 9 unknown id; 0 not running.
  virtual int CancelTask(int32_t id) = 0;
  // 1 started; 8 already started (also after Stop); 0 failure.
  virtual int Start() = 0;
  // 1 stopped or not running; 6 the worker did not end within 10 s.
  virtual int Stop() = 0;
  // Asks the worker to end without waiting; 1.
  virtual int RequestStop() = 0;

  // A new downloader (a net::HttpDownloaderImpl); null when libcurl fails.
  static std::unique_ptr<HttpDownloader> Create();
};

}  // namespace net
