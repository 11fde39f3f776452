// Call tests' helpers: an XMPP client that records what it sends (request
// ids replaced by "ID") and stanzas parsed from text.
#pragma once

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "xmpp/IMClient.h"

namespace calltest {

class RecordingClient : public im::IMClient {
 public:
  explicit RecordingClient(const std::string& user = "10001") : IMClient("localhost") {
    setJidUsername(user);
    setResource("pc");
  }
  void send(gloox::Tag* tag) override {
    std::unique_ptr<gloox::Tag> owned(tag);
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(std::regex_replace(tag->xml(), std::regex("id='uid[0-9a-f]+'"), "id='ID'"));
    ids_.push_back(tag->findAttribute("id"));
  }
  // The real id of every stanza sent so far, in order.
  std::vector<std::string> Ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(sent_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> sent_;
  std::vector<std::string> ids_;
};

class OneTag : public gloox::TagHandler {
 public:
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

inline std::unique_ptr<gloox::Tag> Parse(std::string xml) {
  OneTag handler;
  gloox::Parser parser(&handler);
  parser.feed(xml);
  return std::move(handler.tag_);
}

}  // namespace calltest
