// The hover tooltips of the skinned list control: CTooltipWndBase, a
// skinned pop-up whose only content is one child window its creator
// supplies, and CHoverToolRegistry, the table of tools (areas of windows
// with a text) that decides from relayed messages when the hover timer
// starts and when the tooltip must go.
//
// Threads: both belong to the list control's thread. Timers 256 (show) and
// 257 of the registry's window fire there; what they do is the owner's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skin/UIWnd.h"

class CTooltipWndBase : public LibUIDK::CUIWnd {
 public:
  static constexpr int kContentId = 1102;
  CTooltipWndBase();
  UINT WindowID() override { return 1326; }
  // The content window object (not owned); set before the tooltip is made.
  CWnd* content = nullptr;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
};

struct HoverTool {
  HWND window = nullptr;
  uint32_t id = 0;
  gdi::RECT rect{};  // client coordinates of window; empty: the whole window
  uint32_t flags = 0;
  std::string text;
  uint32_t extra = 0;  // read by the owner when it shows the tooltip
  uint8_t extraFlag = 0;
  uint32_t extraValues[3] = {0, 0, 0};
};

class CHoverToolRegistry {
 public:
  static constexpr UINT_PTR kShowTimer = 256;
  static constexpr UINT_PTR kHideTimer = 257;

  HWND wnd = nullptr;      // timers are set on it
  HWND owner = nullptr;    // relayed positions are in its client coordinates
  UINT hoverDelay = 500;   // milliseconds before the tooltip shows
  HWND tooltip = nullptr;  // hidden by HideTip

  void AddTool(HWND toolWindow, const std::string& text, uint32_t flags, const gdi::RECT* rect,
               uint32_t id);
  int FindTool(HWND window, uint32_t id) const;
  void RemoveAllTools() { tools_.clear(); }
  int HitTestTool(gdi::POINT clientPoint) const;
  void RelayEvent(const MSG& msg);
  void HideTip();
  void StartHover(int index);

  int CurrentTool() const { return current_ == -2 ? -1 : current_; }
  const HoverTool& HoveredTool() const { return hovered_; }
  const std::vector<HoverTool>& Tools() const { return tools_; }

 private:
  std::vector<HoverTool> tools_;
  int current_ = -1;
  HoverTool hovered_;
  gdi::POINT last_{INT32_MIN, INT32_MIN};
};
