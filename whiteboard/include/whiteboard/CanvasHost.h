// What a whiteboard canvas and its pages ask of the pane that holds them:
// the local member, the pane's no-send flag and single send operation, the
// page rules, the current tool, and the user-facing messages. The pane
// implements it; every call comes on the pane's UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "whiteboard/Tool.h"

namespace whiteboard {

// Library texts of the string ids the canvas asks for.
inline constexpr unsigned kTextPageTitle = 57569;        // "Page %d"
inline constexpr unsigned kTextCloseOthersPage = 57429;  // no right to close
inline constexpr unsigned kTextCloseLosesData = 57428;   // asked before closing
inline constexpr unsigned kTextDocumentName = 57568;     // "%s 's Document"
inline constexpr unsigned kTextBoardFilter = 57476;
inline constexpr unsigned kTextPictureTooSoon = 57427;
inline constexpr unsigned kTextPictureFilter = 57475;
inline constexpr unsigned kTextNoDrawing = 57425;
// The page's context menu: Cut, Copy, Paste, Delete, Move to top, Move up,
// Move down, Move to bottom.
inline constexpr unsigned kTextMenuCut = 57467;
inline constexpr unsigned kTextMenuToBottom = 57474;
// The library's own text of a string id ("?????" when it has none).
std::string LibraryText(unsigned id);

// The fixed page cap of a canvas.
inline constexpr int kMaxCanvasPages = 300;

// The pane's drawing style that new objects take.
struct DrawingStyle {
  DrawingStyle() { 
    pen.SetLineCap(gdi::plus::LineCapRound, gdi::plus::LineCapRound, gdi::plus::LineCapRound);
  }
  gdi::plus::Pen pen{gdi::plus::Color(0xFF000000), 2};
  ARGB fill = 0x800000FF;
  ARGB text = 0xFF000000;
  gdi::plus::Font font{"Tahoma", 12};
  // The balloon shape of the balloon tool (0: a plain text box).
  int shapeType = 2;
};

// A style panel's value, applied to the selection of a page. The panel is
// bound to the page whose selection it shows (canvas and page ids; a null
// canvas id means the current canvas's shown page).
struct GraphicsStyle {
  enum Kind { kFillColor = 0, kLineColor = 1, kTextColor = 2, kLineStyle = 3, kFont = 4, kShape = 5 };
  Kind kind = kFillColor;
  ARGB color = 0xFF000000;
  int dashStyle = 0;
  float width = 2;
  gdi::plus::Font font{"Tahoma", 12};
  int shapeType = 2;
  Guid canvas{};
  Guid page{};
};

// An item of the page's context menu (command 0: a separator).
struct PageMenuItem {
  unsigned command = 0;
  std::string text;
  bool enabled = true;
  bool operator==(const PageMenuItem&) const = default;
};

class CanvasHost {
 public:
  virtual ~CanvasHost() = default;

  // The local member's user id (the null id: every canvas counts as own)
  // and display name (GBK).
  virtual Guid GetUserID() const = 0;
  virtual std::string GetUserNameA() const = 0;
  virtual std::string GetUserNameByID(const Guid&) const { return GetUserNameA(); }
  virtual std::string GetString(unsigned id) const { return LibraryText(id); }

  // While true nothing is sent.
  virtual bool IsNoSend() const = 0;
  // The single exit of every record; the bytes are copied before it returns.
  virtual void SendWBData(const void* record, int size, int op) = 0;
  // A record longer than the host accepts was not sent.
  virtual void RecordRefused(int /*op*/, size_t /*size*/) {}

  virtual bool CanOperate(const Guid& /*canvas*/, unsigned /*op*/) { return true; }
  virtual bool IsHost() const { return false; }
  virtual bool IsDocPageLimited() const { return false; }
  virtual int GetMaxPagesNum() const { return kMaxCanvasPages; }
  virtual void ShowReachMaxPageMessageBox(int max, int limit) = 0;
  virtual bool CanSendSelectViewData(bool isOwner) { return isOwner; }
  // Asks the converter for pages first..first+count-1 (1-based).
  virtual void ConvertDocPage(int /*first*/, int /*count*/) {}
  // The folder whose "document" sub-folder holds page pictures; empty
  // disables the page-image folder.
  virtual std::filesystem::path GetDataPath() const { return {}; }

  // User-facing messages: an OK box, and a Yes/No question (true for Yes).
  virtual void MessageBox(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& text) = 0;

  virtual bool IsShowGrid() const { return false; }
  // The current tool and the pane's tool object (a drawing in progress, the
  // pointer, or the select or delete tool); the pages replace and clear it.
  virtual XTool* CurrentTool() const { return nullptr; }
  virtual TOOL_TYPE CurrentToolType() const { return network::session::TOOL_SELECT; }
  virtual void SetCurrentTool(std::unique_ptr<XTool> /*tool*/) {}
  virtual std::unique_ptr<XTool> ReleaseCurrentTool() { return nullptr; }
  virtual DrawingStyle GetDrawingStyle() const { return {}; }
  // Asked on every button-down before anything is drawn.
  virtual bool CanDraw() { return true; }
  // 0 leaves full screen, 1 enters it.
  virtual void OnFullScreen(int /*mode*/) {}
  // Milliseconds of a monotonic clock (the input debounce, the picture
  // interval).
  virtual uint32_t TickCount() const;
  // The picture file the user chose in the open-file dialog with this
  // filter, or empty when cancelled.
  virtual std::string ChoosePictureFile(const std::string& /*filter*/) { return {}; }
  // Screen capture: refused in full screen; the pane may refuse to begin,
  // and is told after the capture window opened. StartCapture opens the
  // capture library's window for the page (user: the page); the library's
  // finished picture goes back to that page's OnCaptureFinished. False when
  // the capture cannot start.
  virtual bool IsFullScreen() const { return false; }
  virtual bool BeginGrabmoor() { return true; }
  virtual void EndGrabmoor() {}
  virtual bool StartCapture(void* /*user*/) { return false; }
  virtual const gdi::plus::Image* PointerPicture() const { return nullptr; }
  // A right click on the page: the tool bar may open the current tool's
  // style panel at the screen point (true: it did, no menu follows);
  // otherwise the page's menu is tracked there and the chosen command (0:
  // none) comes back.
  virtual bool ShowStylePanelAt(int /*screenX*/, int /*screenY*/) { return false; }
  // The pane's modal input box on a text (UTF-8): the text on OK, nullopt
  // when cancelled.
  virtual std::optional<std::string> EditTextInBox(const std::string& /*text*/) {
    return std::nullopt;
  }
  virtual unsigned TrackPageMenu(const std::vector<PageMenuItem>& /*items*/, int /*screenX*/,
                                 int /*screenY*/) {
    return 0;
  }
};

}  // namespace whiteboard
