// Requests that a caller waits for, keyed by IQ id: one waiter per call, so
// an answer that comes after its caller gave up is dropped and never
// satisfies a later call.
//
//   auto waiter = table.Open(id, [&](const gloox::Tag* answer) { ...; return 0; });
//   client->trackID(handler, id, context); client->send(iq);
//   int result = table.Wait(waiter, ms);      // the reader's result, or 4
//
// The reader runs on the thread that completes the request (the parse
// thread), under the table's lock, and only while the caller still waits:
// it may write into the caller's destination.
#pragma once

#include <gloox/tag.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace im::contacts {

class RequestTable {
 public:
  using Reader = std::function<int(const gloox::Tag* answer)>;
  struct Waiter;

  std::shared_ptr<Waiter> Open(const std::string& id, Reader reader);
  // The reader's result, or 4 when no answer came within `ms`; the request
  // is closed either way.
  int Wait(const std::shared_ptr<Waiter>& waiter, int ms);
  // Hands the answer to the waiter of its id; false when none waits.
  bool Complete(const std::string& id, const gloox::Tag* answer);
  // Completes the waiter of `id` with `result` without reading an answer.
  bool Fail(const std::string& id, int result);

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<std::string, std::shared_ptr<Waiter>> open_;
};

}  // namespace im::contacts
