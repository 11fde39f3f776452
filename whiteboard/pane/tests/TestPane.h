// A host for the pane in tests: it records what the pane sends and shows,
// and answers its questions from scripted values.
#pragma once

#include <algorithm>

#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/Window.h"
#include "whiteboard/pane/PaneCanvas.h"
#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane::testing {

struct SentRecord {
  std::vector<uint8_t> bytes;
  int op = 0;
};

// Another member's new page arriving at the canvas: its DRAW_ADDVIEW.
inline Guid ReceivePage(BoardCanvas& canvas) {
  namespace wbr = network::session::wb;
  const Guid page = os::NewGuid();
  uint8_t record[wbr::kHeaderOnlySize + 2] = {};
  record[wbr::kVersion] = 2;
  record[wbr::kOperation] = network::session::DRAW_ADDVIEW;
  StoreGuid(record, wbr::kViewGuid, page);
  StoreGuid(record, wbr::kCanvasGuid, canvas.CanvasGuid());
  canvas.ReceiveRecord(record, network::session::DRAW_ADDVIEW);
  return page;
}

// A record as the meeting host hands it to the pane: the 15-byte head with
// the kind of its operation, the operation and the length, then the record.
inline std::vector<uint8_t> AsReceived(std::span<const uint8_t> record) {
  namespace wbr = network::session::wb;
  using namespace network::session;
  const int op = record.size() > wbr::kOperation ? record[wbr::kOperation] : 0;
  uint32_t kind = 0;
  if (op >= DRAW_ARROW && op <= DRAW_SIGN) kind = kKindObjects;
  if (op == DRAW_PIC || op == DRAW_BACKGROUND) kind = kKindPictures;
  if (op >= DRAW_COLORS && op <= DRAW_SHAPES) kind = kKindStyles;
  if (op >= DRAW_DEL && op <= DRAW_SHIFT) kind = kKindEdits;
  if (op >= DRAW_ADDVIEW && op <= DRAW_CLOSECANVAS) kind = kKindPages;
  // Made at its whole size and the record copied in: growing a head-sized
  // vector by the record misleads GCC 12's -Warray-bounds.
  std::vector<uint8_t> packet(wbr::kHeadSize + record.size(), 0);
  wbr::Store<uint32_t>(packet.data(), wbr::kHeadNetType, kind);
  wbr::Store<uint32_t>(packet.data(), wbr::kHeadLength, static_cast<uint32_t>(packet.size()));
  packet[wbr::kHeadType] = static_cast<uint8_t>(op);
  std::copy(record.begin(), record.end(), packet.begin() + wbr::kHeadSize);
  return packet;
}

class TestPane : public CWhiteBoardPane {
 public:
  explicit TestPane(std::filesystem::path folder, int offline = 0)
      : CWhiteBoardPane(offline), folder_(std::move(folder)) {
    SetUserID(os::NewGuid());
    SetUserName("alice");
  }

  void OnFullScreen(int mode) override { fullScreenModes.push_back(mode); }
  bool IsHost() override { return host; }
  bool IsReady() override { return true; }
  bool CanDraw() override { return true; }
  void SetFlag(long) override {}
  void OnTimerTick() override {}
  void SendWBData(const void* record, int size, int op) override {
    const auto* bytes = static_cast<const uint8_t*>(record);
    sent.push_back({{bytes, bytes + size}, op});
  }
  bool ConnectToServer() override { return true; }
  int GetRetryDelay() override { return 1; }
  bool CanOperate(const Guid&, unsigned) override { return canOperate; }
  std::string GetDataPath() override {
    cursorsSeen.push_back(ui::GetCursor());
    return dataPath.empty() ? std::string() : dataPath.string();
  }
  std::string GetConfigPath() override { return folder_.string(); }
  std::string GetUserIDByString() override { return subFolder; }
  uint32_t TickCount() const override { return now; }

  Answer MessageBox(const std::string& text, Buttons) override {
    messages.push_back(text);
    if (answers.empty()) return Answer::kOk;
    Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::filesystem::path BrowseForFolder(const std::string&) override {
    ++folderQuestions;
    return chosenFolder;
  }
  std::filesystem::path ChooseFileToOpen(const std::string&) override {
    ++fileQuestions;
    return fileToOpen;
  }
  int TrackPopupMenu(const std::vector<MenuItem>& items) override {
    lastMenu = items;
    if (realMenu) return CWhiteBoardPane::TrackPopupMenu(items);
    return menuChoice;
  }
  // The text box: scripted (textAnswer), or the pane's own modal box.
  std::optional<std::string> AskText(const std::string& text) override {
    askedTexts.push_back(text);
    if (realInputBox) return CWhiteBoardPane::AskText(text);
    return textAnswer;
  }
  std::string ChoosePictureFile(const std::string& filter, ui::HWND owner) override {
    if (realPictureDialog) return CWhiteBoardPane::ChoosePictureFile(filter, owner);
    return pictureAnswer;
  }
  // Counts the previews; `previewOpens` false plays one that fails to open.
  bool OpenPrintPreview() override {
    ++previewsOpened;
    return previewOpens;
  }
  bool PreTranslateKey(unsigned message, unsigned virtualKey, KeyState keys) override {
    keysSeen.push_back(virtualKey);
    return CWhiteBoardPane::PreTranslateKey(message, virtualKey, keys);
  }
  bool BeginGrabmoor() override {
    ++grabBegins;
    return allowGrab;
  }
  void EndGrabmoor() override { ++grabEnds; }
  // A scripted capture library: remembers the page a capture was started
  // for; else the pane's own (real) one.
  bool StartCapture(void* page) override {
    if (!fakeCapture) return CWhiteBoardPane::StartCapture(page);
    capturePages.push_back(page);
    return true;
  }

  PaneCanvas* Own() { return dynamic_cast<PaneCanvas*>(FindCanvas(GetUserID())); }
  PaneCanvas* Canvas(int index) { return dynamic_cast<PaneCanvas*>(GetCanvas(index)); }

  // Scripted answers and what was seen.
  bool host = false;
  bool canOperate = true;
  // The pane's clock (ms); tests move it on.
  uint32_t now = 100000;
  std::filesystem::path dataPath;
  std::string subFolder;
  std::deque<Answer> answers;
  std::filesystem::path chosenFolder;
  std::filesystem::path fileToOpen;
  int menuChoice = 0;
  bool realInputBox = false;
  bool realPictureDialog = false;
  std::string pictureAnswer;  // what the picture dialog answers when not real
  bool realMenu = false;
  std::optional<std::string> textAnswer;
  std::vector<std::string> askedTexts;
  // The cursor shown whenever the pane asked for its data folder.
  std::vector<ui::HCURSOR> cursorsSeen;
  std::vector<MenuItem> lastMenu;
  std::vector<std::string> messages;
  std::vector<SentRecord> sent;
  std::vector<int> fullScreenModes;
  std::vector<unsigned> keysSeen;  // keys handed to PreTranslateKey
  int folderQuestions = 0;
  int fileQuestions = 0;
  int previewsOpened = 0;
  bool previewOpens = true;
  bool allowGrab = true;
  bool fakeCapture = false;
  int grabBegins = 0;
  int grabEnds = 0;
  std::vector<void*> capturePages;

 private:
  std::filesystem::path folder_;
};

}  // namespace whiteboard::pane::testing
