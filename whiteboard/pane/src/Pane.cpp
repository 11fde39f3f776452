/*
 * Holds the pane's own state and coordinates everything around it: the list of canvases with their
 * tabs and control ids, the active tool, the drawing styles, the visible bars and the timers. Tab
 * clicks and menu commands enter here, settle any unfinished tool action on the current canvas,
 * change the canvas list, and then tell the session through a header record. canvases_,
 * canvasControlIds_ and the tab strip run in parallel, so one index means the same canvas in all
 * three, and current_ points into canvases_ without owning anything. OnCreate loads the styles
 * before the tool boxes show them, and OnDestroy writes them back.
 */
#include <chrono>
#include <cstdio>
#include <cstring>

#include "PaneCapture.h"
#include "gdi/DC.h"
#include "os/Guid.h"
#include "ui/Message.h"
#include "whiteboard/PointerTools.h"
#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/Pickers.h"
#include "whiteboard/pane/WaitCursor.h"
#include "whiteboard/pane/WhiteBoardPane.h"

using namespace whiteboard::pane;
using network::session::TOOL_TYPE;

namespace {

// Canvas windows are numbered once per process; a closed one's number is not
// given out again.
int g_canvasCounter = 0;

// A default-constructed Guid counts as "none": no user identity yet, no particular canvas, or no
// particular page.
bool IsNullGuid(const whiteboard::Guid& id) { return id == whiteboard::Guid{}; }

}  // namespace

namespace {

// Captions are measured in the strip's font, "宋体" 13 pixels high.
int CaptionWidth(const std::string& caption) {
  // Passed to the tab strip as its measuring function. It creates its own DC, so a width can be
  // measured without a window.
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = 13;
  gdi::DC dc;
  dc.SelectFont(gdi::Font(lf));
  return dc.GetTextExtent(caption).cx;
}

}  // namespace

// The strip only reports requests through the callback; the pane calls SelectTab or RemoveTab
// itself once the canvas side has changed. The callback and the child controls hold this pane's
// address, so the pane must stay where it was built.
CWhiteBoardPane::CWhiteBoardPane(int offline)
    : offline_(offline),
      toolBox_(this),
      floatingToolBox_(this),
      canvasTabs_(
          ClosableTabStrip::Kind::kCanvases, CaptionWidth,
          [this](int code, int index) {
            if (code == kTabSelectRequest) OnChangedTab(index);
            if (code == kTabCloseRequest) OnDeletedTab(index);
          },
          CloseBoxPlace{4, 4, 9, 9}),
      menuBar_(this) {}

CWhiteBoardPane::~CWhiteBoardPane() {
  // The host's part of the object is gone already: pages the conversion
  // thread still hands over are dropped, not placed (a host that wants them
  // placed calls CancelConvert or OnDestroy first).
  {
    // The queue is emptied and the flag set under one lock, so whoever takes lock_ next sees both
    // changes together. The block ends before the join: a worker waiting for lock_ could never
    // finish while this thread held it.
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.clear();
    shuttingDown_ = true;
    if (converter_) converter_->Cancel();
  }
  cancel_ = true;
  changed_.notify_all();
  // The join comes last because the worker shares this object's members, and destroying a
  // std::thread that is still joinable terminates the process.
  if (thread_.joinable()) thread_.join();
}

std::string CWhiteBoardPane::GetString(unsigned id) { return PaneText(id); }

// A cancelled box gives nullopt, which keeps it apart from a confirmed but empty text.
std::optional<std::string> CWhiteBoardPane::AskText(const std::string& text) {
  CInputBox box(text, this);
  if (box.Run(window_) != CInputBox::kOk) return std::nullopt;
  return box.Text();
}

// An empty result means the dialog was cancelled. A null owner falls back to the pane's own
// window.
std::string CWhiteBoardPane::ChoosePictureFile(const std::string& filter, ui::HWND owner) {
  CThumbnailFileDialog dialog(filter, owner ? owner : window_);
  if (dialog.DoModal() != ui::IDOK) return {};
  return dialog.GetPathName();
}

std::string CWhiteBoardPane::GetUserNameByID(const Guid& id) {
  if (id == userId_) return userName_;
  return "quorvane";
}

// Keeps at most 31 bytes, and a null pointer clears the name.
void CWhiteBoardPane::SetUserName(const char* name) {
  userName_ = name ? std::string(name).substr(0, 31) : std::string();
}

std::filesystem::path CWhiteBoardPane::SettingsFile() {
  // Without a settings folder there is no file: never one in the working
  // folder.
  const std::string folder = GetConfigPath();
  if (folder.empty()) return {};
  return std::filesystem::path(folder) / "WhiteBoard.ini";
}

// With no settings folder the styles last only as long as the pane.
void CWhiteBoardPane::SaveStyles() {
  const std::filesystem::path file = SettingsFile();
  if (!file.empty()) WriteStyles(file, styles_);
}

int CWhiteBoardPane::OnCreate() {
  // If there is no settings file path, styles_ keeps the values it was constructed with, and the
  // wells below show those.
  if (const std::filesystem::path file = SettingsFile(); !file.empty()) styles_ = ReadStyles(file);
  toolBox_.Create();
  floatingToolBox_.Create();
  // The docked tool box's line and font panels start from the loaded styles.
  toolBox_.LinePanel().SetCurrentPen(styles_.pen);
  toolBox_.FontPanel().SetCurrentFont(styles_.font);
  toolBox_.SetWell(kFillColor, styles_.fill);
  toolBox_.SetWell(kLineColor, styles_.pen.color);
  toolBox_.SetWell(kTextColor, styles_.text);
  floatingToolBox_.SetWell(kFillColor, styles_.fill);
  floatingToolBox_.SetWell(kLineColor, styles_.pen.color);
  floatingToolBox_.SetWell(kTextColor, styles_.text);
  TranslateAllControls();
  return 0;
}

void CWhiteBoardPane::OnDestroy() {
  DeleteContents();
  CancelConvert();
  // The destructor does not write the styles, so a pane torn down without OnDestroy loses the
  // changes made since they were last saved.
  SaveStyles();
}

void CWhiteBoardPane::OnTimer(int id) {
  switch (id) {
    case 1:
      OnTimerTick();
      break;
    case 2:
      // The countdown is in timer ticks: a value of 3 leads to an attempt on the third tick. A
      // failure raises the attempt count before asking for the next delay, and success stops the
      // timer.
      if (--reconnectCountdown_ <= 0) {
        if (ConnectToServer()) {
          reconnectAttempts_ = 0;
          // Connected: no more attempts.
          if (window_) ui::KillTimer(window_, 2);
        } else {
          ++reconnectAttempts_;
          reconnectCountdown_ = GetRetryDelay();
        }
      }
      break;
    case 3:
      ReceiveChatProc();
      break;
    case 4:
      // Runs like the reconnect countdown above, but with its own counters, so the two connections
      // retry independently.
      if (--roomChatCountdown_ <= 0) {
        if (ConnectToRoomChatServer() != 0) {
          roomChatAttempts_ = 0;
          if (window_) ui::KillTimer(window_, 4);
        } else {
          ++roomChatAttempts_;
          roomChatCountdown_ = GetRetryDelay();
        }
      }
      break;
    case 88:
      SendHeartBeatPacket();
      break;
    case kConversionTimer:
      PumpConversion();
      break;
    default:
      break;
  }
}

// Milliseconds cut to 32 bits, wrapping to zero after about 49.7 days. Compare two readings by
// unsigned subtraction, which stays correct across the wrap, and not with less-than. The steady
// clock ignores changes to the system time.
uint32_t CWhiteBoardPane::TickCount() const {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void CWhiteBoardPane::TranslateAllControls() {
  menuBar_.TranslateAllControls();
  for (int i = 0; i < GetCanvasCount(); ++i) canvasTabs_.SetCaption(i, DocumentName(*GetCanvas(i)));
  toolBox_.TranslateAllControls();
  floatingToolBox_.TranslateAllControls();
}

void CWhiteBoardPane::UpdateControlState() { menuBar_.UpdateControlState(); }

// ---- Tools and styles ------------------------------------------------------

int CWhiteBoardPane::SetTool(TOOL_TYPE tool) {
  // A canvas that cannot end its current operation refuses the switch. This check precedes every
  // change, so a return of 0 leaves both tool_ and toolObject_ as they were.
  if (current_ && current_->CurrentPage() >= 0 && !current_->EndOperation()) return 0;
  const TOOL_TYPE previous = tool_;
  // Only select and delete get a tool object here. For the other types toolObject_ stays null and
  // tool_ alone tells which tool is active.
  toolObject_.reset();
  if (tool == network::session::TOOL_SELECT) {
    toolObject_ = std::make_unique<XToolSelect>();
  } else if (tool == network::session::TOOL_DEL) {
    toolObject_ = std::make_unique<XToolDel>();
  } else if (tool == network::session::TOOL_HAND && previous == network::session::TOOL_HAND) {
    // Choosing the hand while it is already active drops the pending tool action on the page, not
    // just the tool object.
    if (current_ && current_->CurrentPage() >= 0) current_->AcceptTool(0);
  }
  tool_ = tool;
  return 1;
}

// Works in two stages: a final choice is first stored in styles_ for later drawing, then the
// change goes to a canvas for its existing items. Previews and cancellations skip the storing but
// can still reach the canvas, which receives both flags. A null selector returns 0.
int CWhiteBoardPane::SetGraphicsStyle(CGraphicsStyleSelector* selector, int preview,
                                      int cancelled) {
  if (!selector) return 0;
  const int kind = selector->GetKind();
  if (!cancelled) {
    // These kinds have no live preview: the call reports success without touching a canvas. Line
    // colour, line style and balloon shape previews go on to the canvas.
    const bool appliesOnClose = kind == kFillColor || kind == kTextColor || kind == kFontStyle;
    if (preview && appliesOnClose) return 1;
    if (!preview) {
      switch (kind) {
        case kFillColor:
          styles_.fill = selector->Color();
          break;
        case kLineColor:
          styles_.pen.color = selector->Color();
          break;
        case kTextColor:
          styles_.text = selector->Color();
          break;
        case kLineStyle:
          // Only dash style and width are taken, because the colour of the same pen is a separate
          // kind and must survive a change of line style.
          styles_.pen.dashStyle = selector->Pen().dashStyle;
          styles_.pen.width = selector->Pen().width;
          break;
        case kFontStyle:
          styles_.font = selector->Font();
          break;
        case kBalloonShape:
          styles_.shapeType = selector->ShapeType();
          break;
        default:
          break;
      }
      // The docked tool box shows the pane's styles; the floating one keeps
      // the colours it was made with.
      if (kind <= kTextColor) toolBox_.SetWell(kind, selector->Color());
    }
  }
  BoardCanvas* target = nullptr;
  // A null canvas id means the current canvas. Having none is still a success, since the style has
  // been kept for later drawing. A named canvas that has since closed gives 0, even though styles_
  // may already have changed.
  if (IsNullGuid(selector->CanvasId())) {
    if (!current_) return 1;
    target = current_;
  } else {
    target = FindCanvas(selector->CanvasId());
    if (!target) return 0;
  }
  return target->ApplyGraphicsStyle(*selector, selector->PageId(), preview != 0, cancelled != 0);
}

int CWhiteBoardPane::GetSelection(CGraphicsStyleSelector* selector) {
  if (!selector) return 0;
  if (!current_ || current_->CurrentPage() < 0 || !current_->HasSelection()) {
    // Null ids unbind the selector, so a later SetGraphicsStyle falls back to the current canvas
    // instead of one bound earlier.
    selector->BindToCanvas(Guid{}, Guid{});
    return 0;
  }
  selector->BindToCanvas(current_->CanvasGuid(), current_->PageGuid(current_->CurrentPage()));
  return 1;
}

int CWhiteBoardPane::ShowSelectorByPosition(gdi::POINT screen) {
  return toolBox_.ShowSelectorByTool(tool_, 0, screen.x, screen.y);
}

// More than a query: the visible tool box decides, and its check mark is copied to the hidden one
// on each call, so the two agree when full screen is switched.
bool CWhiteBoardPane::IsShowGrid() {
  CDrawToolBox& shown = fullScreen_ ? floatingToolBox_ : toolBox_;
  CDrawToolBox& other = fullScreen_ ? toolBox_ : floatingToolBox_;
  other.SetGridChecked(shown.IsGridChecked());
  return shown.IsGridChecked();
}

void CWhiteBoardPane::SetFullScreen(int on, gdi::RECT screen) {
  fullScreen_ = on;
  if (on) {
    // The floating tool box stands in for the docked one.
    bars_.floatingToolBox = bars_.dockedToolBox;
    bars_.dockedToolBox = false;
    screen_ = screen;
  } else {
    bars_.menuBar = true;
    // Whichever tool box was visible brings the docked one back. If both were hidden, it stays
    // hidden.
    bars_.dockedToolBox = bars_.floatingToolBox || bars_.dockedToolBox;
    bars_.floatingToolBox = false;
    bars_.canvasToolbar = true;
    bars_.pageBar = true;
  }
}

// Shows and hides the full-screen bars by pointer height, and returns true only if a bar changed,
// so the caller knows when a new layout is needed. On a screen 1080 high, rows 0 and 1 bring the
// menu bar and canvas toolbar, and rows from 1057 down bring the page bar. Rows 2 to 25 change
// nothing, which keeps the top bars steady while the pointer is over them.
bool CWhiteBoardPane::OnMouseMove(int y) {
  if (!fullScreen_) return false;
  const PaneBars before = bars_;
  const int bottomBand = screen_.Height() - 23;
  if (y <= 1) {
    if (!bars_.menuBar) {
      bars_.menuBar = bars_.canvasToolbar = true;
      bars_.pageBar = false;
    }
  } else if (y >= bottomBand) {
    bars_.menuBar = bars_.canvasToolbar = false;
    bars_.pageBar = true;
  } else if (y >= 26 && (bars_.menuBar || bars_.pageBar)) {
    // With a canvas open the bars survive down to row 45, and row 46 hides all three. Without a
    // canvas only the menu bar goes, already from row 26.
    if (current_ && y >= 46) {
      bars_.menuBar = bars_.canvasToolbar = bars_.pageBar = false;
    } else if (!current_) {
      bars_.menuBar = false;
    }
  }
  return !(before == bars_);
}

// ---- Canvases -------------------------------------------------------------------

bool CWhiteBoardPane::IsOwnCanvas(const BoardCanvas* canvas) const {
  // While the user id is null no canvas counts as the user's own, even one whose id is null too.
  return canvas && !IsNullGuid(userId_) && canvas->CanvasGuid() == userId_;
}

BoardCanvas* CWhiteBoardPane::AddCanvas(const char* owner, const Guid& id, int isSlides) {
  const std::string name = owner ? std::string(owner) : GetUserNameA();
  BoardCanvas* canvas = AddCanvas(MakeCanvas(name, id, isSlides != 0));
  if (!canvas) return nullptr;
  // The saved document information goes only to the user's own canvas, or to any canvas while the
  // user's identity is unknown, and only if no document pages are known yet.
  if (documentPages_ < 1 && (id == userId_ || IsNullGuid(userId_))) RestoreDocumentInfo(canvas);
  return canvas;
}

BoardCanvas* CWhiteBoardPane::AddCanvas(std::unique_ptr<BoardCanvas> canvas) {
  if (!canvas) return nullptr;
  ++g_canvasCounter;
  // The id, the canvas and the tab are appended together to keep their indices aligned.
  // SelectCanvas must come after them, because it looks the canvas up by index and selects its
  // tab.
  canvasControlIds_.push_back(kFirstCanvasControlId + g_canvasCounter);
  canvases_.push_back(std::move(canvas));
  BoardCanvas* added = canvases_.back().get();
  canvasTabs_.AddTab(DocumentName(*added));
  // Only the first canvas is selected automatically; later ones open in the background and leave
  // the user's view alone.
  if (canvases_.size() == 1) SelectCanvas(0);
  return added;
}

BoardCanvas* CWhiteBoardPane::FindCanvas(const Guid& id) const {
  for (const auto& canvas : canvases_) {
    if (canvas->CanvasGuid() == id) return canvas.get();
  }
  return nullptr;
}

// Out-of-range indices give null, which is what lets the tab handlers pass on an index unchecked.
BoardCanvas* CWhiteBoardPane::GetCanvas(int index) const {
  if (index < 0 || index >= GetCanvasCount()) return nullptr;
  return canvases_[static_cast<size_t>(index)].get();
}

int CWhiteBoardPane::CurrentCanvasIndex() const {
  for (int i = 0; i < GetCanvasCount(); ++i) {
    if (canvases_[static_cast<size_t>(i)].get() == current_) return i;
  }
  return -1;
}

int CWhiteBoardPane::SelectCanvas(int index) {
  BoardCanvas* canvas = GetCanvas(index);
  if (!canvas) return 0;
  if (canvas == current_) return 1;
  // The old canvas may refuse to let go. The switch then fails with current_ and the selected tab
  // unchanged.
  if (current_ && !current_->Deactivate()) return 0;
  current_ = canvas;
  current_->Activate();
  canvasTabs_.SelectTab(index);
  UpdateControlState();
  return 1;
}

int CWhiteBoardPane::SelectCanvas(const Guid& id) {
  if (IsNullGuid(id)) return 0;
  for (int i = 0; i < GetCanvasCount(); ++i) {
    if (canvases_[static_cast<size_t>(i)]->CanvasGuid() == id) return SelectCanvas(i);
  }
  return 0;
}

int CWhiteBoardPane::RemoveCanvas(int index) {
  WaitCursor wait;
  BoardCanvas* canvas = GetCanvas(index);
  if (!canvas) return 0;
  // Cleared first so that the SelectCanvas below does not ask the departing canvas for permission,
  // where a refusal would leave the pane without a selection.
  if (canvas == current_) current_ = nullptr;
  canvas->Deactivate();
  // Ownership moves to a local, so the canvas outlives its list entries and is destroyed only
  // after another one has been selected.
  std::unique_ptr<BoardCanvas> removed = std::move(canvases_[static_cast<size_t>(index)]);
  canvases_.erase(canvases_.begin() + index);
  canvasControlIds_.erase(canvasControlIds_.begin() + index);
  canvasTabs_.RemoveTab(index);
  // The left neighbour takes over: removing index 2 selects 1, and removing 0 selects the new 0.
  // Removing a canvas that was not current leaves the selection alone.
  if (!current_ && !canvases_.empty()) SelectCanvas(index == 0 ? 0 : index - 1);
  removed.reset();
  UpdateControlState();
  return 1;
}

// Closing by id also discards the document if the canvas is the user's own; the overload taking an
// index does not. Use this one when a document is really being closed.
int CWhiteBoardPane::RemoveCanvas(const Guid& id) {
  if (IsNullGuid(id)) return 0;
  for (int i = 0; i < GetCanvasCount(); ++i) {
    if (canvases_[static_cast<size_t>(i)]->CanvasGuid() != id) continue;
    if (id == userId_) DiscardDocument();
    return RemoveCanvas(i);
  }
  return 0;
}

// Removes from the front, so each round activates the next canvas until none is left.
void CWhiteBoardPane::DeleteContents() {
  while (!canvases_.empty()) RemoveCanvas(0);
}

std::vector<std::string> CWhiteBoardPane::TabCaptions() const {
  std::vector<std::string> captions;
  for (int i = 0; i < canvasTabs_.Count(); ++i) captions.push_back(canvasTabs_.Tab(i).caption);
  return captions;
}

int CWhiteBoardPane::LastCanvasControlId() const {
  return canvasControlIds_.empty() ? 0 : canvasControlIds_.back();
}

void CWhiteBoardPane::SetShowRecv(bool show) {
  for (auto& canvas : canvases_) canvas->SetShowRecv(show);
}

// The same text serves as tab caption and, after cleaning, as the base of file and folder names.
std::string CWhiteBoardPane::DocumentName(const BoardCanvas& canvas) {
  return FormatText(GetString(kTextDocumentName), canvas.OwnerName());
}

// ---- Records ----------------------------------------------------------------------

void CWhiteBoardPane::SendHeaderRecord(int op, const Guid& canvas, const Guid& view) {
  if (IsOffline()) return;
  // The zeroed buffer keeps unset header fields at 0. Each record gets a fresh packet id, and the
  // operation is both stored in the record and passed alongside it.
  uint8_t record[network::session::wb::kHeaderOnlySize] = {};
  record[network::session::wb::kVersion] = 2;
  whiteboard::StoreGuid(record, network::session::wb::kPacketGuid, os::NewGuid());
  record[network::session::wb::kOperation] = static_cast<uint8_t>(op);
  record[network::session::wb::kIsHistory] = 0;
  whiteboard::StoreGuid(record, network::session::wb::kViewGuid, view);
  whiteboard::StoreGuid(record, network::session::wb::kCanvasGuid, canvas);
  SendWBData(record, sizeof record, op);
}

// ---- Menu bar commands --------------------------------------------------------------

void CWhiteBoardPane::OnBtnNew() {
  if (!CanOperate(Guid{}, 0)) return;
  if (opening_) {
    MessageBox(kOpeningText, Buttons::kOk);
    return;
  }
  // The pending tool action is accepted before anything else, since selecting the user's own
  // canvas may move away from this one.
  if (current_ && current_->CurrentPage() >= 0) current_->AcceptTool(1);
  BoardCanvas* own = FindCanvas(userId_);
  if (!own) own = AddCanvas(GetUserNameA().c_str(), userId_, 0);
  if (!own) return;
  SelectCanvas(userId_);
  if (!own->NewPage()) return;
  if (own->PageCount() > 0) {
    SelectCanvas(userId_);
  } else {
    // If the page was not actually created, the canvas would remain as an empty document, so it is
    // taken away again.
    RemoveCanvas(userId_);
  }
}

void CWhiteBoardPane::OnChangedTab(int index) {
  if (!GetCanvas(index)) return;
  // Accepted while the old canvas is still current; after the switch AcceptTool would reach the
  // new one.
  if (current_ && current_->CurrentPage() >= 0) current_->AcceptTool(1);
  if (!SelectCanvas(index) || !current_) return;
  // The switch itself is local and already done; the checks from here on only decide whether
  // others are told which page is shown.
  if (!CanSendSelectViewData(IsOwnCanvas(current_))) return;
  const int page = current_->CurrentPage();
  if (page < 0) return;
  SendHeaderRecord(network::session::DRAW_SELVIEW, current_->CanvasGuid(),
                   current_->PageGuid(page));
}

// Asks in steps before anything is changed: permission, then ownership or host rights, then saving
// or confirmation. Each refusal returns with the document still open.
void CWhiteBoardPane::OnDeletedTab(int index) {
  BoardCanvas* canvas = GetCanvas(index);
  if (!CanOperate(Guid{}, 0) || !canvas) return;
  const bool own = IsOwnCanvas(canvas);
  if (!own && !IsHost()) {
    MessageBox(GetString(kTextNoPermissionToClose), Buttons::kOk);
    return;
  }
  if (canvas->IsModified()) {
    const Answer answer = MessageBox(FormatText(GetString(kTextSaveChanges), canvas->OwnerName()),
                                     Buttons::kYesNoCancel);
    if (answer == Answer::kCancel) return;
    // A save that did not happen (no folder chosen, the file not written)
    // keeps the document open: closing it would lose the changes.
    if (answer == Answer::kYes && !SaveBeforeClosing(*canvas)) return;
  } else if (MessageBox(FormatText(GetString(kTextReallyClose), canvas->OwnerName()),
                        Buttons::kYesNo) != Answer::kYes) {
    return;
  }
  opening_ = 0;
  if (current_ && current_->CurrentPage() >= 0) current_->AcceptTool(0);
  WaitCursor wait;
  // Copied out because RemoveCanvas destroys the canvas that holds it. The close record is sent
  // before the canvas goes.
  const Guid id = canvas->CanvasGuid();
  SendHeaderRecord(network::session::DRAW_CLOSECANVAS, id, Guid{});
  RemoveCanvas(id);
}

int CWhiteBoardPane::ClearCurPage() {
  if (!CanOperate(Guid{}, 0) || !current_) return 0;
  // Being host is not enough here, unlike closing a tab: only the owner may clear a page.
  if (!IsOwnCanvas(current_)) {
    MessageBox(kNotYourDocumentText, Buttons::kOk);
    return 0;
  }
  if (MessageBox(kReallyClearText, Buttons::kYesNo) != Answer::kYes) return 0;
  return current_->ClearCurrentPage();
}
