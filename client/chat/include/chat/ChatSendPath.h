// The road of a message the user sends from a chat window: the send command
// reads what the send box holds, guards against sending too fast, shows the
// message in the page at once, queues it for the window's send worker and
// hands its pictures and voice file to the media file manager for upload.
// Voice messages enter the same road from the recorder.
//
//   ChatSendPath path(ChatTargetContact, "bob@localhost", window, &files, sender);
//   path.Start();
//   path.OnSend(sendBox.GetContent(), GetTickCount());   // the send button, Enter
//   path.OnVoiceRecorded(key, file, 3000);                // the recorder's thread
//
// Threads: OnSend, PostChatMessage and the host's calls run on the UI
// thread, except where IChatSendHost says otherwise; OnVoiceRecorded runs on
// the recorder's thread. Messages go out on the send worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "chat/ChatSendQueue.h"
#include "chat/ChatSendWorker.h"
#include "chat/ChatTypes.h"
#include "chat/FileMgr.h"
#include "chat/SendRateLimit.h"

// What the send box holds when the user sends.
struct ChatSendContent {
  std::string id;  // a new GUID text per read; not used on the road
  // File key → local path of every picture or voice file of the message.
  std::map<std::string, std::string> pictures;
  std::string plainText;  // made from the markup when empty
  std::string markup;     // the chat markup; empty: nothing to send
};

// What the road needs of its chat window.
class IChatSendHost {
 public:
  // ---- UI thread
  // The user's own message, shown at once with the CSS of the text style
  // and the time it was posted (seconds since 1970, corrected clock).
  virtual void ShowOwnMessage(const std::string& markup, const std::string& css, int64_t time) = 0;
  // Puts a picture into the page element of its file key; `scroll` when it
  // is the last picture of the message (the page then scrolls to the end).
  virtual void ShowPicture(const std::string& fileKey, const std::string& path, bool scroll) = 0;
  // A line in the window's notice queue.
  virtual void AddNotice(const std::string& text) = 0;
  virtual void ClearInput() = 0;
  virtual void FocusInput() = 0;
  // The user's text style as CSS, and a markup wrapped with that style.
  virtual std::string CurrentStyleCss() = 0;
  virtual std::string WrapStyledText(const std::string& css, const std::string& markup) = 0;
  // The default group's tool tip of an emoticon; "" without one.
  virtual std::string EmotionTooltip(const std::string& name) = 0;
  virtual int64_t CorrectedTime() = 0;

  // ---- any thread
  // Runs `task` later on the UI thread (dropped when the window has gone).
  virtual void PostToUi(std::function<void()> task) = 0;

 protected:
  ~IChatSendHost() = default;
};

inline constexpr char kSendTooFastNotice[] = "发送太频繁.";
// A temporary chat has no file service: pictures and voice stay home.
inline constexpr char kTemporaryMediaNotice[] = "临时会话中不能发送图片和语音.";

// The plain text of a message made of its markup: "[语音]", "[视频]",
// "[图片]", "[地图]" for those tags, "[" + the trimmed tool tip + "]" for an
// emoticon with one, the text of the runs, nothing for anything else.
std::string SynthesizePlainText(const std::string& markup,
                                const std::function<std::string(const std::string& name)>& tooltip);

class ChatSendPath : public IFileReceive {
 public:
  enum class SendResult {
    Empty,    // nothing in the box; the box keeps the focus
    TooFast,  // refused by the rate limit; the box keeps its content
    Refused,  // pictures or voice in a temporary chat; the box keeps its content
    Posted,
  };

  // `files` may be null (nothing is uploaded then); `limit` is the
  // process-wide guard unless a test gives its own.
  ChatSendPath(ChatTargetKind kind, std::string target, IChatSendHost& host, CFileMgr* files,
               IChatMessageSender& sender, SendRateLimit& limit = SendRateLimit::Shared());
  ~ChatSendPath();  // sends what was queued, then returns
  ChatSendPath(const ChatSendPath&) = delete;
  ChatSendPath& operator=(const ChatSendPath&) = delete;

  // Starts the send worker; false when it could not be started.
  bool Start();

  SendResult OnSend(const ChatSendContent& content, uint32_t nowTick);
  // Shows the own message and queues it; its files are uploaded.
  void PostChatMessage(const std::string& plainText, const std::map<std::string, std::string>& pictures,
                       const std::string& markup);
  // The recorder wrote a voice file (its thread): it is sent as a voice tag.
  void OnVoiceRecorded(const std::string& fileKey, const std::string& path, int32_t durationMs);

  // The file key of the last file of the message most recently posted.
  const std::string& LastMediaId() const { return lastMediaId_; }
  size_t QueuedMessages() { return queue_.Size(); }

  // IFileReceive: upload results decide whether queued messages go out.
  void OnFileReceived(const std::string& fileKey, const std::string& path) override;
  void OnFileSent(const std::string& fileKey, bool succeeded) override;

 private:
  void SendVoice(const std::string& fileKey, int32_t durationMs);

  const ChatTargetKind kind_;
  const std::string target_;
  IChatSendHost& host_;
  CFileMgr* const files_;
  SendRateLimit& limit_;
  std::string lastMediaId_;
  // Tasks posted to the UI thread check it: a window that has gone drops them.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  ChatSendQueue queue_;
  ChatSendWorker worker_;  // after the queue: it ends first
};
