// The client driver's file manager commands and events.
//
// Commands (answered "ok" or "error <what>"; HEX is the bytes in
// hexadecimal, "-" for none; TYPE the announced kind number, 1 chat picture):
//   file-send DEST TYPE FORMAT FILEID HEX   upload the bytes for user DEST
//   file-download TYPE FILEID               fetch an announced file
//   file-share-feature JID                  whether the client at the full
//                                           address JID offers file sharing:
//                                           "ok yes" or "ok no"
// Events ("event " and then):
//   file-ready FILEID                 the service announced a file
//   file-sent FILEID                  the whole file went up
//   file-received FILEID HEX          the whole file came down, with its bytes
//   file-send-failed FILEID           file-receive-failed FILEID
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class FeatureQuery;

namespace im {
class FileManager;
class IMClient;
}

class FileCommands {
 public:
  using EventSink = std::function<void(const std::string&)>;
  // `manager` may be null (no file manager): every command then fails.
  FileCommands(im::FileManager* manager, im::IMClient* client, EventSink sink);
  ~FileCommands();

  // True when `words[0]` is a file command; `reply` then holds the answer.
  bool Run(const std::vector<std::string>& words, std::string* reply);

 private:
  class Events;
  im::FileManager* manager_;
  std::unique_ptr<Events> events_;
  std::unique_ptr<FeatureQuery> features_;
};
