// The IM library's smaller services: files through the file service, file
// sharing, system messages, application properties and user settings.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "im/Records.h"
#include "im/Types.h"

namespace im {

// File transfer events. OnFileReady on "AlmightyThread"; progress and
// failures on the transfer task threads. `bytes` belongs to the transfer and
// is valid only during the call (the whole file when received == total).
class FileManagerHandler {
 public:
  virtual ~FileManagerHandler() = default;
  virtual void OnFileSendProgress(const std::string& fileId, uint32_t total, uint32_t sent) {
    (void)fileId, (void)total, (void)sent;
  }
  virtual void OnFileRecvProgress(const std::string& fileId, uint32_t total, uint32_t received,
                                  const char* bytes) {
    (void)fileId, (void)total, (void)received, (void)bytes;
  }
  virtual void OnFileSendFailed(const std::string& fileId) { (void)fileId; }
  virtual void OnFileRecvFailed(const std::string& fileId) { (void)fileId; }
  virtual void OnFileReady(const std::string& fileId) { (void)fileId; }

 protected:
  FileManagerHandler() = default;
  FileManagerHandler(const FileManagerHandler&) {}
  FileManagerHandler& operator=(const FileManagerHandler&) { return *this; }
};

// Uploads and downloads through the file service. `fileType` numbers the
// announced kinds (1 chat picture, 2 chat voice, 3 group picture, 4 meeting
// picture).
class FileManager {
 public:
  // 0, 7 null, 14 already registered.
  virtual int AddHandler(FileManagerHandler* handler) = 0;
  // 0, 7 null, 15 not registered.
  virtual int RemoveHandler(FileManagerHandler* handler) = 0;
  virtual int SendFile(const std::string& destination, int fileType, int fileFormat,
                       const std::string& fileId, const void* data, int length) = 0;
  virtual int DownloadFile(int fileType, const std::string& fileId) = 0;
  // The bytes the file transfers have sent and received so far (any
  // thread); a manager without transfers of its own counts none.
  virtual int GetTraffic(int* sent, int* received) {
    *sent = 0;
    *received = 0;
    return 0;
  }

 protected:
  FileManager() = default;
  FileManager(const FileManager&) = default;
  FileManager& operator=(const FileManager&) = default;
  ~FileManager() = default;
};

// Local file shares and the file-sharing request. Results: 0, 5 not built,
// 6 the file cannot be opened, 11 share busy, 12 unknown share.
class FileShareManager {
 public:
  virtual int AddShareWithMembers(std::string& shareId, const std::string& path,
                                  const std::list<p2p::DGEntity>& members) = 0;
  virtual int AddShare(std::string& shareId, const std::string& path) = 0;
  virtual int RemoveShare(const std::string& path) = 0;
  virtual int AddShareMember(const std::string& shareId, const p2p::DGEntity& member) = 0;
  virtual int GetShareMembers(const std::string& shareId, std::list<p2p::DGEntity>& members) = 0;
  // Share id -> full path.
  virtual int ListShares(std::map<std::string, std::string>& shares) = 0;
  virtual int RequestFileShare(const UID& uid) = 0;

 protected:
  FileShareManager() = default;
  FileShareManager(const FileShareManager&) = default;
  FileShareManager& operator=(const FileShareManager&) = default;
  ~FileShareManager() = default;
};

// System notices, on "ClientBase::ParseThread".
class SystemMessageCallback {
 public:
  virtual void OnSystemMessage(const std::u16string& text, const std::u16string& link) = 0;
  virtual void OnPaidServiceNotice(int role, int expiry, int maxMeetingUser) = 0;
  virtual void OnPaidServiceExpiring(int expiry) = 0;

 protected:
  SystemMessageCallback() = default;
  SystemMessageCallback(const SystemMessageCallback&) {}
  SystemMessageCallback& operator=(const SystemMessageCallback&) { return *this; }
  ~SystemMessageCallback() = default;
};

class SystemMessageManager {
 public:
  // 0, or 13 when already registered / not registered.
  virtual int AddCallback(SystemMessageCallback* callback) = 0;
  virtual int RemoveCallback(SystemMessageCallback* callback) = 0;

 protected:
  SystemMessageManager() = default;
  SystemMessageManager(const SystemMessageManager&) = default;
  SystemMessageManager& operator=(const SystemMessageManager&) = default;
  ~SystemMessageManager() = default;
};

// What the server tells the client application about itself. Results: 0,
// 4 time-out, 7 empty token, 9 no client, 31..53 error answer.
class AppPropertyManager {
 public:
  virtual int SetToken(const std::string& token, int ms) = 0;
  virtual int SetBadge(int count, int ms) = 0;
  virtual int SetActivity(bool active, int ms) = 0;
  // 0 background, 1 foreground.
  virtual int SetStatus(int state, int ms) = 0;
  virtual int SetAppId(const std::string& appId, int ms) = 0;
  virtual int SetProduction(bool production, int ms) = 0;

 protected:
  AppPropertyManager() = default;
  AppPropertyManager(const AppPropertyManager&) = default;
  AppPropertyManager& operator=(const AppPropertyManager&) = default;
  ~AppPropertyManager() = default;
};

// The three per-user switches the server keeps; a switch the answer lacks
// reads as true.
struct UserSettings {
  bool pushMessage = true;
  bool msgSoundRemind = true;
  bool uixSound = true;
};

// Results as AppPropertyManager, and 29 when the answer lacks the setting.
class SettingManager {
 public:
  virtual int SetPushMessage(bool enabled, int ms) = 0;
  virtual int GetPushMessage(bool& enabled, int ms) = 0;
  virtual int SetMsgSoundRemind(bool enabled, int ms) = 0;
  virtual int SetUixSound(bool enabled, int ms) = 0;
  virtual int GetAllSettings(UserSettings& settings, int ms) = 0;

 protected:
  SettingManager() = default;
  SettingManager(const SettingManager&) = default;
  SettingManager& operator=(const SettingManager&) = default;
  ~SettingManager() = default;
};

}  // namespace im
