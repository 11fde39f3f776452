// A stand-in for the operator's chat or whiteboard hall, on 127.0.0.1 and
// free ports: per hall server a UDP discovery responder (answer delay and
// silence settable) answering with the server's TCP address, and the TCP
// hall itself: the 26-byte connection challenge with its 20-byte answer
// checked, the conference validation (pass or a chosen refusal), ping
// answers, chat relayed to the room or to one member with the sender's
// channel written in, stored chat replayed on a history request, and
// whiteboard records relayed unchanged to the other members (and, when
// asked, acknowledged to their sender), or, as a meeting service that keeps
// the board's history, numbered, kept and handed to a member that asks for
// what came after its highest number.
//
// Tests script it in process: they read what arrived, send any record or
// raw bytes to a connection, close connections, stop answering pings and
// change the validation answer.
//
// Threads: one thread of its own serves every socket; the scripting calls
// may come from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hall/WakePipe.h"

namespace hall {
namespace detail {
class Admissions;
}

class DataHall {
 public:
  enum class Content { kChat, kWhiteboard };
  static constexpr int32_t kNoAnswer = -1;
  struct ServerOptions {
    int answer_delay_ms = 0;
    bool answer_discovery = true;
  };
  struct Options {
    Content content = Content::kChat;
    std::vector<ServerOptions> servers{ServerOptions{}};
    uint32_t hall_session_id = 7002;
    // The pass of members the meeting service did not admit (Admit).
    std::string password = "hall-secret";
    // The key the challenge answer is made with; empty: the default key.
    std::string connection_key;
    // 0: validations pass when the session id and password match (30006 /
    // 30007 otherwise); 30005..30008: every validation gets this refusal;
    // kNoAnswer: validations go unanswered.
    int32_t refusal = 0;
    bool answer_pings = true;
    // Whiteboard: every drawing record is acknowledged to its sender with
    // its packet GUID and its head number as the queue number.
    bool acknowledge_whiteboard = false;
    // Whiteboard: the hall keeps the board's history. Every drawing record
    // gets the next number (1, 2, ...) in its head, the copies relayed and
    // the acknowledgement carry it, and a DRAW_HISTORY request is answered
    // to its sender alone with the kept records in its range (history
    // flagged) and an OLDDATA_DATARECEIVE_OK end marker; it is not relayed.
    bool keep_whiteboard_history = false;
    // Every frame the hall sends goes out one byte per write.
    bool split_frames = false;
    // false: decoded records are answered, relayed and counted
    // (received_count) but not kept, so received() stays empty and WaitFor
    // sees nothing; for long runs, whose hall would otherwise grow with
    // every record.
    bool keep_received = true;
  };
  // One record the hall decoded from a connection.
  struct Received {
    int connection;
    uint16_t channel;  // the connection's validated channel, 0 before
    int32_t type;
    std::string record;     // chat: the payload for 50001/50002; else the record bytes
    int32_t chat_type = 0;  // chat records: as sent
    uint16_t to = 0;        // chat records: the channel field as sent
  };

  explicit DataHall(Options options);
  ~DataHall();
  DataHall(const DataHall&) = delete;
  DataHall& operator=(const DataHall&) = delete;

  uint16_t discovery_port(int server) const;
  uint16_t tcp_port(int server) const;

  std::vector<Received> received();
  // How many records the hall decoded, kept or not.
  int64_t received_count();
  // Connections accepted so far (closed ones included), and those that
  // answered the challenge wrongly, and bad frames seen.
  int connections();
  int refused_challenges();
  int bad_frames();
  // Connections currently open.
  int open_connections();

  void SetRefusal(int32_t refusal);
  void SetAnswerPings(bool answer);
  // The meeting service admits a member: its validations for `session`
  // with `channel` must carry `pass` instead of the hall's password.
  void Admit(uint32_t session, uint16_t channel, const std::string& pass);
  // Closes connection `index` (or every open one for -1).
  void CloseConnection(int index);
  // Encodes `record` (a record as the sessions' encoders take it) and sends
  // it on connection `index`; false when it is closed or nothing was encoded.
  bool SendRecord(int index, const void* record);
  bool SendRaw(int index, const std::string& bytes);
  // The frame of a record in the hall's content (ChatPackets or WBPackets),
  // as the sessions' encoders write it; empty when nothing was encoded.
  static std::string EncodeFrame(Content content, const void* record);

  // The connection's index of the member validated on `channel`, or -1.
  int ConnectionOf(uint16_t channel);

  // Wait until `done` holds for what was received, or until so many
  // connections were accepted (bounds a hang only).
  bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool WaitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  struct Server;
  struct Connection;
  class Sink;
  void Serve();
  void OnDiscovery(Server& server);
  void OnAccept(Server& server);
  void OnReadable(Connection& connection);
  void OnRecord(Connection& connection, const char* data, int len);
  void OnValidation(Connection& connection, const char* data, int len);
  void OnChat(Connection& connection, const char* data, int len);
  void OnWhiteboard(Connection& connection, std::string record);
  void AnswerHistory(Connection& connection, const std::string& request);
  void SendFrame(Connection& connection, const std::string& frame);
  std::string Encode(const void* record);
  void SendDueAnswers();
  void Drop(Connection& connection);
  // Counts a decoded record and keeps it when the options say so (lock held).
  void Note(Received entry);

  Options options_;
  std::string key_;
  std::vector<std::unique_ptr<Server>> servers_;
  WakePipe wake_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Connection>> connections_;  // lock
  std::vector<Received> received_;                        // lock
  int64_t received_count_ = 0;                            // lock
  // Stored room and single messages for history requests: (from, chat type,
  // to, payload, time).
  struct Stored {
    uint16_t from;
    int32_t chat_type;
    uint16_t to;
    std::string payload;
    int64_t time;
  };
  std::vector<Stored> history_;  // lock
  // The kept whiteboard records (number n at n - 1), with their heads.
  std::vector<std::string> board_;  // lock
  int refused_challenges_ = 0;   // lock
  int bad_frames_ = 0;           // lock
  bool stop_ = false;            // lock
  // What the meeting service admitted (lock).
  std::unique_ptr<detail::Admissions> admissions_;
  std::thread thread_;
};

}  // namespace hall
