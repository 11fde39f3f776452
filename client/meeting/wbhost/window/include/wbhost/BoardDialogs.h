// The meeting whiteboard's boxes and dialogs: its message boxes, its
// questions, the folder question of Save, Save As and Export, and the print
// preview, shown in the program's own windows over the board's window.
//
// What other members send can raise messages faster than a user answers
// them, so a message whose text is showing or waiting to show is not shown
// again, and when the meeting ends every box still open closes.
//
// Threads: everything runs on the UI thread that owns the board's window.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/Types.h"
#include "whiteboard/pane/PaneWindows.h"
#include "whiteboard/pane/WhiteBoardPane.h"

class CMsgBox;

namespace wbhost {

class BoardDialogs {
 public:
  using Answer = whiteboard::pane::Answer;
  using Buttons = whiteboard::pane::Buttons;
  virtual ~BoardDialogs() = default;
  // A message with its OK button: shown once the caller's turn of the
  // message loop is over (the caller is often in the middle of applying
  // records), and not at all while a box with the same text shows or
  // waits.
  virtual void Tell(const std::string& text) = 0;
  // A question, answered before it returns; Cancel (No for a Yes/No
  // question) when the box was closed without an answer.
  virtual Answer Ask(const std::string& text, Buttons buttons) = 0;
  // A folder chosen in the folder dialog titled `title`; empty when
  // cancelled.
  virtual std::filesystem::path ChooseFolder(const std::string& title) = 0;
  // Opens the print preview of the pane's print list (its Print button asks
  // for the printer); false when no preview opened.
  virtual bool OpenPrintPreview(CWhiteBoardPane& pane) = 0;
  // The meeting ended: the boxes still open close, those waiting are
  // dropped, the print preview closes.
  virtual void CloseAll() = 0;
};

class BoardDialogsImpl : public BoardDialogs {
 public:
  BoardDialogsImpl();
  ~BoardDialogsImpl() override;
  BoardDialogsImpl(const BoardDialogsImpl&) = delete;
  BoardDialogsImpl& operator=(const BoardDialogsImpl&) = delete;
  // The window the boxes are shown over (their owner is its top-level
  // window); null before it exists.
  void SetOwner(HWND window) { owner_ = window; }

  void Tell(const std::string& text) override;
  Answer Ask(const std::string& text, Buttons buttons) override;
  std::filesystem::path ChooseFolder(const std::string& title) override;
  bool OpenPrintPreview(CWhiteBoardPane& pane) override;
  void CloseAll() override;

  // The texts of the boxes open now, the oldest first.
  std::vector<std::string> OpenTexts() const;
  // The print preview (null before the first Print).
  whiteboard::pane::PrintPreviewWindow* Preview() const { return preview_.get(); }

 private:
  struct OpenBox {
    std::string text;
    CMsgBox* box;
  };
  // Runs one box modally over the owner and answers its button.
  int Show(const std::string& text, unsigned type);
  HWND TopOwner() const;

  HWND owner_ = nullptr;
  std::vector<OpenBox> open_;
  std::set<std::string> waiting_;
  // Messages posted before the last CloseAll are dropped when they come.
  int generation_ = 0;
  std::unique_ptr<whiteboard::pane::PrintPreviewWindow> preview_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace wbhost
