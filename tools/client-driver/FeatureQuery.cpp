/*
 * Sends one service discovery request and blocks the caller until the parse thread delivers its
 * answer or time runs out. Features numbers each request through current_, and handleIqID accepts
 * an answer only under that number. mutex_ guards the number, the done_ flag and the result.
 */
#include "FeatureQuery.h"

#include <chrono>

#include "xmpp/IMClient.h"

namespace {
constexpr const char* kNsDiscoInfo = "http://jabber.org/protocol/disco#info";
}

FeatureQuery::~FeatureQuery() { client_->removeIDHandler(this); }

std::optional<std::set<std::string>> FeatureQuery::Features(const std::string& jid, int ms) {
  int context;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    context = ++current_;
    done_ = false;
    features_.reset();
  }
  const std::string id = client_->getID();
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", jid);
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(kNsDiscoInfo);
  // Registered before sending, so that even an immediate answer finds its handler.
  client_->trackID(this, id, context);
  client_->send(iq);
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate catches an answer that arrived before this wait began, as well as spurious
  // wake-ups.
  answered_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_; });
  // A later answer to this request belongs to no one.
  ++current_;
  return done_ ? features_ : std::nullopt;
}

bool FeatureQuery::handleIqID(gloox::Tag* stanza, int context) {
  std::optional<std::set<std::string>> features;
  const gloox::Tag* query = stanza->findChild("query");
  if (stanza->findAttribute("type") == "result" && query != nullptr) {
    features.emplace();
    for (const gloox::Tag* feature : query->findChildren("feature")) {
      features->insert(feature->findAttribute("var"));
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a time-out current_ has moved on, so a late answer is consumed without touching the
    // result.
    if (context != current_) return true;
    features_ = std::move(features);
    done_ = true;
  }
  answered_.notify_all();
  return true;
}
