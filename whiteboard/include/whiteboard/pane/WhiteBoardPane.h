// The whiteboard pane: the window a host (the meeting whiteboard window, a
// discussion group, the demo) derives from and embeds. It owns the open
// documents (canvases), the current tool, the default drawing styles and
// their "WhiteBoard.ini", the tool boxes, the document import queue and its
// conversion thread, and the save, export and print commands.
//
// The pane reaches its host only through its virtual operations: the pure
// ones must be supplied (sending records, folders, permissions, the message
// boxes, the folder question and the print preview: without them a command
// would do nothing and the user would not know); the others have defaults
// that let the pane run alone. Every question to the user is virtual, so a
// host shows it in its own windows.
//
// Threads: everything runs on the thread that created the pane (the UI
// thread). The conversion thread hands every page to the UI thread and waits
// until it is placed; the UI thread places them in PumpConversion (its 50 ms
// timer, 3818), CancelConvert and the destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "docconv/Ravelstow.h"
#include "print/Print.h"
#include "ui/Types.h"
#include "whiteboard/pane/BoardCanvas.h"
#include "whiteboard/pane/CanvasChrome.h"
#include "whiteboard/pane/EBoardMenu.h"
#include "whiteboard/pane/StyleSelector.h"
#include "whiteboard/pane/TabStrip.h"
#include "whiteboard/pane/ToolBox.h"

class XTool;
class XToolBackground;
class CGrabmoor;
namespace gdi {
class Bitmap;
}

namespace whiteboard::pane {

// Answers of the message boxes.
enum class Answer { kOk, kYes, kNo, kCancel };
enum class Buttons { kOk, kYesNo, kYesNoCancel };

inline constexpr int kConversionTimer = 3818;
inline constexpr unsigned kConversionPeriodMs = 50;

// Packet kinds the host gives received records by their operation.
inline constexpr uint32_t kKindObjects = 254;   // 50..58
inline constexpr uint32_t kKindPictures = 188;  // 59, 60
inline constexpr uint32_t kKindStyles = 244;    // 61..64
inline constexpr uint32_t kKindEdits = 147;     // 65..73
inline constexpr uint32_t kKindPages = 222;     // 74..77
inline constexpr int kConversionWindow = 20;  // pages per conversion job
inline constexpr int kDocumentPageLimit = 300;
inline constexpr uintmax_t kMaxPictureFileBytes = 3145728;  // 3 MB
inline constexpr int kFirstCanvasControlId = 1324;

// The record of a converted document kept beside its copy ("document.info"):
// the copy's path (UTF-16LE, zero-terminated, in 520 bytes) and the page
// count (int32 little-endian) — 524 bytes.
struct DocumentInfo {
  std::filesystem::path path;
  int32_t pages = 0;
};
inline constexpr size_t kDocumentInfoSize = 524;
// Empty when the path does not fit the record.
std::vector<uint8_t> EncodeDocumentInfo(const DocumentInfo& info);
// nullopt unless exactly 524 bytes with a terminated path of valid UTF-16.
std::optional<DocumentInfo> DecodeDocumentInfo(std::span<const uint8_t> bytes);

// One entry of the print list.
struct CWBPrintInfo {
  virtual ~CWBPrintInfo() = default;
  int canvas = 0;
  int page = 0;
};

struct ConvertJob {
  int first = 1;
  int count = 0;
  bool firstJob = false;
  bool sheet = false;
};

// What the pane shows around the current canvas; in full-screen mode the
// bars slide in and out as the mouse reaches the screen's edges.
struct PaneBars {
  bool menuBar = true;
  bool canvasToolbar = true;
  bool pageBar = true;
  bool dockedToolBox = true;
  bool floatingToolBox = false;
  friend bool operator==(const PaneBars&, const PaneBars&) = default;
};

// The modifier keys held with a key.
struct KeyState {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};
// Tracks a pop-up menu of the items at the pointer, owned by `owner`; the
// chosen command, 0 when dismissed (or without items or owner). UI thread.
int TrackMenu(const std::vector<MenuItem>& items, ui::HWND owner);

inline constexpr unsigned kKeyDownMessage = 0x0100;  // WM_KEYDOWN
inline constexpr unsigned kNewCommand = 1386;        // Ctrl+N
inline constexpr unsigned kOpenCommand = 1387;       // Ctrl+O

// The default drawing styles (and "WhiteBoard.ini").
struct PaneStyles {
  PenStyle pen{0xFF000000, 2, 0};
  ARGB fill = 0x800000FF;
  ARGB text = 0xFF000000;
  FontStyle font;
  int shapeType = 2;
};
PaneStyles ReadStyles(const std::filesystem::path& ini);
bool WriteStyles(const std::filesystem::path& ini, const PaneStyles& styles);

}  // namespace whiteboard::pane

class CWhiteBoardPane : public docconv::ExcelCallback {
 public:
  using Guid = whiteboard::Guid;
  using BoardCanvas = whiteboard::pane::BoardCanvas;
  using Answer = whiteboard::pane::Answer;
  using Buttons = whiteboard::pane::Buttons;

  explicit CWhiteBoardPane(int offline);
  ~CWhiteBoardPane() override;
  CWhiteBoardPane(const CWhiteBoardPane&) = delete;
  CWhiteBoardPane& operator=(const CWhiteBoardPane&) = delete;

  // ---- The host contract -------------------------------------------------
  virtual void OnFullScreen(int mode) = 0;  // 0 leave, 1 enter, 2 toggle
  virtual void OnSelectEboard() {}
  virtual void OnSelectChat() {}
  virtual void OnScreenShare() {}
  virtual void SendHeartBeatPacket() {}
  virtual std::string GetID() { return {}; }
  virtual std::string GetTitle() { return {}; }
  virtual bool IsHost() = 0;
  virtual int OpenDocument(const char* path, const char* extension);
  virtual bool IsReady() = 0;
  virtual bool CanDraw() = 0;
  virtual void SetFlag(long value) = 0;
  virtual void OnTimerTick() = 0;
  virtual void ReceiveChatProc() {}
  virtual bool IsDocPageLimited() { return pageLimited_; }
  virtual int GetMaxPagesNum() { return maxPages_; }
  virtual bool CanSendSelectViewData(bool ownCanvas) { return ownCanvas; }
  virtual int ConnectToRoomChatServer() { return 1; }
  // The single exit of outgoing records; the buffer is valid for the call.
  virtual void SendWBData(const void* record, int size, int op) = 0;
  virtual std::string GetString(unsigned id);
  virtual std::string GetUserNameA() { return GetUserNameByID(userId_); }
  virtual std::string GetUserNameByID(const Guid& id);
  virtual std::string GetUserIDByString() { return {}; }
  virtual bool ConnectToServer() = 0;
  virtual int GetRetryDelay() = 0;
  virtual bool CanOperate(const Guid& /*canvas*/, unsigned /*op*/) { return true; }
  virtual std::string GetDataPath() = 0;
  virtual std::string GetConfigPath() = 0;
  virtual bool BeginGrabmoor() { return true; }
  virtual void EndGrabmoor() {}
  // Opens the screen capture for `page` (a page of one of the canvases,
  // which gets the picture through OnCaptureFinished); false when no
  // capture can start. The default uses the capture library attached with
  // AttachCapture.
  virtual bool StartCapture(void* page);
  // Keys before the pane's window handles them: Ctrl+N (New) and Ctrl+O
  // (Open) are the pane's accelerators and are consumed (true); the rest go
  // on (false).
  virtual bool PreTranslateKey(unsigned message, unsigned virtualKey, whiteboard::pane::KeyState keys);
  // Milliseconds of a monotonic clock: the pages' input debounce and
  // picture interval run on it.
  virtual uint32_t TickCount() const;
  // A received record: the 15-byte head (its kind set by the host from the
  // operation) and the record behind it. 0 when refused (no record,
  // operation 0, another version, a page-level kind with another
  // operation), 1 otherwise.
  virtual int ReceiveWBData(const uint8_t* packet, size_t size, bool show);
  // Whether a packet's operation changes whiteboard content.
  static bool IsWBData(const uint8_t* packet, size_t size);
  virtual void TranslateAllControls();
  virtual void UpdateControlState();

  // ---- Questions to the user (the host's windows show them) --------------
  // A message box with its buttons, and the button chosen (Cancel when the
  // box was closed otherwise).
  virtual Answer MessageBox(const std::string& text, Buttons buttons) = 0;
  // A folder chosen by the user; empty when cancelled.
  virtual std::filesystem::path BrowseForFolder(const std::string& title) = 0;
  // A file to open, chosen with the filter text; empty when cancelled. The
  // default asks in the open file dialog over the pane's window.
  virtual std::filesystem::path ChooseFileToOpen(const std::string& filter);
  // Shows a pop-up menu at the cursor; the chosen command, 0 when dismissed.
  // The default shows the system's pop-up menu over the pane's window (0
  // without one).
  virtual int TrackPopupMenu(const std::vector<whiteboard::pane::MenuItem>& items);
  // The modal input box on a text object's text (UTF-8): the new text on
  // OK, nullopt when cancelled. The default runs the pane's input box
  // (CInputBox) over the pane's window.
  virtual std::optional<std::string> AskText(const std::string& text);
  // A picture file for a page to insert, chosen with the filter text over
  // owner (the page window; null: the pane's window); empty when cancelled.
  // The default runs the picture file dialog (CThumbnailFileDialog).
  virtual std::string ChoosePictureFile(const std::string& filter, ui::HWND owner);
  // The window that shows the pane, the owner of its modal boxes; null
  // while there is none.
  void SetWindow(ui::HWND window) { window_ = window; }
  ui::HWND Window() const { return window_; }
  // Makes a canvas; the default is the pane's own drawing canvas.
  virtual std::unique_ptr<BoardCanvas> MakeCanvas(const std::string& owner, const Guid& id,
                                                  bool isSlides);

  // ---- Window life ---------------------------------------------------------
  // Reads "WhiteBoard.ini", builds the tool boxes, translates the texts.
  int OnCreate();
  // Removes every canvas, cancels the conversion, writes "WhiteBoard.ini"
  // (the pane window's WM_DESTROY).
  void OnDestroy();
  // Writes the default styles to "WhiteBoard.ini" in GetConfigPath (nothing
  // without that folder).
  void SaveStyles();
  void OnTimer(int id);

  // ---- Identity and state --------------------------------------------------
  void SetUserID(const Guid& id) { userId_ = id; }
  const Guid& GetUserID() const { return userId_; }
  void SetUserName(const char* name);
  bool IsOffline() const { return offline_ != 0; }
  void IsDocPageLimited(bool limited) { pageLimited_ = limited; }
  void SetMaxPagesNum(int pages) { maxPages_ = pages; }
  const whiteboard::pane::PaneStyles& Styles() const { return styles_; }

  // ---- Tools and styles ----------------------------------------------------
  int SetTool(network::session::TOOL_TYPE tool);
  network::session::TOOL_TYPE GetToolType() const { return tool_; }
  XTool* CurrentToolObject() const { return toolObject_.get(); }
  // The canvas's pages replace the tool object (a drawing in progress) and
  // take it back.
  void SetToolObject(std::unique_ptr<XTool> tool) { toolObject_ = std::move(tool); }
  std::unique_ptr<XTool> ReleaseToolObject() { return std::move(toolObject_); }
  int SetGraphicsStyle(CGraphicsStyleSelector* selector, int preview, int cancelled);
  int GetSelection(CGraphicsStyleSelector* selector);
  int ShowSelectorByPosition(gdi::POINT screen);
  CDrawToolBox& ToolBox() { return toolBox_; }
  CDrawToolBox& FullScreenToolBox() { return floatingToolBox_; }
  bool IsShowGrid();
  // Every canvas's tool bar shown or hidden; the choice is remembered.
  void ShowCanvasToolbar(bool show) { showCanvasToolbar_ = show; }
  bool IsShowCanvasToolbar() const { return showCanvasToolbar_; }
  // The progress value the shown canvas's menu bar displays.
  void SetProgressPos(int percent) { progress_ = whiteboard::pane::MakeProgress(percent); }
  const whiteboard::pane::Progress& ProgressPos() const { return progress_; }
  void SetFullScreen(int on, gdi::RECT screen);
  int GetIsFullScreen() const { return fullScreen_; }
  const gdi::RECT& ScreenRect() const { return screen_; }
  // A mouse move over the pages, y in pane coordinates; true when a bar
  // came or went (the canvas is laid out again).
  bool OnMouseMove(int y);
  const whiteboard::pane::PaneBars& Bars() const { return bars_; }

  // ---- Canvases --------------------------------------------------------------
  BoardCanvas* AddCanvas(const char* owner, const Guid& id, int isSlides);
  BoardCanvas* AddCanvas(std::unique_ptr<BoardCanvas> canvas);
  BoardCanvas* FindCanvas(const Guid& id) const;
  int SelectCanvas(int index);
  int SelectCanvas(const Guid& id);
  int RemoveCanvas(int index);
  int RemoveCanvas(const Guid& id);
  int GetCanvasCount() const { return static_cast<int>(canvases_.size()); }
  BoardCanvas* GetCanvas(int index) const;
  BoardCanvas* CurrentCanvas() const { return current_; }
  int CurrentCanvasIndex() const;
  void DeleteContents();
  // The menu bar's document tabs (one per canvas, in canvas order), their
  // captions, and the control ids the canvases got.
  whiteboard::pane::ClosableTabStrip& CanvasTabs() { return canvasTabs_; }
  CEBoardMenu& MenuBar() { return menuBar_; }
  std::vector<std::string> TabCaptions() const;
  int LastCanvasControlId() const;
  void SetShowRecv(bool show);

  // ---- Menu bar commands ---------------------------------------------------
  void OnBtnNew();
  void OnBtnOpen();
  void OnBtnFullScreen() { OnFullScreen(2); }
  void OnBtnEboard() { OnSelectEboard(); }
  void OnBtnChat() { OnSelectChat(); }
  void OnBtnScreenShare() { OnScreenShare(); }
  void OnBtnPrev() { canvasTabs_.SelectPrevTab(); }
  void OnBtnNext() { canvasTabs_.SelectNextTab(); }
  void OnChangedTab(int index);
  void OnDeletedTab(int index);
  int ClearCurPage();

  // ---- Document import -------------------------------------------------------
  int PrepareToOpenDocument();
  void OpenDocumentFinished();
  void ConvertDocPage(int first, int count);
  void CancelConvert();
  bool IsConverting() const;
  int GetDocumentPageCount() const { return documentPages_; }
  const std::filesystem::path& DocumentPath() const { return documentPath_; }
  bool IsOpening() const { return opening_.load(); }
  // Jobs queued, front first (the next to run).
  std::vector<whiteboard::pane::ConvertJob> QueuedJobs() const;
  // The UI thread's side of the conversion: starts the next job (timer 3818)
  // and places the pages the thread handed over.
  void PumpConversion();
  // Places pages until the conversion thread has ended (bounded by
  // `timeout`, which only guards against a hang); false on time-out.
  bool WaitForConversion(std::chrono::milliseconds timeout);
  // Options of the converter (its office program, work folder).
  void SetConverterOptions(docconv::RavelstowOptions options) { converterOptions_ = options; }
  bool OnPageImage(long page, std::vector<uint8_t> picture, void* reserved) override;
  // The message texts shown while importing.
  void ShowReachMaxPageMessageBox(int shown, int max);

  // ---- Screen capture ---------------------------------------------------------
  // Capture into the current canvas's shown page (a new page without one);
  // without a canvas into the user's own, made for it and removed again
  // when the capture cannot start. 1 when the capture started.
  int Snapshot(int mode);
  // Snapshot(0); always true (the capture's end is the page's affair).
  bool DoGrabmoor();
  // The capture library with its overlay owned by `owner` (the pane's
  // window); `placed` runs on the UI thread after a finished capture went
  // onto its page (the window repaints). False when the overlay cannot be
  // made.
  bool AttachCapture(ui::HWND owner, std::function<void()> placed = {});
  void DetachCapture();
  // The capture overlay (null without one).
  ui::HWND CaptureWindow() const;
  // A finished capture for the page that started it; a page that is gone
  // meanwhile gets nothing.
  void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* page);

  // ---- Board commands ----------------------------------------------------------
  // Writes every page picture not yet stored into the page-image folder
  // (the host calls it before the board closes; nothing while offline).
  void SaveUnSendBackground();
  void Save();
  void SaveAs();
  void ExportImage();
  void Print();
  int IsEmpty() const;
  std::filesystem::path GetBrowseFolder();
  // The document name of a canvas ("%s 's Document").
  std::string DocumentName(const BoardCanvas& canvas);
  // Printing, as the preview window asks (messages 2031, 2028, 2027, 2029,
  // 2030); each returns 1 on success.
  int OnPreparePrinting();
  int OnBeginPrinting(int* maxPage);
  int OnMyPrint(cairo_t* cr, double width, double height, int pageNumber);
  int OnEndPrinting();
  int OnEndPrintPreview();
  ::print::Orientation PrintOrientation() const { return printOrientation_; }
  const std::vector<std::unique_ptr<whiteboard::pane::CWBPrintInfo>>& PrintList() const {
    return printList_;
  }
  bool IsPreviewOpen() const { return previewOpen_; }
  // The preview window the Print command opens (a PrintPreviewWindow over
  // the print list); the host shows it. False when none opened: the pane
  // then takes the preview as closed, as it does when the preview ends
  // (OnEndPrintPreview).
  virtual bool OpenPrintPreview() = 0;
  // Expires when the pane is destroyed (the preview frame outlives it).
  std::weak_ptr<void> LifeToken() const { return life_; }

 private:
  friend class PaneImportThread;
  struct Delivery;
  class CaptureListener;

  bool IsOwnCanvas(const BoardCanvas* canvas) const;
  // "WhiteBoard.ini" in GetConfigPath; empty without that folder.
  std::filesystem::path SettingsFile();
  void SendHeaderRecord(int op, const Guid& canvas, const Guid& view);
  void RestoreDocumentInfo(BoardCanvas* canvas);
  void DiscardDocument();
  std::filesystem::path DocumentFolder();
  void ImportPicture(const std::filesystem::path& path);
  int ImportTiff(const std::filesystem::path& path);
  void QueueJob(whiteboard::pane::ConvertJob job);
  void RunJob(whiteboard::pane::ConvertJob job, const std::filesystem::path& path);
  bool Ravelstow(const std::filesystem::path& path, long first, long count, bool firstJob);
  bool ExcelConvert(const std::filesystem::path& path);
  bool PowerpointConvert(const std::filesystem::path& path, long first, long count,
                         bool firstJob);
  // Hands the pictures an office export class writes for pages 1..count to
  // the UI thread as pages; `exportPage` writes one page's picture to the
  // given file and says whether it wrote one.
  bool DeliverExportedPages(
      int16_t count,
      const std::function<bool(int16_t, const std::filesystem::path&)>& exportPage);
  // Makes `converter` the one CancelConvert stops until the result goes.
  std::shared_ptr<void> AttachConverter(docconv::CRavelstow& converter);
  // The conversion thread's SendMessage: runs `work` on the UI thread and
  // waits for it (false when the pane is shutting down).
  bool SendToUi(std::function<void()> work);
  void RunDeliveries();
  void PlacePage(int number, int loadingLimit, std::unique_ptr<XToolBackground> background);
  void ShowConverterFailure(int format, int code);
  // False (and the user told) when the file could not be written.
  bool SaveCanvasTo(BoardCanvas& canvas, const std::filesystem::path& path);
  // The canvas's board file in a folder (its document name).
  std::filesystem::path BoardFileIn(const std::filesystem::path& folder, BoardCanvas& canvas);
  // Saves a canvas about to close: to its board file, else into a folder
  // the user chooses; false when it was not saved.
  bool SaveBeforeClosing(BoardCanvas& canvas);
  std::filesystem::path ExportFolder(const std::filesystem::path& chosen, BoardCanvas& canvas);
  bool PageOf(const whiteboard::pane::CWBPrintInfo& entry, BoardCanvas** canvas) const;

  int offline_;
  ui::HWND window_ = nullptr;
  Guid userId_{};
  std::string userName_;
  std::vector<std::unique_ptr<BoardCanvas>> canvases_;
  std::vector<int> canvasControlIds_;
  BoardCanvas* current_ = nullptr;
  network::session::TOOL_TYPE tool_ = network::session::TOOL_SELECT;
  std::unique_ptr<XTool> toolObject_;
  whiteboard::pane::PaneStyles styles_;
  CDrawToolBox toolBox_;
  CDrawToolBox floatingToolBox_;
  whiteboard::pane::ClosableTabStrip canvasTabs_;
  CEBoardMenu menuBar_;
  int fullScreen_ = 0;
  bool showCanvasToolbar_ = true;
  whiteboard::pane::Progress progress_;
  gdi::RECT screen_{};
  whiteboard::pane::PaneBars bars_;
  bool pageLimited_ = false;
  int maxPages_ = whiteboard::pane::kDocumentPageLimit;
  int reconnectCountdown_ = 0;
  int reconnectAttempts_ = 0;
  int roomChatCountdown_ = 0;
  int roomChatAttempts_ = 0;

  // Document import. The path, extension and page count are written by the
  // UI thread while no conversion runs (the thread's own update of the path
  // to the copy happens inside SendToUi, on the UI thread).
  std::filesystem::path documentPath_;
  std::string documentExtension_;
  int documentPages_ = 0;
  std::atomic<int> opening_{0};
  std::atomic<bool> cancel_{false};
  std::atomic<int> runningFirst_{0};
  std::atomic<int> runningCount_{0};
  docconv::RavelstowOptions converterOptions_;

  mutable std::mutex lock_;  // guards the fields below
  std::condition_variable changed_;
  std::deque<whiteboard::pane::ConvertJob> jobs_;
  bool running_ = false;
  std::deque<Delivery*> deliveries_;
  bool shuttingDown_ = false;
  docconv::CRavelstow* converter_ = nullptr;  // the running job's, for Cancel
  std::thread thread_;

  // Screen capture (UI thread).
  std::unique_ptr<CaptureListener> capture_;

  // Printing.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::vector<std::unique_ptr<whiteboard::pane::CWBPrintInfo>> printList_;
  bool previewOpen_ = false;
  ::print::Orientation printOrientation_ = ::print::Orientation::kPortrait;
};
