// File sharing: the local list of shared files, each under a generated id
// with the discussion groups it is shared with, and the file-sharing request
// to a user. The client announces the file-sharing feature while it lives.
//
// Threads: every operation on the caller's thread.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>

#include "im/Services.h"
#include "xmpp/Handlers.h"

namespace im {

class IMClient;

class FileShareManagerImpl : public FileShareManager, public gloox::IqHandler {
 public:
  explicit FileShareManagerImpl(IMClient* client);
  ~FileShareManagerImpl() override;
  FileShareManagerImpl(const FileShareManagerImpl&) = delete;
  FileShareManagerImpl& operator=(const FileShareManagerImpl&) = delete;

  void Stop();

  int AddShareWithMembers(std::string& shareId, const std::string& path,
                          const std::list<p2p::DGEntity>& members) override;
  int AddShare(std::string& shareId, const std::string& path) override;
  int RemoveShare(const std::string& path) override;
  int AddShareMember(const std::string& shareId, const p2p::DGEntity& member) override;
  int GetShareMembers(const std::string& shareId, std::list<p2p::DGEntity>& members) override;
  int ListShares(std::map<std::string, std::string>& shares) override;
  int RequestFileShare(const UID& uid) override;

  // Marks a share in use (a transfer from it runs) or no longer; a share in
  // use cannot be removed. False for an unknown id.
  bool SetShareActive(const std::string& shareId, bool active);

  // Splits `path` after its last separator ("\" or "/"): the folder with
  // the separator and the file name. False, with both empty, when the path
  // has no separator or names no file ("", "." or "..").
  static bool SplitPath(const std::string& path, std::string& folder, std::string& name);

  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  struct Share {
    std::string folder;
    std::string name;
    std::list<p2p::DGEntity> members;
    int active = 0;
    std::string FullPath() const { return folder + name; }
  };

  IMClient* client_;
  std::mutex mutex_;
  std::map<std::string, Share> shares_;
  bool stopped_ = false;
};

}  // namespace im
