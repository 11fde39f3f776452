// Named values stored on the server: the blocking set and get requests of
// the application-property and user-setting managers, one IQ each, whose
// "query" in the manager's namespace holds "field" children (attribute
// "name", the value as text).
//
// Threads: Set/Get block the caller (never "ClientBase::ParseThread") until
// the answer or the time-out; answers arrive on "ClientBase::ParseThread".
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "xmpp/Handlers.h"

namespace im {

class IMClient;

class FieldRequests : public gloox::IqHandler {
 public:
  // Reads a result answer's "query" into the caller's out value; returns
  // the call's result (0, or a code such as 29). Runs on the parse thread.
  using ReadAnswer = std::function<int(const gloox::Tag* query)>;

  FieldRequests(IMClient* client, std::string ns);
  ~FieldRequests() override;
  FieldRequests(const FieldRequests&) = delete;
  FieldRequests& operator=(const FieldRequests&) = delete;

  // Removes the routes from the client; waiting calls end with their
  // time-out.
  void Stop();

  // A set of one field. `context`: the operation's place in its interface.
  int Set(int context, const std::string& name, const std::string& value, int ms);
  // A get of one field, or of every field when `name` is empty; `read`
  // fills the caller's out value from a result answer.
  int Get(int context, const std::string& name, const ReadAnswer& read, int ms);

  // The text of the field `name` in `query`; false when it is absent.
  static bool FindField(const gloox::Tag* query, const std::string& name, std::string& value);

  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;

 private:
  // One waiting call, owned jointly by the caller and the id map, so an
  // answer racing the time-out never touches a freed record.
  struct Waiting {
    bool done = false;
    int result = -1;
    ReadAnswer read;
  };
  int Send(int context, const std::string& type, const std::string& name,
           const std::string* value, ReadAnswer read, int ms);

  IMClient* client_;
  const std::string ns_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<std::string, std::shared_ptr<Waiting>> waiting_;
  bool stopped_ = false;
};

}  // namespace im
