// What the contact cache needs of the logged-in session around it: the main
// window (own account, database key, skin folder), the contacts pane (its
// asynchronous vCard and avatar requests), the application object (the IM
// library's managers) and the corrected clock.
//
// Threads: called on the cache's callers' threads and on its refresh worker,
// never with a lock of the cache held.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "im/Records.h"
#include "im/Types.h"

class ContactCacheHost {
 public:
  // False once the UI thread or the main window is gone.
  virtual bool IsSessionAlive() = 0;
  virtual std::string GetSelfAccount() = 0;
  virtual std::string GetUserDatabaseKey() = 0;
  // The folder of the current skin file, where the default pictures lie.
  virtual std::string GetSkinFolder() = 0;
  // Seconds since 1970, corrected by the time servers.
  virtual int64_t GetCorrectedTime() = 0;

  // The contacts pane's requests; the answers come back through
  // CContactMgr::SetContact and CContactMgr::OnAvatarDownloaded. False when
  // the request was not sent.
  virtual bool RequestVCard(const std::string& account) = 0;
  virtual bool DownloadAvatar(const std::string& account) = 0;

  // Waiting requests to the IM library (each takes the manager from the root
  // object and releases it). Results as the managers give them; 0 success.
  virtual int GetVCard(const im::UID& uid, im::WideVCard* vcard, int timeoutMs) = 0;
  virtual int QueryAvatarInfo(const std::list<std::string>& uids, std::map<im::UID, int64_t>* stamps,
                              int timeoutMs) = 0;
  virtual int GetGroupInfo(im::Group& group, int timeoutMs) = 0;

 protected:
  ~ContactCacheHost() = default;
};
