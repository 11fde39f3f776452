/*
 * Transfers files through a file server and tells registered handlers about progress, failures and
 * newly announced files. The server address is asked for over the IM connection, cached under
 * addressMutex_ and read by uploads and downloads, which query for it first when none is known.
 * Transfers run in a session created on first use, whose signals are passed on to the handlers.
 * File notices come as headline messages from the service JID and go through the thread pool. Stop
 * detaches from the client; the destructor also drops the session and handlers and waits for
 * pooled tasks.
 */
#include "FileManagerImpl.h"

#include <log4cplus/loggingmacros.h>

#include <chrono>

#include "StanzaErrors.h"
#include "im/ResultCodes.h"
#include "network/session/SessionEntry.h"
#include "xmpp/IMClient.h"
#include "xmpp/MessageSession.h"

namespace im {
namespace {

constexpr const char* kNsFile = "quorvane:iq:file";
// DownloadFile: the transfer session refused the request.
constexpr int kResultDownloadRefused = 32;

using network::session::IFileSession;

}  // namespace

FileManagerImpl::FileManagerImpl(IMClient* client, std::string serviceJid)
    : logger_(log4cplus::Logger::getInstance("FileManagerImpl")),
      client_(client),
      serviceJid_(std::move(serviceJid)) {
  if (client_ != nullptr) {
    // Owned by the client from here on; disposed in Stop.
    messageSession_ = new gloox::MessageSession(client_, gloox::JID(serviceJid_),
                                                gloox::MessageSession::kHeadline);
    messageSession_->registerMessageHandler(this);
  }
}

// The sources of callbacks go first: the client routes, then the session, then the handler list.
// The wait comes last because a NotifyReady task still in the pool uses this object and must
// finish before its members are destroyed.
FileManagerImpl::~FileManagerImpl() {
  Stop();
  {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    session_.reset();
  }
  handlers_.Clear();
  WaitForPendingTasks();
}

void FileManagerImpl::Stop() {
  if (client_ == nullptr) return;
  client_->removeIDHandler(this);
  if (messageSession_ != nullptr) {
    // Waits for a notice being handled; the client deletes the session.
    client_->disposeMessageSession(messageSession_);
    // Cleared so that the Stop in the destructor does not dispose the session again after an
    // explicit Stop.
    messageSession_ = nullptr;
  }
}

int FileManagerImpl::AddHandler(FileManagerHandler* handler) {
  if (handler == nullptr) return kResultInvalidArgument;
  return handlers_.Add(handler) ? kResultSuccess : kResultHandlerRegistered;
}

int FileManagerImpl::RemoveHandler(FileManagerHandler* handler) {
  if (handler == nullptr) return kResultInvalidArgument;
  return handlers_.Remove(handler) ? kResultSuccess : kResultHandlerNotRegistered;
}

// Ip and port are copied under one lock, so a caller cannot get an old ip paired with a new port.
network::base::SocketAddress FileManagerImpl::ServerAddress() const {
  std::lock_guard<std::mutex> lock(addressMutex_);
  return network::base::SocketAddress(serverIp_, serverPort_);
}

// Port 0 stands for "no address yet". The query's own result is ignored and the port read again,
// because a "result" answer without a usable address counts as success but leaves the port at 0.
bool FileManagerImpl::EnsureAddress(int ms) {
  if (ServerAddress().port() != 0) return true;
  QueryFileServer(ms);
  return ServerAddress().port() != 0;
}

// With a positive ms the call blocks for the answer; otherwise it returns kResultSuccess once the
// query is sent, and handleIqID updates the address later. The thread that delivers answers must
// not pass a positive ms, as it would hold up the very answer it waits for.
int FileManagerImpl::QueryFileServer(int ms) {
  if (client_ == nullptr) return kResultNotRunning;
  const std::string id = client_->getID();
  {
    // The id is noted before the send, since handleIqID ignores ids found in neither waiting_ nor
    // unwaited_.
    std::lock_guard<std::mutex> lock(addressMutex_);
    if (ms > 0)
      waiting_[id] = std::nullopt;
    else
      unwaited_.insert(id);
  }
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", client_->imDomain());
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(kNsFile);
  client_->trackID(this, id, 0);
  client_->send(iq);
  if (ms <= 0) return kResultSuccess;
  std::unique_lock<std::mutex> lock(addressMutex_);
  // An entry without a value is still pending, so the id being present is not enough: the wait
  // ends when handleIqID has stored a result code in it.
  const bool answered = answered_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    const auto it = waiting_.find(id);
    return it != waiting_.end() && it->second.has_value();
  });
  const int result = answered ? *waiting_[id] : kResultTimeout;
  // A late answer to this id is ignored from now on.
  waiting_.erase(id);
  return result;
}

bool FileManagerImpl::handleIq(gloox::Tag*) { return false; }

// Parses the answer without the lock, then takes it to check the id and publish the address and
// result together. An error answer gives a waiting caller kResultFailed and leaves the cached
// address as it was.
bool FileManagerImpl::handleIqID(gloox::Tag* stanza, int) {
  const std::string id = stanza->findAttribute("id");
  const bool result = IsIqType(stanza, "result");
  uint32_t ip = 0;
  uint16_t port = 0;
  if (result) {
    const gloox::Tag* query = stanza->findChild("query");
    const gloox::Tag* listen = query != nullptr ? query->findChild("listenAddr") : nullptr;
    if (listen != nullptr) {
      for (const gloox::Tag* addr : listen->findChildren("addr")) {
        const std::string ipText = addr->findAttribute("ip");
        const std::string portText = addr->findAttribute("port");
        uint32_t parsedIp = 0;
        char* end = nullptr;
        // The end pointer shows whether the whole text was a number: "8080" passes, while "8080x",
        // "0" and "70000" are skipped below.
        const unsigned long parsedPort = std::strtoul(portText.c_str(), &end, 10);
        // A child whose address or port does not parse is skipped, not used.
        if (ipText.empty() || portText.empty() || *end != '\0' || parsedPort == 0 ||
            parsedPort > 65535 || !network::base::SocketAddress::StringToIP(ipText, &parsedIp)) {
          LOG4CPLUS_WARN(logger_, "Ignoring a file server address that does not parse.");
          continue;
        }
        // A later usable child overwrites an earlier one, so of two valid addresses the second is
        // kept.
        ip = parsedIp;
        port = static_cast<uint16_t>(parsedPort);
      }
    }
  }
  std::lock_guard<std::mutex> lock(addressMutex_);
  const auto waiter = waiting_.find(id);
  // Erasing also forgets the id, so a repeated answer to an unwaited query is ignored. A waited
  // entry stays until its caller removes it, and there a stored value marks the answer as already
  // taken.
  const bool unwaited = unwaited_.erase(id) > 0;
  if (!unwaited && (waiter == waiting_.end() || waiter->second.has_value()))
    return true;  // the answer to a query that gave up waiting, or to none of ours
  // Port 0 here means an error or no usable address; the cached pair is then kept rather than
  // wiped.
  if (port != 0) {
    serverIp_ = ip;
    serverPort_ = port;
    LOG4CPLUS_INFO(logger_, "Get a new File Server address : "
                                << network::base::SocketAddress(ip, port).ToString());
  }
  if (!unwaited) {
    waiter->second = result ? kResultSuccess : kResultFailed;
    answered_.notify_all();
  }
  return true;
}

// The match is exact and case-sensitive. Other text, such as "ChatPic", becomes kFileTypeOther, so
// the notice is still delivered.
int FileManagerImpl::FileTypeOf(const std::string& text) {
  if (text == "chatpic") return network::session::kFileTypeChatPicture;
  if (text == "chatvoice") return network::session::kFileTypeChatVoice;
  if (text == "grouppic") return network::session::kFileTypeGroupPicture;
  if (text == "meetpic") return network::session::kFileTypeMeetingPicture;
  return network::session::kFileTypeOther;
}

void FileManagerImpl::handleMessage(gloox::Tag* stanza, gloox::MessageSession*) {
  // Only the file service itself announces files.
  if (stanza->findAttribute("from") != serviceJid_) {
    LOG4CPLUS_WARN(logger_, "Dropping a file notice from another sender.");
    return;
  }
  if (stanza->findAttribute("type") != "headline") return;
  const gloox::Tag* file = stanza->findChild("file");
  if (file == nullptr) return;
  const std::string type = file->findAttribute("type");
  const std::string id = file->findAttribute("id");
  const std::string fileId = file->findAttribute("fileid");
  if (type.empty() || id.empty() || fileId.empty()) {
    LOG4CPLUS_WARN(logger_, "Dropping a file notice without type, id or file id.");
    return;
  }
  AlmightyThreadPool* pool = AlmightyThreadPool::Instance();
  // Handlers are called from a pool task, so a slow one does not hold up message delivery. With no
  // pool instance the notice is not passed on.
  if (pool != nullptr) pool->Post(this, &FileManagerImpl::NotifyReady, FileTypeOf(type), id, fileId);
}

// Of the three posted values only the file id reaches the handlers.
void FileManagerImpl::NotifyReady(int, std::string, std::string fileId) {
  handlers_.Notify([&](FileManagerHandler* handler) { handler->OnFileReady(fileId); });
}

// Asks for the address without waiting, so a later transfer can find it cached.
void FileManagerImpl::OnLogin(const UID&, const std::string&, const std::string&,
                              const std::string&) {
  QueryFileServer(0);
}

// Creation happens under the lock, so two first transfers on different threads share one session.
// The signals are connected before the pointer is handed out, so no transfer starts without its
// callbacks. The pointer stays owned by session_, and callers must not delete it.
IFileSession* FileManagerImpl::Session() {
  std::lock_guard<std::mutex> lock(sessionMutex_);
  if (!session_) {
    IFileSession* session = network::session::CreateFileSession(
        network::session::AsyncFileTaskManager::GetInstance());
    if (session == nullptr) return nullptr;
    session_.reset(session);
    session->SignalSendProgress.connect(this, &FileManagerImpl::OnSendProgress);
    session->SignalRecvData.connect(this, &FileManagerImpl::OnRecvData);
    session->SignalSendError.connect(this, &FileManagerImpl::OnSendError);
    session->SignalRecvError.connect(this, &FileManagerImpl::OnRecvError);
  }
  return session_.get();
}

// Success means only that the session accepted the upload; progress and later errors arrive
// through OnSendProgress and OnSendError. The call may block for up to kAddressWaitMs when no
// address is cached.
int FileManagerImpl::SendFile(const std::string& destination, int fileType, int fileFormat,
                              const std::string& fileId, const void* data, int length) {
  if (data == nullptr || length <= 0 || fileType == 0 || fileFormat == 0) {
    LOG4CPLUS_ERROR(logger_, "SendFile 参数不正确，无法发送图片");
    return kResultInvalidArgument;
  }
  IFileSession* session = Session();
  if (session == nullptr) {
    LOG4CPLUS_ERROR(logger_, "无法获取FileSession实例，发送文件失败。");
    return kResultNotRunning;
  }
  if (!EnsureAddress(kAddressWaitMs)) {
    LOG4CPLUS_ERROR(logger_, "No file server address for FileManagerImpl::SendFile.");
    return kResultNotRunning;
  }
  network::session::FileInfo info;
  info.kind = fileType;
  info.file_id = fileId;
  info.format = fileFormat;
  if (!session->StartUploadTo(ServerAddress(), destination, info, static_cast<const char*>(data),
                              length)) {
    LOG4CPLUS_ERROR(logger_, "发送文件" << fileId << "失败，AsyncUploadFile 调用失败。");
    return kResultFailed;
  }
  return kResultSuccess;
}

int FileManagerImpl::DownloadFile(int fileType, const std::string& fileId) {
  if (fileId.empty()) return kResultInvalidArgument;
  // Made here too, so a client that receives before it sends can download.
  IFileSession* session = Session();
  if (session == nullptr) return kResultFailed;
  if (!EnsureAddress(kAddressWaitMs)) {
    LOG4CPLUS_ERROR(logger_, "No file server address for FileManagerImpl::DownloadFile.");
    return kResultNotRunning;
  }
  // A refusal gets its own code, 32, so callers can tell it from a missing address, which gives
  // kResultNotRunning.
  if (!session->StartDownload(ServerAddress(), fileId, fileType)) return kResultDownloadRefused;
  return kResultSuccess;
}

// The counter pair holds received first and sent second, the reverse of the parameters here: {300,
// 120} gives *received = 300 and *sent = 120. Both pointers must be valid.
int FileManagerImpl::GetTraffic(int* sent, int* received) {
  std::pair<uint32_t, uint32_t> counters;
  GetTransferCounters(counters);
  *received = static_cast<int>(counters.first);
  *sent = static_cast<int>(counters.second);
  return 0;
}

// Reads the session only if one exists and does not create it, so the counts are 0 before the
// first transfer.
void FileManagerImpl::GetTransferCounters(std::pair<uint32_t, uint32_t>& counters) {
  std::lock_guard<std::mutex> lock(sessionMutex_);
  counters = {0, 0};
  if (session_) {
    counters = {static_cast<uint32_t>(session_->GetRecvBytes()),
                static_cast<uint32_t>(session_->GetSentBytes())};
  }
}

// Handlers take the total before the amount done, so the two swap places: 10 sent of 40 arrives as
// 40, 10.
void FileManagerImpl::OnSendProgress(std::string fileId, int sent, int total) {
  handlers_.Notify([&](FileManagerHandler* handler) {
    handler->OnFileSendProgress(fileId, static_cast<uint32_t>(total), static_cast<uint32_t>(sent));
  });
}

// Swaps the two counts as for uploads and passes the data pointer on without copying the bytes.
void FileManagerImpl::OnRecvData(std::string fileId, int received, int total, char* bytes) {
  handlers_.Notify([&](FileManagerHandler* handler) {
    handler->OnFileRecvProgress(fileId, static_cast<uint32_t>(total),
                                static_cast<uint32_t>(received), bytes);
  });
}

// A failed connection may mean the cached address is out of date, so a new one is requested
// without waiting. This upload is not retried: the handlers hear of the failure at once, and a
// later transfer uses whatever address is cached by then.
void FileManagerImpl::OnSendError(std::string fileId, IFileSession::FileSessionError error) {
  if (error == IFileSession::kConnectError) {
    LOG4CPLUS_ERROR(logger_, "发送文件失败，无法连接到文件服务器：" << ServerAddress().ToString());
    LOG4CPLUS_DEBUG(logger_, "刷新服务器地址列表");
    QueryFileServer(0);
  }
  handlers_.Notify([&](FileManagerHandler* handler) { handler->OnFileSendFailed(fileId); });
}

// Follows the same path for downloads; errors other than kConnectError skip the address query and
// go straight to the handlers.
void FileManagerImpl::OnRecvError(std::string fileId, IFileSession::FileSessionError error) {
  if (error == IFileSession::kConnectError) {
    LOG4CPLUS_ERROR(logger_, "下载文件失败，无法连接到文件服务器：" << ServerAddress().ToString());
    LOG4CPLUS_DEBUG(logger_, "刷新服务器地址列表");
    QueryFileServer(0);
  }
  handlers_.Notify([&](FileManagerHandler* handler) { handler->OnFileRecvFailed(fileId); });
}

}  // namespace im
