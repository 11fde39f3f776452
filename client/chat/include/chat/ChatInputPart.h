// The slot of a chat window for its input side: the send box with its tool
// bar, the send path and the media of shown messages (pictures fetched,
// voice messages played). The chat window owns one part, made when the
// window is created by the maker the program installs; without a maker the
// window has no input (a read-only conversation).
//
//   SetChatInputMaker([](IChatWindow& window) {
//     return std::make_unique<MyInput>(window);
//   });
//
// Threads: every operation of ChatInputPart is called on the window's UI
// thread; IChatWindow's operations are UI-thread unless marked otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "chat/ChatTypes.h"
#include "mfc/Wnd.h"

class CWebBrowser2;

// What a chat window offers its input part.
class IChatWindow {
 public:
  virtual ChatTargetKind Kind() const = 0;
  // The conversation key (ChatTypes.h) and the title the host gave it.
  virtual std::string Target() const = 0;
  virtual std::string DisplayName() const = 0;
  virtual HWND Handle() const = 0;
  // The message view; its page operations do nothing until the page loaded.
  virtual CWebBrowser2& View() = 0;
  // Any thread: a message queued for display, as received ones are.
  virtual void AppendMessage(const ChatMessageItem& item) = 0;
  // Any thread: a notice line ("发送太频繁." and the like).
  virtual void AddNotice(const std::string& text) = 0;
  // The page is scrolled to the bottom / the pictures fitted to the view
  // width once, shortly after (repeated requests restart the delay).
  virtual void ScrollToBottomSoon() = 0;
  virtual void FitImagesSoon() = 0;
  // Lays the window out again (after the send box changed its height).
  virtual void Relayout() = 0;
  // Heights the send box's split drag respects.
  virtual int MinViewHeight() const = 0;
  virtual int HistoryBandHeight() const = 0;

 protected:
  ~IChatWindow() = default;
};

class ChatInputPart {
 public:
  virtual ~ChatInputPart() = default;

  // The send box as a child of the window over `rect` (client coordinates),
  // WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN. False gives a window without
  // input.
  virtual bool Create(HWND parent, const gdi::RECT& rect) = 0;
  // The send box's window (its size is kept by the layout, which moves it).
  virtual HWND SendBox() const = 0;
  // The send button (1227) and the send-mode button (1229) were clicked.
  virtual void OnSend() = 0;
  virtual void OnSendMode() = 0;
  // Empties the input.
  virtual void ClearInput() = 0;
  // The chat host was shown or hidden; the font bar follows.
  virtual void OnHostShown(bool shown) = 0;
  // Record button shown (text layout) or hidden (call layout).
  virtual void ShowRecordButton(bool show) = 0;
  // A message was put on the page: its content (markup without style) and
  // sender; history true while the history is loaded.
  virtual void OnMessageShown(const std::string& sender, const std::string& markup, bool history) = 0;
  // The page was cleared (history false: by the user; true: before a
  // history load): queued, running and failed fetches are forgotten.
  virtual void OnPageCleared(bool history) = 0;
  // Fetches that failed and can be retried (the page menu's last item).
  virtual bool HasFailedDownloads() = 0;
  virtual void RetryFailedDownloads() = 0;
  // Voice elements of the page.
  virtual bool OnAudioPlay(const std::string& id) = 0;
  virtual bool OnAudioStop(const std::string& id) = 0;
  // A call begins: a voice-message playback stops, and with
  // `cancelRecording` a recording in progress is dropped.
  virtual void StopVoiceMessages(bool /*cancelRecording*/) {}
  // The window is going: finish what is queued for sending before it
  // returns (the window keeps its message loop running meanwhile).
  virtual void Shutdown() = 0;
};

using ChatInputMaker = std::function<std::unique_ptr<ChatInputPart>(IChatWindow& window)>;
// Installed once by the program before chat windows are made.
void SetChatInputMaker(ChatInputMaker maker);
std::unique_ptr<ChatInputPart> MakeChatInput(IChatWindow& window);
