// A whiteboard pane and a meeting link that record what the host does.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/Monitor.h"
#include "wbhost/EBoardHost.h"

namespace wbhost_test {

// Stands in for the two sides a host talks to and logs each call, so tests can check what was
// drawn, shown or sent. Both fakes change their state inside a monitor, which lets a test wait for
// a call made on the host's sender thread. The link's three ways of sending meet in Take, which
// logs the packet, picks the result and then runs an optional hook. Ack and Incoming build the
// packets that go the other way, from the service to the host.
struct FakePane : wbhost::BoardPane {
  void ReceiveWBData(const uint8_t* packet, size_t size, bool show) override {
    std::vector<uint8_t> copy(packet, packet + size);
    events.Update([&] {
      applied.push_back(copy);
      shown.push_back(show);
    });
  }
  void SetShowRecv(bool show) override {
    events.Update([&] { show_recv = show; });
  }
  void ResetBoard() override {
    events.Update([&] { ++resets; });
  }
  void EnableWindow(bool enable) override {
    events.Update([&] { enabled = enable; });
  }
  // wait_text is what shows now, while wait_texts keeps the whole sequence, so a test can still
  // find a text that has since been replaced or hidden.
  void ShowWaitText(const std::string& text) override {
    events.Update([&] {
      wait_text = text;
      wait_texts.push_back(text);
    });
  }
  void HideWaitText() override {
    events.Update([&] { wait_text.clear(); });
  }
  void PostNotice(const std::string& text) override {
    events.Update([&] { notices.push_back(text); });
  }

  size_t Applied() {
    return events.Read([&] { return applied.size(); });
  }
  // The op (record byte 17) of every applied record.
  std::vector<int> AppliedOps() {
    // Applied packets keep their 15-byte head, so the op is at byte 32; a packet too short to have
    // one gives -1.
    return events.Read([&] {
      std::vector<int> ops;
      for (const auto& record : applied)
        ops.push_back(record.size() > 15 + 17 ? record[15 + 17] : -1);
      return ops;
    });
  }

  testsupport::Monitor events;
  std::vector<std::vector<uint8_t>> applied;
  std::vector<bool> shown;
  std::vector<std::string> wait_texts;
  std::vector<std::string> notices;
  std::string wait_text;
  bool show_recv = true;
  bool enabled = true;
  int resets = 0;
};

// Answers every send with `answer` (null: whole) and keeps what went out.
struct FakeLink : wbhost::BoardLink {
  struct Sent {
    std::string kind;  // "all", "to" or "request"
    std::string member;
    std::vector<uint8_t> packet;
  };
  int SendWBPacket(const std::string&, uint8_t* packet, int length) override {
    return Take("all", "", packet, length);
  }
  int SendWBPacketTo(const std::string&, const std::string& member, uint8_t* packet,
                     int length) override {
    return Take("to", member, packet, length);
  }
  int RequestWBHistory(const std::string&, const std::string& member, uint8_t* packet,
                       int length) override {
    return Take("request", member, packet, length);
  }
  // Logs before it answers: failed attempts stay in `sent` too, and `call` is 1 for the first
  // send, counted over all three kinds.
  int Take(const char* kind, const std::string& member, uint8_t* packet, int length) {
    std::vector<uint8_t> copy(packet, packet + length);
    int taken = length;
    std::function<void(const std::vector<uint8_t>&)> after;
    events.Update([&] {
      sent.push_back({kind, member, copy});
      if (answer) taken = answer(kind, static_cast<int>(sent.size()), length);
      // Copied under the monitor, so SetAfterSend can replace the hook while this call still runs
      // the old one.
      after = after_send;
    });
    // Outside the monitor: the hook may block the sender.
    if (after) after(copy);
    // Returned only after the hook, so whatever the hook does happens before the host learns the
    // result.
    return taken;
  }
  // Sets the hook while the host's sender thread may be sending.
  void SetAfterSend(std::function<void(const std::vector<uint8_t>&)> hook) {
    events.Update([&] { after_send = std::move(hook); });
  }
  size_t Count() {
    return events.Read([&] { return sent.size(); });
  }
  std::vector<Sent> All() {
    return events.Read([&] { return sent; });
  }

  testsupport::Monitor events;
  std::vector<Sent> sent;
  std::function<int(const std::string& kind, int call, int length)> answer;  // under the monitor
  std::function<void(const std::vector<uint8_t>&)> after_send;  // under the monitor
};

// An acknowledgement of the record `record` with `number`.
inline std::vector<uint8_t> Ack(const std::vector<uint8_t>& record, uint32_t number) {
  // 4 bytes of type, 4 of length, 16 of packet GUID and 4 of number; unlike other packets it has
  // no 15-byte head.
  std::vector<uint8_t> ack(28, 0);
  const int32_t net_type = 60002, length = 28;
  std::memcpy(ack.data(), &net_type, 4);
  std::memcpy(ack.data() + 4, &length, 4);
  // The GUID is at bytes 1 to 16 of the record, so `record` must be passed without a packet head
  // and hold at least 17 bytes.
  std::memcpy(ack.data() + 8, record.data() + 1, 16);
  std::memcpy(ack.data() + 24, &number, 4);
  return ack;
}

// A received packet: netType 60001, the head and the record.
inline std::vector<uint8_t> Incoming(const std::vector<uint8_t>& record, uint32_t number,
                                     int type = -1) {
  std::vector<uint8_t> packet(15 + record.size(), 0);
  // The length covers the head as well: a 123-byte record gives 138.
  const int32_t net_type = 60001, length = static_cast<int32_t>(15 + record.size());
  std::memcpy(packet.data(), &net_type, 4);
  std::memcpy(packet.data() + 4, &length, 4);
  // An explicit type wins; otherwise it is the record's op at byte 17, or 0 if the record is too
  // short to have one.
  packet[8] = static_cast<uint8_t>(type >= 0 ? type : (record.size() > 17 ? record[17] : 0));
  std::memcpy(packet.data() + 9, &number, 4);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!record.empty()) std::memcpy(packet.data() + 15, record.data(), record.size());
  return packet;
}

}  // namespace wbhost_test
