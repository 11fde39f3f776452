// What the chat windows need of the program around them, handed to the
// chat host (and from it to every chat window) by the main window. Every
// member may be left empty; the windows then go without that service.
//
// Threads: `contacts` is thread-safe; the functions are called on the UI
// thread unless marked otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CContactMgr;

struct ChatContext {
  CContactMgr* contacts = nullptr;
  // The corrected clock, seconds since 1970 (the system clock when empty).
  std::function<int64_t()> now;
  // Any thread: the own account's bare JID.
  std::function<std::string()> selfAccount;
  // The contacts pane: ask for a fresh vCard of a contact.
  std::function<void(const std::string& account)> requestVCard;
  // The contacts pane: stop the unread marks of a conversation (blinking
  // entry, the unread pop-up's line, the tray's flashing).
  std::function<void(const std::string& key)> clearUnread;
  // Asks the user a question with OK and Cancel; true for OK.
  std::function<bool(const std::string& text)> confirm;

  int64_t Now() const;
};
