// The client's one settings object.
//
// Created by the application object at start (LoadShared at once, SaveShared
// at exit) and reached by every window through it; never copied. It gathers
// three stores behind plain fields:
//  - the public file "quorvane.xml" in the program folder (read once, never
//    written): the control service and XMPP server addresses;
//  - the shared "profile.db" in the "All Users" folder: machine settings and
//    the account that logged in last;
//  - the account's own "profile.db": the logged-in account's settings.
//
// Threads: the fields belong to the UI thread (and, before login, to the
// login window's thread), which reads and writes them without a lock. The
// store passes hold m_lock for their whole pass, so two passes never overlap.
// The save workers never touch the fields: StartSharedSave and StartUserSave
// copy the values on the calling thread and hand the copy to the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/SimpleMutex.h"

struct VideoResolution {
  int resolutionId;            // the value stored in "user_video_resolution"
  std::string resolutionText;  // shown to the user
  int engineCode;              // handed to the media engine
  bool listed;                 // offered in the device settings and meeting menus
};

// A window rectangle in screen coordinates.
struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Window placement packing of the stores: position ((top >= 0) << 16 |
// (left >= 0)), size (height << 16 | width), 16 bits each, the 32-bit value
// sign-extended. Position -100 (never placed) or size 0 unpack to an empty
// rectangle, after which the window takes its default placement.
inline constexpr int64_t kWindowNeverPlaced = -100;
int64_t PackWindowPosition(const WindowRect& rect);
int64_t PackWindowSize(const WindowRect& rect);
WindowRect UnpackWindowPlacement(int64_t position, int64_t size);

class ClientConfig {
 public:
  // Where the stores are. The default: the program's folder, and the account
  // folders under the data root.
  struct Folders {
    std::filesystem::path programDir;
    std::function<std::filesystem::path(const std::string& folderName)> accountFolder;
  };

  ClientConfig();
  explicit ClientConfig(Folders folders);
  // Waits for save workers that still run.
  ~ClientConfig();
  ClientConfig(const ClientConfig&) = delete;
  ClientConfig& operator=(const ClientConfig&) = delete;

  // Reads the public file (once) and starts deriving the keys of the shared
  // database and the saved logins on worker threads, so that their first
  // opens find them ready. LoadShared calls it when it has not run yet.
  void LoadPublic();
  // Reads the public file (unless LoadPublic did) and the shared database;
  // false when the database cannot be opened (the fields keep their values).
  bool LoadShared();
  // Writes the six shared settings (not the last active user); false when
  // the database cannot be opened or any value was not written (the others
  // are written all the same).
  bool SaveShared();
  // Writes "app_status_lastactiveuser"; takes no lock, reports nothing.
  void SaveLastActiveUser();
  // Reads the settings of m_account; false without an account, for an
  // account name that cannot name a folder, or when the store cannot open.
  bool LoadUser();
  // Writes the fourteen settings of m_account; false as LoadUser, or as
  // SaveShared when any value was not written.
  bool SaveUser();

  // Start a worker that writes the values as they are now (SharedSaveProc,
  // UserSaveProc). StartUserSave does nothing and gives false without an
  // account. The workers run one after the other, in the order started.
  bool StartSharedSave();
  bool StartUserSave();
  // Blocks until every started save worker has finished.
  void WaitForSaves();

  // The engine code of the first record with this id; 1 when there is none.
  int FindResolution(int resolutionId) const;

  std::string GetLoginServerHost() const { return m_loginServerHost; }
  std::string GetDispatchServerHost() const { return m_dispatchServerHost; }
  std::string GetLastActiveUser() const { return m_lastActiveUser; }
  std::string GetFontStyle() const { return m_fontStyle; }
  std::string GetVideoCaptureDevice() const { return m_videoCaptureDevice; }
  std::string GetAudioInputDevice() const { return m_audioInputDevice; }
  std::string GetAudioOutputDevice() const { return m_audioOutputDevice; }

  std::vector<VideoResolution> m_resolutions;
  std::string m_loginServerHost;
  int m_loginServerPort;
  std::string m_dispatchServerHost;
  int m_dispatchServerPort;
  std::string m_lastActiveUser;
  std::string m_account;
  bool m_autoLogin;
  bool m_autoInstallUpdate;
  bool m_enableAec;
  bool m_enableAgc;
  bool m_enableDenoising;
  std::string m_fontStyle;
  int m_sendMsgType;
  int64_t m_loginWndPt;
  int64_t m_loginWndSize;
  int64_t m_mainWndPt;
  int64_t m_mainWndSize;
  bool m_mainWndMaximize;
  bool m_mainWndSimple;
  bool m_notifySoundMute;
  int m_closeAction;
  bool m_meetingSelfFlag;
  int m_videoResolution;
  std::string m_videoCaptureDevice;
  int m_audioInputVolume;
  int m_audioOutputVolume;
  std::string m_audioInputDevice;
  std::string m_audioOutputDevice;

  // The values of one save pass, copied from the fields.
  struct SharedValues {
    int64_t loginWndPt;
    int64_t loginWndSize;
    bool autoInstallUpdate;
    bool enableAec;
    bool enableAgc;
    bool enableDenoising;
  };
  struct UserValues {
    std::string account;
    std::string fontStyle;
    int64_t mainWndPt;
    int64_t mainWndSize;
    bool mainWndSimple;
    bool mainWndMaximize;
    int sendMsgType;
    bool notifySoundMute;
    int closeAction;
    std::string audioInputDevice;
    int audioInputVolume;
    std::string audioOutputDevice;
    int audioOutputVolume;
    int videoResolution;
    std::string videoCaptureDevice;
  };
  SharedValues CopySharedValues() const;
  UserValues CopyUserValues() const;
  bool WriteShared(const SharedValues& values);
  bool WriteUser(const UserValues& values);

 private:
  void LoadPublicLocked();
  std::u16string SharedDatabasePath() const;
  std::u16string AccountDatabasePath(const std::string& account) const;
  void StartWorker(std::function<void()> body);

  Folders m_folders;
  // Serialises the store passes (load and save).
  SimpleMutex m_lock;
  bool m_publicLoaded = false;  // guarded by m_lock

  // Save workers not yet joined; guarded by m_workersLock, which is never held
  // during a store pass.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex m_workersLock;
  std::vector<Worker> m_workers;
  // Ready when the last started worker has finished; the next one waits on it.
  std::shared_future<void> m_lastWorker;
};

// Worker bodies: `job` is the copy made by StartSharedSave or StartUserSave
// (the worker deletes it). 0 on success, -1 on failure. They run on their own
// worker thread.
unsigned SharedSaveProc(void* job);
unsigned UserSaveProc(void* job);

// The login window's stored placement as a rectangle.
void UnpackWindowRect(const ClientConfig* config, WindowRect& rect);
// Packs a rectangle into m_mainWndPt and m_mainWndSize.
void PackWindowRect(const WindowRect& rect, ClientConfig* config);
