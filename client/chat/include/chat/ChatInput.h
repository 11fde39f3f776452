// The input side every chat window gets: the send box with its tools, the
// send path with its worker, the bookkeeping of the pictures and voice files
// of shown messages, and the voice player. The program installs it once:
//
//   InstallChatInput(services);   // after login, before chat windows are made
//
// Threads: a ChatInput lives on its chat window's UI thread; the parts it
// holds say which of their callbacks come from other threads, and those
// reach the window through PostToOwnerThread on the send box.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "chat/ChatInputPart.h"
#include "chat/ChatMediaFetch.h"
#include "chat/ChatSendBox.h"
#include "chat/ChatSendPath.h"
#include "chat/ChatTools.h"
#include "chat/VoicePlayback.h"

class CContactMgr;

// What the program hands every chat input. Members may be left empty; the
// input then goes without that service.
struct ChatInputServices {
  IMainFrame* mainFrame = nullptr;  // the hot-key table
  CContactMgr* contacts = nullptr;  // the history the sent messages go to
  // Delivers the messages; null: through the IM library into `contacts`.
  IChatMessageSender* sender = nullptr;
  CFileMgr* files = nullptr;
  ChatTools* tools = nullptr;
  engine::Interface* device = nullptr;
  engine::EngineWrapper* engine = nullptr;
  ChatFontStyle* style = nullptr;  // the user's text style, shared by every window
  // Runs before each window's input is made: the settings may have been
  // loaded (or changed) since the previous window.
  std::function<void()> refreshSettings;
  std::string skinFolder;
  std::function<std::string()> selfAccount;
  std::function<int64_t()> now;  // corrected clock, seconds since 1970
  std::function<int()> sendMessageType;  // "user_send_msg_type"; -1 while not loaded
  std::function<void(int)> setSendMessageType;
  // The send-key menu at the cursor: answers the chosen command or 0.
  std::function<int(HWND owner, const std::vector<SendModeItem>& items)> trackSendModeMenu;
  std::function<void(const std::string&)> showMessage;
  std::function<std::string(HWND owner, const std::string& filter)> choosePicture;
  std::function<void(bool)> enableMainWindow;
  std::function<void(bool)> showMainWindow;
  // Escape in the input: the main window's full-screen frame leaves full
  // screen (UI thread).
  std::function<void()> exitFullScreen;
  std::function<bool()> inMeeting;  // meeting chat only goes out then
  std::function<bool()> inCall;     // voice messages do not play then
};

class ChatInput : public ChatInputPart, private IChatSendHost, private IChatMediaView {
 public:
  ChatInput(IChatWindow& window, ChatInputServices services);
  ~ChatInput() override;

  // ChatInputPart (ClearInput also serves the send path)
  bool Create(HWND parent, const gdi::RECT& rect) override;
  HWND SendBox() const override;
  void OnSend() override;
  void OnSendMode() override;
  void ClearInput() override;
  void OnHostShown(bool shown) override;
  void ShowRecordButton(bool show) override;
  void OnMessageShown(const std::string& sender, const std::string& markup, bool history) override;
  void OnPageCleared(bool history) override;
  bool HasFailedDownloads() override;
  void RetryFailedDownloads() override;
  bool OnAudioPlay(const std::string& id) override;
  bool OnAudioStop(const std::string& id) override;
  void StopVoiceMessages(bool cancelRecording) override;
  void Shutdown() override;

  CUIChatSendBox* Box() { return box_.get(); }
  // The send path and the media bookkeeping start once the window knows its
  // conversation (null before).
  ChatSendPath* Path();
  ChatMediaFetch* Media();

 private:
  class Timers;

  // IChatSendHost
  void ShowOwnMessage(const std::string& markup, const std::string& css, int64_t time) override;
  void ShowPicture(const std::string& fileKey, const std::string& path, bool scroll) override;
  void AddNotice(const std::string& text) override;
  void FocusInput() override;
  std::string CurrentStyleCss() override;
  std::string WrapStyledText(const std::string& css, const std::string& markup) override;
  std::string EmotionTooltip(const std::string& name) override;
  int64_t CorrectedTime() override;
  void PostToUi(std::function<void()> task) override;

  IChatWindow& window_;
  const ChatInputServices services_;
  const std::string self_;
  std::unique_ptr<IChatMessageSender> ownSender_;
  IChatMessageSender* sender_ = nullptr;
  std::unique_ptr<CUIChatSendBox> box_;
  std::unique_ptr<Timers> timers_;
  bool hotKeyAdded_ = false;
  std::unique_ptr<ChatMediaFetch> media_;
  std::unique_ptr<VoicePlayer> player_;
  std::unique_ptr<ChatSendPath> path_;  // last: its worker ends first
};

// Makes every chat window's input a ChatInput with these services.
void InstallChatInput(ChatInputServices services);
