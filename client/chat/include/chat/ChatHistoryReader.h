// Reads a conversation's stored history for its chat window on a thread of
// its own, newest first, and hands the rows over ready to be shown: the
// newest page at once, then the rest in slices, so that the window's
// thread never waits for the store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat/ChatTypes.h"

class CContactMgr;

// One stored message as the page shows it.
struct ChatHistoryRow {
  std::string sender;
  std::string displayName;
  std::string avatarPath;
  std::string dateTime;  // local "%Y-%m-%d %H:%M:%S"
  std::string text;      // the message's markup without its style
  std::string css;
};

struct ChatHistoryRequest {
  ChatTargetKind kind = ChatTargetContact;
  std::string target;
  int64_t from = 0;
  int64_t to = 0;
  int count = 0;  // 0: the whole range
};

class ChatHistoryReader {
 public:
  // `ready` runs on the reader's thread each time rows are waiting; the
  // host takes them with TakeRows on its own thread.
  ChatHistoryReader(CContactMgr* contacts, std::function<void()> ready);
  ~ChatHistoryReader();
  ChatHistoryReader(const ChatHistoryReader&) = delete;
  ChatHistoryReader& operator=(const ChatHistoryReader&) = delete;

  // Starts reading; a read still running is dropped, and rows of it not
  // taken yet are never handed over. Any thread.
  void Start(const ChatHistoryRequest& request);
  // Drops the current read: nothing more of it is handed over. Any thread.
  void Cancel();
  // The next slice of the current read, newest first (empty when none is
  // waiting). `done` is set once the read's last slice has been taken.
  std::vector<ChatHistoryRow> TakeRows(bool* done);
  // True from Start until the last slice was taken.
  bool Busy();

 private:
  void Run();
  // Reads `count` rows (0: all) of the request, newest first, shaped for
  // the page.
  std::vector<ChatHistoryRow> Read(const ChatHistoryRequest& request, int count);
  // False once the read that began as `load` was replaced or stopped.
  bool Deliver(uint64_t load, std::vector<ChatHistoryRow> rows, bool last);

  CContactMgr* contacts_;
  std::function<void()> ready_;
  std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  bool stop_ = false;
  bool pending_ = false;  // a request waits for the thread
  ChatHistoryRequest request_;
  uint64_t load_ = 0;  // the current read's number
  std::deque<std::vector<ChatHistoryRow>> slices_;
  bool lastQueued_ = true;  // the current read's last slice is in slices_
  bool busy_ = false;
  std::thread thread_;
};
