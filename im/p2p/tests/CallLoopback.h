// Two call objects of one process wired together: a wire that hands each
// stanza to the other side on its own thread (as the XMPP parse thread
// would), clients that send through it, and the channels of the second
// side from allocators of their own (the first side's media kinds would
// share its ports).
#pragma once

#include <gloox/tag.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CallTestSupport.h"
#include "P2PVoiceImpl.h"
#include "net/transport/TransportContext.h"
#include "network/session/PeerChannels.h"
#include "network/session/SessionContext.h"
#include "xmpp/IMClient.h"

namespace calltest {

using p2p::P2PVoiceImpl;

// Carries stanzas from one side to the other on its own thread, one at a
// time, with the sender's address set as a server would.
class Wire {
 public:
  Wire() : thread_([this] { Run(); }) {}
  ~Wire() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Deliver(P2PVoiceImpl* to, std::string from, std::string xml) {
    std::lock_guard lock(mutex_);
    queue_.push_back({to, std::move(from), std::move(xml)});
    changed_.notify_all();
  }
  // Waits until everything sent so far (and what it caused) was handled.
  bool Drain() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return queue_.empty() && !busy_; });
  }
  // Stanzas to `to` whose text holds `text` wait, in order, until Release
  // (a server that delivers one of them late).
  void Hold(P2PVoiceImpl* to, std::string text) {
    std::lock_guard lock(mutex_);
    hold_to_ = to;
    hold_text_ = std::move(text);
  }
  // Stanzas whose text satisfies `drop` are lost (a path the server or the
  // network never lets through); an empty function lets everything pass.
  void DropWhere(std::function<bool(const std::string&)> drop) {
    std::lock_guard lock(mutex_);
    drop_ = std::move(drop);
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_to_ = nullptr;
    queue_.insert(queue_.begin(), held_.begin(), held_.end());
    held_.clear();
    changed_.notify_all();
  }
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits until a stanza handed over (as sent) satisfies `match`.
  template <class Match>
  bool WaitForStanza(Match match) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const std::string& xml : stanzas_) {
        if (match(xml)) return true;
      }
      return false;
    });
  }

 private:
  struct Item {
    P2PVoiceImpl* to;
    std::string from, xml;
  };
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return done_ || !queue_.empty(); });
      if (done_) return;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      if (drop_ && drop_(item.xml)) continue;
      if (hold_to_ != nullptr && item.to == hold_to_ &&
          item.xml.find(hold_text_) != std::string::npos) {
        held_.push_back(std::move(item));
        continue;
      }
      busy_ = true;
      lock.unlock();
      Hand(item);
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }
  void Hand(const Item& item) {
    std::unique_ptr<gloox::Tag> parsed = Parse(item.xml);
    if (!parsed || item.to == nullptr) return;
    gloox::Tag* iq = parsed.get();
    iq->addAttribute("from", item.from);
    const std::string type = iq->findAttribute("type");
    std::string action;
    if (type == "set") {
      gloox::Tag* si = iq->findChild("si", "xmlns", p2p::kSiNamespace);
      if (si != nullptr && si->findChild("media") != nullptr) {
        action = si->findChild("media")->findAttribute("action");
      }
      item.to->handleIq(im::UID(item.from), si, iq->findAttribute("id"));
    } else {
      action = type;
      item.to->handleIqID(iq, 0);
    }
    std::lock_guard lock(mutex_);
    seen_.push_back(im::UID(item.from).UserName() + " " + action);
    stanzas_.push_back(item.xml);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::vector<Item> held_;
  P2PVoiceImpl* hold_to_ = nullptr;
  std::string hold_text_;
  std::function<bool(const std::string&)> drop_;
  std::vector<std::string> seen_;
  std::vector<std::string> stanzas_;
  bool busy_ = false;
  bool done_ = false;
  std::thread thread_;
};

class WiredClient : public im::IMClient {
 public:
  WiredClient(Wire* wire, const std::string& user) : IMClient("localhost"), wire_(wire) {
    setJidUsername(user);
    setResource("pc");
  }
  void Connect(P2PVoiceImpl* peer) { peer_ = peer; }
  void send(gloox::Tag* tag) override {
    std::unique_ptr<gloox::Tag> owned(tag);
    wire_->Deliver(peer_, jid().full(), tag->xml());
  }

 private:
  Wire* wire_;
  P2PVoiceImpl* peer_ = nullptr;
};

// A side's channels from allocators of its own media kinds (another side in
// the process would share its ports otherwise).
template <class Channel>
network::session::PeerChannelMaker ChannelsOfKinds(int rtp_kind, int rtcp_kind) {
  network::session::PeerChannelMaker maker;
  maker.make_pair = [rtp_kind, rtcp_kind](bool, int flags) -> network::session::PeerChannelPair {
    network::transport::TransportContext* context =
        network::session::SessionContext::Instance()->GetTransportContext();
    network::base::MessageQueue* dispose =
        network::transport::TransportContext::GetMessageThreadPool();
    auto make = [&](int kind) {
      return std::make_unique<network::session::TransportChannelLink>(
          std::make_unique<Channel>(context->GetPortAllocator(kind), context->scheduler(), flags),
          dispose);
    };
    return {make(rtp_kind), make(rtcp_kind)};
  };
  maker.stop_ports = [](bool, bool) {};
  return maker;
}

// The second side's voice channels.
inline network::session::PeerChannelMaker SecondSideChannels() {
  return ChannelsOfKinds<network::transport::VoiceChannel>(network::transport::kMediaScreen,
                                                           network::transport::kMediaPicture);
}

// The second side's video channels, from allocators no other side uses.
inline network::session::PeerChannelMaker SecondSideVideoChannels() {
  return ChannelsOfKinds<network::transport::VideoChannel>(network::transport::kMediaChat,
                                                           network::transport::kMediaWhiteboard);
}

}  // namespace calltest
