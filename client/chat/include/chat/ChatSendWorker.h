// The send worker of a chat window: takes the messages of its send queue in
// turn and delivers them through the IM library's manager for the
// conversation's kind, writing each delivered message into the local
// history.
//
//   ImChatMessageSender sender(contacts, self, [&] { return inMeeting; });
//   ChatSendWorker worker(queue, sender, [&](const std::string& notice) { … });
//   worker.Start();
//   …
//   worker.Stop();  // sends what was queued, then ends
//
// Threads: the worker runs on its own thread ("CUIChatWnd::SendMsgProc");
// the sender and the failure callback are called there, with no lock held.
#pragma once

#include <functional>
#include <string>

#include "chat/ChatSendQueue.h"
#include "shell/CoolingThread.h"

class CContactMgr;

// Delivers one message. Called on the send worker's thread.
class IChatMessageSender {
 public:
  enum class Outcome {
    Sent,     // handed to the network and stored in the history
    Failed,   // the library refused it; nothing stored
    Dropped,  // nowhere to send it now (a meeting the user is not in)
  };
  virtual Outcome Deliver(const ChatSendRecord& record) = 0;
  virtual ~IChatMessageSender() = default;
};

// The notice the window shows when a message it showed did not go out.
inline constexpr char kSendFailedNotice[] = "消息发送失败.";

// Through the process's IM root object: every use of a manager is one
// getter and one Release around a single call. Texts go to the library as
// UTF-16, the history gets the styled markup under the own account.
class ImChatMessageSender : public IChatMessageSender {
 public:
  // `inMeeting` says whether the user takes part in a meeting now (meeting
  // chat only goes out then).
  ImChatMessageSender(CContactMgr& history, std::string selfAccount, std::function<bool()> inMeeting);
  Outcome Deliver(const ChatSendRecord& record) override;

 private:
  CContactMgr& history_;
  const std::string self_;
  const std::function<bool()> inMeeting_;
};

class ChatSendWorker {
 public:
  // `onFailed` hears (on the worker's thread) of every message that was
  // shown but did not go out: a lost upload or a refused send.
  ChatSendWorker(ChatSendQueue& queue, IChatMessageSender& sender,
                 std::function<void(const ChatSendRecord&)> onFailed);
  ~ChatSendWorker();
  ChatSendWorker(const ChatSendWorker&) = delete;
  ChatSendWorker& operator=(const ChatSendWorker&) = delete;

  bool Start();
  // Sends what is queued (waiting a bounded time for running uploads), then
  // returns with the thread ended.
  void Stop();
  // Ends without sending what is left (the program is ending).
  void Abandon();

 private:
  static unsigned SendMsgProc(void* self);
  void Run();

  ChatSendQueue& queue_;
  IChatMessageSender& sender_;
  const std::function<void(const ChatSendRecord&)> onFailed_;
  CoolingThread thread_;  // last: the worker ends before the members above go
};
