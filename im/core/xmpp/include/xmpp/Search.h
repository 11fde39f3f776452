// The paged user search: "jabber:iq:search" requests to a search service
// (the IM domain) with the operator's paging elements.
//
// Threads: `search` runs on the caller's thread and only queues the request;
// the handler is called on "ClientBase::ParseThread".
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>

#include "im/Records.h"
#include "xmpp/Handlers.h"
#include "os/Sync.h"

namespace gloox {
inline namespace quorvane {
class ClientBase;
}
}  // namespace gloox

namespace im {

class IMSearchHandler {
 public:
  virtual ~IMSearchHandler() = default;
  // Parse thread: the items of one page, the total count and the page index.
  virtual void handleSearchResult(const std::string& from, const std::list<SearchResultItem>& items,
                                  int total, int page) = 0;
  // Parse thread: the service answered with an error.
  virtual void handleSearchError(const std::string& from, gloox::Tag* stanza) = 0;
};

class IMSearch : public gloox::IqHandler {
 public:
  explicit IMSearch(gloox::ClientBase* client);
  ~IMSearch() override;
  IMSearch(const IMSearch&) = delete;
  IMSearch& operator=(const IMSearch&) = delete;

  // Sends one search request; nothing is sent without a service or handler.
  void search(const SearchResultItem& criteria, const std::string& service,
              IMSearchHandler* handler, int pageSize, int pageIndex);

  bool handleIq(gloox::Tag* /*stanza*/) override { return false; }
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  gloox::ClientBase* client_;
  // pending_ is written by searchers, read by the parse thread
  os::PlainMutex mutex_;
  std::map<std::string, IMSearchHandler*> pending_ GUARDED_BY(mutex_);
};

}  // namespace im
