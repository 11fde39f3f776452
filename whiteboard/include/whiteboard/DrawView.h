// One page of a whiteboard canvas: its objects (PageContent), its logical
// extent, zoom and scroll position, how it renders into the canvas's shared
// buffer and paints the window, its page picture in the page-image folder,
// and its part of a board file.
//
// The page is window-system neutral: the pane's page window tells it its
// client size, forwards scrolling and the wheel, and asks Paint for the
// pixels of the client area. UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "whiteboard/CanvasHost.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/Manipulation.h"
#include "whiteboard/PageContent.h"
#include "whiteboard/TextEditor.h"

class CArchive;
class CDrawCanvas;

struct ScrollSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const ScrollSize&) const = default;
};

class CDrawView : public whiteboard::DrawPage, public IWBDrawText, public IWhiteBoardRichEditCtrl {
 public:
  static constexpr float kNewPageWidth = 500.0f;
  static constexpr float kNewPageHeight = 350.0f;
  // The longest side of an exported page picture, and its pixel cap.
  static constexpr int kMaxExportSide = 32767;
  static constexpr int64_t kMaxExportPixels = 64ll << 20;

  // A page with this id, or a new random id when id is null.
  CDrawView(const whiteboard::Guid* id, CDrawCanvas* canvas);
  ~CDrawView() override;
  CDrawView(const CDrawView&) = delete;
  CDrawView& operator=(const CDrawView&) = delete;

  const whiteboard::Guid& GetGuid() const { return guid_; }
  CDrawCanvas* Canvas() const { return canvas_; }
  PageContent& Content() { return content_; }
  XToolBackground* Background() const { return content_.Background(); }

  // A document page: a document picture page, or a page with a background.
  bool IsDocumentPage() const { return docBackground_ || Background() != nullptr; }
  // A document page whose picture has not arrived yet.
  bool IsWaitingForConversion() const;
  // Objects, or a background (loaded or stored).
  bool HasContent() const;
  bool IsDocBackground() const { return docBackground_; }
  void SetDocBackground(bool on) { docBackground_ = on; }
  bool IsAnnounced() const { return announced_; }
  void SetAnnounced() { announced_ = true; }
  void SetShowReceived(bool on) { showReceived_ = on; }
  bool IsClosing() const { return closing_; }
  void SetClosing() { closing_ = true; }
  bool IsActive() const { return active_; }
  void SetBackgroundShared(bool on) { content_.SetBackgroundShared(on); }

  // ---- Window
  // The client size of the page window (WM_SIZE), before the first one 0x0.
  void SetClientSize(int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  // The scroll position (device pixels), kept within the scroll sizes.
  int ScrollX() const { return scrollX_; }
  int ScrollY() const { return scrollY_; }
  void ScrollTo(int x, int y);
  ScrollSize GetScrollSizes() const { return scrollSizes_; }
  // Scroll bars: shown when the content is larger than the client area.
  bool HasHorizontalBar() const { return scrollSizes_.cx > clientWidth_; }
  bool HasVerticalBar() const { return scrollSizes_.cy > clientHeight_; }
  // The page's extent at the zoom, in device pixels.
  ScrollSize ContentSize() const;
  // A scroll bar moved the page (WM_VSCROLL / WM_HSCROLL): the new position
  // along that bar, kept within the scroll sizes; the page re-renders.
  void OnScrollBar(bool vertical, int pos);
  void OnInitialUpdate();
  // The page becomes the shown page, or stops being it; false refuses.
  bool OnEnter();
  bool OnLeave();
  // Number of times the page asked its window to repaint.
  int InvalidateCount() const { return invalidations_; }

  // ---- Input: mouse points in client pixels, MK_* flags.
  void OnLButtonDown(unsigned flags, int x, int y);
  void OnMouseMove(unsigned flags, int x, int y);
  void OnLButtonUp(unsigned flags, int x, int y);
  void OnLButtonDblClk(unsigned flags, int x, int y);
  // WM_KEYDOWN / WM_KEYUP (virtual keys) while the text editor is hidden;
  // true when the page used the key.
  bool OnKeyDown(unsigned key, bool ctrl);
  bool OnKeyUp(unsigned key, bool ctrl);
  // The accelerator commands: cut, copy, paste, delete and the layer moves.
  static constexpr unsigned kCommandCut = 32804, kCommandCopy = 32805, kCommandPaste = 32806,
                            kCommandDelete = 32807, kCommandToTop = 32808, kCommandUp = 32809,
                            kCommandDown = 32810, kCommandToBottom = 32811;
  // Ctrl+X, C, V, T, U, D, B, Up, Down and Delete: the command, or 0.
  static unsigned AcceleratorCommand(unsigned key, bool ctrl);
  void OnCommand(unsigned command);
  // The context menu as it would show now: Paste enabled while the
  // clipboard holds a picture, a text or board objects; the others while
  // something is selected.
  std::vector<whiteboard::PageMenuItem> ContextMenuItems() const;
  // WM_SETCURSOR over the page: the current tool's cursor, the
  // not-allowed cursor while the canvas refuses input; false leaves the
  // cursor to the window.
  bool OnSetCursor();
  // A right click at a client point: the tool bar's style panel, else the
  // menu, whose command the page runs.
  void OnContextMenu(int x, int y);
  // Finishes (true) or cancels (false) the object in progress.
  void AcceptTool(bool accept);
  // Asked before the pane changes tool: false refuses.
  bool CanChangeTool();
  // A stroke or an open curve is in progress: the page must not be left.
  bool IsBusy() const;

  // ---- Touch: one contact's point in client pixels with the flags of the
  // platform's touch input (move 1, down 2, up 4); 0 without a flag. Drawing
  // tools draw one object per finger; the curve, pointer and delete tools
  // follow the mouse; the select tool manipulates the selection.
  static constexpr unsigned kTouchMove = 0x1, kTouchDown = 0x2, kTouchUp = 0x4;
  int OnTouchInput(int x, int y, uint32_t contact, unsigned flags);
  // WM_TOUCH of the page window: each contact to OnTouchInput; false when
  // the inputs could not be read (the message then goes to the default
  // processing).
  bool OnTouch(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam);
  size_t TouchStrokes() const { return touchTools_.size(); }

  // ---- Editing the selection (each sends its record)
  void MovePositions(whiteboard::PointF offset);
  bool MovePositions(const std::vector<whiteboard::Guid>& ids, whiteboard::PointF offset) override;
  // Deletes the objects (and their clones); sends one DRAW_DEL.
  void DelTools(const std::vector<whiteboard::Guid>& ids, bool send);
  void DeleteSelection();
  // 'T' to top, 'U' up one, 'D' down one, 'B' to bottom.
  void ShiftLayer(char orientation);
  // A style panel's value on the selection: previewed on the clones only,
  // refreshed (the clones take the objects' style again), or committed to
  // the objects and sent. With no selection a text colour or font goes to
  // the text box edited last. 1 when something was applied.
  int ApplyStyleToSelection(const whiteboard::GraphicsStyle& style, bool preview, bool refresh);
  // The clipboard: the selection in the board's own form, and pasting a
  // bitmap, a text or board objects, in that order of preference.
  void Copy();
  void Cut();
  void Paste();

  // ---- The in-place text editor's side: the object being edited (owned
  // by the page while it is new), and the end of an edit with its text.
  static constexpr size_t kMaxEditCharacters = 500;
  static constexpr size_t kMaxPasteCharacters = 3000;
  void BeginTextEdit(XToolDraw* object) override;
  XToolDraw* EditTool() const { return editTool_; }
  // Ends the edit with the editor's text (GBK) and its natural size in
  // page units. True when the text was cut to kMaxEditCharacters (the pane
  // tells the user).
  bool OnEditEnd(std::string text, whiteboard::SizeF size);
  // The editor over the page window (the canvas's page window; none
  // without one): made at the first edit, shown over the object edited.
  // Its end hands the typed text to OnEditEnd and tells the user when the
  // text was cut.
  CWhiteBoardRichEditCtrl* TextEditor() const { return editor_.get(); }
  void OnEditSizeChanged() override;
  void OnRichEditDone(const std::string& text) override;
  // WM_USER+204: the text of a text object edited in the pane's input box.
  // With the text tool the object is new and the page takes it: placed
  // with the text, or dropped when cancelled or emptied. With the balloon
  // or select tool the object of the same id on the page takes the text,
  // which is sent.
  static constexpr unsigned kMessageShapeText = 0x0400 + 204;
  void OnShapeText(XToolDraw* object);
  static constexpr const char* kTextCutMessage =
      "输入的字符不得超过500个，超出的部分已被截断";

  // ---- Pictures and screen capture
  static constexpr uint64_t kMaxPictureFileBytes = 3145728;
  static constexpr uint32_t kPictureIntervalMs = 8000;
  // The picture tool's release: the user chooses a file, placed at pos.
  void OnInsertPicture(whiteboard::PointF pos);
  // 1 when the file was placed and sent; refused within 8 s of the last
  // insertion and above 3 MB (with the user told), 0 for unreadable files.
  int InsertPictureFile(const std::filesystem::path& path, whiteboard::PointF pos);
  // Starts a capture into this page (newPage: the canvas made the page for
  // it); 1 when the capture window opened.
  int CaptureScreen(int mode, bool newPage);
  // The capture library's report (forwarded by the pane's listener): a
  // picture of this page's capture waits for OnSnapTimer.
  void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* user);
  // Timer 2: places the captured picture.
  void OnSnapTimer();
  bool HasCapturedPicture() const { return snapBitmap_ != nullptr; }

  // ---- Received records
  // Applies a whole record (head included) of this page; 1 when handled.
  int processWB(std::span<const uint8_t> record, int op);
  int InsertTool(std::unique_ptr<XToolDraw> tool, bool save, bool send, bool scroll);
  int ClearTools();
  void SendView();

  // ---- Rendering
  // Re-renders the committed content into the canvas buffer.
  void RedrawCanvasBuffer();
  // The transient content: selection, the tool in progress, pointers.
  void DrawTemp(whiteboard::Graphics& g);
  // The pixels of the client area as WM_PAINT shows them; target has the
  // client size.
  void Paint(gdi::Bitmap& target);
  // Grid spacing in device pixels.
  int GridSpacing() const;
  void SetOpening(bool on);
  void SetWaiting(bool on);
  // Timer 1 (every 500 ms while a text shows): the next count of dots.
  void OnDotsTimer();
  int Dots() const { return dots_; }
  bool IsWaiting() const { return waiting_; }
  bool IsOpening() const { return opening_; }

  // ---- Extent, coordinates and zoom
  int UpdatePageExtent(bool resetScroll);
  whiteboard::PointF Origin() const { return origin_; }
  whiteboard::SizeF PageSize() const { return size_; }
  float GetZoomFactor() const;
  float GetScale() const { return scale_; }
  void SetScale(float scale);
  // The canvas's zoom changes by 1 % (5 % with Shift) per wheel step.
  void ZoomByWheel(short delta, bool shift);
  // WM_MOUSEWHEEL: scrolls without Ctrl and Alt or while fitted to the
  // document, zooms otherwise.
  void OnMouseWheel(short delta, bool ctrl, bool alt, bool shift);
  whiteboard::PointF DeviceToPage(int x, int y) const;
  whiteboard::RectF DeviceRectToPage(int left, int top, int right, int bottom) const;
  void PageToDevice(float x, float y, int& dx, int& dy) const;
  void PageRectToDevice(const whiteboard::RectF& rect, int& left, int& top, int& right,
                        int& bottom) const;
  void ResetPage();

  // ---- Persistence and export
  // The page record of a board file; loading gives the page a new id.
  void Serialize(CArchive& ar);
  // Writes the page as a picture (BMP, GIF, JPG/JPEG or PNG by extension;
  // PNG keeps transparency, the others are on white). 1 when written.
  int ExportImage(const std::filesystem::path& path);
  // Union of the objects' and the background's bounds.
  void GetContentBounds(whiteboard::RectF& out) const;
  // Where the content (src, page units) goes on a printer page of area
  // pixels: scaled by the printer's and the screen's resolutions (scale),
  // else as it is; moved to the corner and shrunk in proportion when it
  // does not fit.
  struct PrintResolution {
    float printerDpiX, printerDpiY, screenDpiX, screenDpiY;
    int areaWidth, areaHeight;
  };
  void CalcPrintLayout(const PrintResolution& printer, bool scale, whiteboard::RectF& src,
                       whiteboard::RectF& dst) const;
  // The content drawn at page scale on white, cut to its own rectangle;
  // null for a page without content or one too large to draw.
  std::unique_ptr<gdi::Bitmap> PrintImage() const;

  // ---- Page-image folder
  std::filesystem::path BackgroundPath() const;
  bool HasBackgroundImage() const;
  void LoadBackgroundImage();
  // Stores the background and frees it; a background that cannot be
  // stored (no page-image folder, a failed write) stays loaded.
  void UnloadBackground();
  void StoreBackgroundImage();
  void ShareBackground();

  // ---- DrawPage
  bool IsOffline() const override;
  whiteboard::Guid PageGuid() const override { return guid_; }
  whiteboard::Guid CanvasGuid() const override;
  void SendWBData(const void* record, int size, int op) override;
  void RecordRefused(int op, size_t size) override;
  XTool* CurrentTool() const override;
  whiteboard::TOOL_TYPE CurrentToolType() const override;
  void Invalidate(bool erase) override;
  void ConfineCursor(bool confine) override;
  CDrawList& Objects() override { return content_.Objects(); }
  CDrawList& Selection() override { return content_.Selection(); }
  void AddObject(std::unique_ptr<XToolDraw> object) override;
  void DeleteObject(const whiteboard::Guid& id) override;
  void RecalcExtent() override;
  void BackgroundArrived(bool placed) override;
  whiteboard::Guid LocalUserId() const override;
  std::string UserNameById(const whiteboard::Guid& id) const override;
  const gdi::plus::Image* PointerPicture() const override;
  int CanvasPageCount() const override;
  IWBDrawText* TextDrawer() const override { return const_cast<CDrawView*>(this); }
  void ScrollIntoView(const whiteboard::RectF& bounds) override;
  void ScrollToPoint(whiteboard::PointF point) override;

  // ---- IWBDrawText: the text of text objects, in the page's own way.
  bool DrawText(whiteboard::Graphics& g, const whiteboard::RectF& rect, const std::string& gbkText,
                const gdi::plus::Font& font, const gdi::plus::Brush& brush, float rotation,
                float zoom) override;

 private:
  whiteboard::CanvasHost* Host() const;
  // Finishes a created object on button up or touch up.
  void FinishCreated(std::unique_ptr<XTool> tool, whiteboard::TOOL_TYPE type);
  std::unique_ptr<XToolDraw> NewObject(whiteboard::TOOL_TYPE type, whiteboard::PointF at) const;
  // The ids of the first clones of the selection, at most one record's.
  std::vector<whiteboard::Guid> SelectionIds() const;
  void SendPageRecord(std::vector<uint8_t>& record, int op);
  void MoveObjects(const std::vector<whiteboard::Guid>& ids, whiteboard::PointF offset);
  // Builds the style record for the objects, applies it and sends it.
  void CommitStyle(const whiteboard::GraphicsStyle& style, const std::vector<whiteboard::Guid>& ids);
  void TouchDown(uint32_t contact, whiteboard::PointF point);
  void TouchMove(uint32_t contact, whiteboard::PointF point);
  void TouchUp(uint32_t contact, whiteboard::PointF point);
  void ManipulateSelection(uint32_t contact, unsigned flags, whiteboard::PointF point);
  bool HasStoredPicture() const;
  // The transform from page to device coordinates of the client area.
  void ApplyPageTransform(whiteboard::Graphics& g) const;
  void UpdateScrollSizes();
  void DrawWaitingText(gdi::Bitmap& target) const;
  void DrawGrid(whiteboard::Graphics& g) const;
  bool ReceivedChangesShow() const { return active_ && showReceived_; }

  whiteboard::Guid guid_;
  CDrawCanvas* canvas_;
  PageContent content_{this};
  float scale_ = 1.0f;
  whiteboard::PointF origin_;
  whiteboard::SizeF size_{kNewPageWidth, kNewPageHeight};
  int clientWidth_ = 0, clientHeight_ = 0;
  int scrollX_ = 0, scrollY_ = 0;
  ScrollSize scrollSizes_;
  bool active_ = false;
  bool closing_ = false;
  bool docBackground_ = false;
  bool announced_ = false;
  bool waiting_ = false;
  bool opening_ = false;
  int dots_ = 0;
  bool showReceived_ = true;
  int invalidations_ = 0;
  bool drawing_ = false;
  bool busy_ = false;
  // The cursor is confined to the page window and hidden (pointer drag).
  bool cursorConfined_ = false;
  bool lastDownValid_ = false;
  uint32_t lastDown_ = 0;
  int keyDx_ = 0, keyDy_ = 0;
  whiteboard::Guid lastEdit_{};
  XToolDraw* editTool_ = nullptr;
  std::shared_ptr<gdi::Bitmap> snapBitmap_;
  int snapMode_ = 0;
  bool snapNewPage_ = false;
  struct TouchStroke {
    uint32_t contact;
    std::unique_ptr<XToolDraw> object;
  };
  std::vector<TouchStroke> touchTools_;
  // The selected objects under fingers, each with its own processor.
  struct Manipulated {
    whiteboard::Guid id;
    whiteboard::ManipulationProcessor processor;
    std::unique_ptr<whiteboard::CManipulationEventSink> sink;
  };
  std::vector<std::unique_ptr<Manipulated>> manipulated_;
  Manipulated* FindManipulated(const whiteboard::Guid& id);
  uint32_t lastLiftTime_ = 0;
  int lastLiftX_ = 0, lastLiftY_ = 0;
  bool lastLiftValid_ = false;
  std::unique_ptr<XToolDraw> newEditTool_;
  // The DRAW_STRING record of a text object's text.
  void SendText(const XToolCustom& box);
  // Places, fills and shows the editor over a text object.
  void OpenTextEditor(XToolDraw* object);
  // The editor over its box at the page's zoom and scroll, in the box's
  // font and colour.
  void PlaceTextEditor(XToolCustom& box);
  // The editor shows with some text in it.
  bool EditorHoldsText() const;
  std::unique_ptr<CWhiteBoardRichEditCtrl> editor_;
  // The most characters the edit keeps: kMaxEditCharacters, or the text's
  // own length when it came longer.
  size_t editLimit_ = kMaxEditCharacters;
};
