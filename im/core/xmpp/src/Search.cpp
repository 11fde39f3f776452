/*
 * Sends user searches to a directory service and hands each parsed answer to the handler that
 * asked. search() files the handler in pending_ under the request's id, and handleIqID() takes it
 * out again by the id of the answer, so several searches can run at once. pending_ is shared
 * between the two and guarded by mutex_.
 */
#include "xmpp/Search.h"

#include <cstdlib>

#include "xmpp/ClientBase.h"

namespace im {
namespace {

const char* const kSearchNamespace = "jabber:iq:search";

std::string ChildText(const gloox::Tag* tag, const std::string& name) {
  const gloox::Tag* child = tag->findChild(name);
  return child ? child->cdata() : std::string();
}

}  // namespace

IMSearch::IMSearch(gloox::ClientBase* client) : client_(client) {}

IMSearch::~IMSearch() {
  // The client was given this object in trackID() and must not call it once it is gone.
  if (client_) client_->removeIDHandler(this);
}

// Does nothing without a client, a service or a handler. Empty criteria are left out of the query.
// The handler is kept as a bare pointer, so it must outlive the wait for its answer.
void IMSearch::search(const SearchResultItem& criteria, const std::string& service,
                      IMSearchHandler* handler, int pageSize, int pageIndex) {
  if (!client_ || service.empty() || !handler) return;
  const std::string id = client_->getID();
  gloox::Tag* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("id", id);
  iq->addAttribute("to", service);
  gloox::Tag* query = new gloox::Tag(iq, "query");
  query->setXmlns(kSearchNamespace);
  if (!criteria.userName.empty()) new gloox::Tag(query, "username", criteria.userName);
  if (!criteria.nick.empty()) new gloox::Tag(query, "nick", WideToUtf8(criteria.nick));
  if (!criteria.email.empty()) new gloox::Tag(query, "email", criteria.email);
  if (!criteria.phone.empty()) new gloox::Tag(query, "phone", criteria.phone);
  new gloox::Tag(query, "pagesize", std::to_string(pageSize));
  new gloox::Tag(query, "pageindex", std::to_string(pageIndex));
  {
    os::PlainMutexLock lock(mutex_);
    // Filed before the request is sent, since the answer may arrive on another thread before
    // send() returns.
    pending_[id] = handler;
  }
  client_->trackID(this, id, 0);
  client_->send(iq);
}

bool IMSearch::handleIqID(gloox::Tag* stanza, int /*context*/) {
  IMSearchHandler* handler = nullptr;
  {
    os::PlainMutexLock lock(mutex_);
    const auto it = pending_.find(stanza->findAttribute("id"));
    if (it == pending_.end()) return false;
    handler = it->second;
    // Removed before the handler is called, so a second answer with the same id finds nothing. The
    // lock is released by then too, and the handler can start another search.
    pending_.erase(it);
  }
  const std::string from = stanza->findAttribute("from");
  const std::string type = stanza->findAttribute("type");
  if (type == "error") {
    handler->handleSearchError(from, stanza);
    return false;
  }
  if (type != "result") return false;
  const gloox::Tag* query = stanza->findChild("query", "xmlns", kSearchNamespace);
  if (!query) return false;

  std::list<SearchResultItem> items;
  for (const gloox::Tag* item : query->findChildren("item")) {
    SearchResultItem record;
    const gloox::JID jid(item->findAttribute("jid"));
    record.uid.SetUserName(jid.username());
    record.uid.SetServer(jid.server());
    record.userName = ChildText(item, "username");
    record.email = ChildText(item, "email");
    // The conversion may throw; catching it per item keeps one bad nick from losing the whole
    // result list.
    try {
      record.nick = Utf8ToWide(ChildText(item, "nick"));
    } catch (const std::exception&) {
      record.nick.clear();  // invalid UTF-8 from the service: no nick rather than a broken one
    }
    items.push_back(std::move(record));
  }
  // Without a "result" element the answer counts as one complete page: three items give total 3,
  // page 1. With one, its numbers win, and atoi() turns text that is no number into 0.
  int total = static_cast<int>(items.size());
  int page = 1;
  if (const gloox::Tag* result = query->findChild("result")) {
    total = std::atoi(result->findAttribute("record").c_str());
    page = std::atoi(result->findAttribute("page").c_str());
  }
  handler->handleSearchResult(from, items, total, page);
  return false;
}

}  // namespace im
