// The chat host as the main window hosts it: made by the main window's maker
// for MainPaneKind::kChatHost (registered by this library), it takes the
// login's contact cache from the contacts pane and receives the IM
// library's chat messages and call events while it exists; it follows the
// main window's connection for the calls.
//
// Threads: made and called by the main window on the UI thread.
#pragma once

#include <memory>

#include "chat/ChatContainerWnd.h"
#include "chat/ChatInputSession.h"
#include "shell/MainFrameParts.h"

class ChatHostPane : public IMainFramePane, public IChatHostPane, public IConnect {
 public:
  // How long the pane waits for the IM library to start before it registers
  // its callbacks (the program starts it on a worker at the same time).
  static constexpr int kLibraryStartWaitMs = 10000;

  explicit ChatHostPane(IMainFrame& frame);
  ~ChatHostPane() override;

  bool CreatePane(ui::HWND parent, const gdi::RECT& rect, int id) override;
  ui::HWND PaneWindow() const override;

  CUIChatContainerWnd* ChatHost() override { return host_.get(); }

  // IConnect: a call whose media is not up ends with the link; every call
  // ends with the session.
  void OnConnectionLost() override;
  void OnSessionEnd() override;

 private:
  // Takes the contact cache from the contacts pane and registers with the
  // IM library; the contacts pane is made after the chat host, so this may
  // run from the UI thread's queue after the main window's creation.
  void Attach();
  void Register();
  void Unregister();
  // The call UI's call pane and pop-up for the conversations and the host.
  void InstallCallUi();
  // The user's style from "user_font_style" when that text changed (the
  // settings load after login), and back into it.
  void RefreshStyle();
  void StoreStyle();

  IMainFrame& frame_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The input side of every chat window of this login; it outlives the
  // windows that use it.
  std::unique_ptr<ChatInputSession> input_;
  // The user's text style every chat window shares, and the setting text it
  // was read from.
  ChatFontStyle style_;
  std::string styleText_;
  std::unique_ptr<CUIChatContainerWnd> host_;
  bool registered_ = false;
  bool connectRegistered_ = false;
};
