// The chat box: the editing area of the chat send box, a rich-edit control
// ("RichEdit20A") that shows emoticons and pictures inline as embedded
// objects. It replaces the control's paste and file drop with its own
// (limits, messages, every picture stored as a media file through the media
// file manager), offers its own context menu, and turns its content into
// the chat markup when the user sends.
//
//   CRichEditEx box(&files, showMessage);
//   box.Create(sendBox, 1419, {20, 20, 220, 220});
//   box.InsertImage("微笑", emoticonFile, true, 0);
//   ChatSendContent content;
//   box.GetContent(content);   // content.markup == "[e:微笑:]"
//
// Threads: the UI thread that owns the box's window; nothing is locked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "chat/ChatSendPath.h"
#include "chat/FileMgr.h"
#include "ui/Types.h"

// A path's file name without folder and extension: the part after the last
// backslash, or else after the last slash ("" with neither); the text before
// its last dot when that dot is not its first character.
std::string GetPathTitle(const std::string& path);

class CRichEditEx {
 public:
  static constexpr int kMaxObjectsPerMessage = 3;
  static constexpr int kMaxFilesAtOnce = 5;
  static constexpr int kMaxObjects = 500;  // the control takes no further object

  static constexpr char kTooManyPictures[] = "发送的图片数量一次不得超过3个";
  static constexpr char kTooManyPasted[] = "粘贴个数一次不能超过5个.";
  static constexpr char kTooManyDropped[] = "拖放个数一次不能超过5个.";

  // Context-menu commands.
  enum MenuCommand { kCopy = 1, kCut = 2, kPaste = 3, kDeleteSelection = 4, kSelectAll = 5, kClearAll = 6 };
  struct MenuItem {
    int command;
    std::string text;
    std::string icon;  // in the skin folder; "" for none
    bool enabled;
  };

  // `files` may be null: paste and drop then insert no pictures.
  // `showMessage` is the application's message box with an OK button.
  CRichEditEx(IFileMgr* files, std::function<void(const std::string&)> showMessage);
  ~CRichEditEx();
  CRichEditEx(const CRichEditEx&) = delete;
  CRichEditEx& operator=(const CRichEditEx&) = delete;

  // The control as a child of `parent`, set up as the send box wants it:
  // wrapping at the window edge, the text limit, file drops taken here,
  // plain-text mode.
  bool Create(ui::HWND parent, int id, const ui::RECT& rect);
  ui::HWND GetSafeHwnd() const { return hwnd_; }

  // Inserts an object at the caret; false when the control refused it.
  bool InsertImage(const std::string& name, const std::string& path, bool system, int64_t user);
  // Fills id, pictures and markup from the box; leaves the box unchanged.
  // More than three objects: the message, and an empty markup.
  void GetContent(ChatSendContent& content);
  // Pastes once the clipboard can be read without waiting for another
  // program (at once when it can be read now).
  void Paste();
  void OnDropFiles(const std::vector<std::string>& paths);
  // True when the box handled the message (Ctrl+V, the right button).
  bool PreTranslateMessage(const ui::MSG& msg);

  std::vector<MenuItem> ContextMenuItems() const;
  void OnMenuCommand(int command);
  // Shows the menu (through `track`, which answers the chosen command or 0)
  // and acts on the choice; without a tracker nothing is shown.
  void ShowContextMenu();
  void SetMenuTracker(std::function<int(const std::vector<MenuItem>&)> track) { track_ = std::move(track); }

  // Clipboard file lists: UTF-8 paths, each ended by a zero byte.
  static std::vector<uint8_t> EncodeFileList(const std::vector<std::string>& paths);
  static std::vector<std::string> DecodeFileList(const std::vector<uint8_t>& bytes);

 private:
  // Stores and inserts each file; returns how many were inserted.
  int InsertFiles(const std::vector<std::string>& paths);
  bool InsertPictureData(const std::vector<uint8_t>& dib);
  // The paste itself, from what the clipboard holds now.
  void PasteReadClipboard();
  bool HasSelection() const;
  void SetEmptyText();

  IFileMgr* const files_;
  const std::function<void(const std::string&)> showMessage_;
  std::function<int(const std::vector<MenuItem>&)> track_;
  ui::HWND hwnd_ = nullptr;
};
