// A member's whiteboard path through the hall stand-in, as the meeting
// service gives it: one hall session whose records reach the member's host.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hall/DataHall.h"
#include "net/base/Sigslot.h"
#include "network/session/ConferenceSession.h"
#include "network/session/MeetingDataSessions.h"
#include "network/session/SessionEntry.h"
#include "network/session/WhiteBoardRecord.h"
#include "testsupport/Monitor.h"
#include "wbhost/EBoardHost.h"

namespace wbhost_test {

using namespace network::session;

// The meeting service's whiteboard path: one hall session. The hall carries
// every record to every other member, so a send to one member or a history
// request goes to all of them.
class HallLink : public wbhost::BoardLink, public sigslot::has_slots<> {
 public:
  HallLink(::hall::DataHall& hall, uint16_t channel, std::string meeting)
      : HallLink(hall.discovery_port(0), channel, std::move(meeting)) {}
  // A hall in another process, by its discovery port on 127.0.0.1.
  HallLink(uint16_t discovery_port, uint16_t channel, std::string meeting)
      : meeting_(std::move(meeting)), session_(CreateWBSession(WBSessionManager::GetInstance())) {
    session_->SetChannelId(channel);
    session_->SignalSessionResult.connect(this, &HallLink::OnResult);
    session_->SignalWBData.connect(this, &HallLink::OnData);
    session_->Start({network::base::SocketAddress("127.0.0.1", discovery_port)}, 1, 2,
                    "hall-secret");
  }
  ~HallLink() override {
    Attach(nullptr);
    disconnect_all();
  }
  void Attach(wbhost::EBoardHost* host) {
    std::lock_guard<std::mutex> lock(host_lock_);
    host_ = host;
  }
  // Waits (bounded by `limit`) for a record to arrive after `seen` had.
  bool WaitForArrival(uint64_t seen, std::chrono::milliseconds limit) {
    return arrivals_.WaitFor([&] { return arrived_ > seen; }, limit);
  }
  uint64_t Arrived() {
    uint64_t count = 0;
    arrivals_.Read([&] { count = arrived_; });
    return count;
  }
  bool WaitUntilValidated() {
    return events_.WaitFor([&] { return validated_; });
  }
  int SendWBPacket(const std::string&, uint8_t* packet, int length) override {
    return session_->SendData(reinterpret_cast<_WhiteBoardPacket*>(packet), length);
  }
  int SendWBPacketTo(const std::string& meeting, const std::string&, uint8_t* packet,
                     int length) override {
    return SendWBPacket(meeting, packet, length);
  }
  int RequestWBHistory(const std::string& meeting, const std::string&, uint8_t* packet,
                       int length) override {
    return SendWBPacket(meeting, packet, length);
  }

 private:
  void OnResult(uint16_t, bool ok) {
    events_.Update([&] { validated_ = validated_ || ok; });
  }
  void OnData(const char* data, int32_t length) {
    {
      std::lock_guard<std::mutex> lock(host_lock_);
      if (host_) host_->OnWBData(meeting_, reinterpret_cast<const uint8_t*>(data), length);
    }
    arrivals_.Update([&] { ++arrived_; });
  }

  std::string meeting_;
  std::unique_ptr<IWBSession> session_;
  testsupport::Monitor events_;
  bool validated_ = false;
  testsupport::Monitor arrivals_;
  uint64_t arrived_ = 0;
  std::mutex host_lock_;
  wbhost::EBoardHost* host_ = nullptr;
};

}  // namespace wbhost_test
