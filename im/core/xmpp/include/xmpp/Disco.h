// The client's service-discovery responder: answers "disco#info" requests
// with its identity and features and "jabber:iq:version" requests with the
// software name and version.
//
// Threads: answers run on "ClientBase::ParseThread"; the setters may be
// called on any thread.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "xmpp/Handlers.h"
#include "os/Sync.h"

namespace gloox {
inline namespace quorvane {

class ClientBase;

class Disco : public IqHandler {
 public:
  explicit Disco(ClientBase* parent);
  ~Disco() override;
  Disco(const Disco&) = delete;
  Disco& operator=(const Disco&) = delete;

  void setVersion(const std::string& name, const std::string& version);
  void setIdentity(const std::string& category, const std::string& type);
  void addFeature(const std::string& feature);
  void removeFeature(const std::string& feature);
  std::set<std::string> features() const;

  bool handleIq(Tag* stanza) override;
  bool handleIqID(Tag* /*stanza*/, int /*context*/) override { return false; }

 private:
  ClientBase* parent_;
  mutable os::PlainMutex mutex_;
  std::string name_ GUARDED_BY(mutex_), version_ GUARDED_BY(mutex_),
      category_ GUARDED_BY(mutex_) = "client", type_ GUARDED_BY(mutex_) = "bot";
  std::set<std::string> features_ GUARDED_BY(mutex_);
};

}  // namespace quorvane
}  // namespace gloox
