/*
 * Keeps an in-memory table of shared files, each under a generated id, and sends file-sharing
 * requests to other users. A path enters the table only after it has been split and the file
 * opened once; later calls find the share by id or, for removal, by full path. One mutex guards
 * the table and the stop flag. The constructor and Stop mirror each other in announcing the
 * feature and registering the handlers. Incoming requests and answers are reported as not handled.
 */
#include "FileShareManagerImpl.h"

#include <uuid/uuid.h>

#include <fstream>

#include "im/ResultCodes.h"
#include "xmpp/IMClient.h"

namespace im {
namespace {

constexpr const char* kNsFileShare = "quorvane:iq:fileshare";

// A time-based id in its 36-character lower-case text form.
std::string NewShareId() {
  uuid_t uuid;
  uuid_generate_time(uuid);
  // 36 characters plus the terminating NUL that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

}  // namespace

FileShareManagerImpl::FileShareManagerImpl(IMClient* client) : client_(client) {
  // Without a client the local list still works, but RequestFileShare returns kResultCreateFailed.
  if (client_ == nullptr) return;
  client_->disco()->addFeature(kNsFileShare);
  client_->registerIqHandler(this, kNsFileShare);
}

FileShareManagerImpl::~FileShareManagerImpl() { Stop(); }

void FileShareManagerImpl::Stop() {
  {
    // The lock is released before the client calls below. The flag lets the destructor call Stop
    // again after an explicit Stop without unregistering twice.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    shares_.clear();
  }
  if (client_ == nullptr) return;
  client_->removeIqHandler(kNsFileShare);
  client_->removeIDHandler(this);
  client_->disco()->removeFeature(kNsFileShare);
}

bool FileShareManagerImpl::SplitPath(const std::string& path, std::string& folder,
                                     std::string& name) {
  folder.clear();
  name.clear();
  // Either separator counts and the last one wins: "C:\docs/a.txt" gives "C:\docs/" and "a.txt",
  // while "docs/" leaves no name and fails.
  const size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return false;
  const std::string file = path.substr(last + 1);
  if (file.empty() || file == "." || file == "..") return false;
  folder = path.substr(0, last + 1);
  name = file;
  return true;
}

int FileShareManagerImpl::AddShareWithMembers(std::string& shareId, const std::string& path,
                                              const std::list<p2p::DGEntity>& members) {
  Share share;
  if (!SplitPath(path, share.folder, share.name)) return kResultFileUnreadable;
  share.members = members;
  {
    // Opened only to prove that the file is readable now; the scope closes it again, so the share
    // holds no open handle.
    std::ifstream file(share.FullPath(), std::ios::binary);
    if (!file.is_open()) return kResultFileUnreadable;
  }
  const std::string id = NewShareId();
  std::lock_guard<std::mutex> lock(mutex_);
  shares_.emplace(id, std::move(share));
  shareId = id;
  return kResultSuccess;
}

int FileShareManagerImpl::AddShare(std::string& shareId, const std::string& path) {
  return AddShareWithMembers(shareId, path, {});
}

int FileShareManagerImpl::RemoveShare(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = shares_.begin(); it != shares_.end(); ++it) {
    // Folder and name join back to exactly the path that was added, so the text must match it
    // character for character. The first match in id order decides the result.
    if (it->second.FullPath() != path) continue;
    if (it->second.active > 0) return kResultShareBusy;
    shares_.erase(it);
    return kResultSuccess;
  }
  return kResultUnknownShare;
}

int FileShareManagerImpl::AddShareMember(const std::string& shareId, const p2p::DGEntity& member) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = shares_.find(shareId);
  if (found == shares_.end()) return kResultUnknownShare;
  found->second.members.push_back(member);
  return kResultSuccess;
}

int FileShareManagerImpl::GetShareMembers(const std::string& shareId,
                                          std::list<p2p::DGEntity>& members) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = shares_.find(shareId);
  if (found == shares_.end()) return kResultUnknownShare;
  members = found->second.members;
  return kResultSuccess;
}

int FileShareManagerImpl::ListShares(std::map<std::string, std::string>& shares) {
  shares.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, share] : shares_) shares[id] = share.FullPath();
  return kResultSuccess;
}

bool FileShareManagerImpl::SetShareActive(const std::string& shareId, bool active) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = shares_.find(shareId);
  if (found == shares_.end()) return false;
  // A counter, not a flag: after two activations one deactivation leaves 1, and RemoveShare still
  // answers kResultShareBusy. It does not drop below 0.
  found->second.active += active ? 1 : (found->second.active > 0 ? -1 : 0);
  return true;
}

int FileShareManagerImpl::RequestFileShare(const UID& uid) {
  if (client_ == nullptr || uid.UserName().empty()) return kResultCreateFailed;
  const std::string id = client_->getID();
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("id", id);
  iq->addAttribute("to", uid.Jid());
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(kNsFileShare);
  // Tracked before sending, so that a quick answer already finds its id registered.
  client_->trackID(this, id, 0);
  client_->send(iq);
  return kResultSuccess;
}

bool FileShareManagerImpl::handleIq(gloox::Tag*) { return false; }

bool FileShareManagerImpl::handleIqID(gloox::Tag*, int) { return false; }

}  // namespace im
