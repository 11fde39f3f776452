/*
 * Sends one IQ per call and blocks the caller until its answer arrives or the time-out passes.
 * Send files a Waiting record under a fresh id, sends the stanza and sleeps on a condition
 * variable; handleIqID finds the record by that id, stores the result and wakes the sleepers. One
 * mutex guards the id map, the state of the records and the stop flag.
 */
#include "FieldRequests.h"

#include <chrono>

#include "StanzaErrors.h"
#include "im/ResultCodes.h"
#include "xmpp/IMClient.h"

namespace im {

FieldRequests::FieldRequests(IMClient* client, std::string ns) : client_(client), ns_(std::move(ns)) {
  // Requests from others in this namespace are reported as not handled.
  if (client_ != nullptr) client_->registerIqHandler(this, ns_);
}

FieldRequests::~FieldRequests() { Stop(); }

void FieldRequests::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Stop, such as the destructor's after an explicit one, ends here, so the routes are
    // removed once.
    if (stopped_) return;
    stopped_ = true;
  }
  if (client_ == nullptr) return;
  client_->removeIqHandler(ns_);
  client_->removeIDHandler(this);
}

int FieldRequests::Set(int context, const std::string& name, const std::string& value, int ms) {
  return Send(context, "set", name, &value, nullptr, ms);
}

int FieldRequests::Get(int context, const std::string& name, const ReadAnswer& read, int ms) {
  return Send(context, "get", name, nullptr, read, ms);
}

int FieldRequests::Send(int context, const std::string& type, const std::string& name,
                        const std::string* value, ReadAnswer read, int ms) {
  if (client_ == nullptr) return kResultNotRunning;
  const std::string id = client_->getID();
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", type);
  iq->addAttribute("id", id);
  iq->addAttribute("to", client_->imDomain());
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(ns_);
  if (!name.empty()) {
    auto* field = new gloox::Tag(query, "field", value != nullptr ? *value : std::string());
    field->addAttribute("name", name);
  }
  auto waiting = std::make_shared<Waiting>();
  waiting->read = std::move(read);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
      // The stanza has not been handed to the client yet, so it is freed here; its query and field
      // go with it.
      delete iq;
      return kResultNotRunning;
    }
    // Filed before the send, so even an immediate answer finds its record.
    waiting_[id] = waiting;
  }
  client_->trackID(this, id, context);
  client_->send(iq);
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers an answer that came before the wait began and wake-ups meant for other
  // calls. With ms at 0 or below it is only checked, without sleeping.
  if (!answered_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                          [&] { return waiting->done; })) {
    waiting_.erase(id);
    return kResultTimeout;
  }
  return waiting->result;
}

bool FieldRequests::FindField(const gloox::Tag* query, const std::string& name,
                              std::string& value) {
  if (query == nullptr) return false;
  for (const gloox::Tag* field : query->findChildren("field")) {
    if (field->findAttribute("name") == name) {
      value = field->cdata();
      return true;
    }
  }
  return false;
}

bool FieldRequests::handleIq(gloox::Tag*) { return false; }

bool FieldRequests::handleIqID(gloox::Tag* stanza, int) {
  const std::string id = stanza->findAttribute("id");
  const bool result = IsIqType(stanza, "result");
  if (!result && !IsIqType(stanza, "error")) return false;
  // Filled and signalled under the lock: the caller cannot give up between.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = waiting_.find(id);
  if (found == waiting_.end()) return true;  // late, or never ours
  const std::shared_ptr<Waiting> waiting = found->second;
  waiting_.erase(found);
  if (result) {
    // The reader runs with the mutex held, so it must not call Set, Get or Stop on this object. It
    // gets null when the answer has no query in this namespace.
    waiting->result = waiting->read ? waiting->read(stanza->findChild("query", "xmlns", ns_))
                                    : kResultSuccess;
  } else {
    waiting->result = StanzaErrorCode(stanza);
  }
  waiting->done = true;
  // All callers share one condition variable, so waking a single one could pick the wrong call.
  answered_.notify_all();
  return true;
}

}  // namespace im
