// The file manager: uploads and downloads through the operator's file
// service, whose address the XMPP server tells, and the service's notices of
// files ready for the user.
//
// Threads: requests on any application thread except "ClientBase::ParseThread"
// (they may wait up to 10 s for the address); address answers and notices on
// "ClientBase::ParseThread"; OnFileReady on an "AlmightyThread" worker;
// progress and failures on the transfer tasks' threads.
#pragma once

#include <log4cplus/logger.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "im/ManagerBase.h"
#include "im/Services.h"
#include "imcore/TaskPool.h"
#include "net/base/Sigslot.h"
#include "network/session/FileSession.h"
#include "os/ListenerList.h"
#include "xmpp/Handlers.h"

namespace gloox {
inline namespace quorvane {
class MessageSession;
}
}  // namespace gloox

namespace im {

class IMClient;

class FileManagerImpl : public FileManager,
                        public gloox::MessageHandler,
                        public gloox::IqHandler,
                        public HasATFunction,
                        public AccountManagerCallBack,
                        public sigslot::has_slots<> {
 public:
  static constexpr int kAddressWaitMs = 10000;

  // `serviceJid`: the file service's address, the only sender of notices.
  FileManagerImpl(IMClient* client, std::string serviceJid);
  ~FileManagerImpl() override;
  FileManagerImpl(const FileManagerImpl&) = delete;
  FileManagerImpl& operator=(const FileManagerImpl&) = delete;

  // Unregisters from the client; no notice is handled after it returns.
  void Stop();

  // FileManager.
  int AddHandler(FileManagerHandler* handler) override;
  int RemoveHandler(FileManagerHandler* handler) override;
  int SendFile(const std::string& destination, int fileType, int fileFormat,
               const std::string& fileId, const void* data, int length) override;
  int DownloadFile(int fileType, const std::string& fileId) override;
  // The transfer session's (received, sent) byte counters; 0 before one exists.
  virtual void GetTransferCounters(std::pair<uint32_t, uint32_t>& counters);
  int GetTraffic(int* sent, int* received) override;

  // Asks the server for the file service's address and waits up to `ms`
  // (0: does not wait). 0 after a result, -1 after an error answer, 4 when
  // no answer came in time.
  int QueryFileServer(int ms);
  // The address last announced; 0:0 before any.
  network::base::SocketAddress ServerAddress() const;

  // The kind number of a notice's "type" text.
  static int FileTypeOf(const std::string& text);

  // AccountManagerCallBack.
  void OnLogin(const UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnLogout() override {}
  void OnDisconnect(bool, int) override {}
  void OnPresenceChanged(OnlineStatus, const std::u16string&, const std::string&) override {}

  // gloox handlers ("ClientBase::ParseThread").
  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession* session) override;

 private:
  // A task on "AlmightyThread": every handler hears of the ready file.
  void NotifyReady(int kind, std::string id, std::string fileId);
  // The transfer session, made on first use; null when it cannot be made.
  network::session::IFileSession* Session();
  // Makes sure an address is known, asking for one when none is; false when
  // none came within `ms`.
  bool EnsureAddress(int ms);
  void OnSendProgress(std::string fileId, int sent, int total);
  void OnRecvData(std::string fileId, int received, int total, char* bytes);
  void OnSendError(std::string fileId, network::session::IFileSession::FileSessionError error);
  void OnRecvError(std::string fileId, network::session::IFileSession::FileSessionError error);

  log4cplus::Logger logger_;
  IMClient* client_;
  const std::string serviceJid_;
  gloox::MessageSession* messageSession_ = nullptr;

  // Handlers; called on the threads listed above.
  os::ListenerList<FileManagerHandler> handlers_;

  // Address queries in flight, by id: each waiting query is settled by its
  // own answer (its result, empty until then), and one that nobody waits
  // for only brings the address. An answer to an id no longer listed (its
  // wait gave up) is ignored. No lock is held while a query waits, so a
  // refresh after a failed transfer never stalls behind a waiting one.
  mutable std::mutex addressMutex_;
  std::condition_variable answered_;
  std::map<std::string, std::optional<int>> waiting_;  // guarded by addressMutex_
  std::set<std::string> unwaited_;                     // guarded by addressMutex_
  uint32_t serverIp_ = 0;
  uint16_t serverPort_ = 0;

  std::mutex sessionMutex_;
  std::unique_ptr<network::session::IFileSession> session_;
};

}  // namespace im
