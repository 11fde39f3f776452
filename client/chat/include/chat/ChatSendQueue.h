// The send queue of one chat window: the messages the user posted, in
// order, each waiting until the uploads of its pictures and voice file have
// ended. A message whose uploads all succeeded (or that has none) is ready;
// one whose upload failed is given back as failed; a message still waiting
// lets the ready ones behind it go first.
//
//   ChatSendQueue queue;
//   queue.Append(record);                  // UI thread, before its uploads start
//   queue.OnUploadEnded(key, true);        // the file manager's threads
//   ChatSendRecord next;
//   while (queue.WaitNext(next) != ChatSendQueue::Next::Stopped) { … }  // the worker
//
// Threads: every operation may be called on any thread; one lock guards the
// records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "chat/ChatTypes.h"

struct ChatSendRecord {
  ChatTargetKind kind = ChatTargetContact;
  std::string target;        // the conversation key
  std::string plainText;     // for receivers that show plain text
  std::string styledMarkup;  // "<p style='…' >markup</p>": sent and stored
  // Files of the message whose upload has not ended: file key → "" once its
  // upload failed; a key goes when its upload succeeded.
  std::map<std::string, std::string> pendingUploads;
  int64_t time = 0;  // seconds since 1970, corrected clock, at posting
};

class ChatSendQueue {
 public:
  // How long a stopping queue still waits for running uploads before it
  // gives their messages up as failed; only bounds the close of a window.
  static constexpr std::chrono::milliseconds kStopUploadWait{60000};

  enum class Next {
    Ready,    // `record` is to be sent
    Failed,   // `record` lost an upload (or the stop gave up waiting for one)
    Stopped,  // stop requested and nothing left
  };

  void Append(ChatSendRecord record);
  // The end of an upload, for every queued record that waits for the key.
  void OnUploadEnded(const std::string& fileKey, bool succeeded);
  // Waits until a record is ready or failed (taking it out) or the queue is
  // stopped and empty. After RequestStop the records still waiting get
  // kStopUploadWait; after Abandon none.
  Next WaitNext(ChatSendRecord& record);
  // Sends what was queued, then stops.
  void RequestStop();
  // Stops at once; queued records are dropped (the program is ending).
  void Abandon();
  size_t Size();

 private:
  static bool Waiting(const ChatSendRecord& record);
  static bool Failed(const ChatSendRecord& record);

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<ChatSendRecord> records_;  // guarded by lock_
  bool stopping_ = false;               // guarded by lock_
  bool abandoned_ = false;              // guarded by lock_
  std::chrono::steady_clock::time_point stopDeadline_;  // guarded by lock_
};
