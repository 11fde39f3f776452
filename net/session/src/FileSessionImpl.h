// The file session handed out by CreateFileSession.
#pragma once

#include <memory>

#include "network/session/FileSession.h"

namespace network::session {

class FileSessionImpl : public IFileSession {
 public:
  explicit FileSessionImpl(AsyncFileTaskManager* manager);
  // Waits for an emission in progress; queued transfers then emit nothing.
  ~FileSessionImpl() override;

  bool StartUpload(const network::base::SocketAddress& service,
                   const std::list<std::string>& receivers, const FileInfo& info, const char* data,
                   int length) override;
  bool StartUploadTo(const network::base::SocketAddress& service, const std::string& receiver,
                     const FileInfo& info, const char* data, int length) override;
  bool StartDownload(const network::base::SocketAddress& service, const std::string& file_id,
                     int kind) override;
  int GetRecvBytes() override;
  int GetSentBytes() override;

 private:
  AsyncFileTaskManager* const manager_;
  std::shared_ptr<FileSessionLink> link_;
};

}  // namespace network::session
