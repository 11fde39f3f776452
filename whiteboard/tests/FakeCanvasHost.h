// A pane for canvas tests: records what the canvas sends, shows and asks.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FakePage.h"
#include "ui/Window.h"
#include "whiteboard/CanvasHost.h"

namespace wbtest {

// Stands in for the pane around a canvas, so that canvas code can run in tests without real
// dialogs, menus or network. A test sets the plain fields that decide each answer, runs the
// canvas, then reads the vectors in which calls were recorded. Most answers are independent of the
// recorded arguments, and recording a call does not change the flags. The current tool is the
// exception: it can be handed over and taken back with its ownership.
class FakeCanvasHost : public whiteboard::CanvasHost {
 public:
  // A fresh id per host, so two hosts in one test count as different users; compare with this
  // field, not with a constant.
  Guid user = os::NewGuid();
  std::string name = "alice";
  bool noSend = false;
  bool limited = false;
  int maxPages = whiteboard::kMaxCanvasPages;
  bool isHost = false;
  bool answerYes = true;
  bool allowOperations = true;
  bool grid = false;
  std::filesystem::path dataPath;
  // Not owned: the test must keep this tool alive while the canvas may ask for it. It is used only
  // while ownedTool is empty.
  XTool* tool = nullptr;
  whiteboard::TOOL_TYPE toolType = network::session::TOOL_SELECT;
  std::unique_ptr<XTool> ownedTool;
  bool allowDrawing = true;
  bool fullScreen = false;
  bool captureStarts = true;
  std::vector<void*> captures;
  // The clock stands still until a test changes it, so timed behaviour is stepped by hand.
  uint32_t now = 100000;
  whiteboard::DrawingStyle style;
  bool panelOpens = false;
  std::optional<std::string> boxAnswer;  // nullopt: the box is cancelled
  std::vector<std::string> boxTexts;
  unsigned menuChoice = 0;
  std::vector<std::pair<int, int>> panelsAt;
  std::vector<std::vector<whiteboard::PageMenuItem>> menus;
  std::vector<int> fullScreenCalls;

  std::vector<SentRecord> sent;
  // Filled together with sent, so index i in both belongs to the same record.
  std::vector<ui::HCURSOR> cursorsAtSend;  // the cursor shown as each record went
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::vector<std::pair<int, int>> limitBoxes;
  std::vector<std::pair<int, int>> conversions;
  std::vector<std::pair<int, size_t>> refused;

  Guid GetUserID() const override { return user; }
  std::string GetUserNameA() const override { return name; }
  bool IsNoSend() const override { return noSend; }
  void SendWBData(const void* record, int size, int op) override {
    const auto* bytes = static_cast<const uint8_t*>(record);
    // The bytes are copied, so the record stays readable after the caller's buffer is gone.
    sent.push_back({std::vector<uint8_t>(bytes, bytes + size), op});
    cursorsAtSend.push_back(ui::GetCursor());
  }
  // Kept apart from sent, so a refused record does not show up in SentOps.
  void RecordRefused(int op, size_t size) override { refused.emplace_back(op, size); }
  bool CanOperate(const Guid&, unsigned) override { return allowOperations; }
  bool IsHost() const override { return isHost; }
  bool IsDocPageLimited() const override { return limited; }
  int GetMaxPagesNum() const override { return maxPages; }
  void ShowReachMaxPageMessageBox(int max, int limit) override {
    limitBoxes.emplace_back(max, limit);
  }
  void ConvertDocPage(int first, int count) override { conversions.emplace_back(first, count); }
  std::filesystem::path GetDataPath() const override { return dataPath; }
  void MessageBox(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return answerYes;
  }
  bool IsShowGrid() const override { return grid; }
  XTool* CurrentTool() const override { return ownedTool ? ownedTool.get() : tool; }
  whiteboard::TOOL_TYPE CurrentToolType() const override { return toolType; }
  // Destroys any tool owned before. toolType is left alone, so a test that needs the two to agree
  // sets it as well.
  void SetCurrentTool(std::unique_ptr<XTool> next) override { ownedTool = std::move(next); }
  // The move leaves ownedTool empty, so CurrentTool falls back to the tool field afterwards.
  std::unique_ptr<XTool> ReleaseCurrentTool() override { return std::move(ownedTool); }
  bool CanDraw() override { return allowDrawing; }
  whiteboard::DrawingStyle GetDrawingStyle() const override { return style; }
  // The place is recorded even when panelOpens is false, so a test can see the attempt as well as
  // what follows a refusal.
  bool ShowStylePanelAt(int x, int y) override {
    panelsAt.emplace_back(x, y);
    return panelOpens;
  }
  std::optional<std::string> EditTextInBox(const std::string& text) override {
    boxTexts.push_back(text);
    return boxAnswer;
  }
  // Returns menuChoice without checking that the items contain it, so the test must pick a fitting
  // value.
  unsigned TrackPageMenu(const std::vector<whiteboard::PageMenuItem>& items, int, int) override {
    menus.push_back(items);
    return menuChoice;
  }
  bool IsFullScreen() const override { return fullScreen; }
  bool StartCapture(void* page) override {
    captures.push_back(page);
    return captureStarts;
  }
  // Only notes the mode; IsFullScreen keeps its answer until the test changes fullScreen.
  void OnFullScreen(int mode) override { fullScreenCalls.push_back(mode); }
  uint32_t TickCount() const override { return now; }

  // Operation codes in sending order, so a test can compare a whole exchange with one list.
  std::vector<int> SentOps() const {
    std::vector<int> ops;
    for (const auto& record : sent) ops.push_back(record.op);
    return ops;
  }
};

}  // namespace wbtest
