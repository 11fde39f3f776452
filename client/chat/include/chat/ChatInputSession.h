// What the chat windows of one login share on their input side: the media
// file manager, the emoticon picker and screen capture, the user's text
// style and send keys, the media engine. The main window makes one after
// login and installs it; every chat window made afterwards gets its input
// from it.
//
//   auto session = std::make_unique<ChatInputSession>(frame, contacts, settings);
//   session->Install();          // chat windows get a ChatInput from now on
//   ...
//   session.reset();             // at logoff, after the chat windows went
//
// Threads: made, used and destroyed on the main window's UI thread.
#pragma once

#include <memory>
#include <string>

#include "chat/ChatInput.h"
#include "chat/ChatTools.h"
#include "chat/ChatTypes.h"
#include "chat/FileMgr.h"

class IMainFrame;

// The per-user settings the input side reads and changes.
struct ChatInputSettings {
  int* sendMessageType = nullptr;    // "user_send_msg_type"; null: the session keeps its own (0)
  ChatFontStyle* style = nullptr;    // "user_font_style", as parsed; null: the default style
  std::function<void()> save;        // writes the per-user settings out
  std::function<void()> refresh;     // re-reads them before each chat window is made
};

class ChatInputSession {
 public:
  // `contacts` is the login's contact cache (the history the sent messages
  // go to); the file manager and the tools start for the frame's account.
  ChatInputSession(IMainFrame& frame, CContactMgr* contacts, ChatInputSettings settings);
  // Removes the maker, stops the file manager and the tools.
  ~ChatInputSession();
  ChatInputSession(const ChatInputSession&) = delete;
  ChatInputSession& operator=(const ChatInputSession&) = delete;

  // Every chat window made from now on gets its input from this session.
  void Install();
  const ChatInputServices& Services() const { return services_; }
  CFileMgr& Files() { return *files_; }

 private:
  // The chat pages' emoticon lookup and the picker's desktop, for the
  // picker of the moment.
  void SetUpEmotion();

  IMainFrame& frame_;
  const ChatInputSettings settings_;
  ChatFontStyle defaultStyle_;
  int defaultSendMessageType_ = 0;  // Enter sends
  std::unique_ptr<CFileMgr> files_;
  ChatTools tools_;
  ChatInputServices services_;
};
