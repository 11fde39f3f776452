// An XMPP client that records what the managers send instead of sending it,
// and stanzas parsed from text, for feeding the managers their answers.
#pragma once

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "xmpp/IMClient.h"

namespace servicetest {

class RecordingClient : public im::IMClient {
 public:
  RecordingClient() : IMClient("localhost") {
    setJidUsername("10001");
    setResource("pc");
  }
  void send(gloox::Tag* tag) override {
    std::unique_ptr<gloox::Tag> owned(tag);
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(tag->findAttribute("id"));
    sent_.push_back(std::regex_replace(tag->xml(), std::regex("id='[^']+'"), "id='ID'"));
    changed_.notify_all();
  }
  // Waits (bounded only against a hang) until `count` stanzas were sent;
  // the id of the `count`th.
  std::string WaitSent(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ids_.size() >= count; });
    return ids_.size() >= count ? ids_[count - 1] : std::string();
  }
  std::string Sent(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < sent_.size() ? sent_[index] : std::string();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> sent_;
  std::vector<std::string> ids_;
};

class OneTag : public gloox::TagHandler {
 public:
  void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
  std::unique_ptr<gloox::Tag> tag_;
};

inline std::unique_ptr<gloox::Tag> Parse(const std::string& xml) {
  OneTag handler;
  gloox::Parser parser(&handler);
  std::string copy = xml;
  parser.feed(copy);
  return std::move(handler.tag_);
}

// An answer with `id` from the domain: "<iq type=TYPE id=ID>BODY</iq>".
inline std::unique_ptr<gloox::Tag> Answer(const std::string& type, const std::string& id,
                                          const std::string& body) {
  return Parse("<iq type='" + type + "' id='" + id + "' from='localhost'>" + body + "</iq>");
}

}  // namespace servicetest
